#include "core/platform/process_tree.h"
#include "core/runtime/gateway_keeper.h"
#include "core/runtime/gateway_log.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/gateway_token.h"
#include "core/runtime/runtime_controller.h"
#include "core/runtime/runtime_status_notifier.h"
#include "core/runtime/web_ui_opener.h"
#include "support/project_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>

#include <csignal>

namespace {
// Passes the checks that the rows of preconditions_data() fail one at a time: the default
// "openai/gpt-4o" is the provider and model of a registered entry, and that entry has a key that
// is not blank.
const QByteArray readyModel =
    R"({"primary_model":"openai/gpt-4o","models":[{"provider":"openai","auth_mode":"api_key","auth_choice":"openai-api-key","model":"gpt-4o","api_key":"sk-test"}]})";

// Gives 0 when the text is not a number, because toLongLong() does; callers test for > 0 before
// they treat the result as a process.
qint64 pidFile(const TempProject &project, const QString &name)
{
    return project.read(QStringLiteral("openclaw/") + name).trimmed().toLongLong();
}

// Counts line ends, so a launch counts once its whole line has been written.
int invocationCount(const TempProject &project)
{
    return project.read(QStringLiteral("openclaw/invocations.jsonl")).count('\n');
}
} // namespace

// The tests share no state beyond the four members, which init() replaces each time. Most work on
// m_controller directly; those about pending actions, exits and restarts put a
// RuntimeStatusNotifier, and at times a GatewayKeeper, on top of it as locals.
class TestRuntimeController : public QObject
{
    Q_OBJECT
private:
    // Shared with the fixture, so a test can set canned results or failures on it and later read
    // the calls made through the fixture's platform.
    std::shared_ptr<RecordingProcessRunner> m_runner;
    std::unique_ptr<ProjectFixture> m_f;
    // Built from the context, repository and platform that m_f owns, so it has to go before m_f
    // does. Declaring it after m_f gives that order when the members are destroyed.
    std::unique_ptr<RuntimeControllerImpl> m_controller;
    int m_port = 0;

    // Takes a JSON object as text and sets it as the "gateway" entry. The file is replaced as a
    // whole, so a second call in one test changes the next launch and keeps nothing of the first
    // behaviour.
    void standIn(const QByteArray &gatewayBehaviour)
    {
        m_f->project.write(QStringLiteral("openclaw/standin.json"),
                           "{\"gateway\": " + gatewayBehaviour + "}");
    }
    // Reads the file anew at each call, so it can be polled inside waitUntil() while the gateway
    // is still writing.
    QString log() { return QString::fromUtf8(m_f->project.read(QStringLiteral("logs/openclaw.log"))); }

private slots:
    // Qt Test calls this before each test function and, for one with a _data partner, before each
    // row, so rows can't affect one another through files or ports.
    void init()
    {
        m_runner = std::make_shared<RecordingProcessRunner>();
        // Taken first because the fixture and the controller must both be given the same port.
        m_port = freeLocalPort();
        m_f = std::make_unique<ProjectFixture>(ProjectFixture::Runtime::StandIn, m_runner, m_port);
        m_f->project.write(QStringLiteral("config/model.json"), readyModel);
        m_controller =
            std::make_unique<RuntimeControllerImpl>(m_f->context, m_f->repository, m_f->platform, m_port);
    }
    // Runs even when a check has failed and returned from the test early, which is when processes
    // are most likely to be left. A pid of 0 means there is nothing on record and is skipped.
    void cleanup()
    {
        // Whatever a failed test left running goes with it.
        for (const char *name : {"gateway.pid", "child.pid"})
            if (const qint64 pid = pidFile(m_f->project, QString::fromLatin1(name)); pid > 0)
                drive(process_tree::terminateTrees({pid}, 500));
        // Without this the old controller would live on into the next init(), which replaces m_f,
        // and with it the objects the controller was built on, before it replaces m_controller.
        m_controller.reset();
    }

    // Each row breaks one condition of a start. An empty "remove" takes nothing away, and an empty
    // "expected" accepts any failure that has a message.
    void preconditions_data()
    {
        QTest::addColumn<QString>("remove");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("expected");
        // Keeps only the first part of the portable Node's path, so the whole top folder is
        // removed and not just the executable.
        QTest::newRow("no portable node")
            << portableNode.section(QLatin1Char('/'), 0, 0) << readyModel << "未找到可用的 Node 可执行文件";
        QTest::newRow("no openclaw") << "openclaw" << readyModel << "未找到 OpenClaw 运行时，无法启动";
        QTest::newRow("no model") << "" << QByteArray("{}") << "未设置模型，请先设置一个模型。";
        // The default names x/y while the only entry is a/b. A default that points at no entry
        // gets the same message as having no model.
        QTest::newRow("unregistered default")
            << "" << QByteArray(R"({"primary_model":"x/y","models":[{"model":"a/b"}]})")
            << "未设置模型，请先设置一个模型。";
        // The key is two spaces, which must count as missing, and the auth choice must match
        // whatever its case. No primary_model is given, yet the complaint is about the key, so the
        // single entry was taken as the default.
        QTest::newRow("API_KEY in upper case with blank key")
            << ""
            << QByteArray(
                   R"({"models":[{"provider":"openai","auth_choice":"API_KEY","model":"m","api_key":"  "}]})")
            << "启动前请先填写模型 API Key。";
        // Here the mode decides instead of the choice: " Api_Key " must match despite its spaces
        // and capitals, and the api_key field is absent altogether.
        QTest::newRow("api_key mode with blank key")
            << "" << QByteArray(R"({"models":[{"provider":"openai","auth_mode":" Api_Key ","model":"m"}]})")
            << "启动前请先填写模型 API Key。";
        // The exact text is left open; the row only asks that a broken file makes the start fail
        // with some message.
        QTest::newRow("settings file not JSON") << "" << QByteArray("{oops") << "";
    }
    void preconditions()
    {
        QFETCH(QString, remove);
        QFETCH(QByteArray, model);
        QFETCH(QString, expected);
        if (!remove.isEmpty())
            QDir(m_f->project.path(remove)).removeRecursively();
        m_f->project.write(QStringLiteral("config/model.json"), model);
        // failureOf() turns the failed start into its message, so a row compares plain text.
        const QString failure = failureOf(m_controller->start());
        if (expected.isEmpty())
            QVERIFY(!failure.isEmpty());
        else
            QCOMPARE(failure, expected);
        QCOMPARE(invocationCount(m_f->project), 0); // nothing launched
        QVERIFY(!m_controller->heldProcess());
    }

