/*
 * Shows the configured platforms as text lines, with a column of pills beside them: a switch for
 * WeChat or Telegram, a plain badge for other platforms. setState refreshes both, and rebuilds the
 * pills only when their names or order change. What is on display is read back from the layouts,
 * so no second list has to be kept in step. The Telegram check line is set apart from this through
 * setTelegramCheck.
 */
#include "features/workspace/quick_channel_card.h"

#include "features/shared/card_frame.h"
#include "features/shared/compact_toggle.h"
#include "features/shared/status_pill.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QLabel>
#include <QPushButton>

QuickChannelCard::QuickChannelCard(std::function<void()> openChannels, QWidget *parent) : CardBox(parent)
{
    setObjectName(QStringLiteral("channelCard"));
    const CardFrame frame = buildCardFrame(this, IconKind::Hub);
    m_row = frame.row;
    QWidget *lead = frame.lead;
    QVBoxLayout *column = frame.column;
    column->addWidget(
        makeLabel(QStringLiteral("消息平台"), "titleLarge", QStringLiteral("channelCardTitle"), lead));
    column->addWidget(
        makeLabel(QStringLiteral("已设置平台："), "bodyMedium", QStringLiteral("platformsHeading"), lead));
    m_linesHolder = new QWidget(lead);
    auto *lines = new QVBoxLayout(m_linesHolder);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    column->addWidget(m_linesHolder);
    m_telegramCheck = makeLabel(QString(), "bodyMedium", QStringLiteral("telegramCheckLine"), lead);
    m_telegramCheck->setWordWrap(true);
    // Stays hidden until setTelegramCheck brings a text, so an empty label takes no room in the
    // column.
    m_telegramCheck->hide();
    column->addWidget(m_telegramCheck);
    column->addStretch();

    m_actions = new QWidget(frame.holder);
    m_actions->setObjectName(QStringLiteral("platformActions"));
    m_actionLayout = new QVBoxLayout(m_actions);
    m_actionLayout->setContentsMargins(0, 0, 0, 0);
    m_actionLayout->setSpacing(10);
    auto *setPlatforms =
        makeButton(QStringLiteral("设置平台"), true, QStringLiteral("setPlatforms"), m_actions);
    // The callback is copied into the lambda, since the constructor's parameter does not outlive
    // the call.
    connect(setPlatforms, &QPushButton::clicked, this, [openChannels] { openChannels(); });
    m_actionLayout->addWidget(setPlatforms);
    m_pills = new QWidget(m_actions);
    auto *pills = new QVBoxLayout(m_pills);
    pills->setContentsMargins(0, 0, 0, 0);
    pills->setSpacing(10);
    m_actionLayout->addWidget(m_pills);
    m_row->addWidget(m_actions, 0, Qt::AlignTop);
}

