#include "core/channels/pairing_watch.h"
#include "core/channels/telegram_pairing_service.h"
#include "core/config/services/config_repository.h"
#include "core/platform/platform.h"
#include "core/runtime/gateway_token.h"
#include "core/runtime/runtime_asker.h"
#include "core/runtime/runtime_controller.h"
#include "core/runtime/runtime_process.h"
#include "support/real_runtime.h"

#include <QElapsedTimer>

namespace {
// Runs the portable Node in the project with the gateway's environment; returns standard output.
QByteArray runNode(const RealRuntime &runtime, const TempProject &project, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(buildRuntimeProcessEnvironment(project.paths()));
    process.setWorkingDirectory(project.path(QStringLiteral("openclaw")));
    process.start(runtime.node(), arguments);
    if (!process.waitForFinished(120000))
        return "timed out";
    return process.readAllStandardOutput() + process.readAllStandardError();
}
// The pairing store module of the runtime in use, and a script that calls one of its functions by name
// (the bundle's export names change from release to release; the functions' own names do not).
QString storeModule(const RealRuntime &runtime)
{
    const QDir dist(runtime.openclaw() + QStringLiteral("/dist"));
    for (const QString &name :
         dist.entryList({QStringLiteral("pairing-store-*.js"), QStringLiteral("pairing-store-*.mjs")})) {
        QFile file(dist.filePath(name));
        if (file.open(QIODevice::ReadOnly) &&
            file.readAll().contains("function upsertChannelPairingRequest("))
            return QUrl::fromLocalFile(dist.filePath(name)).toString();
    }
    return QString();
}
QStringList callStore(const QString &module, const QString &body)
{
    return {QStringLiteral("--input-type=module"), QStringLiteral("-e"),
            QStringLiteral("const m = await import(process.argv[1]);"
                           "const fn = (name) => Object.values(m).find((f) => f.name === name);") +
                body,
            module};
}
} // namespace

// The app's approval and rejection of requests the runtime itself made, seen by the runtime afterwards,
// whatever form its store has (JSON files in early releases, a database later).
class TestRealPairing : public QObject
{
    Q_OBJECT
private slots:
    void approvedAndRejectedRequestsAreGoneAndTheUserIsAllowed()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        TempProject project;
        runtime.linkInto(project);
        ProjectContextService context(project.root());
        const int port = freeLocalPort();
        FileConfigRepository repository(context, OpenClawRuntimeConfigBuilder(port));
        TelegramConfig telegram;
        telegram.enabled = true;
        telegram.botToken = QStringLiteral("123456:ABCDEF");
        telegram.adminId = QStringLiteral("42");
        drive(repository.saveTelegramConfig(telegram));
        // A model served from this machine (nothing answers there; no turn is run).
        project.write(
            QStringLiteral("config/model.json"),
            R"({"models":[{"provider":"vllm","auth_choice":"vllm","model":"qwen","base_url":"http:\/\/127.0.0.1:9\/v1"}]})");
        drive(repository.syncRuntimeFiles());

        const QString module = storeModule(runtime);
        QVERIFY(!module.isEmpty());
        for (const char *user : {"1001", "1002"}) {
            const QByteArray made = runNode(
                runtime, project,
                callStore(module,
                          QStringLiteral("console.log(JSON.stringify(await fn('upsertChannelPairingRequest')("
                                         "{channel: 'telegram', id: '%1', accountId: 'default'})));")
                              .arg(QLatin1String(user))));
            QVERIFY2(made.contains("\"created\":true"), made.constData());
        }

        // Rejecting goes through the gateway where the runtime has no other way: it runs, as for a user.
        auto runner = std::make_shared<RecordingProcessRunner>();
        runner->runsForReal = [](const RecordingProcessRunner::Call &call) {
            return call.program.endsWith(QLatin1String("node"));
        };
        PosixPlatform platform(runner);
        RuntimeControllerImpl controller(context, repository, platform, port);
        const auto noGatewayLeft = leaveNoGatewayOn(port);
        drive(controller.start(), 150000);

