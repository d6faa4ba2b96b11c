#pragma once

#include "app/main_window.h"
#include "app/router/app_router.h"
#include "features/shared/page_context.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

class AppScope;
class AppShellPage;
class MessageBar;

// The application object: title, themes, theme mode, router and the window with its page frame.
class PelidorApp : public QObject
{
    Q_OBJECT
public:
    explicit PelidorApp(AppScope &scope, QObject *parent = nullptr);
    ~PelidorApp() override;

    static QString title() { return QStringLiteral("砚溪助手"); }

    AppScope &scope() const { return m_scope; }
    AppRouter &appRouterProvider() { return m_router; }
    MainWindow &window() const { return *m_window; }
    AppShellPage &shell() const { return *m_shell; }
    MessageBar &messages() const { return *m_messages; }

    // Applies the start-up window options and shows the window: normal (not full screen, maximised or
    // minimised), 1080 x 700, centred on the screen that holds the pointer, never smaller.
    void showWindow();
    // Another start in the same folder asked for the window: restored if minimised, raised, activated.
    void bringToFront();

private:
    void applyTheme(bool animate);

    AppScope &m_scope;
    AppRouter m_router;
    std::unique_ptr<MainWindow> m_window;
    MessageBar *m_messages = nullptr;
    std::unique_ptr<PageContext> m_context;
    AppShellPage *m_shell = nullptr;
};
