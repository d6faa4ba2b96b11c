#include "app/pelidor_app.h"

#include "app/app_tray.h"
#include "app/theme/app_theme.h"
#include "core/common/errors.h"
#include "core/state/app_scope.h"
#include "features/shared/confirmation_dialog.h"
#include "features/shared/message_bar.h"
#include "features/shell/app_shell_page.h"
#include "features/shell/content_surface.h"
#include "features/shell/window_title_bar.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

PelidorApp::PelidorApp(AppScope &scope, QObject *parent)
    : QObject(parent), m_scope(scope), m_router(appRoutes())
{
    Q_INIT_RESOURCE(assets); // the resources live in a static library
    m_window = std::make_unique<MainWindow>();
    m_window->setWindowTitle(title());
    m_messages = new MessageBar(m_window.get());
    m_context = std::make_unique<PageContext>(PageContext{m_scope, m_router, *m_messages, m_window.get()});
    // The desktop's own look, read before the app sets its palette: what "跟随系统" follows.
    m_systemTheme = QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? ThemeMode::Dark
                                                                                         : ThemeMode::Light;
    const auto followSettings = [this] {
        const ThemeChoice choice = m_scope.appSettingsProvider().get().theme;
        m_scope.themeModeProvider().set(choice == ThemeChoice::Light ? ThemeMode::Light
                                        : choice == ThemeChoice::Dark
                                            ? ThemeMode::Dark
                                            : m_systemTheme.value_or(ThemeMode::Dark));
    };
    followSettings();
    connect(&m_scope.appSettingsProvider(), &ValueBase::changed, this, followSettings);
    // The sidebar's 夜间 / 日间 is a choice too: kept for the next start, unless the app follows the desktop.
    connect(&m_scope.themeModeProvider(), &ValueBase::changed, this, [this] {
        const ThemeChoice chosen =
            m_scope.themeModeProvider().get() == ThemeMode::Light ? ThemeChoice::Light : ThemeChoice::Dark;
        const ThemeChoice stored = m_scope.appSettingsProvider().get().theme;
        if (stored == ThemeChoice::System || stored == chosen)
            return;
        try {
            m_scope.updateAppSettings([chosen](AppSettings &settings) { settings.theme = chosen; });
        } catch (...) {
            m_messages->showMessage(errorMessage(std::current_exception()));
        }
    });
    // The theme must be current before any page piece reads its palette.
    connect(&m_scope.themeModeProvider(), &ValueBase::changed, this, [this] { applyTheme(true); });
    applyTheme(false);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_shell = new AppShellPage(*m_context, m_router, m_window.get());
    layout->addWidget(m_shell);
    m_messages->setAnchor(m_shell->surface());
    m_shell->surface()->titleBar()->setCloseHandler([this] { requestClose(); });
    connect(m_shell->surface()->titleBar(), &WindowTitleBar::settingsRequested, this,
            [this] { m_router.go(QStringLiteral("/settings")); });
    m_tray = new AppTray(
        m_scope, [this] { bringToFront(); }, [this] { quit(); }, this);
    m_messages->raise();
    // A gateway that started while no browser could be opened: say so after the page's own message.
    connect(&m_scope.runtimeStatusNotifier(), &RuntimeStatusNotifier::browserOpenFailed, this,
            [this](const QString &why) {
                QTimer::singleShot(1500, m_messages, [this, why] {
                    m_messages->showMessage(QStringLiteral("OpenClaw 已启动，但无法打开浏览器：") + why);
                });
            });
    // A gateway that ended on its own: say so, with the way to its log.
    connect(&m_scope.runtimeStatusNotifier(), &RuntimeStatusNotifier::gatewayExited, this,
            [this](const QString &message) {
                m_messages->showMessage(message, QStringLiteral("查看日志"),
                                        [this] { m_router.go(QStringLiteral("/logs")); });
            });
    // A hand-edited openclaw.json kept aside: shown after the page's own message, and longer.
    connect(&m_scope, &AppScope::configNotice, this, [this](const QString &notice) {
        QTimer::singleShot(1500, m_messages, [this, notice] { m_messages->showMessage(notice, 10000); });
    });
}

PelidorApp::~PelidorApp()
{
    m_window.reset();
}

void PelidorApp::applyTheme(bool animate)
{
    const ThemeMode mode = m_scope.themeModeProvider().get();
    QLabel *snapshot = nullptr;
    if (animate && m_window->isVisible()) {
        // Cross-fade from the old look to the new one over 200 ms.
        snapshot = new QLabel(m_window.get());
        snapshot->setPixmap(m_window->grab());
        snapshot->setGeometry(m_window->rect());
        snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ShellPalette::setCurrentMode(mode);
    const AppTheme &theme = AppTheme::of(mode);
    qApp->setPalette(theme.palette());
    qApp->setStyleSheet(theme.styleSheet());
    m_window->update();
    if (snapshot) {
        snapshot->show();
        snapshot->raise();
        auto *effect = new QGraphicsOpacityEffect(snapshot);
        snapshot->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", snapshot);
        fade->setDuration(200);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
        fade->start();
    }
}

void PelidorApp::showWindow()
{
    MainWindow &window = *m_window;
    window.setWindowState(window.windowState() &
                          ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    window.resize(MainWindow::startSize);
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() -
                    QPoint(MainWindow::startSize.width() / 2, MainWindow::startSize.height() / 2));
    }
    window.setMinimumSize(MainWindow::startSize);
    window.show();
    window.raise();
    window.activateWindow();
    window.setFocus();
}

QCoro::Task<> PelidorApp::requestClose()
{
    QPointer<PelidorApp> self(this);
    const CloseChoice choice = m_scope.appSettingsProvider().get().closeChoice;
    if (choice == CloseChoice::Tray && m_tray && m_tray->isShown()) {
        m_window->hide();
        co_return;
    }
    if (choice == CloseChoice::Quit) {
        quit();
        co_return;
    }
    const std::optional<bool> confirmed =
        co_await ConfirmationDialog::ask(m_window.get(), QStringLiteral("确认退出砚溪助手吗？"));
    if (self && confirmed == true)
        quit();
}

void PelidorApp::quit()
{
    m_window->close();
    // Hidden to the tray, the window's close does not end the event loop on its own.
    if (m_tray && m_tray->isShown())
        QCoreApplication::quit();
}

void PelidorApp::bringToFront()
{
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
