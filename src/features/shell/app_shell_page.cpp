/*
 * Draws the application's frame and swaps the page inside it as the route changes. A click on a
 * navigation tile only asks the router to go to a route; the router's locationChanged signal then
 * reaches AppShellPage::showLocation, which moves the tile highlight and hands a page built from
 * the route to ContentSurface. The theme works the same way: a pill writes the mode to the shared
 * provider, and its changed signal restyles the pills and tiles. The window controls act on
 * window(), and the title bar follows the window's state through an event filter rather than
 * through its own clicks.
 */
#include "features/shell/app_shell_page.h"

#include "app/router/app_router.h"
#include "app/theme/app_theme.h"
#include "build_settings.h"
#include "core/common/errors.h"
#include "core/state/app_scope.h"
#include "features/shared/confirmation_dialog.h"
#include "features/shared/message_bar.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

// The list is built on the first call and lives until the program ends, so references to it stay
// valid. Its order is the order of the sidebar tiles.
const QList<ShellNavItem> &shellNavItems()
{
    static const QList<ShellNavItem> items = {
        {QStringLiteral("欢迎"), IconKind::WavingHand, QStringLiteral("/welcome")},
        {QStringLiteral("工作台"), IconKind::Dashboard, QStringLiteral("/workspace")},
        {QStringLiteral("模型中心"), IconKind::Models, QStringLiteral("/models")},
        {QStringLiteral("消息平台"), IconKind::Hub, QStringLiteral("/channels")},
        {QStringLiteral("快捷指令"), IconKind::Terminal, QStringLiteral("/commands")},
        {QStringLiteral("更新维护"), IconKind::SystemUpdate, QStringLiteral("/updates")},
        {QStringLiteral("关于"), IconKind::Info, QStringLiteral("/about")},
    };
    return items;
}

// ---- navigation tile ----------------------------------------------------------------------------------

ShellNavTile::ShellNavTile(const ShellNavItem &item, bool selected, QWidget *parent)
    : QAbstractButton(parent), m_item(item), m_selected(selected)
{
    // The slash is cut from the route, so "/welcome" gives the object name "navwelcome".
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
    // Label and icon let the mouse through, so that a press anywhere on the tile lands on the
    // button itself.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_icon);
    row->addWidget(m_label, 1);
    restyle();
}

// Must restyle even when the value is unchanged: ShellSidebar passes each tile its present state
// to refresh it after a theme change.
void ShellNavTile::setSelected(bool selected)
{
    m_selected = selected;
    restyle();
}

void ShellNavTile::restyle()
{
    m_icon->setRole(m_selected ? ColorRole::Accent : ColorRole::SecondaryText);
    setTextStyle(m_label, m_selected ? "navSelected" : "nav");
    setAccessibleDescription(m_selected ? QStringLiteral("当前页面") : QString());
    update();
}

void ShellNavTile::paintEvent(QPaintEvent *)
{
    const ShellPalette &palette = ShellPalette::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 3 px left free at the bottom hold the shadow. In a tile 44 high the box runs from 1 to
    // 41 and its shadow, moved down by 2, from 3 to 43.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -3);
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.shadow);
        // The shadow goes first so that the tile covers all of it but the lower rim.
        painter.drawRoundedRect(box.translated(0, 2), 12, 12);
        painter.setPen(QPen(palette.tileSelectedBorder, 1));
        painter.setBrush(palette.tileSelected);
        // Keyboard focus gets the same fill as hovering, which is how a user of the Tab key sees
        // where they are.
        painter.drawRoundedRect(box, 12, 12);
    } else if (m_hovered || hasFocus()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.tileHover);
        painter.drawRoundedRect(box, 12, 12);
    }
}

void ShellNavTile::enterEvent(QEnterEvent *event)
{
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

// ---- theme switch -------------------------------------------------------------------------------------

ThemePill::ThemePill(const QString &label, IconKind icon, QWidget *parent) : QAbstractButton(parent)
{
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(36);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    m_icon = new IconWidget(icon, ColorRole::SecondaryText, 16, this);
    m_label = new QLabel(label, this);
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addStretch();
    row->addWidget(m_icon);
    row->addWidget(m_label);
    row->addStretch();
    // Gives icon and label their first style; both must exist by now.
    setHighlighted(false);
}

void ThemePill::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    m_icon->setRole(highlighted ? ColorRole::OnAccent : ColorRole::SecondaryText);
    setTextStyle(m_label, highlighted ? "pillOn" : "pill");
    setAccessibleDescription(highlighted ? QStringLiteral("已选中") : QString());
    update();
}