    // The full life of one gateway: start, ready, second start, stop. It also checks the command
    // line, folder and environment the process was given, which other parts of the app rely on.
    void startBecomesReadyAndStopLeavesNothing()
    {
        // The 600 ms delay makes the start wait for readiness, since the status read right after
        // it must already say the Web UI answers. The three other settings give the stop more to
        // end than the gateway itself: they lead to child.pid, orphan.pid and late.pid.
        standIn(R"({"mode": "ready", "delayMs": 600, "spawnChild": true, "spawnOrphan": true,
                    "childOnStop": true})");
        // A browser-login default model starts without a key.
        m_f->project.write(
            QStringLiteral("config/model.json"),
            R"({"models":[{"provider":"openai","auth_mode":"browser_auth","auth_choice":"openai-codex","model":"gpt-5"}]})");
        drive(m_controller->start());
        const RuntimeStatus status = drive(m_controller->readStatus());
        QVERIFY(status.running && status.webUiReady && status.installed && status.nodeAvailable);
        QCOMPARE(status.statusText, QStringLiteral("OpenClaw 运行中，Web UI 可访问"));
        QCOMPARE(status.version, QStringLiteral("2026.3.24"));
        QVERIFY(m_f->project.exists(QStringLiteral("config/openclaw.json")));

        // The file holds one JSON object per line, so only the first line is parsed; parsing the
        // whole file would break as soon as there were two.
        const Json call = json_util::parse(
            m_f->project.read(QStringLiteral("openclaw/invocations.jsonl")).split('\n').first());
        // Compared as dumped JSON, which fixes the order and number of the arguments as well as
        // their text.
        QCOMPARE(QString::fromStdString(call["args"].dump()),
                 QStringLiteral("[\"gateway\",\"--port\",\"%1\",\"--verbose\"]").arg(m_port));
        // The process may report its folder with the system's own separators, so they are turned
        // into '/' before the comparison.
        QCOMPARE(QDir::fromNativeSeparators(json_util::str(call["cwd"])),
                 m_f->project.path(QStringLiteral("openclaw")));
        QCOMPARE(json_util::str(call["env"]["OPENCLAW_CONFIG_PATH"]),
                 m_f->project.path(QStringLiteral("config/openclaw.json")));
        // The portable Node's folder first on the search path (Windows names it "Path" at times, and
        // separates with ';').
        const bool windows = Platform::hostOs() == HostOs::Windows;
        const QString searchPath =
            json_util::str(call["env"].contains("PATH") ? call["env"]["PATH"] : call["env"]["Path"]);
        QVERIFY2(searchPath.startsWith(m_f->project.path(QFileInfo(portableNode).path()) +
                                       QLatin1Char(windows ? ';' : ':')),
                 qPrintable(searchPath));
        // Polled because the log is filled by another process and its lines may arrive a little
        // after the port answers.
        QVERIFY(waitUntil([this] { return log().contains(QStringLiteral("listening on")); }));

        // A second start while it runs is a no-op.
        drive(m_controller->start());
        QCOMPARE(invocationCount(m_f->project), 1);

