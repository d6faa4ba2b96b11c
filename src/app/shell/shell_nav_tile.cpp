/*
 * Supplies the sidebar's list of destinations and the button that shows one of them. A tile's look
 * comes from three inputs: the selected flag, the pointer being over it and keyboard focus.
 * setSelected() goes through restyle(), which updates the icon, label and accessible text, while
 * the background is chosen at paint time. Enter and leave events just flip the hover flag and ask
 * for a repaint.
 */
#include "app/shell/shell_nav_tile.h"

#include "features/theme/app_theme.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>

const QList<ShellNavItem> &shellNavItems()
{
    // Built on the first call and shared afterwards. Every route here must also be a path in
    // appRoutes(), since AppRouter::go() ignores paths it does not know; "/pairing" and
    // "/settings" are routes without an entry in this list.
    static const QList<ShellNavItem> items = {
        {QStringLiteral("欢迎"), IconKind::WavingHand, QStringLiteral("/welcome")},
        {QStringLiteral("工作台"), IconKind::Dashboard, QStringLiteral("/workspace")},
        {QStringLiteral("模型中心"), IconKind::Models, QStringLiteral("/models")},
        {QStringLiteral("消息平台"), IconKind::Hub, QStringLiteral("/channels")},
        {QStringLiteral("快捷指令"), IconKind::Terminal, QStringLiteral("/commands")},
        {QStringLiteral("更新维护"), IconKind::SystemUpdate, QStringLiteral("/updates")},
        {QStringLiteral("关于"), IconKind::Info, QStringLiteral("/about")},
        // The gateway's log, where a failure's details are: a place of its own, not only a link on the
        // Workspace.
        {QStringLiteral("日志"), IconKind::Receipt, QStringLiteral("/logs")},
        // What the agent used, per day and model.
        {QStringLiteral("用量"), IconKind::BarChart, QStringLiteral("/usage")},
    };
    return items;
}

// ---- navigation tile ----------------------------------------------------------------------------------

ShellNavTile::ShellNavTile(const ShellNavItem &item, bool selected, QWidget *parent)
    : QAbstractButton(parent), m_item(item), m_selected(selected)
{
    // Drops the leading slash: "/models" gives the object name "navmodels".
    setObjectName(QStringLiteral("nav") + item.route.mid(1));
    setAccessibleName(item.label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(44);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 12, 0);
    row->setSpacing(12);
    m_icon = new IconWidget(item.icon, ColorRole::SecondaryText, 20, this);
    m_label = new QLabel(item.label, this);
    // The label and icon let mouse events through, so a press on them reaches the button itself.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_icon);
    row->addWidget(m_label, 1);
    // Comes last because it needs both m_icon and m_label.
    restyle();
}

void ShellNavTile::setSelected(bool selected)
{
    m_selected = selected;
    restyle();
}

void ShellNavTile::restyle()
{
    m_icon->setRole(m_selected ? ColorRole::Accent : ColorRole::SecondaryText);
    setTextStyle(m_label, m_selected ? "navSelected" : "nav");
    // Tells assistive technology what sighted users see from the colours; the empty string removes
    // the description when the selection moves on.
    setAccessibleDescription(m_selected ? QStringLiteral("当前页面") : QString());
    // The background depends on m_selected too, so the tile itself has to be repainted.
    update();
}

void ShellNavTile::paintEvent(QPaintEvent *)
{
    const ShellPalette &palette = ShellPalette::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves 3 pixels free at the bottom for the shadow. At the fixed height of 44 the box spans y
    // = 1 to 41, and the shadow, shifted by 2, spans 3 to 43.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -3);
    // Selection takes precedence over hover and focus, which share one look. A tile in none of
    // these states paints no background, so the parent shows through.
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.shadow);
        // Drawn first so that the box covers all but its lower edge.
        painter.drawRoundedRect(box.translated(0, 2), 12, 12);
        painter.setPen(QPen(palette.tileSelectedBorder, 1));
        painter.setBrush(palette.tileSelected);
        painter.drawRoundedRect(box, 12, 12);
    } else if (m_hovered || hasFocus()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.tileHover);
        painter.drawRoundedRect(box, 12, 12);
    }
}

void ShellNavTile::enterEvent(QEnterEvent *event)
{
    // The flag is kept by hand and needs update(), as paintEvent() reads it to pick the
    // background.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ShellNavTile::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