void ThemePill::paintEvent(QPaintEvent *)
{
    const ShellPalette &palette = ShellPalette::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The highlighted pill is a plain accent fill, while the other one needs the border to stand
    // out from what is behind it.
    painter.setPen(m_highlighted ? Qt::NoPen : QPen(palette.cardBorder, 1));
    painter.setBrush(m_highlighted ? palette.accent : palette.pillBackground);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

ThemeModeToggle::ThemeModeToggle(AppScope &scope, QWidget *parent) : QWidget(parent), m_scope(scope)
{
    setObjectName(QStringLiteral("themeModeToggle"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_dark = new ThemePill(QStringLiteral("夜间"), IconKind::Moon, this);
    m_dark->setObjectName(QStringLiteral("themeDark"));
    m_light = new ThemePill(QStringLiteral("日间"), IconKind::Sun, this);
    m_light->setObjectName(QStringLiteral("themeLight"));
    row->addWidget(m_dark, 1);
    row->addWidget(m_light, 1);
    // The clicks do not touch the pills. The provider's changed signal runs render, so a mode set
    // from elsewhere shows here too.
    connect(m_dark, &QAbstractButton::clicked, this,
            [this] { m_scope.themeModeProvider().set(ThemeMode::Dark); });
    connect(m_light, &QAbstractButton::clicked, this,
            [this] { m_scope.themeModeProvider().set(ThemeMode::Light); });
    connect(&m_scope.themeModeProvider(), &ValueBase::changed, this, &ThemeModeToggle::render);
    render();
}

// One of the two pills is lit at any time: any mode other than Dark lights the light one.
void ThemeModeToggle::render()
{
    const bool dark = m_scope.themeModeProvider().get() == ThemeMode::Dark;
    m_dark->setHighlighted(dark);
    m_light->setHighlighted(!dark);
}

// ---- brand --------------------------------------------------------------------------------------------

namespace {
// Draws at double resolution to stay sharp on dense screens: a size of 44 gives 88 x 88 real
// pixels and a corner radius of 10.56 logical ones.
QPixmap roundedLogo(int size)
{
    const QPixmap source(QStringLiteral(":/images/logo.png"));
    QPixmap pixmap(size * 2, size * 2);
    // Set before the painter opens, so that the drawing below can use logical coordinates from 0
    // to size.
    pixmap.setDevicePixelRatio(2.0);
    // A new pixmap has undefined content, and the corners outside the clip are never painted, so
    // they have to be cleared here.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), size * 0.24, size * 0.24);
    painter.setClipPath(clip);
    painter.drawPixmap(QRect(0, 0, size, size), source);
    return pixmap;
}
} // namespace

BrandPanel::BrandPanel(PageContext &context, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("brandPanel"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);
    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("brandLogo"));
    logo->setAccessibleName(QStringLiteral("砚溪助手标志"));
    logo->setPixmap(roundedLogo(44));
    logo->setFixedSize(44, 44);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    auto *name = new QLabel(QStringLiteral("砚溪助手"), this);
    name->setObjectName(QStringLiteral("brandName"));
    setTextStyle(name, "titleLarge");
    auto *link = new QLabel(this);
    link->setObjectName(QStringLiteral("brandLink"));
    link->setAccessibleName(QStringLiteral("访问官网"));
    // The colour is written into the rich text once, from the dark palette in either mode, so a
    // theme change leaves the link as it is.
    link->setText(QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none;\">%3</a>")
                      .arg(QString::fromUtf8(build_settings::websiteUrl),
                           ShellPalette::of(ThemeMode::Dark).accent.name(),
                           QString::fromUtf8(build_settings::websiteLabel)));
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setCursor(Qt::PointingHandCursor);
    setTextStyle(link, "bodySmall");
    // QLabel does not open links by itself here; it emits linkActivated. Exceptions are caught
    // because they must not pass through Qt's signal delivery, and the user gets the error as a
    // message instead. The context is held by reference and must outlive the panel.
    connect(link, &QLabel::linkActivated, this, [&context](const QString &url) {
        try {
            context.scope.platform().openUrl(url);
        } catch (const std::exception &) {
            context.messages.showMessage(errorMessage(std::current_exception()));
        }
    });
    text->addWidget(name);
    text->addWidget(link);
    row->addWidget(logo);
    row->addLayout(text, 1);
}

// ---- sidebar ------------------------------------------------------------------------------------------

ShellSidebar::ShellSidebar(PageContext &context, const QString &currentPath, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("shellSidebar"));
    setFixedWidth(208);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 18, 12, 16);
    column->setSpacing(14);
    column->addWidget(new BrandPanel(context, this));

    // Created without a parent because the scroll area takes ownership in setWidget.
    auto *navHolder = new QWidget;
    auto *nav = new QVBoxLayout(navHolder);
    nav->setContentsMargins(0, 6, 0, 6);
    nav->setSpacing(6);
    for (const ShellNavItem &item : shellNavItems()) {
        auto *tile = new ShellNavTile(item, item.route == currentPath, navHolder);
        // The click leaves the highlight alone; it moves in setCurrentPath once the location has
        // changed. The route is copied into the handler, the context is only referenced.
        connect(tile, &QAbstractButton::clicked, this,
                [&context, route = item.route] { context.router.go(route); });
        nav->addWidget(tile);
        m_tiles << tile;
    }
    // Takes up the spare height, so the tiles stay together at the top.
    nav->addStretch();
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("shellNavScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(navHolder);
    // Keeps the viewport from filling its own background, so that the gradients AppShellPage
    // paints behind the sidebar can show through.
    scroll->viewport()->setAutoFillBackground(false);
    navHolder->setAttribute(Qt::WA_TranslucentBackground);
    column->addWidget(scroll, 1);
    column->addWidget(new ThemeModeToggle(context.scope, this));
    // The selection is the same after a theme change, but the colours are not, so each tile is
    // given its own state again to run restyle.
    connect(&context.scope.themeModeProvider(), &ValueBase::changed, this, [this] {
        for (ShellNavTile *tile : m_tiles)
            tile->setSelected(tile->isSelected());
    });
}

