#pragma once

#include "features/shared/card_box.h"
#include "features/shared/icon_widget.h"

class QBoxLayout;
class QLabel;
class QPushButton;

namespace detail {
// A small fact: its label over its value, in a pill.
class MetaPill : public QWidget
{
    Q_OBJECT
public:
    MetaPill(const QString &label, QWidget *parent = nullptr);
    void setValue(const QString &value);
    // The value as set, whole.
    const QString &value() const { return m_full; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _fit();

    QLabel *m_value;
    QString m_full;
};
} // namespace detail

// A card of the Logs page: icon badge, title, description and two facts, a filled and an outlined button,
// and an optional block under it all.
class LogActionCard : public CardBox
{
    Q_OBJECT
public:
    struct Content
    {
        IconKind icon = IconKind::Receipt;
        QString title;
        QString description;
        QString firstLabel;
        QString secondLabel;
        QString primaryLabel;
        QString secondaryLabel;
    };
    LogActionCard(const Content &content, QWidget *block = nullptr, QWidget *parent = nullptr);

    void setFacts(const QString &first, const QString &second);
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *secondaryButton() const { return m_secondary; }
    detail::MetaPill *firstFact() const { return m_first; }
    detail::MetaPill *secondFact() const { return m_second; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QBoxLayout *m_row;
    QBoxLayout *m_facts;
    detail::MetaPill *m_first;
    detail::MetaPill *m_second;
    QPushButton *m_primary;
    QPushButton *m_secondary;
};
