#pragma once

#include "features/shared/how_to_get.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

// A labelled text field: the label, a description under it, then the field showing the hint while empty.
// A secret field is masked, with a button at its end to show and hide the text.
class ConfigField : public QWidget
{
    Q_OBJECT
public:
    enum class Echo { Plain, Secret };

    ConfigField(const QString &label, const QString &description, const QString &hint, Echo echo,
                QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    QLabel *label() const { return m_label; }
    // The show / hide button of a secret field, null otherwise.
    QToolButton *revealButton() const { return m_reveal; }
    // Why the typed text cannot be used, under the field in the error style (and told to a screen reader
    // with the field); "" hides it.
    void setProblem(const QString &problem);
    // "如何获取？" under the field, with the guide's steps.
    HowToGet *addHowToGet(const HowToGet::Guide &guide);

private:
    void _syncReveal();

    QLabel *m_label;
    QLineEdit *m_field;
    QLabel *m_problem;
    QString m_description;
    QToolButton *m_reveal = nullptr;
};