// Tiles match on the exact route. A path that is not in the list leaves no tile selected.
void ShellSidebar::setCurrentPath(const QString &path)
{
    for (ShellNavTile *tile : m_tiles)
        tile->setSelected(tile->item().route == path);
}

// ---- title bar ----------------------------------------------------------------------------------------

namespace {
// A flat icon button for the window controls. The danger variant has a red-flag role from the
// palette: its icon turns white on the danger hover fill, while the others keep one icon colour
// throughout.
class TitleBarButton : public QAbstractButton
{
public:
    TitleBarButton(IconKind icon, bool danger, QWidget *parent)
        : QAbstractButton(parent), m_icon(icon), m_danger(danger)
    {
        setFixedSize(42, 32);
        setCursor(Qt::PointingHandCursor);
        // Focus comes from the Tab key only. Otherwise a clicked button would keep the focus and,
        // with it, the hover fill.
        setFocusPolicy(Qt::TabFocus);
        // Makes Qt repaint on enter and leave, which paintEvent needs as it asks underMouse
        // instead of keeping a flag.
        setAttribute(Qt::WA_Hover);
    }
    void setIconKind(IconKind icon)
    {
        m_icon = icon;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ShellPalette &palette = ShellPalette::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool hot = underMouse() || hasFocus();
        if (hot) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_danger ? palette.dangerHover : palette.tileHover);
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        const QColor color = m_danger ? (hot ? QColor(Qt::white) : palette.danger) : palette.secondaryText;
        // The insets leave a square for the icon: 42 - 24 = 18 wide and 32 - 14 = 18 high.
        IconPainter::paint(painter, m_icon, QRectF(rect()).adjusted(12, 7, -12, -7), color);
    }

private:
    IconKind m_icon;
    bool m_danger;
};
} // namespace

