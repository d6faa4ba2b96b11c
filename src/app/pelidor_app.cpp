#include "app/pelidor_app.h"

#include "app/announcer.h"
#include "app/app_tray.h"
#include "app/desktop_notifier.h"
#include "app/shell/app_shell_page.h"
#include "app/shell/content_surface.h"
#include "app/shell/window_title_bar.h"
#include "core/common/errors.h"
#include "core/runtime/gateway_probes.h"
#include "core/state/app_scope.h"
#include "core/updates/app_update_scripts.h"
#include "core/updates/app_updater.h"
#include "features/pairing/pairing_management_panel.h"
#include "features/shared/confirmation_dialog.h"
#include "features/shared/message_bar.h"
#include "features/shared/next_step.h"
#include "features/theme/app_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Light or dark, as the desktop shows its own windows.
ThemeMode desktopScheme()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return ThemeMode::Dark;
    case Qt::ColorScheme::Light:
        return ThemeMode::Light;
    default:
        break;
    }
#endif
    // The app's own palette hides the desktop's: an empty palette resolves to it, so look through one.
    const QPalette own = QApplication::palette();
    const bool ownSet = QCoreApplication::testAttribute(Qt::AA_SetPalette);
    if (ownSet)
        QApplication::setPalette(QPalette());
    const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    if (ownSet)
        QApplication::setPalette(own);
    return dark ? ThemeMode::Dark : ThemeMode::Light;
}

} // namespace

PelidorApp::PelidorApp(AppScope &scope, QObject *parent)
    : QObject(parent), m_scope(scope), m_router(appRoutes())
{
    Q_INIT_RESOURCE(assets); // the resources live in a static library
    m_window = std::make_unique<MainWindow>();
    m_window->setWindowTitle(title());
    m_messages = new MessageBar(m_window.get());
    m_context = std::make_unique<PageContext>(PageContext{m_router, *m_messages, m_window.get()});
    m_context->openPairingDrawer = [this] { openTelegramPairingDrawer(*m_context, m_scope.channels()); };
    // The desktop's own look, read before the app sets its palette: what "跟随系统" follows.
    m_systemTheme = desktopScheme();
    _applyThemeChoice();
    connect(&m_scope.appSettingsProvider(), &ValueBase::changed, this, [this] {
        _applyThemeChoice();
        // Turned on: the window's place now is the one to come back to.
        const AppSettings &settings = m_scope.appSettingsProvider().get();
        if (settings.rememberWindow && !settings.windowGeometry && m_window->isVisible())
            _keepWindowGeometry();
    });
    m_geometrySave = new QTimer(this);
    m_geometrySave->setSingleShot(true);
    m_geometrySave->setInterval(1000);
    connect(m_geometrySave, &QTimer::timeout, this, [this] { _keepWindowGeometry(); });
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
            [this] { followDesktopScheme(desktopScheme()); });
    m_window->installEventFilter(this); // its moves and resizes
#else
    // Without colour-scheme hints the desktop's change arrives as a theme change event to every window;
    // the application's filter sees the main window's moves and resizes too.
    qApp->installEventFilter(this);
