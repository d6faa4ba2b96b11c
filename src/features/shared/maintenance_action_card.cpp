/*
 * Builds a card for a maintenance job and keeps it in step with the job's state. The constructor
 * lays out the fixed texts and connects the buttons once; setAction then replaces the whole
 * changing state, and the click handlers read that stored state when they run. The secondary
 * button has two jobs, its own action while idle and cancelling while busy, so its text, enabled
 * state and handler must agree on the same conditions. Width changes go to the button row and the
 * facts row alike.
 */
#include "features/shared/maintenance_action_card.h"

#include "features/shared/badge_frame.h"
#include "features/shared/card_frame.h"
#include "features/shared/status_pill.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
// A fact: its label in small type above its value.
QWidget *metaPill(const QString &label, QLabel *&value, QWidget *parent)
{
    // The value label starts empty and is handed back through the reference, so that setAction can
    // fill it later. The parent chain owns all of the widgets.
    auto *pill = new QWidget(parent);
    auto *column = new QVBoxLayout(pill);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(makeLabel(label, "bodySmall", QStringLiteral("factLabel"), pill));
    value = makeLabel(QString(), "titleMedium", QStringLiteral("factValue"), pill);
    value->setWordWrap(true);
    column->addWidget(value);
    return pill;
}
} // namespace

MaintenanceActionCard::MaintenanceActionCard(const Fixed &fixed, QWidget *parent) : CardBox(parent)
{
    const CardFrame frame = buildCardFrame(this, fixed.icon);
    // Without highlighting, the badge icon takes the secondary text colour. A frame without a
    // badge is left as it is.
    if (!fixed.highlighted)
        if (auto *badge = frame.lead->findChild<BadgeFrame *>())
            badge->icon()->setRole(ColorRole::SecondaryText);
    m_row = frame.row;
    QVBoxLayout *column = frame.column;
    column->addWidget(makeLabel(fixed.title, "titleLarge", QStringLiteral("cardTitle"), frame.lead));
    auto *about = makeLabel(fixed.description, "bodyMedium", QStringLiteral("cardDescription"), frame.lead);
    about->setWordWrap(true);
    column->addWidget(about);
    m_facts = new QBoxLayout(QBoxLayout::LeftToRight);
    m_facts->setSpacing(18);
    m_facts->addWidget(metaPill(fixed.firstFactLabel, m_first, frame.lead));
    m_facts->addWidget(metaPill(fixed.secondFactLabel, m_second, frame.lead));
    m_facts->addStretch();
    column->addSpacing(6);
    column->addLayout(m_facts);

    auto *buttons = new QWidget(frame.holder);
    auto *flow = new FlowLayout(buttons, 10, Qt::AlignRight);
    m_primary = makeButton(fixed.primaryLabel, true, QStringLiteral("primaryAction"), buttons);
    m_secondary = makeButton(fixed.secondaryLabel, false, QStringLiteral("secondaryAction"), buttons);
    flow->addWidget(m_primary);
    flow->addWidget(m_secondary);
    m_row->addWidget(buttons, 0, Qt::AlignVCenter);
    // Reads m_action at the click, so setAction can swap the callbacks without connecting again.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_action.primaryAction)
            m_action.primaryAction();
    });
    m_secondaryLabel = fixed.secondaryLabel;
    // Three cards show buttons of the same words: each name says which card it acts for.
    m_title = fixed.title;
    m_primary->setAccessibleName(fixed.primaryLabel + QStringLiteral("：") + m_title);
    m_secondary->setAccessibleName(fixed.secondaryLabel + QStringLiteral("：") + m_title);
    // Follows the same busy test as setAction, so the click does what the button's text says. A
    // busy card without a cancel action does nothing here.
    connect(m_secondary, &QPushButton::clicked, this, [this] {
        if (m_action.busy && m_action.cancelAction)
            m_action.cancelAction();
        else if (!m_action.busy && m_action.secondaryAction)
            m_action.secondaryAction();
    });

    m_progressBox = new QWidget(this);
    auto *progress = new QVBoxLayout(m_progressBox);
    progress->setContentsMargins(0, 14, 0, 0);
    progress->setSpacing(8);
    auto *bar = makeLoadingBar(QStringLiteral("actionProgress"), fixed.title, m_progressBox);
    m_progressBar = bar;
    // Lifts any width limits on the bar, so that it stretches across the card.
    bar->setMaximumWidth(QWIDGETSIZE_MAX);
    bar->setMinimumWidth(0);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    progress->addWidget(bar);
    m_progressText = makeLabel(QString(), "bodySmall", QStringLiteral("actionProgressText"), m_progressBox);
    progress->addWidget(m_progressText);
    body()->addWidget(m_progressBox);
    m_progressBox->hide();
}