WindowTitleBar::WindowTitleBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("windowTitleBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_minimise = new TitleBarButton(IconKind::Minimise, false, this);
    m_maximise = new TitleBarButton(IconKind::Maximise, false, this);
    m_close = new TitleBarButton(IconKind::Close, true, this);
    m_minimise->setObjectName(QStringLiteral("titleMinimise"));
    m_maximise->setObjectName(QStringLiteral("titleMaximise"));
    m_close->setObjectName(QStringLiteral("titleClose"));
    m_minimise->setToolTip(QStringLiteral("最小化"));
    m_close->setToolTip(QStringLiteral("关闭"));
    m_minimise->setAccessibleName(QStringLiteral("最小化"));
    m_close->setAccessibleName(QStringLiteral("关闭"));
    row->addWidget(m_minimise);
    row->addWidget(m_maximise);
    row->addWidget(m_close);
    connect(m_minimise, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
    connect(m_maximise, &QAbstractButton::clicked, this, [this] {
        if (window()->isMaximized())
            window()->showNormal();
        else
            window()->showMaximized();
    });
    connect(m_close, &QAbstractButton::clicked, this, [this] { confirmClose(); });
    // Also gives the middle button its first tooltip, accessible name and icon, which are not set
    // above because they depend on the window's state.
    syncMaximized();
}

// Runs as a coroutine, so the event loop goes on while the dialog is open. The click handler drops
// the returned task; a QCoro task starts at once and carries on without its handle.
QCoro::Task<> WindowTitleBar::confirmClose()
{
    // The title bar may be destroyed while the dialog waits, so this must be checked before
    // window() is used again.
    QPointer<WindowTitleBar> self(this);
    const std::optional<bool> confirmed =
        co_await ConfirmationDialog::ask(window(), QStringLiteral("确认退出砚溪助手吗？"));
    // An empty answer compares unequal to true, so a dialog that ends without a choice leaves the
    // window open.
    if (self && confirmed == true)
        window()->close();
}

// The filter is installed here and not in the constructor, because the top-level window is settled
// only once the widgets have been put together. If the bar is shown in another window later, the
// filter moves along with it.
void WindowTitleBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_watchedWindow != window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    syncMaximized();
}

bool WindowTitleBar::eventFilter(QObject *watched, QEvent *event)
{
    // Catches changes made by the system or by a double-click on the drag area as well as by the
    // button. The event is passed on, so the window still handles it.
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        syncMaximized();
    return QWidget::eventFilter(watched, event);
}

void WindowTitleBar::syncMaximized()
{
    m_maximized = window() && window()->isMaximized();
    const QString tip = m_maximized ? QStringLiteral("还原") : QStringLiteral("最大化");
    m_maximise->setToolTip(tip);
    m_maximise->setAccessibleName(tip);
    // The cast holds because the constructor creates this button as a TitleBarButton; the header
    // knows just the base class.
    static_cast<TitleBarButton *>(m_maximise)
        ->setIconKind(m_maximized ? IconKind::Restore : IconKind::Maximise);
}

// ---- drag area and content surface --------------------------------------------------------------------

WindowDragArea::WindowDragArea(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("windowDragArea"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 0, 0, 0);
    auto *tagline = new QLabel(QStringLiteral("让 OpenClaw 简单启动，强大运行"), this);
    tagline->setObjectName(QStringLiteral("tagline"));
    tagline->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextStyle(tagline, "bodySmall");
    row->addWidget(tagline);
    row->addStretch();
}

void WindowDragArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    QWindow *handle = window()->windowHandle();
    // The system's own move is preferred. When it starts, m_dragOffset stays empty and
    // mouseMoveEvent has nothing to do.
    if (handle && handle->startSystemMove())
        return;
    // Fallback: remember where in the window the press was. A press at (500, 300) on a window at
    // (400, 280) stores (100, 20), so a mouse at (510, 305) later puts the window at (410, 285).
    m_dragOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void WindowDragArea::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragOffset && !window()->isMaximized())
        window()->move(event->globalPosition().toPoint() - *m_dragOffset);
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent *)
{
    m_dragOffset.reset();
}

void WindowDragArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The title bar is not told directly; it sees the window's state change through its event
    // filter.
    if (window()->isMaximized())
        window()->showNormal();
    else
        window()->showMaximized();
}

ContentSurface::ContentSurface(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("contentSurface"));
    auto *column = new QVBoxLayout(this);
    // The top margin of 52 keeps the page below the drag area, which resizeEvent makes equally
    // high; the 1 px on the other sides leaves the painted border visible.
    column->setContentsMargins(1, 52, 1, 1);
    column->setSpacing(0);
    auto *holder = new QWidget(this);
    m_pageHolder = new QVBoxLayout(holder);
    m_pageHolder->setContentsMargins(0, 0, 0, 0);
    column->addWidget(holder, 1);
    // These two are outside the layout and get their places from resizeEvent.
    m_dragArea = new WindowDragArea(this);
    m_titleBar = new WindowTitleBar(this);
}

