/*
 * Declares the widgets that make up the application's frame and the navigation entries they share.
 * AppShellPage owns a ShellSidebar and a ContentSurface and keeps both in step with the router;
 * the surface in turn holds the current page, the drag area and the title bar. Child widgets are
 * kept as plain pointers because their Qt parents delete them, while QPointer is used for widgets
 * that can vanish earlier. The contexts, scope and router are references, so they must outlive the
 * widgets.
 */
#pragma once

#include "features/shared/icon_widget.h"
#include "features/shared/page_context.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <optional>

class AppScope;
class AppRouter;
class Platform;
class QVBoxLayout;

// One navigation entry. The route serves both as the target of a click and as the key that decides
// which tile is selected.
struct ShellNavItem
{
    QString label;
    IconKind icon;
    QString route;
};

const QList<ShellNavItem> &shellNavItems();

// A sidebar navigation tile: icon and label; the selected one bold on a filled, bordered background.
class ShellNavTile : public QAbstractButton
{
    Q_OBJECT
public:
    ShellNavTile(const ShellNavItem &item, bool selected, QWidget *parent = nullptr);
    const ShellNavItem &item() const { return m_item; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // Matches the fixed height set in the constructor; the sidebar's layout may still change the
    // width.
    QSize sizeHint() const override { return {184, 44}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void restyle();
    ShellNavItem m_item;
    bool m_selected;
    // Kept by the enter and leave events, and read when painting a tile that is not selected.
    bool m_hovered = false;
    IconWidget *m_icon;
    QLabel *m_label;
};

// One pill of the theme switch.
class ThemePill : public QAbstractButton
{
    Q_OBJECT
public:
    ThemePill(const QString &label, IconKind icon, QWidget *parent = nullptr);
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }
    QSize sizeHint() const override { return {88, 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_highlighted = false;
    IconWidget *m_icon;
    QLabel *m_label;
};

// The day and night switch. It stores no mode of its own: render reads it from the scope's
// provider, so the pills cannot drift from the real setting.
class ThemeModeToggle : public QWidget
{
    Q_OBJECT
public:
    ThemeModeToggle(AppScope &scope, QWidget *parent = nullptr);
    ThemePill *darkPill() const { return m_dark; }
    ThemePill *lightPill() const { return m_light; }

private:
    void render();
    AppScope &m_scope;
    ThemePill *m_dark;
    ThemePill *m_light;
};

class BrandPanel : public QWidget
{
    Q_OBJECT
public:
    BrandPanel(PageContext &context, QWidget *parent = nullptr);
};

// The left column with brand, scrolling navigation and theme switch. It does not follow the router
// itself; its owner must call setCurrentPath on each change.
class ShellSidebar : public QWidget
{
    Q_OBJECT
public:
    ShellSidebar(PageContext &context, const QString &currentPath, QWidget *parent = nullptr);
    void setCurrentPath(const QString &path);
    QList<ShellNavTile *> tiles() const { return m_tiles; }

private:
    // In the order of shellNavItems. The tiles belong to their parent widget, not to this list.
    QList<ShellNavTile *> m_tiles;
};

// Minimise, maximise/restore and close, with the maximised flag kept from the window's own events.
class WindowTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit WindowTitleBar(QWidget *parent = nullptr);
    // The state as of the last show or window state change, not a fresh query of the window.
    bool isMaximizedFlag() const { return m_maximized; }
    QAbstractButton *minimiseButton() const { return m_minimise; }
    QAbstractButton *maximiseButton() const { return m_maximise; }
    QAbstractButton *closeButton() const { return m_close; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void syncMaximized();
    QCoro::Task<> confirmClose();
    bool m_maximized = false;
    // The window that carries the event filter. It turns null if that window is destroyed, so
    // showEvent never removes a filter from a dead object.
    QPointer<QWidget> m_watchedWindow;
    // Typed as the base class because the concrete button class is local to the source file.
    QAbstractButton *m_minimise;
    QAbstractButton *m_maximise;
    QAbstractButton *m_close;
};

// The transparent band at the top of the content surface: drag to move, double-click to maximise/restore.
class WindowDragArea : public QWidget
{
    Q_OBJECT
public:
    explicit WindowDragArea(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // Mouse position relative to the window's top left corner. It has a value only during a drag
    // done by hand, and is empty while the system moves the window.
    std::optional<QPoint> m_dragOffset;
};

// The rounded panel that shows one page at a time. The page sits in a layout, while drag area and
// title bar are placed over the top band on each resize.
class ContentSurface : public QWidget
{
    Q_OBJECT
public:
    explicit ContentSurface(QWidget *parent = nullptr);
    void setPage(QWidget *page);
    QWidget *page() const { return m_page; }
    WindowTitleBar *titleBar() const { return m_titleBar; }
    WindowDragArea *dragArea() const { return m_dragArea; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QVBoxLayout *m_pageHolder;
    // Null until the first setPage, and again if the page is deleted from elsewhere, so callers of
    // page() have to expect null.
    QPointer<QWidget> m_page;
    WindowDragArea *m_dragArea;
    WindowTitleBar *m_titleBar;
};

// The frame around every page: sidebar, content surface and title bar.
class AppShellPage : public QWidget
{
    Q_OBJECT
public:
    // The frame follows the router (its route table and location changes); pages only see the navigator.
    AppShellPage(PageContext &context, AppRouter &router, QWidget *parent = nullptr);
    ShellSidebar *sidebar() const { return m_sidebar; }
    ContentSurface *surface() const { return m_surface; }
    QWidget *currentPage() const { return m_surface->page(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Runs once from the constructor and then on each location change; it is the one place where
    // pages are built and swapped.
    void showLocation(const QString &path);
    PageContext &m_context;
    AppRouter &m_router;
    ShellSidebar *m_sidebar;
    ContentSurface *m_surface;
};
