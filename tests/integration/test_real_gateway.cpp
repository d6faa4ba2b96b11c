#include "core/platform/process_tree.h"
#include "core/runtime/gateway_keeper.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/gateway_token.h"
#include "core/runtime/runtime_controller.h"
#include "core/runtime/runtime_process.h"
#include "core/runtime/web_ui_opener.h"
#include "support/real_runtime.h"

#include <QDirIterator>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>

#include <csignal>

namespace {
// A model on loopback where nothing listens: with a public provider (OpenAI) the runtime looks up the codex
// plugin on npm in its start and sign-in, which outran their limits where npm was slow to answer.
void useLoopbackModel(const TempProject &project)
{
    project.write(
        QStringLiteral("config/model.json"),
        R"({"models":[{"provider":"vllm","auth_choice":"vllm","model":"qwen","base_url":"http:\/\/127.0.0.1:9\/v1"}]})");
}

// The controller over a folder as the app makes it; commands other than the runtime's are recorded.
struct AppStack
{
    AppStack(const TempProject &project, int port)
        : context(project.root()), platform(runner), repository(context, OpenClawRuntimeConfigBuilder(port)),
          controller(context, repository, platform, port)
    {}
    std::shared_ptr<RecordingProcessRunner> runner = std::make_shared<RecordingProcessRunner>();
    ProjectContextService context;
    PosixPlatform platform;
    FileConfigRepository repository;
    RuntimeControllerImpl controller;
};
} // namespace

// The real gateway started and stopped through the controller, with a configuration from the settings core.
class TestRealGateway : public QObject
{
    Q_OBJECT
private slots:
    // Locked with the folder's token: refused without it (HTTP and the WebSocket protocol), let in with it;
    // the Web UI opens with a one-time sign-in; the token is in no command line and no log.
    void startsLockedServesTheWebUiAndStopsWithItsWholeTree()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        TempProject project;
        runtime.linkInto(project);
        useLoopbackModel(project);
        const int port = freeLocalPort();
        const auto leaveNoGateway = leaveNoGatewayOn(port);
        AppStack app(project, port);
        const auto &runner = app.runner; // records the browser launch
        RuntimeControllerImpl &controller = app.controller;

        QElapsedTimer clock;
        clock.start();
        drive(controller.start(), 150000);
        qInfo("gateway ready after %lld ms", clock.elapsed());
        const RuntimeStatus status = drive(controller.readStatus());
        QCOMPARE(status.statusText, QStringLiteral("OpenClaw 运行中，Web UI 可访问"));
        QCOMPARE(status.version, readOpenClawVersion(runtime.openclaw() + QStringLiteral("/package.json")));
        QVERIFY(!status.version.isEmpty());

        QVERIFY(controller.heldProcess());
        QList<qint64> tree{controller.heldProcess()->processId()};
        tree += process_tree::descendantsOf(tree);

        const QString token = gateway_token::ensure(project.paths());
        QCOMPARE(drive(probeGatewayDoor(port, token)), GatewayDoor::Locked);
        // The runtime's own WebSocket client: refused without the token, let in with it.
        const auto health = [&](bool withToken) {
            QProcessEnvironment environment = buildRuntimeProcessEnvironment(project.paths());
            if (!withToken)
                environment.remove(QString::fromLatin1(gateway_token::environmentKey));
            QProcess call;
            call.setProcessEnvironment(environment);
            call.setWorkingDirectory(project.path(QStringLiteral("openclaw")));
            call.start(runtime.node(),
                       {project.paths().openClawEntry(), QStringLiteral("gateway"), QStringLiteral("call"),
                        QStringLiteral("health"), QStringLiteral("--json")});
            call.waitForFinished(120000);
            return call.exitCode() == 0 && call.readAllStandardOutput().contains("\"ok\": true");
        };
        QVERIFY(!health(false));
        QVERIFY(health(true));