        RuntimeAsker asker(context, platform, port);
        LocalTelegramPairingService service(context, asker);

        // The app's watch asks the running gateway which senders wait: those waiting at its first look are
        // known, one made afterwards is announced with its code, read from the runtime's own database: from
        // here on no command runs.
        const qsizetype commandsBefore = runner->calls.size();
        GatewayClient gateway(
            port, [&] { return gateway_token::ensure(project.paths()); }, QStringLiteral("1.0.0"),
            gateway_client::Identity::Backend);
        TelegramPairingRequestsNotifier watched(service);
        PairingWatch watch(
            gateway, watched, [] { return true; }, 3600000);
        QList<QList<PairingRequest>> announced;
        connect(&watch, &PairingWatch::newRequests, this,
                [&announced](const QList<PairingRequest> &fresh) { announced << fresh; });
        QVERIFY(waitUntil(
            [&] {
                drive(watch.poll(), 120000);
                return watch.hasLooked();
            },
            60000));
        QCOMPARE(announced.size(), 0);
        const QByteArray third = runNode(
            runtime, project,
            callStore(module,
                      QStringLiteral("console.log(JSON.stringify(await fn('upsertChannelPairingRequest')("
                                     "{channel: 'telegram', id: '1003', accountId: 'default'})));")));
        QVERIFY2(third.contains("\"created\":true"), third.constData());
        // Made by another process, the request reaches the gateway's own view of the store a moment later.
        QVERIFY(waitUntil(
            [&] {
                drive(watch.poll(), 120000);
                return !announced.isEmpty();
            },
            60000));
        QCOMPARE(announced.size(), 1);
        const QList<PairingRequest> fresh = announced[0];
        QCOMPARE(fresh.size(), 1);
        QCOMPARE(fresh[0].id, QStringLiteral("1003"));
        QVERIFY(!fresh[0].code.isEmpty());

        QElapsedTimer clock;
        clock.start();
        const QList<PairingRequest> requests = drive(service.listRequests(), 120000);
        qInfo("listed %lld requests in %lld ms", qint64(requests.size()), clock.restart());
        QCOMPARE(requests.size(), 3);
        const auto codeOf = [&](const QString &user) {
            for (const PairingRequest &request : requests)
                if (request.id == user)
                    return request.code;
            return QString();
        };
        QCOMPARE(runner->calls.size(), commandsBefore);
        // Approved and rejected over the gateway's connection: no command runs for either.
        asker.setGatewayClients(nullptr, &gateway);
        drive(service.approve(codeOf(QStringLiteral("1001"))), 120000);
        qInfo("approved in %lld ms", clock.restart());
        drive(service.reject(codeOf(QStringLiteral("1002"))), 120000);
        qInfo("rejected in %lld ms", clock.restart());
        QCOMPARE(runner->calls.size(), commandsBefore);

        const QStringList list{project.paths().openClawEntry(), QStringLiteral("pairing"),
                               QStringLiteral("list"), QStringLiteral("telegram"), QStringLiteral("--json")};
        const QByteArray after = runNode(runtime, project, list);
        QVERIFY2(!after.contains("\"1001\"") && !after.contains("\"1002\"") && after.contains("\"requests\""),
                 after.constData());
        // What the runtime itself reads as the allow list: the approved user, not the rejected one.
        const QByteArray allowed =
            runNode(runtime, project,
                    callStore(module, QStringLiteral(
                                          "console.log(JSON.stringify(await fn('readChannelAllowFromStore')("
                                          "'telegram', process.env, 'default')));")));
        QVERIFY2(allowed.trimmed().endsWith("[\"1001\"]"), allowed.constData());
        drive(controller.stop(), 60000);

        // The configuration written with Telegram on passes the runtime's own check.
        const QByteArray validation = runNode(runtime, project,
                                              {project.paths().openClawEntry(), QStringLiteral("config"),
                                               QStringLiteral("validate"), QStringLiteral("--json")});
        QVERIFY2(validation.contains("\"valid\":true"), validation.constData());
    }
};

QTEST_GUILESS_MAIN(TestRealPairing)
#include "test_real_pairing.moc"