#endif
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
    m_shell = new AppShellPage(*m_context, m_scope, m_router, m_window.get());
    layout->addWidget(m_shell);
    m_messages->setAnchor(m_shell->surface());
    m_shell->surface()->titleBar()->setCloseHandler([this] { requestClose(); });
    connect(m_shell->surface()->titleBar(), &WindowTitleBar::settingsRequested, this,
            [this] { m_router.go(QStringLiteral("/settings")); });
    m_tray = new AppTray(
        m_scope, [this] { bringToFront(); }, [this] { quit(); }, [this] { _openPairing(); }, this);
    m_notifier = DesktopNotifier::forThisDesktop(this);
    m_notifier->setTrayFallback(m_tray->icon());
    m_announcer = new Announcer(
        *m_window, *m_messages, *m_notifier,
        [this] { return m_scope.appSettingsProvider().get().desktopNotifications; }, this);
    connect(m_tray, &AppTray::actionFailed, this,
            [this](const QString &message) { m_messages->showMessage(message); });
    m_messages->raise();
    // A gateway that started while no browser could be opened: say so after the page's own message.
    connect(&m_scope.runtimeStatusNotifier(), &RuntimeStatusNotifier::browserOpenFailed, this,
            [this](const QString &why) {
                // The launcher's own words ("xdg-open: execv: …") go to the log, the user gets the address.
                qWarning().noquote() << "no browser opened:" << why;
                const QString url = gateway_probes::webUiUrl(m_scope.gatewayPort());
                QTimer::singleShot(1500, m_messages, [this, url] {
                    // A gateway that has ended since (its exit said so) is not said to be started.
                    if (next_step::gatewayKnownStopped(m_scope.runtime()))
                        return;
                    m_messages->showMessage(
                        QStringLiteral("OpenClaw 已启动，但无法打开浏览器，请手动访问 ") + url,
                        QStringLiteral("复制地址"), [url] { QGuiApplication::clipboard()->setText(url); });
                });
            });
    // A gateway that ended on its own: say so, with the way to its log, and whether it comes back by itself.
    GatewayKeeper &keeper = m_scope.gatewayKeeper();
    connect(&m_scope.runtimeStatusNotifier(), &RuntimeStatusNotifier::gatewayExited, this,
            [this, &keeper](const QString &message) {
                const QString text = keeper.restartPlanned()
                                         ? message + QStringLiteral(" 将在 %1 秒后自动重启。")
                                                         .arg(qMax(1, keeper.plannedWaitMs() / 1000))
                                         : message;
                m_announcer->announce({.bar = Announcer::Bar::Always,
                                       .text = text,
                                       .actionLabel = QStringLiteral("查看日志"),
                                       .action = [this] { m_router.go(QStringLiteral("/logs")); },
                                       .tag = QStringLiteral("gateway"),
                                       .summary = QStringLiteral("OpenClaw 已退出"),
                                       .open = _show(QStringLiteral("/logs")),
                                       .actions = {_logsButton()}});
            });
    connect(&keeper, &GatewayKeeper::restarted, this, [this] {
        m_announcer->announce({.bar = Announcer::Bar::Always,
                               .text = QStringLiteral("OpenClaw 意外退出后已自动重启。"),
                               .tag = QStringLiteral("gateway"),
                               .summary = QStringLiteral("OpenClaw 已自动重启"),
                               .body = QStringLiteral("OpenClaw 意外退出后已自动重启，正在运行。"),
                               .open = [this] { bringToFront(); }});
    });
    // A new pairing request while the user is elsewhere: who asks and the code, with 批准 and 查看.
    connect(&m_scope.pairingWatch(), &PairingWatch::newRequests, this, &PelidorApp::_announcePairing);
    connect(&keeper, &GatewayKeeper::gaveUp, this, [this](const QString &why) {
        const QString text = QStringLiteral("OpenClaw 多次自动重启后仍然退出，已停止自动重启：") + why;
        m_announcer->announce({.bar = Announcer::Bar::Always,
                               .text = text,
                               .durationMs = 10000,
                               .tag = QStringLiteral("gateway"),
                               .summary = QStringLiteral("OpenClaw 自动重启失败"),
                               .open = _show(QStringLiteral("/logs")),
                               .actions = {_logsButton()}});
    });
    // A newer release, told once per version: on the desktop, or in the window when it is in front.
    connect(
        &m_scope.updateWatch(), &UpdateWatch::available, this,
        [this](ReleaseKind kind, const QString &version, const QString &installed) {
            const QString what =
                kind == ReleaseKind::App ? QStringLiteral("砚溪助手") : QStringLiteral("OpenClaw 运行时");
            m_announcer->announce(
                {.text = QStringLiteral("%1有新版本 %2。").arg(what, version),
                 .actionLabel = QStringLiteral("查看"),
                 .action = [this] { m_router.go(QStringLiteral("/updates")); },
                 .tag = QStringLiteral("update"),
                 .summary = QStringLiteral("%1有新版本").arg(what),
                 .body = QStringLiteral("新版本 %1（当前 %2），可在“更新”页安装。").arg(version, installed),
                 .open = _show(QStringLiteral("/updates")),
                 .actions = {{QStringLiteral("updates"), QStringLiteral("查看"),
                              _show(QStringLiteral("/updates"))}}});
        });
    // Long work that ended while the user was elsewhere.
    connect(m_messages, &MessageBar::workFinished, this, [this](const QString &work, const QString &text) {
        m_announcer->announce({.bar = Announcer::Bar::Never,
                               .text = text,
                               .tag = QStringLiteral("work"),
                               .summary = work,
                               .open = [this] { bringToFront(); }});
    });
    // An update or rollback whose script could not complete after the last run: said once, with the backup.
    if (const std::optional<QString> unfinished = app_update_scripts::takeUnfinishedNotice(
            AppUpdater::unfinishedMarker(m_scope.projectContextServiceProvider().paths().rootDir()))) {
        qWarning().noquote() << *unfinished;
        QTimer::singleShot(1500, m_messages,
                           [this, notice = *unfinished] { m_messages->showMessage(notice, 15000); });
    }
    // A hand-edited openclaw.json kept aside: shown after the page's own message, and longer.
    connect(&m_scope, &AppScope::configNotice, this, [this](const QString &notice) {
        QTimer::singleShot(1500, m_messages, [this, notice] { m_messages->showMessage(notice, 10000); });
    });
}

PelidorApp::~PelidorApp()
{
    m_window.reset();
}

void PelidorApp::_applyThemeChoice()
{
    const ThemeChoice choice = m_scope.appSettingsProvider().get().theme;
    m_scope.themeModeProvider().set(choice == ThemeChoice::Light  ? ThemeMode::Light
                                    : choice == ThemeChoice::Dark ? ThemeMode::Dark
                                                                  : m_systemTheme.value_or(ThemeMode::Dark));
}

