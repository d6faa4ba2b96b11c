#include "app/announcer.h"
#include "app/desktop_notifier.h"
#include "app/pelidor_app.h"
#include "core/state/app_scope.h"
#include "features/shared/drawer_frame.h"
#include "features/shared/message_bar.h"
#include "support/test_support.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSystemTrayIcon>

namespace {
// A folder with the stand-in runtime and one waiting pairing request, alice's (code K7Q2), as the runtime
// keeps it; and that request as the app reads it.
void withAlicesRequest(TempProject &project)
{
    project.installStandInOpenClaw();
    project.installPortableNode();
    project.write(QStringLiteral("config/state/credentials/telegram-pairing.json"),
                  R"({"version":1,"requests":[{"id":"501","code":"K7Q2","meta":{"username":"alice"}}]})");
}
PairingRequest alicesRequest()
{
    PairingRequest alice;
    alice.id = QStringLiteral("501");
    alice.code = QStringLiteral("K7Q2");
    alice.meta = QStringLiteral(R"({"username":"alice"})");
    return alice;
}

// Names a default model and gives its key; the gateway test writes it before it starts OpenClaw.
const char readyModel[] =
    R"({"primary_model":"openai/gpt-4o","models":[{"provider":"openai","auth_mode":"api_key","auth_choice":"openai-api-key","model":"gpt-4o","api_key":"sk-test"}]})";
} // namespace

// The desktop's notification service as freedesktop.org documents it, on a private bus:
// it records each Notify and can say that the user clicked an action.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The arguments of one Notify call that the tests look at, with the id that was returned for
    // it.
    struct Call
    {
        uint id;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
    };
    // A QDBusConnection is a handle to a shared connection, so signals leave through the same
    // connection that owns the service name.
    explicit FakeNotifications(QDBusConnection bus) : m_bus(std::move(bus)) {}
    QList<Call> calls;

    // Reports a click as a desktop would, by the notification's id and the action's key. In the
    // list "0", 批准, "1", 查看 the keys are the entries before the labels, so "1" stands for 查看. The
    // app sees the click once its event loop handles the signal.
    void click(uint id, const QString &key)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << key;
        m_bus.send(signal);
    }

public slots:
    // Qt derives the D-Bus signature from these parameters, so their types and order have to stay
    // as they are even where a value goes unused and has no name. The slot's name is the name of
    // the method on the bus.
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        // A replacement keeps its id, and a new notification gets one that is never 0, since 0 in
        // replaces means that nothing is replaced. The first call gets 1; if the second replaces
        // it, two calls are recorded and a new third one gets 3.
        const uint id = replaces ? replaces : uint(calls.size() + 1);
        // Replacements are appended too, so the size counts the calls and not the notifications a
        // user would see.
        calls.append({id, replaces, summary, body, actions});
        return id;
    }

private:
    QDBusConnection m_bus;
};

class TestNotifications : public QObject
{
    Q_OBJECT
private:
    QProcess m_daemon;
    QString m_address;
    std::unique_ptr<FakeNotifications> m_service;