void QuickChannelCard::setState(const TelegramConfig &telegram, bool telegramComplete,
                                const WechatPluginStatus &wechat, const QStringList &platforms,
                                std::function<void(bool)> toggleTelegram,
                                std::function<void(bool)> toggleWechat)
{
    // The text lines are replaced on each call, as they have no animation to preserve. With no
    // platforms a placeholder line is shown, and platformLines() then returns that placeholder,
    // not an empty list.
    QLayout *lines = m_linesHolder->layout();
    clearLayout(lines);
    const QStringList shown = platforms.isEmpty() ? QStringList{QStringLiteral("暂无已设置平台")} : platforms;
    for (const QString &line : shown)
        lines->addWidget(makeLabel(line, "bodyLarge", QStringLiteral("platformLine"), m_linesHolder));

    // The same pills are kept and only their values change, so a switch slides (160 ms) instead of being
    // replaced by a new one in its final position.
    struct Toggle
    {
        QString name;
        bool value;
        std::function<void(bool)> action;
    };
    QList<Toggle> toggles;
    // Being connected, or completely configured for Telegram, decides whether there is a switch at
    // all; the enabled flag only sets its position.
    if (wechat.connected)
        toggles << Toggle{QStringLiteral("微信"), wechat.enabled, toggleWechat};
    if (telegramComplete)
        toggles << Toggle{QStringLiteral("Telegram"), telegram.enabled, toggleTelegram};
    // WeChat and Telegram are left out by name even when they have no switch. With both of them
    // and a third platform listed, and Telegram incomplete, Telegram appears among the text lines
    // but gets no pill.
    QStringList badges;
    for (const QString &platform : platforms)
        if (platform != QStringLiteral("微信") && platform != QLatin1String("Telegram"))
            badges << platform;
    QStringList wantedToggles;
    for (const Toggle &t : toggles)
        wantedToggles << t.name;
    // Both lists are compared in order, so the same names in another order also lead to a rebuild.
    // On a match each toggle() lookup finds a switch, because its name was just read from a pill
    // that has one.
    if (toggleNames() == wantedToggles && badgeNames() == badges) {
        for (const Toggle &t : toggles) {
            CompactToggle *existing = toggle(t.name);
            // The action is renewed along with the value, because each call passes new callbacks
            // and the kept switch would otherwise go on calling the earlier ones.
            existing->setChangeAction(t.action);
            existing->setValue(t.value);
        }
        return;
    }
    QLayout *pills = m_pills->layout();
    // The set of pills changed, so all are built anew, switches first and badges after them.
    clearLayout(pills);
    for (const Toggle &t : toggles) {
        auto *toggle = new CompactToggle;
        toggle->setObjectName(QStringLiteral("toggle") + t.name);
        toggle->setAccessibleName(t.name);
        toggle->setValue(t.value);
        toggle->setChangeAction(t.action);
        pills->addWidget(new StatusPill(t.name, QString(), toggle, StatusPill::Shape::Tile, m_pills));
    }
    for (const QString &badge : badges) {
        // The null trailing widget is what makes this a badge: toggleNames() and badgeNames() tell
        // the two kinds apart by it alone.
        auto *pill = new StatusPill(badge, QString(), nullptr, StatusPill::Shape::Tile, m_pills);
        pill->setObjectName(QStringLiteral("badge") + badge);
        pills->addWidget(pill);
    }
}

void QuickChannelCard::setTelegramCheck(const QString &text, bool failed)
{
    m_telegramCheck->setText(text);
    m_telegramCheck->setAccessibleName(text);
    // An empty text hides the line, whatever `failed` says.
    m_telegramCheck->setVisible(!text.isEmpty());
    setTextStyle(m_telegramCheck, failed ? "error" : "bodyMedium");
}

QStringList QuickChannelCard::platformLines() const
{
    QStringList lines;
    for (QLabel *label : widgetsIn<QLabel>(m_linesHolder->layout()))
        lines << label->text();
    return lines;
}

QStringList QuickChannelCard::toggleNames() const
{
    QStringList names;
    for (StatusPill *pill : widgetsIn<StatusPill>(m_pills->layout()))
        if (pill->trailing())
            names << pill->label();
    return names;
}

QStringList QuickChannelCard::badgeNames() const
{
    QStringList names;
    for (StatusPill *pill : widgetsIn<StatusPill>(m_pills->layout()))
        if (!pill->trailing())
            names << pill->label();
    return names;
}

CompactToggle *QuickChannelCard::toggle(const QString &name) const
{
    // Gives null both for an unknown name and for a badge, since qobject_cast of a null trailing
    // widget is null.
    for (StatusPill *pill : widgetsIn<StatusPill>(m_pills->layout()))
        if (pill->label() == name)
            return qobject_cast<CompactToggle *>(pill->trailing());
    return nullptr;
}

void QuickChannelCard::resizeEvent(QResizeEvent *event)
{
    CardBox::resizeEvent(event);
    // This limit and the one passed to followWidth have to stay equal, so that the row and the
    // column limits switch together. At 720 the action column is held between 132 and 168 pixels;
    // at 719 both limits are lifted, QWIDGETSIZE_MAX being Qt's value for no maximum.
    const bool wide = width() >= 720;
    followWidth(m_row, width(), 720);
    if (wide) {
        m_actions->setMinimumWidth(132);
        m_actions->setMaximumWidth(168);
    } else {
        m_actions->setMinimumWidth(0);
        m_actions->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}
