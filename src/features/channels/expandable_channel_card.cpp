#include "features/channels/expandable_channel_card.h"

#include "features/shared/badge_frame.h"
#include "features/shared/compact_toggle.h"
#include "features/shared/divider_line.h"
#include "features/shared/status_pill.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVariantAnimation>

namespace detail {
// Icon, title and subtitle; the whole block, blank parts included, reacts to clicks.
class HeaderLead : public QWidget
{
public:
    HeaderLead(IconKind icon, const QString &title, const QString &subtitle, std::function<void()> tap,
               QWidget *parent)
        : QWidget(parent), m_tap(std::move(tap))
    {
        setObjectName(QStringLiteral("channelHeaderLead"));
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(18);
        row->addWidget(new BadgeFrame(icon, this, 44, 20), 0, Qt::AlignTop);
        auto *text = new QVBoxLayout;
        text->setSpacing(6);
        auto *name = makeLabel(title, "titleLarge", QStringLiteral("channelTitle"), this);
        auto *about = makeLabel(subtitle, "bodyMedium", QStringLiteral("channelSubtitle"), this);
        about->setWordWrap(true);
        text->addWidget(name);
        text->addWidget(about);
        text->addStretch();
        row->addLayout(text, 1);
    }

protected:
    // Acts on release, and only inside the block, so pressing and then dragging off before letting
    // go cancels the click. The labels do not handle mouse events themselves, so clicks on them
    // arrive here too.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_tap();
    }

private:
    std::function<void()> m_tap;
};
} // namespace detail

ExpandableChannelCard::ExpandableChannelCard(IconKind icon, const QString &title, const QString &subtitle,
                                             QWidget *content, QWidget *parent)
    : CardBox(parent), m_title(title)
{
    body()->setContentsMargins(8, 8, 8, 8); // 18 px with the frame's own 10
    body()->setSpacing(0);
    auto *header = new QWidget(this);
    m_header = new QBoxLayout(QBoxLayout::LeftToRight, header);
    m_header->setContentsMargins(0, 0, 0, 0);
    m_header->setSpacing(14);
    m_lead = new detail::HeaderLead(
        icon, title, subtitle, [this] { _requestExpanded(!m_state.expanded); }, header);
    m_header->addWidget(m_lead, 1);

    m_side = new QWidget(header);
    auto *side = new QVBoxLayout(m_side);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(14);
    auto *chips = new QWidget(m_side);
    auto *chipFlow = new FlowLayout(chips, 10, Qt::AlignRight);
    m_toggle = new CompactToggle;
    m_toggle->setObjectName(QStringLiteral("channelSwitch"));
    m_toggle->setAccessibleName(title + QStringLiteral(" 开关"));
    m_status = new StatusPill(QStringLiteral("状态"), QString(), m_toggle, StatusPill::Shape::Chip, chips);
    m_status->setObjectName(QStringLiteral("channelStatus"));
    chipFlow->addWidget(m_status);
    side->addWidget(chips);
    m_expand = makeButton(QString(), false, QStringLiteral("channelExpand"), m_side);
    m_expand->setProperty("variant", QStringLiteral("text"));
    connect(m_expand, &QPushButton::clicked, this, [this] { _requestExpanded(!m_state.expanded); });
    side->addWidget(m_expand, 0, Qt::AlignRight);
    m_header->addWidget(m_side, 0, Qt::AlignTop);
    body()->addWidget(header);

    // Revealed when expanded: 14 px, a divider, 14 px, the body.
    m_revealed = new QWidget(this);
    m_revealed->setObjectName(QStringLiteral("channelBody"));
    auto *revealed = new QVBoxLayout(m_revealed);
    revealed->setContentsMargins(0, 14, 0, 0);
    revealed->setSpacing(14);
    revealed->addWidget(new DividerLine(m_revealed));
    content->setParent(m_revealed);
    revealed->addWidget(content);
    body()->addWidget(m_revealed);
    m_fade = new QGraphicsOpacityEffect(m_revealed);
    m_fade->setEnabled(false);
    m_revealed->setGraphicsEffect(m_fade);
    m_revealed->hide();
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(revealMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { _setReveal(value.toDouble()); });
    setState(m_state);
}

void ExpandableChannelCard::setState(const ChannelCardState &state)
{
    // Must be worked out before m_state is overwritten, or a change could never be seen.
    const bool expandedChanged = state.expanded != m_state.expanded;
    m_state = state;
    m_status->setValue(state.statusText);
    m_toggle->setValue(state.switchValue);
    m_toggle->setChangeAction(state.switchChanged);
    // An empty function converts to false, so a missing action disables the switch.
    m_toggle->setEnabled(bool(state.switchChanged));
    m_expand->setText(state.expanded ? QStringLiteral("收起配置") : QStringLiteral("展开配置"));
    m_expand->setAccessibleName((state.expanded ? QStringLiteral("收起 ") : QStringLiteral("展开 ")) +
                                m_title + QStringLiteral(" 配置"));
    setThemedIcon(m_expand, state.expanded ? IconKind::ArrowUp : IconKind::ArrowDown, ColorRole::Accent, 18);
    // Owners call setState() on every render; leaving here keeps an unrelated update from
    // restarting a fade that is under way.
    if (!expandedChanged)
        return;
    m_animation->stop();
    // Starts from the current reveal, not from a fixed end. If the card is collapsed when 0.6 of
    // the way open, it runs from 0.6 to 0 without a jump, still over the full 180 ms.
    m_animation->setStartValue(m_reveal);
    m_animation->setEndValue(state.expanded ? 1.0 : 0.0);
    // A card that is not on screen takes its final state at once, with nothing to animate for.
    if (isVisible()) {
        m_animation->start();
    } else {
        _setReveal(state.expanded ? 1.0 : 0.0);
    }
}

// Changes nothing in the card itself: without an action, or if the owner does not answer with
// setState(), the card stays as it is.
void ExpandableChannelCard::_requestExpanded(bool expanded)
{
    if (m_expandedChanged)
        m_expandedChanged(expanded);
}

void ExpandableChannelCard::_setReveal(double reveal)
{
    m_reveal = reveal;
    // At both ends the height limit is lifted, so an open body can grow when its content does,
    // such as when a hint appears. In between it is a share of the wanted height: with a size hint
    // of 300 px and a reveal of 0.5, the limit is 150 px.
    const bool done = reveal <= 0.0 || reveal >= 1.0;
    m_fade->setEnabled(!done);
    m_fade->setOpacity(reveal);
    m_revealed->setVisible(reveal > 0.0);
    // The height follows the fade, so the cards below slide instead of jumping.
    m_revealed->setMaximumHeight(done ? QWIDGETSIZE_MAX : int(m_revealed->sizeHint().height() * reveal));
}

bool ExpandableChannelCard::isBodyShown() const
{
    // True only if the card's ancestors are visible as well, so an expanded card on a hidden page
    // answers false.
    return m_revealed->isVisible();
}

bool ExpandableChannelCard::isSideBySide() const
{
    return m_header->direction() == QBoxLayout::LeftToRight;
}

void ExpandableChannelCard::resizeEvent(QResizeEvent *event)
{
    CardBox::resizeEvent(event);
    const bool wide = width() >= wideFrom;
    const auto direction = wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_header->direction() != direction)
        m_header->setDirection(direction);
    m_side->setMaximumWidth(wide ? 340 : QWIDGETSIZE_MAX);
}
