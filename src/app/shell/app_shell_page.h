#pragma once

#include "features/shared/page_context.h"

#include <QWidget>

class AppRouter;
class AppScope;
class ContentSurface;
class ShellSidebar;
class StartupUpdatePrompt;

// The frame around every page: sidebar, content surface and title bar.
class AppShellPage : public QWidget
{
    Q_OBJECT
public:
    // The frame follows the router (its route table and location changes); pages only see the navigator.
    AppShellPage(PageContext &context, AppScope &scope, AppRouter &router, QWidget *parent = nullptr);
    ShellSidebar *sidebar() const { return m_sidebar; }
    ContentSurface *surface() const { return m_surface; }
    QWidget *currentPage() const;
    StartupUpdatePrompt *updatePrompt() const { return m_updatePrompt; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showLocation(const QString &path);
    PageContext &m_context;
    AppScope &m_scope;
    AppRouter &m_router;
    ShellSidebar *m_sidebar;
    ContentSurface *m_surface;
    StartupUpdatePrompt *m_updatePrompt;
};