        // Read and checked alive before the stop; otherwise finding them dead afterwards would
        // prove nothing.
        const qint64 gateway = pidFile(m_f->project, QStringLiteral("gateway.pid"));
        const qint64 child = pidFile(m_f->project, QStringLiteral("child.pid"));
        const qint64 orphan = pidFile(m_f->project, QStringLiteral("orphan.pid"));
        QVERIFY(process_tree::isAlive(gateway) && process_tree::isAlive(child) &&
                process_tree::isAlive(orphan));
        // Stopped means nothing of it runs any more, at once: its helpers, the one whose parent had ended
        // and the one it started as it was asked to stop.
        drive(m_controller->stop());
        // Can only be read now, as this helper is started during the stop. The check for > 0 makes
        // sure it did start: without it, a pid that was never written could let the loop below
        // pass untested.
        const qint64 late = pidFile(m_f->project, QStringLiteral("late.pid"));
        QVERIFY(late > 0);
        for (const qint64 pid : {gateway, child, orphan, late})
            QVERIFY2(!process_tree::isAlive(pid), qPrintable(QString::number(pid)));
        const RuntimeStatus stopped = drive(m_controller->readStatus());
        QVERIFY(!stopped.running);
        QCOMPARE(stopped.statusText, QStringLiteral("OpenClaw 当前未运行"));
    }

    // Two ways for the gateway to end before it is ready. In both, the reason it gave must follow
    // the same 启动失败 prefix, with nothing else around it.
    void gatewayThatExitsReportsItsReasonQuickly_data()
    {
        QTest::addColumn<QByteArray>("behaviour");
        QTest::addColumn<QString>("expected");
        QTest::newRow("failed to start")
            << QByteArray(R"({"mode":"fail","reason":"EADDRINUSE 18789"})") << "启动失败：EADDRINUSE 18789";
        QTest::newRow("secret ref") << QByteArray(R"({"mode":"secretref","reason":"OPENAI_API_KEY missing"})")
                                    << "启动失败：OPENAI_API_KEY missing";
    }
    void gatewayThatExitsReportsItsReasonQuickly()
    {
        QFETCH(QByteArray, behaviour);
        QFETCH(QString, expected);
        standIn(behaviour);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failureOf(m_controller->start()), expected);
        // The bound catches a start that goes on waiting for the port after the process has
        // already ended.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        // Polled because the controller may let go of the ended process a moment after the start
        // has failed.
        QVERIFY(waitUntil([this] { return !m_controller->heldProcess(); }));
    }

    // Both rows leave a process running with a child and a port that never opens. The "logs"
    // column says whether the failure message must quote the gateway's output, as a silent gateway
    // leaves nothing to quote.
    void gatewayThatNeverOpensThePortIsEndedAfterTheWait_data()
    {
        QTest::addColumn<QByteArray>("behaviour");
        QTest::addColumn<bool>("logs");
        QTest::newRow("keeps logging") << QByteArray(R"({"mode":"noport","spawnChild":true})") << true;
        QTest::newRow("hangs silently") << QByteArray(R"({"mode":"hang","spawnChild":true})") << false;
    }
    void gatewayThatNeverOpensThePortIsEndedAfterTheWait()
    {
        QFETCH(QByteArray, behaviour);
        QFETCH(bool, logs);
        standIn(behaviour);
        // The limit, the lower bound on the elapsed time and the "6 秒" in the expected message
        // belong together: 6000 ms is reported as 6 seconds. Change all three at once.
        m_controller->setReadyLimit(std::chrono::milliseconds(6000));
        QElapsedTimer clock;
        clock.start();
        // The test's own limit of 60 s is far above the 6 s ready limit, so it is the controller
        // that gives up and not drive().
        const QString failure = failureOf(m_controller->start(), 60000);
        // Said with the message: a start that ended early tells why (seen once under a loaded sanitizer run).
        QVERIFY2(clock.elapsed() >= 6000, qPrintable(QString::number(clock.elapsed()) + QLatin1Char(' ') +
                                                     failure + QLatin1Char(' ') + log()));
        const QString said = QStringLiteral("启动失败：OpenClaw 在 6 秒内没有就绪，已停止本次启动。");
        // Only the beginning is compared, because log lines may follow this sentence.
        QVERIFY2(failure.startsWith(said), qPrintable(failure));
        QCOMPARE(failure.contains(QStringLiteral("waiting for plugins")), logs);
        // Nothing of it is left running that the app would believe stopped.
        QVERIFY(!m_controller->heldProcess());
        // Polled with the pid file read again each time. The child is checked too, since ending
        // only the gateway would leave it behind.
        QVERIFY(waitUntil([&] { return !process_tree::isAlive(pidFile(m_f->project, "gateway.pid")); }));
        QVERIFY(waitUntil([&] { return !process_tree::isAlive(pidFile(m_f->project, "child.pid")); }));
        QVERIFY(!drive(m_controller->readStatus()).running);
    }

    // The restart's start fails: the status is read again instead of keeping 运行中 from before it.
    void aFailedRestartLeavesTheTrueStatus()
    {
        standIn(R"({"mode":"ready"})");
        Value<PendingAction> pending;
        RuntimeStatusNotifier notifier(*m_controller, pending);
        drive(notifier.start());
        QVERIFY(notifier.state().value().running);
        // Only affects the next launch. The running gateway keeps the behaviour it started with,
        // so the restart's stop works as usual and its start is what fails.
        standIn(R"({"mode":"fail","reason":"config broken"})");
        QCOMPARE(failureOf(notifier.restart()), QStringLiteral("启动失败：config broken"));
        // The failure goes to the caller of restart() alone; the state must still hold a status
        // and not an error.
        QVERIFY(notifier.state().hasValue() && !notifier.state().hasError());
        QVERIFY(!notifier.state().value().running);
        QCOMPARE(notifier.state().value().statusText, QStringLiteral("OpenClaw 当前未运行"));
        // A failed action must clear the pending mark as well, or the app would go on showing it
        // as in progress.
        QVERIFY(!pending.get().has_value());
    }

    // A big log met at app start, with no gateway running, keeps every line: it is rotated at a start.
    void aBigLogIsLeftAloneWhileNoGatewayRuns()
    {
        // The log written below is 8192 characters and a line end, 8193 bytes, eight times the
        // first limit. With a 20 ms interval, the 200 ms wait leaves room for about ten rounds, so
        // a keeper that ran would have cut the file before its size is checked.
        m_controller->logKeeper().setLimits(1024, 512);
        m_controller->logKeeper().setInterval(std::chrono::milliseconds(20));
        m_f->project.write(QStringLiteral("logs/openclaw.log"), QByteArray(8192, 'x') + '\n');
        // Reading the status comes first because the rule is about meeting the log this way:
        // finding no gateway must not set the log keeper going.
        QVERIFY(!drive(m_controller->readStatus()).running);
        QVERIFY(!m_controller->logKeeper().isActive());
        QTest::qWait(200);
        QCOMPARE(QFileInfo(m_f->project.path(QStringLiteral("logs/openclaw.log"))).size(), 8193);
        standIn(R"({"mode":"ready"})");
        drive(m_controller->start());
        // The keeper's life follows the gateway's: active once the start is done, inactive after
        // the stop.
        QVERIFY(m_controller->logKeeper().isActive());
        drive(m_controller->stop());
        QVERIFY(!m_controller->logKeeper().isActive());
    }

    void floodingGatewayKeepsItsLogUnderTheCap()
    {
        m_controller->logKeeper().setLimits(1024 * 1024, 64 * 1024);
        m_controller->logKeeper().setInterval(std::chrono::milliseconds(50));
        standIn(R"({"mode":"ready","floodBytes": 30000000, "logEveryMs": 20})");
        drive(m_controller->start(), 60000);
        const QString older = m_f->project.path(QStringLiteral("logs/openclaw.log.1"));
        // The ".1" file appears when the log is cut, so this waits for a cut to have happened. The
        // heartbeat waited for next shows that the current log is being written.
        QVERIFY(waitUntil([&] { return QFileInfo(older).size() > 0; }, 20000));
        QVERIFY(waitUntil([this] { return log().contains(QStringLiteral("heartbeat")); }, 20000));
        const QByteArray bytes = m_f->project.read(QStringLiteral("logs/openclaw.log"));
        // Allows twice the limit, since the gateway can write on between two looks at the file,
        // which are 50 ms apart.
        QVERIFY2(bytes.size() < 2 * 1024 * 1024, QByteArray::number(bytes.size()));
        // The gateway appends: after a cut it writes at the file's new start, never behind a hole of zeros.
        QVERIFY(!bytes.contains('\0'));
        // The second limit bounds the part that is set aside, not the current log.
        QVERIFY(QFileInfo(older).size() <= 64 * 1024);
        QVERIFY(drive(isRuntimeWebUiReady(m_port)));
        drive(m_controller->stop());
    }

    // Crosses two origins with three endings. With "found" the controller did not launch the
    // gateway itself. An empty "expected" means the end was asked for, so no exit may be
    // announced.
    void gatewayThatEndsIsNoticed_data()
    {
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("expected");
        const QString fatal = QStringLiteral("OpenClaw 已退出：[gateway] fatal: disk on fire");
        const QString noReason = QStringLiteral("OpenClaw 已退出：进程意外结束，日志中没有说明原因");
        QTest::newRow("started, exits on its own") << false << "own" << fatal;
        // Its own child: the signal is known. One found running is not: its end is all there is.
        QTest::newRow("started, killed from outside")
            << false << "kill" << noReason + killedBySignal + QStringLiteral("。");
        QTest::newRow("found at start-up, exits on its own") << true << "own" << fatal;
        QTest::newRow("found at start-up, killed from outside")
            << true << "kill" << noReason + QStringLiteral("。");
        QTest::newRow("started, stopped through the app") << false << "stop" << QString();
        QTest::newRow("found at start-up, stopped through the app") << true << "stop" << QString();
    }
    void gatewayThatEndsIsNoticed()
    {
        QFETCH(bool, found);
        QFETCH(QString, ending);
        QFETCH(QString, expected);
        // The heartbeat every 200 ms puts ordinary lines in the log, which a kill must not turn
        // into a reason. With "own", the 2.5 s before the exit leave time for the notifier to see
        // the gateway running first.
        standIn(ending == QLatin1String("own")
                    ? R"({"mode":"ready","logEveryMs":200,"exitAfterMs":2500,"exitReason":"disk on fire"})"
                    : R"({"mode":"ready","logEveryMs":200})");
        if (found) {
            // An earlier run of the app started it and was closed.
            QProcess earlierRun;
            // A separate program starts the gateway for the same project and port and must end
            // with code 0 before the test goes on. m_controller therefore has no process of its
            // own and has to discover the running one.
            earlierRun.start(buildLocation(QStringLiteral("gateway_starter")),
                             {m_f->project.root(), QString::number(m_port)});
            QVERIFY(earlierRun.waitForFinished(60000));
            QCOMPARE(earlierRun.exitCode(), 0);
        } else {
            drive(m_controller->start());
        }
        Value<PendingAction> pending;
        RuntimeStatusNotifier notifier(*m_controller, pending);
        // Waits for the notifier's first status. The gateway must be known as running before it
        // ends, or there would be no change from running to ended to announce.
        QVERIFY(drive(notifier.state().next()).running);
        QSignalSpy exited(&notifier, &RuntimeStatusNotifier::gatewayExited);
        const qint64 gateway = pidFile(m_f->project, QStringLiteral("gateway.pid"));
        if (ending == QLatin1String("kill")) {
            // Killed once it has spoken: an ordinary line is still not given as the reason.
            QVERIFY(waitUntil([this] { return log().contains(QStringLiteral("heartbeat")); }));
            killProcess(gateway);
        } else if (ending == QLatin1String("stop"))
            drive(notifier.stop());
        // To show that no signal comes, the test has to wait for a while: 1.5 s in which a late
        // report of the stop as an exit would still be caught.
        if (expected.isEmpty()) {
            QVERIFY(!process_tree::isAlive(gateway));
            QTest::qWait(1500);
            QCOMPARE(exited.count(), 0);
            QVERIFY(!notifier.state().value().running);
            return;
        }
        // The exit watch reports at once; the limit only ends a hung run.
        QVERIFY(exited.count() > 0 || exited.wait(30000));
        const QString message = exited[0][0].toString();
        QVERIFY2(message == expected, qPrintable(message));
        QVERIFY(!notifier.state().value().running);
        // One end gives one report, even though it could be noticed in more than one way.
        QCOMPARE(exited.count(), 1);
    }

    // A gateway killed from outside comes back once by itself when the choice is on, and not when it is off.
    void aGatewayThatDiesIsStartedAgainWhenChosen()
    {
        standIn(R"({"mode":"ready","logEveryMs":200})");
        Value<PendingAction> pending;
        RuntimeStatusNotifier notifier(*m_controller, pending);
        // Captured by reference, so changing it further down changes what the keeper is told
        // without building a new one.
        bool enabled = true;
        // Three waits of 50 ms keep the test short; their number is also the number of restarts
        // the keeper will try. The two empty entries are the update check and the values to watch,
        // which thePlannedRestartGivesWayToTheUser() fills in.
        GatewayKeeper keeper(notifier, pending, {[&enabled] { return enabled; }, {}, {}}, {{50, 50, 50}});
        QSignalSpy restarted(&keeper, &GatewayKeeper::restarted);
        QSignalSpy exited(&notifier, &RuntimeStatusNotifier::gatewayExited);
        drive(notifier.startQuietly());
        const qint64 first = pidFile(m_f->project, QStringLiteral("gateway.pid"));
        QVERIFY(waitUntil([this] { return log().contains(QStringLiteral("heartbeat")); }));
        killProcess(first);
        QVERIFY(restarted.wait(60000));
        QCOMPARE(exited.count(), 1);
        QVERIFY(notifier.state().value().running);
        const qint64 second = pidFile(m_f->project, QStringLiteral("gateway.pid"));
        // A different pid shows that a new process wrote the file, and not that the first one
        // survived the kill.
        QVERIFY(second != first && process_tree::isAlive(second));
        QCOMPARE(keeper.restartsInWindow(), 1);

        // Turned off: an exit is reported and nothing is planned.
        enabled = false;
        killProcess(second);
        // wait() needs a further signal after the call, so the exit already counted above can't
        // satisfy it.
        QVERIFY(exited.wait(30000));
        QVERIFY(!keeper.restartPlanned());
        QCOMPARE(restarted.count(), 1);
    }

    // A gateway that dies after every start is restarted as often as there are waits, then given up on with
    // why it last ended.
    void aGatewayThatKeepsDyingIsGivenUpOn()
    {
        // Each launch becomes ready and dies after 1.5 s, so every restart leads to another end.
        standIn(R"({"mode":"ready","logEveryMs":100,"exitAfterMs":1500,"exitReason":"disk on fire"})");
        Value<PendingAction> pending;
        RuntimeStatusNotifier notifier(*m_controller, pending);
        GatewayKeeper keeper(notifier, pending, {[] { return true; }, {}, {}}, {{50, 50, 50}});
        QSignalSpy scheduled(&keeper, &GatewayKeeper::restartScheduled);
        QSignalSpy gaveUp(&keeper, &GatewayKeeper::gaveUp);
        try {
            drive(notifier.startQuietly());
        } catch (...) {
            // It may die before it answers: then the first exit is the failed start's, and no one restarts
            // that but the user.
            QSKIP("the stand-in ended before its start was seen");
        }
        QVERIFY(gaveUp.wait(120000));
        // With three waits, three restarts are scheduled; the end after the last of them finds no
        // wait left and leads to the single gaveUp.
        QCOMPARE(scheduled.count(), 3);
        QCOMPARE(gaveUp.count(), 1);
        QVERIFY2(gaveUp[0][0].toString().contains(QStringLiteral("disk on fire")),
                 qPrintable(gaveUp[0][0].toString()));
        QVERIFY(!keeper.restartPlanned());
        // The reason stays readable after the signal, so something that starts to look later still
        // gets it.
        QCOMPARE(keeper.gaveUpReason(), gaveUp[0][0].toString());
        // A start of the user's clears it (whatever becomes of the start).
        try {
            drive(notifier.start());
        } catch (...) {
        }
        QVERIFY(keeper.gaveUpReason().isEmpty());
        drive(notifier.stop());
    }

    // A planned restart gives way to the user: a stop drops it, a start of theirs begins the count anew, and
    // an update or rollback in flight holds it.
    void thePlannedRestartGivesWayToTheUser()
    {
        standIn(R"({"mode":"ready","logEveryMs":200})");
        Value<PendingAction> pending;
        Value<std::optional<QString>> updating;
        RuntimeStatusNotifier notifier(*m_controller, pending);
        // Waits of 60 s keep a planned restart from firing during the test, so restartPlanned()
        // can be observed. "updating" is given twice: the function answers whether an update is
        // running, and the list lets the keeper hear of a change, which it must act on as soon as
        // the value is set.
        GatewayKeeper keeper(
            notifier, pending,
            {[] { return true; }, [&updating] { return updating.get().has_value(); }, {&updating}},
            {{60000, 60000, 60000}});
        QSignalSpy exited(&notifier, &RuntimeStatusNotifier::gatewayExited);
        // One round: start, kill, and wait for the exit to be reported. The spy lives through all
        // rounds, so the count is taken before the kill and has to grow; a fixed number would only
        // fit the first round.
        const auto startAndKill = [&] {
            drive(notifier.startQuietly());
            const qint64 pid = pidFile(m_f->project, QStringLiteral("gateway.pid"));
            const int before = int(exited.count());
            killProcess(pid);
            return waitUntil([&] { return exited.count() > before; }, 30000);
        };
        QVERIFY(startAndKill());
        QVERIFY(keeper.restartPlanned());
        // The gateway is already dead, so all this stop has to do for the keeper is drop the plan.
        drive(notifier.stop());
        QVERIFY(!keeper.restartPlanned());

        QVERIFY(startAndKill());
        QVERIFY(keeper.restartPlanned());
        updating.set(QStringLiteral("正在更新..."));
        QVERIFY(!keeper.restartPlanned());
        // The update has to be over before the next round, or no restart would be planned there.
        updating.set(std::nullopt);

        QVERIFY(startAndKill());
        QVERIFY(keeper.restartPlanned());
        drive(notifier.start());
        QVERIFY(!keeper.restartPlanned());
        // The killed rounds left a count of their own; a start by the user must bring it back to
        // 0, so earlier restarts don't use up the new run's tries.
        QCOMPARE(keeper.restartsInWindow(), 0);
        drive(notifier.stop());
    }

    // The folder's token: made once, kept owner-only with the folders it lives in, handed to the gateway in
    // its environment only; the gateway lets in that token and nothing else.
    void theGatewayIsLockedWithTheFoldersOwnToken()
    {
        standIn(R"({"mode":"ready"})");
        m_f->project.mkdir(QStringLiteral("config/state")); // as an earlier version left it: open to all
        // Adds read and enter rights for others on top of those of the config folder.
        QFile::setPermissions(m_f->project.path(QStringLiteral("config/state")),
                              QFile::permissions(m_f->project.path(QStringLiteral("config"))) |
                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
        // Makes sure the folder really is open at this point where the system has mode bits;
        // otherwise the later check that it was closed would pass without testing anything.
        QVERIFY(!posixModeBits || openToOthers(m_f->project.path(QStringLiteral("config/state"))));
        drive(m_controller->start());

        const QString token =
            QString::fromLatin1(m_f->project.read(QStringLiteral("config/gateway.token"))).trimmed();
        static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
        // A new token is 64 lowercase hex digits, the text form of 32 bytes.
        QVERIFY2(hex64.match(token).hasMatch(), qPrintable(token));
        for (const char *path : {"config", "config/state", "config/state/workspace", "config/gateway.token",
                                 "config/openclaw.json"})
            QVERIFY2(!openToOthers(m_f->project.path(QString::fromLatin1(path))), path);
        const QByteArray config = m_f->project.read(QStringLiteral("config/openclaw.json"));
        // An exact comparison: any further key beside "mode", such as the token itself, would make
        // it fail.
        QVERIFY(json_util::parse(config)["gateway"]["auth"] == Json({{"mode", "token"}}));
        QVERIFY(!config.contains(token.toLatin1()));

        // In the gateway's environment, not on its command line.
        const QByteArray invocations = m_f->project.read(QStringLiteral("openclaw/invocations.jsonl"));
        QVERIFY(invocations.contains("\"OPENCLAW_GATEWAY_TOKEN\":\"" + token.toLatin1() +
                                     QByteArrayLiteral("\"")));
        // Shows the arguments the running process really has, where other programs can see them
        // too. Looking for "gateway" first proves that something was read, so the missing token
        // means something.
        QFile cmdline(
            QStringLiteral("/proc/%1/cmdline").arg(pidFile(m_f->project, QStringLiteral("gateway.pid"))));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QByteArray line = cmdline.readAll();
        QVERIFY(line.contains("gateway") && !line.contains(token.toLatin1()));
        // The same door is tried with two tokens: the folder's own gives Locked, a different one
        // OtherToken. Together they show that the gateway checks the token and doesn't let any in.
        QCOMPARE(drive(probeGatewayDoor(m_port, token)), GatewayDoor::Locked);
        QCOMPARE(drive(probeGatewayDoor(m_port, QStringLiteral("not-the-folders-token-0000"))),
                 GatewayDoor::OtherToken);

        // A restart must reuse the token on file; a new one would shut out browsers that signed in
        // with the old one.
        drive(m_controller->restart());
        QCOMPARE(QString::fromLatin1(m_f->project.read(QStringLiteral("config/gateway.token"))).trimmed(),
                 token);
        QCOMPARE(drive(probeGatewayDoor(m_port, token)), GatewayDoor::Locked);
        QVERIFY(!m_f->project.read(QStringLiteral("logs/openclaw.log")).contains(token.toLatin1()));
    }

    // "kept" is the token that must come back. The last row ends in a Windows line end, which must
    // be taken off while the rest is kept as it is.
    void aTokenFileIsKeptOnlyWhenItHoldsAUsableToken_data()
    {
        QTest::addColumn<QByteArray>("file"); // "-": no file
        QTest::addColumn<QString>("kept");    // empty: a new token is made
        QTest::newRow("no file") << QByteArray("-") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("blank") << QByteArray(" \n\n") << QString();
        QTest::newRow("too short") << QByteArray("abc123") << QString();
        QTest::newRow("a space inside") << QByteArray("my gateway token 0123") << QString();
        // The space after \x02 is needed in C++: the 'b' that follows is a hex digit and would
        // otherwise become part of the escape.
        QTest::newRow("not text") << QByteArray("\xff\xfe\x01\x02 binary junk junk junk") << QString();
        QTest::newRow("one the user chose, widened by hand")
            << QByteArray("my-own-gateway-token-0123456789\r\n") << "my-own-gateway-token-0123456789";
    }
    void aTokenFileIsKeptOnlyWhenItHoldsAUsableToken()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, kept);
        const QString path = gateway_token::filePath(m_f->project.paths());
        if (file != "-") {
            m_f->project.write(QStringLiteral("config/gateway.token"), file);
            // Widened on purpose, so the check below shows that rights are also narrowed on a file
            // whose token is kept, and not just on one newly made.
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther);
        }
        const QString token = gateway_token::ensure(m_f->project.paths());
        if (kept.isEmpty())
            QCOMPARE(token.size(), 64);
        else
            QCOMPARE(token, kept);
        QVERIFY(!openToOthers(path));
        QCOMPARE(gateway_token::ensure(m_f->project.paths()), token); // made once
        // The file must hold what the call returned, since a later run reads the token from there.
        QCOMPARE(QString::fromLatin1(m_f->project.read(QStringLiteral("config/gateway.token"))).trimmed(),
                 token);
    }

    // What `dashboard --json` answered decides the address the browser opens; only this gateway's.
    void theWebUiOpensWithTheRuntimesOneTimeSignIn_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("expected");
        // Carries two addresses. The browser must get "browserUrl", the one with the one-time
        // sign-in, and not "url", which holds the token.
        const QByteArray answer =
            "{\"ok\":true,\"url\":\"http://127.0.0.1:4242/#token=TOKEN\",\"browserUrl\":"
            "\"http://127.0.0.1:4242/#bootstrapToken=once&bootstrapProfile=owner\"}";
        QTest::newRow("one-time sign-in")
            << 0 << answer << "http://127.0.0.1:4242/#bootstrapToken=once&bootstrapProfile=owner";
        // Lines before the JSON must be skipped, so the output can't be parsed as a whole.
        QTest::newRow("after the runtime's warnings")
            << 0 << "[plugins] ready\n" + answer
            << "http://127.0.0.1:4242/#bootstrapToken=once&bootstrapProfile=owner";
        QTest::newRow("for another address")
            << 0 << QByteArray("{\"ok\":true,\"browserUrl\":\"http://evil.test/#x\"}")
            << "http://127.0.0.1:4242";
        // Port 42420 begins with 4242, so comparing only the start of the address would wrongly
        // take it for this gateway's.
        QTest::newRow("another port's gateway")
            << 0 << QByteArray("{\"ok\":true,\"browserUrl\":\"http://127.0.0.1:42420/#bootstrapToken=x\"}")
            << "http://127.0.0.1:4242";
        QTest::newRow("no handoff") << 1 << QByteArray(R"({"ok":false,"reason":"HTTP 503"})")
                                    << "http://127.0.0.1:4242";
        QTest::newRow("no answer") << 1 << QByteArray() << "http://127.0.0.1:4242";
        // Early releases' dashboard hands the token in the fragment itself; the app does the same for them.
        QTest::newRow("a runtime without --json")
            << 1 << QByteArray("error: unknown option '--json'") << "http://127.0.0.1:4242/#token=t%2Bk%20n";
    }
    // The token "t+k n" holds two characters that must be escaped in an address: '+' becomes %2B
    // and the space %20, which gives t%2Bk%20n in the last row.
    void theWebUiOpensWithTheRuntimesOneTimeSignIn()
    {
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        QFETCH(QString, expected);
        // Exit code 0 puts the text on standard output and any other code on standard error, where
        // a failing command prints its complaint.
        ProcessResult result;
        result.exitCode = exitCode;
        (exitCode == 0 ? result.standardOutput : result.standardError) = output;
        QCOMPARE(web_ui_opener::signedInUrl(result, 4242, QStringLiteral("t+k n")), expected);
    }

    // A runtime without the one-time sign-in: the browser's command line never holds the token (anyone on
    // the machine can read it); it opens an owner-only page that forwards to the address with the token.
    void aTokenInTheAddressGoesThroughAnOwnerOnlyPage()
    {
        QTcpServer gateway; // the port answers
        // Port 0 lets the system choose a free one; serverPort() then tells which.
        QVERIFY(gateway.listen(QHostAddress::LocalHost, 0));
        // The answer for the first command, the dashboard call: it fails for the unknown option,
        // which leads to the way through the page.
        m_runner->results << ProcessResult{1, {}, "error: unknown option '--json'"};
        HostPlatform platform(m_runner);
        RuntimeAsker runtime(m_f->context, platform, gateway.serverPort());
        drive(openRuntimeWebUi(runtime, platform, m_f->project.paths()));
        // Returns the token already on file, so it is the same one the page was written with.
        const QString token = gateway_token::ensure(m_f->project.paths());
        // The dashboard question and then the browser; the last call is the one that must not show
        // the token.
        QCOMPARE(m_runner->calls.size(), 2);
        const RecordingProcessRunner::Call open = m_runner->calls.last();
        QVERIFY2(!open.commandLine().contains(token), qPrintable(open.commandLine()));
        const QString page = web_ui_opener::signInPage(m_f->project.paths());
#ifdef _WIN32
        QCOMPARE(open.program, QStringLiteral("cmd"));
        QVERIFY2(open.commandLine().contains(QUrl::fromLocalFile(page).toString()),
                 qPrintable(open.commandLine()));
#else
        QCOMPARE(open.program, QStringLiteral("xdg-open"));
        QCOMPARE(open.arguments, QStringList{QUrl::fromLocalFile(page).toString()});
#endif
        QFile file(page);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(QStringLiteral("url=http://127.0.0.1:%1/#token=%2")
                                            .arg(gateway.serverPort())
                                            .arg(token)
                                            .toUtf8()));
        QVERIFY(!openToOthers(file.fileName()));
    }

    // The gateway belongs to a QProcess of the test, so m_controller holds no process for it and
    // only the port leads there. The child must end with it, though the controller did not start
    // that either.
    void stopFindsAGatewayStartedElsewhereByItsPort()
    {
        standIn(R"({"mode":"ready","spawnChild":true})");
        QProcess other; // an earlier run of the app, or a console
        other.setWorkingDirectory(m_f->project.path(QStringLiteral("openclaw")));
        other.start(machineNode(),
                    {m_f->project.path(QStringLiteral("openclaw/openclaw.mjs")), QStringLiteral("gateway"),
                     QStringLiteral("--port"), QString::number(m_port)});
        QVERIFY(waitUntil([this] { return drive(isRuntimeWebUiReady(m_port)); }, 10000));
        const RuntimeStatus before = drive(m_controller->readStatus());
        QVERIFY(before.running && before.webUiReady);
        const qint64 child = pidFile(m_f->project, QStringLiteral("child.pid"));
        drive(m_controller->stop());
        // waitForFinished() returns false for a process that has already ended, so the state is
        // asked first.
        QVERIFY(other.state() == QProcess::NotRunning || other.waitForFinished(5000));
        QVERIFY(waitUntil([&] { return !process_tree::isAlive(child); }, 5000));
        QVERIFY(!drive(isRuntimeWebUiReady(m_port)));
    }

    void anotherProgramOnThePortIsNamedAndLeftAlone()
    {
        QTcpServer foreign; // this test program stands for any other program on the port
        QVERIFY(foreign.listen(QHostAddress::LocalHost, quint16(m_port)));
        // The test itself listens on the port, so the message must carry this executable's name
        // and its own pid. Renaming the test program changes the expected text.
        const QString taken = QStringLiteral("端口 %1 被其他程序占用：test_runtime_controller (PID %2)")
                                  .arg(m_port)
                                  .arg(QCoreApplication::applicationPid());
        const RuntimeStatus status = drive(m_controller->readStatus());
        QVERIFY(!status.running && !status.webUiReady);
        QCOMPARE(status.portTaken, taken);
        QCOMPARE(status.statusText, taken);
        // A start fails at once with the same message and launches nothing; a stop ends nothing.
        QCOMPARE(failureOf(m_controller->start()), taken);
        QCOMPARE(invocationCount(m_f->project), 0);
        // The stop has to fail and not report success, as the port stays taken by a program that
        // isn't the app's to end.
        QCOMPARE(failureOf(m_controller->stop()), taken);
        QVERIFY(foreign.isListening());
    }

    void aGatewayThatFailsWhileAnotherProgramAnswersFails()
    {
        // The port is taken while the start is under way: the answer is not this gateway's.
        standIn(R"({"mode":"fail","delayMs":1500,"reason":"another gateway instance is already listening"})");
        QTcpServer foreign;
        QTimer::singleShot(300, &foreign, [&] { foreign.listen(QHostAddress::LocalHost, quint16(m_port)); });
        QCOMPARE(failureOf(m_controller->start()),
                 QStringLiteral("启动失败：another gateway instance is already listening"));
        QVERIFY(foreign.isListening());
    }

    void failureMessageReadsOnlyTheEndOfAHugeLog()
    {
        // 40 MiB of old output, then the lines of the failed start.
        QFile log(m_f->project.path(QStringLiteral("logs/openclaw.log")));
        // QFile::open() does not create missing folders, and no gateway has run here that could
        // have made this one.
        QVERIFY(QDir().mkpath(m_f->project.path(QStringLiteral("logs"))));
        QVERIFY(log.open(QIODevice::WriteOnly));
        // A line of 1023 characters and its end makes 1024 bytes; written 40 * 1024 times, that is
        // 40 MiB.
        const QByteArray old = QByteArray(1023, 'o') + '\n';
        for (int i = 0; i < 40 * 1024; ++i)
            log.write(old);
        // Mixes empty lines, one of spaces only and a Windows line end. None of them may count as
        // a line or leave a trace in the result.
        log.write("first\n\n  \nsecond\nthird\n\nfourth\nfifth\r\nsixth\n\n");
        log.close();
        QCOMPARE(lastNonBlankLines(log.fileName(), 6),
                 (QStringList{"first", "second", "third", "fourth", "fifth", "sixth"}));
        // Asking for one line more reaches the last old line, which must come back whole and not
        // cut at the edge of what was read.
        QCOMPARE(lastNonBlankLines(log.fileName(), 7).first(), QString::fromLatin1(QByteArray(1023, 'o')));
        // Few lines over a long stretch: the window grows until it finds them.
        QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        log.write("only line\n");
        // 200 KiB of spaces with no line end follow the only text, so the end of the file alone
        // holds nothing to return.
        log.write(QByteArray(200 * 1024, ' '));
        log.close();
        QCOMPARE(lastNonBlankLines(log.fileName(), 6), QStringList{"only line"});
    }

    // Both starts are made before either is awaited, and the 300 ms delay keeps the first from
    // being ready at once. Both must succeed although only one process is launched.
    void overlappingStartsLaunchOneGateway()
    {
        standIn(R"({"mode":"ready","delayMs":300})");
        auto first = m_controller->start();
        auto second = m_controller->start();
        drive(std::move(first));
        drive(std::move(second));
        QCOMPARE(invocationCount(m_f->project), 1);
        drive(m_controller->stop());
    }

    void notifierMarksPendingActionsAndKeepsPreviousStatus()
    {
        standIn(R"({"mode":"ready","delayMs":300})");
        Value<PendingAction> pending;
        RuntimeStatusNotifier notifier(*m_controller, pending);
        // The first status has to arrive before the handler is connected, or it would be the first
        // entry in the lists below.
        const RuntimeStatus initial = drive(notifier.state().next());
        QVERIFY(!initial.running);

        QList<PendingAction> seenPending;
        QList<bool> loadingWithPrevious;
        // Notes at each change which action is pending and whether the old status is still there
        // while loading. The first entry is the one that counts: the mark must already be set when
        // the state first changes.
        connect(&notifier.state(), &AsyncStateBase::changed, this, [&] {
            seenPending << pending.get();
            loadingWithPrevious << (notifier.state().isLoading() && notifier.state().hasValue());
        });
        m_runner->runsForReal = [](const RecordingProcessRunner::Call &call) {
            return call.arguments.value(1) == QLatin1String("dashboard");
        };
        drive(notifier.start());
        QCOMPARE(seenPending.first(), PendingAction(RuntimeAction::Start));
        QVERIFY(loadingWithPrevious.first());
        QVERIFY(notifier.state().value().webUiReady);
        QCOMPARE(pending.get(), PendingAction());
        // The Web UI opened once, with the one-time sign-in the runtime handed out. (Windows's own tools,
        // which it asks who holds the port and has end the gateway's tree, are not counted here.)
        const auto asked = [this] {
            static const QStringList systemTools{QStringLiteral("netstat"), QStringLiteral("taskkill"),
                                                 QStringLiteral("tasklist")};
            QList<RecordingProcessRunner::Call> calls;
            for (const RecordingProcessRunner::Call &call : m_runner->calls)
                if (!systemTools.contains(call.program))
                    calls << call;
            return calls;
        };
        // The order matters: the runtime is asked for the address first, and the browser is then
        // launched with it.
        QCOMPARE(asked().size(), 2);
        QVERIFY(asked()[0].commandLine().endsWith(QLatin1String("openclaw.mjs dashboard --json")));
        const QString signedIn = QStringLiteral("http://127.0.0.1:%1/#bootstrapToken=").arg(m_port);
        QVERIFY(asked()[1].detached && asked()[1].commandLine().contains(signedIn));
        if (Platform::hostOs() != HostOs::Windows)
            QVERIFY(asked()[1].commandLine().startsWith(QStringLiteral("xdg-open ") + signedIn));

        // Emptied so that first() below speaks of the stop and not of the start before it.
        seenPending.clear();
        drive(notifier.stop());
        QCOMPARE(seenPending.first(), PendingAction(RuntimeAction::Stop));
        QVERIFY(!notifier.state().value().running);
        QCOMPARE(asked().size(), 2); // no browser after a stop

        // A failed start: the error goes to the caller, the status is read again (not left as it was before
        // the action), pending is cleared.
        m_f->project.write(QStringLiteral("config/model.json"), "{}");
        QCOMPARE(failureOf(notifier.start()), QStringLiteral("未设置模型，请先设置一个模型。"));
        QVERIFY(!notifier.state().hasError());
        QVERIFY(notifier.state().hasValue() && !notifier.state().value().running);
        QCOMPARE(pending.get(), PendingAction());
    }

    // The gateway is up even if no browser can be opened, so the start succeeds and the failure is
    // told by a signal instead.
    void browserThatCannotOpenDoesNotFailTheStart()
    {
        standIn(R"({"mode":"ready"})");
        // Makes detached launches fail, which is how the browser is opened; the gateway's own
        // start is not affected.
        m_runner->failDetached = true;
        Value<PendingAction> pending;
        RuntimeStatusNotifier notifier(*m_controller, pending);
        QSignalSpy browserFailed(&notifier, &RuntimeStatusNotifier::browserOpenFailed);
        drive(notifier.start());
        QVERIFY(notifier.state().value().webUiReady);
        QCOMPARE(browserFailed.count(), 1);
#ifdef _WIN32
        const QString opener = QStringLiteral("cmd");
#else
        const QString opener = QStringLiteral("xdg-open");
#endif
        QVERIFY2(browserFailed[0][0].toString().contains(opener), qPrintable(browserFailed[0][0].toString()));
        // The explicit action still reports it.
        QVERIFY(!failureOf(notifier.openWebUi()).isEmpty());
        drive(notifier.restart());
        // One from the start and one from the restart. The explicit openWebUi() between them added
        // none, since it failed to its caller instead.
        QCOMPARE(browserFailed.count(), 2);
        // One launch for the start and one for the restart; a browser failure must not cause
        // another.
        QCOMPARE(invocationCount(m_f->project), 2);
        drive(notifier.stop());
    }

    void openWebUiWhileStoppedStillLaunchesTheBrowser()
    {
        Value<PendingAction> pending;
        RuntimeStatusNotifier notifier(*m_controller, pending);
        drive(notifier.openWebUi());
        // One command, against the two of a start with a gateway that is up.
        QCOMPARE(m_runner->calls.size(), 1);
        QVERIFY(!notifier.state().value().running);
    }
};

// Gives the tests a QCoreApplication without a display, which is enough for the event loop that
// timers, sockets and signals need. The .moc include after it is required because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRuntimeController)
#include "test_runtime_controller.moc"