void PelidorApp::followDesktopScheme(ThemeMode mode)
{
    if (m_systemTheme == mode)
        return;
    m_systemTheme = mode;
    if (m_scope.appSettingsProvider().get().theme == ThemeChoice::System)
        _applyThemeChoice();
}

bool PelidorApp::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ThemeChange:
        // Sent to every window at once: one look at the desktop is enough.
        if (watched->isWindowType() && !m_desktopLookPending) {
            m_desktopLookPending = true;
            QTimer::singleShot(0, this, [this] {
                m_desktopLookPending = false;
                followDesktopScheme(desktopScheme());
            });
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (watched == m_window.get() && m_window->isVisible() &&
            m_scope.appSettingsProvider().get().rememberWindow)
            m_geometrySave->start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PelidorApp::_keepWindowGeometry()
{
    m_geometrySave->stop();
    const AppSettings &settings = m_scope.appSettingsProvider().get();
    const QRect place = m_window->geometry();
    if (!settings.rememberWindow || m_window->isMinimized() || m_window->isMaximized() ||
        settings.windowGeometry == place)
        return;
    try {
        m_scope.updateAppSettings([place](AppSettings &s) { s.windowGeometry = place; });
    } catch (...) {
        // Not worth a message: the window opens centred next time.
        qWarning().noquote() << errorMessage(std::current_exception());
    }
}

std::optional<QRect> PelidorApp::_rememberedGeometry() const
{
    const AppSettings &settings = m_scope.appSettingsProvider().get();
    if (!settings.rememberWindow || !settings.windowGeometry)
        return std::nullopt;
    QRect place = *settings.windowGeometry;
    place.setSize(place.size().expandedTo(MainWindow::startSize));
    // A screen that has gone since (a laptop off its dock) must not leave the window out of reach.
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect shown = screen->availableGeometry().intersected(place);
        if (shown.width() >= 200 && shown.height() >= 100)
            return place;
    }
    return std::nullopt;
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
    if (const std::optional<QRect> place = _rememberedGeometry()) {
        window.setGeometry(*place);
    } else {
        window.resize(MainWindow::startSize);
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            window.move(area.center() -
                        QPoint(MainWindow::startSize.width() / 2, MainWindow::startSize.height() / 2));
        }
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
        _keepWindowGeometry();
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
    if (m_window->isVisible())
        _keepWindowGeometry();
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

std::function<void()> PelidorApp::_show(const QString &route)
{
    return [this, route] {
        bringToFront();
        m_router.go(route);
    };
}

DesktopNotifier::Action PelidorApp::_logsButton()
{
    return {QStringLiteral("logs"), QStringLiteral("查看日志"), _show(QStringLiteral("/logs"))};
}

void PelidorApp::_openPairing()
{
    bringToFront();
    m_router.go(QStringLiteral("/channels"));
    m_context->openPairingDrawer();
}

QCoro::Task<> PelidorApp::_approvePairing(QString code)
{
    QPointer<PelidorApp> self(this);
    QString message;
    try {
        co_await m_scope.telegramPairingRequestsNotifier().approve(code);
        message = QStringLiteral("已批准配对 %1。").arg(code);
    } catch (...) {
        message = QStringLiteral("批准配对失败：") + errorTextForm(std::current_exception());
    }
    if (!self)
        co_return;
    m_announcer->announce({.bar = Announcer::Bar::Always,
                           .text = message,
                           .tag = QStringLiteral("pairing"),
                           .summary = QStringLiteral("Telegram 配对"),
                           .open = [this] { _openPairing(); }});
}

void PelidorApp::_announcePairing(const QList<PairingRequest> &requests)
{
    if (requests.isEmpty())
        return;
    QStringList lines;
    for (const PairingRequest &request : requests) {
        lines << QStringLiteral("%1 · 代码 %2").arg(request.requester(), request.code);
    }
    const QString summary = requests.size() == 1 ? QStringLiteral("新的配对请求")
                                                 : QStringLiteral("%1 个新的配对请求").arg(requests.size());
    // In front of the user the window says it itself; elsewhere the desktop does, when allowed.
    // A click on the message opens the drawer: only a 批准 button the user sees approves, and only the
    // request it names (several are looked at in the drawer).
    QList<DesktopNotifier::Action> actions;
    if (requests.size() == 1) {
        const QString code = requests.first().code;
        actions.append({QStringLiteral("approve:") + code, QStringLiteral("批准"),
                        [this, code] { _approvePairing(code); }});
    }
    actions.append({QStringLiteral("view"), QStringLiteral("查看"), [this] { _openPairing(); }});
    m_announcer->announce({.text = summary + QStringLiteral("：") + lines.join(QStringLiteral("；")),
                           .actionLabel = QStringLiteral("查看"),
                           .action = [this] { _openPairing(); },
                           .tag = QStringLiteral("pairing"),
                           .summary = summary,
                           .body = lines.join(QLatin1Char('\n')),
                           .open = [this] { _openPairing(); },
                           .actions = actions});
}