// Takes over the page, which must not be null nor the one already held, since the held page is
// scheduled for deletion. Deletion is deferred because a control on the old page may have caused
// the change; hiding it at once keeps both pages from sharing the layout meanwhile.
void ContentSurface::setPage(QWidget *page)
{
    if (m_page)
        m_page->deleteLater();
    if (m_page)
        m_page->hide();
    m_page = page;
    m_pageHolder->addWidget(page);
    page->show();
}

void ContentSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The page is clipped to the surface's rounded bottom corners (the top band is the title bar's).
    QWidget *holder = m_pageHolder->parentWidget();
    const QRect area(holder->mapTo(this, QPoint(0, 0)), holder->size());
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 17, 17);
    // The outline is in the surface's coordinates, but a mask is in the holder's, hence the shift
    // by the holder's position. The radius is 17 because this shape lies inside the painted border
    // of radius 18.
    holder->setMask(QRegion(rounded.translated(-area.topLeft()).toFillPolygon().toPolygon()));
    // Leaves the right end to the title bar. Its three buttons and two gaps take 3 * 42 + 2 * 4 =
    // 134, and 14 more stay free at the edge: in a surface 1000 wide the drag area ends at 832 and
    // the title bar starts at 852.
    m_dragArea->setGeometry(0, 0, qMax(0, width() - 168), 52);
    // No layout sizes the title bar, so it has to take its preferred size before its width is used
    // to place it.
    m_titleBar->adjustSize();
    m_titleBar->move(width() - 14 - m_titleBar->width(), 12);
    m_titleBar->raise();
}

void ContentSurface::paintEvent(QPaintEvent *)
{
    const ShellPalette &palette = ShellPalette::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.contentBorder, 1));
    painter.setBrush(palette.contentSurface);
    painter.drawRoundedRect(box, 18, 18);
}

// ---- frame --------------------------------------------------------------------------------------------

AppShellPage::AppShellPage(PageContext &context, AppRouter &router, QWidget *parent)
    : QWidget(parent), m_context(context), m_router(router)
{
    setObjectName(QStringLiteral("appShellPage"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 10, 10);
    row->setSpacing(0);
    m_sidebar = new ShellSidebar(context, context.router.location(), this);
    m_surface = new ContentSurface(this);
    row->addWidget(m_sidebar);
    row->addWidget(m_surface, 1);
    connect(&router, &AppRouter::locationChanged, this, &AppShellPage::showLocation);
    // The signal reports later changes only, so the first page has to be shown by hand.
    showLocation(context.router.location());
}

void AppShellPage::showLocation(const QString &path)
{
    m_sidebar->setCurrentPath(path);
    // For a path without a route the surface keeps its present page, though the sidebar has
    // already been told the new path.
    if (const RouteDef *route = m_router.route(path))
        m_surface->setPage(route->build(m_context));
}

void AppShellPage::paintEvent(QPaintEvent *)
{
    const ShellPalette &palette = ShellPalette::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette.frameBackground);
    const auto glow = [&painter](QPointF centre, double radius, QColor colour) {
        QRadialGradient gradient(centre, radius);
        gradient.setColorAt(0, colour);
        // Fades to the same colour at zero alpha, so the hue holds to the rim instead of drifting
        // towards another colour.
        QColor clear = colour;
        clear.setAlpha(0);
        gradient.setColorAt(1, clear);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(centre, radius, radius);
    };
    glow(QPointF(width() - 120, 60), 420, palette.glowSecondary);
    glow(QPointF(140, height() - 40), 380, palette.glowPrimary);
    // A light shadow under the content surface: a few widening, fading rounded outlines.
    const QRectF surface = QRectF(m_surface->geometry());
    painter.setBrush(Qt::NoBrush);
    // The alpha factor falls from 6/7 at step 1 to 1/7 at step 6. The outlines spread more
    // downwards than upwards: step 6 reaches 3 px to each side, 1.5 up and 6 down, with a radius
    // of 21, so the light seems to come from above.
    for (int step = 1; step <= 6; ++step) {
        QColor shade = palette.shadow;
        shade.setAlphaF(shade.alphaF() * (1.0 - step / 7.0));
        painter.setPen(QPen(shade, 1.5));
        painter.drawRoundedRect(surface.adjusted(-step * 0.5, -step * 0.25, step * 0.5, step * 1.0),
                                18 + step * 0.5, 18 + step * 0.5);
    }
}
