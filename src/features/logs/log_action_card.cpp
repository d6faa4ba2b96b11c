/*
 * Builds a card with an icon, a title, a description, two labelled facts and two buttons, and an
 * optional block below. The owner passes the fixed texts once and the changing facts through
 * setFacts(), which hands them to the two pills. Each pill keeps its full value and shortens what
 * it shows to its own width, while the card rearranges its parts when its width crosses a
 * threshold.
 */
#include "features/logs/log_action_card.h"

#include "features/shared/card_frame.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

detail::MetaPill::MetaPill(const QString &label, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(2);
    column->addWidget(makeLabel(label, "bodySmall", QStringLiteral("metaLabel"), this));
    // A value stays on one line ("logs/openclaw.log", "4.0 kB" never broken in two): shortened in the middle
    // when the pill is too narrow, whole in its tooltip.
    m_value = makeLabel(QString(), "labelLarge", QStringLiteral("metaValue"), this);
    m_value->setWordWrap(false);
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // With Ignored, the text's length does not count towards the pill's width: a long path cannot
    // widen the card, and setting a shortened text does not change the width it was measured for.
    m_value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_value->setMinimumWidth(0);
    column->addWidget(m_value);
    setAccessibleName(label);
}

void detail::MetaPill::setValue(const QString &value)
{
    // The full value is kept apart from the label's text; shortening the shown text again would
    // lose more of it with each resize.
    m_full = value;
    setAccessibleDescription(value);
    _fit();
}

void detail::MetaPill::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _fit();
}

// Runs on each new value and each resize, so a pill that grows shows the whole value again.
// "logs/openclaw.log" may show as "logs/…aw.log" in a narrow pill, with the full path in the
// tooltip; when it fits, the tooltip is emptied.
void detail::MetaPill::_fit()
{
    const QString shown = m_value->fontMetrics().elidedText(m_full, Qt::ElideMiddle, m_value->width());
    m_value->setText(shown);
    m_value->setToolTip(shown == m_full ? QString() : m_full);
}

void detail::MetaPill::paintEvent(QPaintEvent *)
{
    paintPill(this, 10);
}

LogActionCard::LogActionCard(const Content &content, QWidget *block, QWidget *parent) : CardBox(parent)
{
    const CardFrame frame = buildCardFrame(this, content.icon);
    m_row = frame.row;
    QWidget *lead = frame.lead;
    frame.column->addWidget(makeLabel(content.title, "titleLarge", QStringLiteral("cardTitle"), lead));
    QLabel *description =
        makeLabel(content.description, "bodyMedium", QStringLiteral("cardDescription"), lead);
    description->setWordWrap(true);
    frame.column->addWidget(description);
    m_facts = new QBoxLayout(QBoxLayout::LeftToRight);
    m_facts->setSpacing(10);
    m_first = new detail::MetaPill(content.firstLabel, lead);
    m_second = new detail::MetaPill(content.secondLabel, lead);
    // Equal stretch gives both pills the same share of the row, whatever their values.
    m_facts->addWidget(m_first, 1);
    m_facts->addWidget(m_second, 1);
    frame.column->addSpacing(4);
    frame.column->addLayout(m_facts);

    auto *actions = new QWidget(frame.holder);
    auto *flow = new FlowLayout(actions, 10, Qt::AlignRight);
    m_primary = makeButton(content.primaryLabel, true, QStringLiteral("cardPrimary"), actions);
    m_secondary = makeButton(content.secondaryLabel, false, QStringLiteral("cardSecondary"), actions);
    // Two cards offer the log folder: the name says which card the button belongs to.
    m_secondary->setAccessibleName(content.secondaryLabel + QStringLiteral("：") + content.title);
    flow->addWidget(m_primary);
    flow->addWidget(m_secondary);
    m_row->addWidget(actions, 0, Qt::AlignVCenter);
    // The block may be null, and the card then ends with the row above.
    if (block) {
        body()->addSpacing(12);
        body()->addWidget(block);
    }
}

void LogActionCard::setFacts(const QString &first, const QString &second)
{
    m_first->setValue(first);
    m_second->setValue(second);
}

void LogActionCard::resizeEvent(QResizeEvent *event)
{
    CardBox::resizeEvent(event);
    followWidth(m_row, width(), 820);
    // At 819 pixels the two facts stand one above the other, at 820 side by side. The row above is
    // given the same 820, so keep the two numbers equal.
    const auto facts = width() >= 820 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_facts->direction() != facts)
        m_facts->setDirection(facts);
}