// Replaces everything shown, so callers pass the full state each time: a fact left empty clears
// its label, and an absent callback disables its button.
void MaintenanceActionCard::setAction(const MaintenanceAction &action)
{
    m_action = action;
    m_first->setText(action.firstFactValue);
    m_second->setText(action.secondFactValue);
    m_primary->setEnabled(!action.busy && bool(action.primaryAction));
    // While a job that can be stopped runs, the secondary button, which is idle then, stops it.
    // It keeps its width across the two texts so that nothing beside it moves.
    const bool cancellable = action.busy && bool(action.cancelAction);
    // Measured only while the button shows its own label. The minimum only grows, so a shorter
    // cancel text cannot shrink the button.
    if (m_secondary->text() == m_secondaryLabel)
        m_secondary->setMinimumWidth(qMax(m_secondary->minimumWidth(), m_secondary->sizeHint().width()));
    m_secondary->setText(cancellable ? QStringLiteral("取消") : m_secondaryLabel);
    m_secondary->setAccessibleName(m_secondary->text() + QStringLiteral("：") + m_title);
    m_secondary->setEnabled(cancellable || (!action.busy && bool(action.secondaryAction)));
    // The box needs both a busy card and a text; a busy card without a text shows no progress.
    const bool showProgress = action.busy && action.progressText.has_value();
    m_progressText->setText(action.progressText.value_or(QString()));
    m_progressBox->setVisible(showProgress);
    if (action.progressFraction) {
        m_progressBar->setRange(0, 1000);
        // The bar counts in thousandths for smooth movement: 0.456 becomes 456, and 1.2 is held at
        // 1000.
        m_progressBar->setValue(qBound(0, qRound(*action.progressFraction * 1000), 1000));
    } else {
        // An empty range is Qt's sign for a bar that shows activity without a value.
        m_progressBar->setRange(0, 0);
    }
}

// A maximum of 0 marks the indeterminate bar. Otherwise thousandths are cut down to whole percent,
// so 456 gives 45.
int MaintenanceActionCard::progressPercent() const
{
    if (m_progressBar->maximum() == 0)
        return -1;
    return m_progressBar->value() / 10;
}

QString MaintenanceActionCard::firstFact() const
{
    return m_first->text();
}

QString MaintenanceActionCard::secondFact() const
{
    return m_second->text();
}

QString MaintenanceActionCard::progressText() const
{
    // isHidden asks about the box's own flag, so the text is also reported while the card's window
    // is not on screen.
    return m_progressBox->isHidden() ? QString() : m_progressText->text();
}

bool MaintenanceActionCard::isSideBySide() const
{
    return m_row->direction() == QBoxLayout::LeftToRight;
}

void MaintenanceActionCard::resizeEvent(QResizeEvent *event)
{
    CardBox::resizeEvent(event);
    // Both rows get the same width and threshold, so the buttons and the facts switch at the same
    // point.
    followWidth(m_row, width(), wideFrom);
    followWidth(m_facts, width(), wideFrom);
}
