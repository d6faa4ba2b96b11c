#include "core/channels/telegram_pairing_service.h"
#include "core/config/services/config_repository.h"
#include "core/runtime/runtime_process.h"
#include "support/real_runtime.h"

#include <QDateTime>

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
} // namespace

// The app's approval and rejection, seen by the real OpenClaw afterwards.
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
        FileConfigRepository repository(context);
        TelegramConfig telegram;
        telegram.enabled = true;
        telegram.botToken = QStringLiteral("123456:ABCDEF");
        telegram.adminId = QStringLiteral("42");
        drive(repository.saveTelegramConfig(telegram));

        // The store as OpenClaw writes it, with two fresh requests of the bot account "Ops".
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        const QByteArray store =
            QStringLiteral("{\"version\": 1, \"requests\": ["
                           "{\"id\": \"1001\", \"code\": \"ABCD2345\", \"createdAt\": \"%1\", "
                           "\"lastSeenAt\": \"%1\", \"meta\": {\"accountId\": \"Ops\"}},"
                           "{\"id\": \"1002\", \"code\": \"WXYZ6789\", \"createdAt\": \"%1\", "
                           "\"lastSeenAt\": \"%1\", \"meta\": {\"accountId\": \"Ops\"}}]}")
                .arg(now)
                .toUtf8();
        project.write(QStringLiteral("config/state/credentials/telegram-pairing.json"), store);
        const QStringList list{project.paths().openClawEntry(), QStringLiteral("pairing"),
                               QStringLiteral("list"), QStringLiteral("telegram"), QStringLiteral("--json")};
        const QByteArray before = runNode(runtime, project, list);
        QVERIFY2(before.contains("ABCD2345") && before.contains("WXYZ6789"), before.constData());

        LocalTelegramPairingService service(context);
        drive(service.approve(QStringLiteral("ABCD2345")));
        drive(service.reject(QStringLiteral("WXYZ6789")));

        const QByteArray after = runNode(runtime, project, list);
        QVERIFY2(!after.contains("ABCD2345") && !after.contains("WXYZ6789") && after.contains("\"requests\""),
                 after.constData());

        // What OpenClaw itself reads as the allow list of that account.
        const QStringList stores = QDir(project.path(QStringLiteral("openclaw/dist")))
                                       .entryList({QStringLiteral("pairing-store-*.js")});
        QCOMPARE(stores.size(), 1);
        const QString module = project.path(QStringLiteral("openclaw/dist/")) + stores.first();
        const QByteArray allowed = runNode(
            runtime, project,
            {QStringLiteral("--input-type=module"), QStringLiteral("-e"),
             QStringLiteral("const m = await import(process.argv[1]);"
                            "console.log(JSON.stringify(await m.a('telegram', process.env, 'Ops')));"),
             QUrl::fromLocalFile(module).toString()});
        QVERIFY2(allowed.trimmed() == "[\"1001\"]", allowed.constData());

        // The configuration written with Telegram on passes the runtime's own check.
        const QByteArray validation = runNode(runtime, project,
                                              {project.paths().openClawEntry(), QStringLiteral("config"),
                                               QStringLiteral("validate"), QStringLiteral("--json")});
        QVERIFY2(validation.contains("\"valid\":true"), validation.constData());
    }
};

QTEST_GUILESS_MAIN(TestRealPairing)
#include "test_real_pairing.moc"
