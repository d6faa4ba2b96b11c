/*
 * Builds the tray menu once and then keeps it in step with the scope's providers: their change
 * signals run _render, which works out texts, enabled states and the icon afresh from the current
 * values. Clicks on start, stop and the Web UI go the other way, through _run, which awaits the
 * notifier's task and reports a failure. m_icon is set only in the constructor and stays null
 * without a tray, so code that uses it tests it first.
 */
#include "app/app_tray.h"

#include "core/state/app_scope.h"
#include "features/shared/icon_widget.h"
#include "features/theme/app_theme.h"

#include <QAction>
#include <QPointer>
#include <QSystemTrayIcon>

AppTray::AppTray(AppScope &scope, std::function<void()> openWindow, std::function<void()> quit,
                 std::function<void()> openPairing, QObject *parent)
    : QObject(parent), m_scope(scope)
{
    m_open = m_menu.addAction(QStringLiteral("打开砚溪助手"));
    m_startStop = m_menu.addAction(QStringLiteral("启动"));
    m_webUi = m_menu.addAction(QStringLiteral("打开网页界面"));
    m_pairing = m_menu.addAction(QString());
    m_pairing->setVisible(false);
    connect(m_pairing, &QAction::triggered, this, [openPairing] {
        if (openPairing)
            openPairing();
    });
    connect(&scope.telegramPairingRequestsNotifier().state(), &AsyncStateBase::changed, this,
            &AppTray::_render);
    m_menu.addSeparator();
    m_quit = m_menu.addAction(QStringLiteral("退出"));
    connect(m_open, &QAction::triggered, this, [openWindow] { openWindow(); });
    connect(m_quit, &QAction::triggered, this, [quit] { quit(); });
    connect(m_startStop, &QAction::triggered, this, [this] {
        RuntimeStatusNotifier &notifier = m_scope.runtimeStatusNotifier();
        // Read at the click rather than taken from the label, so the choice between stop and start
        // follows the latest status.
        const bool running = m_scope.runtimeStatusProvider().valueOrNull().value_or(RuntimeStatus()).running;
        _run(running ? notifier.stop() : notifier.start());
    });
    connect(m_webUi, &QAction::triggered, this,
            [this] { _run(m_scope.runtimeStatusNotifier().openWebUi()); });
    if (available()) {
        m_icon = new QSystemTrayIcon(this);
        // The icon does not own its context menu; m_menu stays a member of this object.
        m_icon->setContextMenu(&m_menu);
        connect(m_icon, &QSystemTrayIcon::activated, this,
                [openWindow](QSystemTrayIcon::ActivationReason why) {
                    if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick)
                        openWindow();
                });
    }
    connect(&scope.runtimeStatusProvider(), &AsyncStateBase::changed, this, &AppTray::_render);
    connect(&scope.runtimePendingActionProvider(), &ValueBase::changed, this, &AppTray::_render);
    // The icon is painted in the theme's colours: a theme switch paints it again.
    connect(&scope.themeModeProvider(), &ValueBase::changed, this, &AppTray::_render);
    // Asked for after the connections above, so a change it brings reaches _render; the direct
    // call below fills the menu and icon before show.
    scope.runtimeStatusProvider().ensure();
    _render();
    if (m_icon)
        m_icon->show();
}

AppTray::~AppTray() = default;

QCoro::Task<> AppTray::_run(QCoro::Task<> action)
{
    // Nobody may be looking at the window: a failure is said by the tray and in the window.
    QPointer<AppTray> self(this);
    // The menu handlers drop the returned task, so an exception has to end here: nobody awaits it.
    try {
        co_await std::move(action);
    } catch (...) {
        const QString message = errorMessage(std::current_exception());
        // The tray may have been destroyed during the await; from here on members may be touched
        // only if self still holds.
        if (!self)
            co_return;
        if (m_icon)
            m_icon->showMessage(QStringLiteral("砚溪助手"), message, QSystemTrayIcon::Warning);
        emit actionFailed(message);
    }
}

bool AppTray::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void AppTray::_render()
{
    const auto &state = m_scope.runtimeStatusProvider();
    const RuntimeStatus status = state.valueOrNull().value_or(RuntimeStatus::notYetRead());
    // A reload counts as busy even while an earlier value remains, so the label can read 停止 with
    // the item greyed out.
    const bool busy =
        m_scope.runtimePendingActionProvider().get().has_value() || state.isLoading() || !state.hasValue();
    m_startStop->setText(status.running ? QStringLiteral("停止") : QStringLiteral("启动"));
    m_startStop->setEnabled(!busy && status.installed && status.nodeAvailable);
    m_webUi->setEnabled(status.webUiReady);
    // No value yet counts as an empty list: 0 waiting hides the entry, 2 shows it with that
    // number.
    const int waiting = int(m_scope.telegramPairingRequestsNotifier()
                                .state()
                                .valueOrNull()
                                .value_or(QList<PairingRequest>())
                                .size());
    m_pairing->setText(QStringLiteral("配对请求：%1 个待批准").arg(waiting));
    m_pairing->setVisible(waiting > 0);
    m_toolTip = status.running ? QStringLiteral("OpenClaw 运行中") : QStringLiteral("OpenClaw 未运行");
    if (m_icon) {
        m_icon->setToolTip(QStringLiteral("砚溪助手 · ") + m_toolTip);
        // Accent when the gateway runs, the quiet text colour when it does not.
        const ShellPalette &palette = ShellPalette::current();
        m_icon->setIcon(
            IconPainter::icon(IconKind::Power, status.running ? palette.accent : palette.secondaryText, 32));
    }
}
