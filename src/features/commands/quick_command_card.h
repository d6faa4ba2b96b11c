#pragma once

#include "features/shared/card_box.h"

class QLabel;
class QPushButton;

// One quick command: title, description, the exact command line in monospaced type (selectable), and the
// buttons that open a console with it typed in or copy it.
class QuickCommandCard : public CardBox
{
    Q_OBJECT
public:
    QuickCommandCard(const QString &title, const QString &description, QWidget *parent = nullptr);
    void setCommandText(const QString &text);
    QString commandText() const;
    QPushButton *openButton() const { return m_open; }
    QPushButton *copyButton() const { return m_copy; }

private:
    QLabel *m_command;
    QPushButton *m_open;
    QPushButton *m_copy;
};
