#pragma once

#include "features/shared/card_box.h"
#include "features/shared/icon_widget.h"

#include <functional>

class CompactToggle;
class FlowLayout;
class QBoxLayout;
class QGraphicsOpacityEffect;
class QPushButton;
class QVariantAnimation;
class StatusPill;

// What a channel card shows in its header.
struct ChannelCardState
{
    bool switchValue = false;
    QString statusText;
    bool expanded = false;
    // Absent: the switch is shown disabled.
    std::function<void(bool)> switchChanged;
};

// A messaging platform's card: icon, title and subtitle (clicking them expands or collapses the card), the
// status pill with the platform's switch, the expand button, and the body revealed under a divider when
// expanded. Side by side from 760 px of width, stacked below.
class ExpandableChannelCard : public CardBox
{
    Q_OBJECT
public:
    static constexpr int wideFrom = 760;
    static constexpr int revealMs = 180;

    ExpandableChannelCard(IconKind icon, const QString &title, const QString &subtitle, QWidget *content,
                          QWidget *parent = nullptr);

    void setState(const ChannelCardState &state);
    // Asked with the new expanded value when the header or the expand button is clicked.
    void setExpandedChangedAction(std::function<void(bool)> action) { m_expandedChanged = std::move(action); }

    bool isExpanded() const { return m_state.expanded; }
    // The body is on screen (also while it fades in or out).
    bool isBodyShown() const;
    bool isSideBySide() const;
    CompactToggle *toggle() const { return m_toggle; }
    StatusPill *statusPill() const { return m_status; }
    QWidget *lead() const { return m_lead; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _requestExpanded(bool expanded);
    void _setReveal(double reveal);

    ChannelCardState m_state;
    QString m_title;
    std::function<void(bool)> m_expandedChanged;
    QBoxLayout *m_header;
    QWidget *m_lead;
    QWidget *m_side;
    CompactToggle *m_toggle;
    StatusPill *m_status;
    QPushButton *m_expand;
    QWidget *m_revealed;
    QGraphicsOpacityEffect *m_fade;
    QVariantAnimation *m_animation;
    double m_reveal = 0;
};