        runner->runsForReal = [](const RecordingProcessRunner::Call &call) {
            return call.arguments.value(1) == QLatin1String("dashboard");
        };
        drive(controller.openWebUi(), 120000);
        QVERIFY(!runner->calls.isEmpty());
        const QString opened = runner->calls.last().commandLine();
        const QString base = QStringLiteral("xdg-open %1/").arg(gateway_probes::webUiUrl(port));
        // Releases from 2026.5 hand out a one-time sign-in; for earlier ones, whose dashboard puts the token
        // in the address's fragment, the browser opens an owner-only page that forwards there. No command
        // line ever holds the token.
        const bool oneTime = opened.startsWith(base + QStringLiteral("#bootstrapToken="));
        QVERIFY2(oneTime ||
                     opened == QStringLiteral("xdg-open ") +
                                   QUrl::fromLocalFile(web_ui_opener::signInPage(project.paths())).toString(),
                 qPrintable(opened));
        for (const RecordingProcessRunner::Call &call : runner->calls)
            QVERIFY(!call.commandLine().contains(token));
        for (const qint64 pid : tree + process_tree::descendantsOf(tree)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly))
                QVERIFY2(!cmdline.readAll().contains(token.toLatin1()), qPrintable(QString::number(pid)));
        }
        QDirIterator logs(project.path(QStringLiteral("logs")), QDir::Files, QDirIterator::Subdirectories);
        while (logs.hasNext()) {
            QFile log(logs.next());
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY2(!log.readAll().contains(token.toLatin1()), qPrintable(log.fileName()));
        }

        // Stopped means nothing of the folder runs any more, the moment the stop is done: neither what the
        // gateway had started nor anything else whose environment names the folder.
        drive(controller.stop(), 60000);
        for (qint64 pid : tree)
            QVERIFY2(!process_tree::isAlive(pid), qPrintable(process_tree::commandLine(pid).join(' ')));
        QDir proc(QStringLiteral("/proc"));
        for (const QString &entry : proc.entryList(QDir::Dirs)) {
            const qint64 pid = entry.toLongLong();
            if (pid > 0 && process_tree::isAlive(pid) &&
                process_tree::environmentValue(pid, "OPENCLAW_HOME") == project.root())
                QFAIL(
                    qPrintable(QStringLiteral("still running: ") + process_tree::commandLine(pid).join(' ')));
        }
        QVERIFY(!drive(isRuntimeWebUiReady(port)));
        QVERIFY(project.read(QStringLiteral("logs/openclaw.log")).size() > 0);
    }

    // Killed from outside with automatic restarts chosen, the real gateway is started again by itself and
    // answers; how long it took is printed for the record.
    void comesBackByItselfWhenKilled()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        TempProject project;
        runtime.linkInto(project);
        useLoopbackModel(project);
        const int port = freeLocalPort();
        const auto leaveNoGateway = leaveNoGatewayOn(port);
        AppStack app(project, port);
        RuntimeControllerImpl &controller = app.controller;
        Value<PendingAction> pending;
        RuntimeStatusNotifier notifier(controller, pending);
        GatewayKeeper keeper(notifier, pending, {[] { return true; }, {}, {}});
        QSignalSpy restarted(&keeper, &GatewayKeeper::restarted);
        drive(notifier.startQuietly(), 150000);
        QVERIFY(controller.heldProcess());
        QElapsedTimer clock;
        clock.start();
        killProcess(controller.heldProcess()->processId());
        QVERIFY(restarted.wait(180000));
        qInfo("answering again %lld ms after the kill", clock.elapsed());
        QVERIFY(drive(controller.readStatus()).webUiReady);
        drive(notifier.stop(), 60000);
    }

    void outlivesTheRunThatStartedItAndALaterRunStopsIt()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        TempProject project;
        runtime.linkInto(project);
        useLoopbackModel(project);
        const int port = freeLocalPort();
        const auto leaveNoGateway = leaveNoGatewayOn(port);
        // A run of the app starts the gateway and ends.
        QProcess earlierRun;
        earlierRun.start(buildLocation(QStringLiteral("gateway_starter")),
                         {project.root(), QString::number(port)});
        QVERIFY(earlierRun.waitForFinished(120000));
        QVERIFY2(earlierRun.exitCode() == 0, earlierRun.readAllStandardError().constData());
        const qint64 gateway = earlierRun.readAllStandardOutput().trimmed().toLongLong();
        QVERIFY(process_tree::isAlive(gateway));

        // 30 s of traffic, with nobody reading the gateway's output: requests, and `openclaw health`, whose
        // connection the gateway logs.
        const qint64 logBefore = QFileInfo(project.path(QStringLiteral("logs/openclaw.log"))).size();
        QNetworkAccessManager network;
        QElapsedTimer clock;
        clock.start();
        int answered = 0;
        int healthChecks = 0;
        while (clock.elapsed() < 30000) {
            if (clock.elapsed() >= healthChecks * 10000) {
                QProcess health;
                health.setProcessEnvironment(buildRuntimeProcessEnvironment(ProjectPaths(project.root())));
                health.setWorkingDirectory(project.path(QStringLiteral("openclaw")));
                health.start(runtime.node(), {project.path(QStringLiteral("openclaw/openclaw.mjs")),
                                              QStringLiteral("health")});
                health.waitForFinished(20000);
                ++healthChecks;
            }
            for (const char *path : {"/", "/no-such-page", "/api/health"}) {
                QNetworkReply *reply = network.get(
                    QNetworkRequest(QUrl(gateway_probes::webUiUrl(port) + QString::fromLatin1(path))));
                QVERIFY(waitUntil([reply] { return reply->isFinished(); }, 10000));
                answered += reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() ? 1 : 0;
                reply->deleteLater();
            }
        }
        const qint64 logAfter = QFileInfo(project.path(QStringLiteral("logs/openclaw.log"))).size();
        qInfo("%d answers and %d health checks in 30 s; the log grew by %lld bytes", answered, healthChecks,
              logAfter - logBefore);
        QVERIFY(answered > 0);
        QVERIFY(logAfter > logBefore);
        QVERIFY(process_tree::isAlive(gateway));
        QVERIFY(drive(isRuntimeWebUiReady(port)));

        // A later run finds it running and stops it, with everything it started.
        AppStack app(project, port);
        RuntimeControllerImpl &controller = app.controller;
        QSignalSpy exited(&controller, &RuntimeController::gatewayExited);
        const RuntimeStatus status = drive(controller.readStatus());
        QVERIFY(status.running && status.webUiReady);
        QList<qint64> tree{gateway};
        tree += process_tree::descendantsOf(tree);
        drive(controller.stop(), 60000);
        QVERIFY(waitUntil(
            [&] {
                for (qint64 pid : tree)
                    if (process_tree::isAlive(pid))
                        return false;
                return true;
            },
            10000));
        QVERIFY(!drive(isRuntimeWebUiReady(port)));
        QTest::qWait(500);
        QCOMPARE(exited.count(), 0); // stopped through the app: no news
    }
};

QTEST_GUILESS_MAIN(TestRealGateway)
#include "test_real_gateway.moc"
