#pragma once

#include "app/desktop_notifier.h"
#include "app/main_window.h"
#include "app/router/app_router.h"
#include "core/channels/telegram_pairing_service.h"
#include "core/common/theme_mode.h"
#include "features/shared/page_context.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

class Announcer;
class AppScope;
class AppTray;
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
    // minimised), 1080 x 700, centred on the screen that holds the pointer, never smaller; or where it was
    // left when "记住窗口大小和位置" is on and that place is still on a screen.
    void showWindow();
    // Another start in the same folder asked for the window: restored if minimised, raised, activated.
    void bringToFront();
    // The tray presence; nullptr before the window is shown.
    AppTray *tray() const { return m_tray; }
    DesktopNotifier &notifier() const { return *m_notifier; }
    // The close button: ask, hide to the tray or quit, as the settings choose. The gateway keeps running.
    QCoro::Task<> requestClose();
    // Ends the app (the tray's "退出"): the window closes, the gateway keeps running.
    void quit();
    // The desktop's colour scheme changed: followed when the theme choice is "跟随系统".
    void followDesktopScheme(ThemeMode mode);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyTheme(bool animate);
    void _applyThemeChoice();
    // The window's place, kept in app.json while "记住窗口大小和位置" is on.
    void _keepWindowGeometry();
    // The saved place when it is still on a screen and remembering is on.
    std::optional<QRect> _rememberedGeometry() const;
    // The Telegram pairing drawer over the Channels page, the window brought to the front.
    void _openPairing();
    QCoro::Task<> _approvePairing(QString code);
    void _announcePairing(const QList<PairingRequest> &requests);
    // A notification's 查看日志.
    DesktopNotifier::Action _logsButton();
    // What brings the window back on a page (a notification's click or button).
    std::function<void()> _show(const QString &route);

    AppScope &m_scope;
    AppRouter m_router;
    std::unique_ptr<MainWindow> m_window;
    MessageBar *m_messages = nullptr;
    std::unique_ptr<PageContext> m_context;
    AppShellPage *m_shell = nullptr;
    AppTray *m_tray = nullptr;
    DesktopNotifier *m_notifier = nullptr;
    Announcer *m_announcer = nullptr; // chooses between the message bar and the desktop
    std::optional<ThemeMode> m_systemTheme;
    QTimer *m_geometrySave = nullptr;
    bool m_desktopLookPending = false;
};