    QDBusConnection serviceBus() { return QDBusConnection(QStringLiteral("service")); }
    // The notifications sent so far: calls on one connection arrive in order, so one sent now comes after
    // any sent before it.
    QList<FakeNotifications::Call> notificationsSent()
    {
        QDBusMessage marker = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        marker << QString() << 0u << QString() << QStringLiteral("marker") << QString() << QStringList()
               << QVariantMap() << 0;
        QDBusConnection::sessionBus().call(marker, QDBus::BlockWithGui);
        QList<FakeNotifications::Call> sent = m_service->calls;
        m_service->calls.clear();
        if (!sent.isEmpty() && sent.last().summary == QLatin1String("marker"))
            sent.removeLast();
        return sent;
    }

private slots:
    void initTestCase()
    {
        // A session bus of the test's own; the app's session bus is this one.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        QVERIFY2(m_daemon.waitForStarted(), "dbus-daemon (Debian package dbus) is needed");
        // Waits for a complete line, so the address can't be read while it is half written.
        QVERIFY(waitUntil([this] { return m_daemon.canReadLine(); }));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // Has to be set before anything asks for the session bus, because Qt connects to it on
        // first use and keeps that connection.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        // The service gets a named connection apart from the app's, so calls and signals really
        // travel through the daemon.
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("service"));
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        m_service = std::make_unique<FakeNotifications>(bus);
        // ExportAllSlots is what makes Notify callable from the bus; without it the object would
        // be there but the method would not.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), m_service.get(),
                                   QDBusConnection::ExportAllSlots));
    }
    void cleanupTestCase()
    {
        // The service goes first because it holds a handle to the connection, and
        // disconnectFromBus() can't close a connection that is still referred to. The daemon goes
        // last, and waiting for it keeps QProcess from being destroyed while it runs.
        m_service.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    void init() { m_service->calls.clear(); }

    // Where one announcement goes: the message bar while the window is in front, the desktop otherwise and
    // only when the user allows it; "always" keeps the bar's line for the user's return, "never" leaves the
    // bar to what said it already.
    void whereAnAnnouncementGoes_data()
    {
        QTest::addColumn<int>("bar");
        QTest::addColumn<bool>("inFront");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("onTheBar");
        QTest::addColumn<bool>("onTheDesktop");
        const int whenInFront = int(Announcer::Bar::WhenInFront);
        const int always = int(Announcer::Bar::Always);
        const int never = int(Announcer::Bar::Never);
        QTest::newRow("in front") << whenInFront << true << true << true << false;
        QTest::newRow("away") << whenInFront << false << true << false << true;
        QTest::newRow("away, switched off") << whenInFront << false << false << false << false;
        QTest::newRow("always, in front") << always << true << true << true << false;
        QTest::newRow("always, away") << always << false << true << true << true;
        QTest::newRow("never, in front") << never << true << true << false << false;
        QTest::newRow("never, away") << never << false << true << false << true;
    }
    void whereAnAnnouncementGoes()
    {
        QFETCH(int, bar);
        QFETCH(bool, inFront);
        QFETCH(bool, allowed);
        QWidget window;
        auto *messages = new MessageBar(&window);
        DesktopNotifier notifier(QDBusConnection::sessionBus());
        Announcer announcer(window, *messages, notifier, [allowed] { return allowed; });
        if (inFront) {
            window.show();
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        QCOMPARE(announcer.windowInFront(), inFront);
        bool opened = false;
        announcer.announce({.bar = Announcer::Bar(bar),
                            .text = QStringLiteral("OpenClaw 意外退出后已自动重启。"),
                            .tag = QStringLiteral("gateway"),
                            .summary = QStringLiteral("OpenClaw 已自动重启"),
                            .open = [&opened] { opened = true; }});
        QFETCH(bool, onTheBar);
        QCOMPARE(messages->history().contains(QStringLiteral("OpenClaw 意外退出后已自动重启。")), onTheBar);
        const QList<FakeNotifications::Call> sent = notificationsSent();
        QFETCH(bool, onTheDesktop);
        QCOMPARE(sent.size(), onTheDesktop ? 1 : 0);
        if (onTheDesktop) {
            QCOMPARE(sent.first().summary, QStringLiteral("OpenClaw 已自动重启"));
            QCOMPARE(sent.first().body, QStringLiteral("OpenClaw 意外退出后已自动重启。"));
            m_service->click(sent.first().id, QStringLiteral("default"));
            QVERIFY(waitUntil([&opened] { return opened; }));
        }
    }

    // One notification with its buttons, known by what they act on; a click on the message opens; one tag
    // never stacks up notifications, and the buttons of the one it replaced do nothing any more.
    void aNotificationCarriesItsActions()
    {
        DesktopNotifier notifier(QDBusConnection::connectToBus(m_address, QStringLiteral("app")));
        QStringList clicked;
        notifier.notify(QStringLiteral("pairing"), QStringLiteral("新的配对请求"),
                        QStringLiteral("@alice · 代码 ABCD"),
                        [&clicked] { clicked << QStringLiteral("打开"); },
                        {{QStringLiteral("approve:ABCD"), QStringLiteral("批准"),
                          [&clicked] { clicked << QStringLiteral("批准 ABCD"); }},
                         {QStringLiteral("view"), QStringLiteral("查看"),
                          [&clicked] { clicked << QStringLiteral("查看"); }}});
        QVERIFY(waitUntil([this] { return m_service->calls.size() == 1; }));
        const FakeNotifications::Call call = m_service->calls.first();
        QCOMPARE(call.summary, QStringLiteral("新的配对请求"));
        QCOMPARE(call.body, QStringLiteral("@alice · 代码 ABCD"));
        QCOMPARE(call.actions, (QStringList{"default", "打开", "approve:ABCD", "批准", "view", "查看"}));
        QCOMPARE(call.replaces, 0u);
        m_service->click(call.id, QStringLiteral("approve:ABCD"));
        QVERIFY(waitUntil([&clicked] { return !clicked.isEmpty(); }));
        QCOMPARE(clicked, QStringList{QStringLiteral("批准 ABCD")});
        m_service->click(call.id, QStringLiteral("default"));
        QVERIFY(waitUntil([&clicked] { return clicked.size() == 2; }));
        QCOMPARE(clicked.last(), QStringLiteral("打开"));

        // Replaced by another request's notification (the service keeps the id): the old 批准 does nothing,
        // a key the notification never had does nothing, the new 批准 approves the new request.
        notifier.notify(QStringLiteral("pairing"), QStringLiteral("新的配对请求"),
                        QStringLiteral("@bob · 代码 WXYZ"), {},
                        {{QStringLiteral("approve:WXYZ"), QStringLiteral("批准"),
                          [&clicked] { clicked << QStringLiteral("批准 WXYZ"); }}});
        QVERIFY(waitUntil([this] { return m_service->calls.size() == 2; }));
        QCOMPARE(m_service->calls.at(1).replaces, call.id);
        QCOMPARE(m_service->calls.at(1).actions, (QStringList{"approve:WXYZ", "批准"}));
        m_service->click(call.id, QStringLiteral("approve:ABCD"));
        m_service->click(call.id, QStringLiteral("0"));
        m_service->click(call.id, QStringLiteral("default"));
        m_service->click(call.id, QStringLiteral("approve:WXYZ"));
        QVERIFY(waitUntil([&clicked] { return clicked.size() == 3; }));
        QCOMPARE(clicked.last(), QStringLiteral("批准 WXYZ"));
        QDBusConnection::disconnectFromBus(QStringLiteral("app"));
    }

    // Without a notification service the message still goes out (the tray's, where there is one), and a click
    // on it opens what the message shown last is about: never one of its buttons, which the tray cannot show
    // (as on Windows, where the tray is the only way).
    void noServiceFallsBack()
    {
        DesktopNotifier notifier(QDBusConnection(QStringLiteral("not connected")));
        QSystemTrayIcon tray;
        notifier.setTrayFallback(&tray);
        QSignalSpy shown(&notifier, &DesktopNotifier::shown);
        QStringList clicked;
        notifier.notify(QString(), QStringLiteral("新的配对请求"), QString(),
                        [&clicked] { clicked << QStringLiteral("配对"); });
        notifier.notify(QString(), QStringLiteral("OpenClaw 已退出"), QStringLiteral("原因"),
                        [&clicked] { clicked << QStringLiteral("日志"); },
                        {{QStringLiteral("restart"), QStringLiteral("重启"),
                          [&clicked] { clicked << QStringLiteral("重启"); }}});
        QVERIFY(waitUntil([&shown] { return shown.count() == 2; }));
        QCOMPARE(m_service->calls.size(), 0);
        emit tray.messageClicked();
        QCOMPARE(clicked, QStringList{QStringLiteral("日志")});
        notifier.notify(QString(), QStringLiteral("恢复备份"), QStringLiteral("完成"), {},
                        {{QStringLiteral("delete"), QStringLiteral("删除"),
                          [&clicked] { clicked << QStringLiteral("删除"); }}});
        emit tray.messageClicked();
        QCOMPARE(clicked, QStringList{QStringLiteral("日志")});
    }

    // The app with no notification service (the tray's message, as on Windows) and one new pairing request:
    // a click on the message opens the pairing drawer and approves nobody.
    void aClickOnTheTrayMessageApprovesNobody()
    {
        TempProject project;
        withAlicesRequest(project);
        QVERIFY(serviceBus().unregisterService(QStringLiteral("org.freedesktop.Notifications")));
        const auto registerAgain = qScopeGuard(
            [this] { serviceBus().registerService(QStringLiteral("org.freedesktop.Notifications")); });
        AppScope scope(localScopeOptions(project.root(), nullptr, freeLocalPort()));
        PelidorApp app(scope);
        // The tray the message shows in (this desktop's own may have none).
        QSystemTrayIcon tray;
        app.notifier().setTrayFallback(&tray);
        QSignalSpy shown(&app.notifier(), &DesktopNotifier::shown);
        const PairingRequest alice = alicesRequest();
        emit scope.pairingWatch().newRequests({alice});
        QVERIFY(waitUntil([&shown] { return shown.count() == 1; }));
        QCOMPARE(m_service->calls.size(), 0);
        emit tray.messageClicked();
        QVERIFY(waitUntil([&app] { return app.window().findChild<DrawerFrame *>() != nullptr; }));
        QVERIFY(app.window().isVisible());
        QCOMPARE(app.appRouterProvider().location(), QStringLiteral("/channels"));
        // The drawer reads the list; nothing was approved.
        QVERIFY(!project.exists(QStringLiteral("config/state/credentials/telegram-default-allowFrom.json")));
        QVERIFY(
            !standInCommands(project).join(QLatin1Char('\n')).contains(QStringLiteral("pairing approve")));
    }

    // A gateway that ends while the window is away: one notification whose 查看日志 brings the window back
    // on the log; none when the user switched them off.
    void theAppNotifiesAGatewayThatEnded_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("allowed") << true;
        QTest::newRow("switched off") << false;
    }
    void theAppNotifiesAGatewayThatEnded()
    {
        QFETCH(bool, allowed);
        TempProject project;
        project.installStandInOpenClaw();
        project.installPortableNode();
        project.write(QStringLiteral("config/model.json"), readyModel);
        project.write(QStringLiteral("config/app.json"),
                      allowed ? QByteArray(R"({"desktop_notifications":true})")
                              : QByteArray(R"({"desktop_notifications":false})"));
        project.write(QStringLiteral("openclaw/standin.json"),
                      R"({"gateway":{"mode":"ready","exitAfterMs":1000,"exitReason":"disk on fire"}})");
        AppScope scope(localScopeOptions(project.root(), nullptr, freeLocalPort()));
        PelidorApp app(scope);
        app.showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&app.window()));
        app.window().hide();
        drive(scope.runtimeControllerProvider().start());
        QVERIFY2(waitUntil(
                     [&app] {
                         return !app.messages().history().isEmpty() &&
                                app.messages().history().last().startsWith(QStringLiteral("OpenClaw 已退出"));
                     },
                     30000),
                 qPrintable(app.messages().history().join(QLatin1Char('|'))));
        if (!allowed) {
            QVERIFY(notificationsSent().isEmpty());
            return;
        }
        QVERIFY(waitUntil([this] { return m_service->calls.size() == 1; }));
        const FakeNotifications::Call call = m_service->calls.first();
        QCOMPARE(call.summary, QStringLiteral("OpenClaw 已退出"));
        QVERIFY2(call.body.contains(QStringLiteral("disk on fire")), qPrintable(call.body));
        QCOMPARE(call.actions, (QStringList{"default", "打开", "logs", "查看日志"}));
        m_service->click(call.id, QStringLiteral("logs"));
        QVERIFY(waitUntil([&app] { return app.window().isVisible(); }));
        QCOMPARE(app.appRouterProvider().location(), QStringLiteral("/logs"));
    }

    // A newer release and the end of long work while the window is away: one notification each; 查看 opens
    // the Updates page.
    void updatesAndFinishedWorkAreAnnounced()
    {
        TempProject project;
        AppScope scope(localScopeOptions(project.root(), nullptr, freeLocalPort()));
        PelidorApp app(scope);
        emit scope.updateWatch().available(ReleaseKind::Runtime, QStringLiteral("2026.10.1"),
                                           QStringLiteral("2026.9.6"));
        app.messages().reportFinished(QStringLiteral("恢复备份"), QStringLiteral("配置已从备份恢复。"));
        QVERIFY(waitUntil([this] { return m_service->calls.size() == 2; }));
        const FakeNotifications::Call update = m_service->calls.first();
        QCOMPARE(update.summary, QStringLiteral("OpenClaw 运行时有新版本"));
        QCOMPARE(update.body, QStringLiteral("新版本 2026.10.1（当前 2026.9.6），可在“更新”页安装。"));
        QCOMPARE(update.actions, (QStringList{"default", "打开", "updates", "查看"}));
        QCOMPARE(m_service->calls.at(1).summary, QStringLiteral("恢复备份"));
        QCOMPARE(m_service->calls.at(1).body, QStringLiteral("配置已从备份恢复。"));
        m_service->click(update.id, QStringLiteral("default"));
        QVERIFY(waitUntil([&app] { return app.window().isVisible(); }));
        QCOMPARE(app.appRouterProvider().location(), QStringLiteral("/updates"));
    }

    // New pairing requests while the window is away: one notification for one look; 批准 approves through
    // the same service as the drawer (the runtime's own approve), 查看 is all a batch offers.
    void newPairingRequestsAreAnnounced()
    {
        TempProject project;
        withAlicesRequest(project);
        AppScope scope(localScopeOptions(project.root(), nullptr, freeLocalPort()));
        PelidorApp app(scope);
        const PairingRequest alice = alicesRequest();
        emit scope.pairingWatch().newRequests({alice});
        QVERIFY(waitUntil([this] { return m_service->calls.size() == 1; }));
        const FakeNotifications::Call call = m_service->calls.first();
        QCOMPARE(call.summary, QStringLiteral("新的配对请求"));
        QCOMPARE(call.body, QStringLiteral("@alice (501) · 代码 K7Q2"));
        QCOMPARE(call.actions, (QStringList{"default", "打开", "approve:K7Q2", "批准", "view", "查看"}));
        m_service->click(call.id, QStringLiteral("approve:K7Q2"));
        QVERIFY(waitUntil(
            [&project] {
                return project
                    .read(QStringLiteral("config/state/credentials/telegram-default-allowFrom.json"))
                    .contains("501");
            },
            30000));
        QVERIFY(standInCommands(project, 3).contains(QStringLiteral("pairing approve telegram")));
        // The approval's outcome is told before the next requests come.
        QVERIFY(waitUntil(
            [this] { return m_service->calls.last().body == QStringLiteral("已批准配对 K7Q2。"); }, 30000));

        PairingRequest bob = alice, carol = alice;
        bob.id = QStringLiteral("502");
        carol.id = QStringLiteral("503");
        emit scope.pairingWatch().newRequests({alice, bob, carol});
        QVERIFY(waitUntil([this] {
            return !m_service->calls.isEmpty() &&
                   m_service->calls.last().summary == QStringLiteral("3 个新的配对请求");
        }));
        QCOMPARE(m_service->calls.last().actions, (QStringList{"default", "打开", "view", "查看"}));
    }
};

QTEST_MAIN(TestNotifications)
#include "test_notifications.moc"
