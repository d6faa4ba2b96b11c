#include "app/pelidor_app.h"

#include "app/theme/app_theme.h"
#include "core/state/app_scope.h"
#include "features/shared/message_bar.h"
#include "features/shell/app_shell_page.h"
#include "features/shell/content_surface.h"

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
    // The theme must be current before any page piece reads its palette.
    connect(&m_scope.themeModeProvider(), &ValueBase::changed, this, [this] { applyTheme(true); });
    applyTheme(false);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_shell = new AppShellPage(*m_context, m_router, m_window.get());
    layout->addWidget(m_shell);
    m_messages->setAnchor(m_shell->surface());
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

void PelidorApp::bringToFront()
{
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
