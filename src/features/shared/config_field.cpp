/*
 * Stacks a label, a description, a line edit and a hidden problem line, with a reveal button
 * beside the edit when the field is secret. The reveal button's checked state decides the echo
 * mode, and _syncReveal brings its icon and spoken name into line. Problem text temporarily
 * replaces the description that assistive technology reads.
 */
#include "features/shared/config_field.h"

#include "features/shared/icon_widget.h"
#include "features/shared/ui_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

ConfigField::ConfigField(const QString &label, const QString &description, const QString &hint, Echo echo,
                         QWidget *parent)
    : QWidget(parent), m_description(description)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_label = makeLabel(label, "titleLarge", QStringLiteral("fieldLabel"), this);
    auto *about = makeLabel(description, "bodyMedium", QStringLiteral("fieldDescription"), this);
    about->setWordWrap(true);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(hint);
    m_field->setAccessibleName(label);
    m_field->setAccessibleDescription(description);
    m_label->setBuddy(m_field);
    column->addWidget(m_label);
    column->addSpacing(3);
    column->addWidget(about);
    column->addSpacing(10);
    m_problem = makeLabel(QString(), "error", QStringLiteral("fieldProblem"), this);
    m_problem->setWordWrap(true);
    m_problem->hide();
    // A plain field is complete here; returning early leaves m_reveal null, which is what
    // revealButton() reports.
    if (echo == Echo::Plain) {
        column->addWidget(m_field);
        column->addSpacing(4);
        column->addWidget(m_problem);
        return;
    }
    m_field->setEchoMode(QLineEdit::Password);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(m_field, 1);
    m_reveal = new QToolButton(this);
    m_reveal->setObjectName(QStringLiteral("revealSecret"));
    m_reveal->setAutoRaise(true);
    m_reveal->setCheckable(true);
    m_reveal->setFixedSize(40, 40);
    m_reveal->setCursor(Qt::PointingHandCursor);
    connect(m_reveal, &QToolButton::toggled, this, [this](bool shown) {
        m_field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        _syncReveal();
    });
    row->addWidget(m_reveal);
    column->addLayout(row);
    column->addSpacing(4);
    column->addWidget(m_problem);
    // No toggled signal has fired yet, so the masked state's icon and name are set by hand.
    _syncReveal();
}

void ConfigField::setProblem(const QString &problem)
{
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
    // The problem takes the place of the description for screen readers; clearing it brings back
    // the text kept in m_description.
    m_field->setAccessibleDescription(problem.isEmpty() ? m_description : problem);
}

// Needs m_reveal, so only the secret branch may lead here. The name states what a click will do:
// for a label "API Key" it is "显示API Key" while masked and "隐藏API Key" while shown.
void ConfigField::_syncReveal()
{
    const bool shown = m_reveal->isChecked();
    const QString name = (shown ? QStringLiteral("隐藏") : QStringLiteral("显示")) + m_label->text();
    m_reveal->setToolTip(name);
    m_reveal->setAccessibleName(name);
    setThemedIcon(m_reveal, shown ? IconKind::EyeOff : IconKind::Eye, ColorRole::SecondaryText, 18);
}

HowToGet *ConfigField::addHowToGet(const HowToGet::Guide &guide)
{
    auto *help = new HowToGet(guide, this);
    // Goes to the end of the column, below the problem line; a second call would add another guide
    // under the first.
    layout()->addWidget(help);
    return help;
}
