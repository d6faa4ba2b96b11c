#include "core/config/services/runtime_config_builder.h"
#include "core/runtime/gateway_token.h"
#include "core/runtime/runtime_asker.h"
#include "support/local_gateway.h"
#include "support/test_support.h"

#include <algorithm>

using Route = RuntimeAnswer::Route;
Q_DECLARE_METATYPE(Route)

namespace {
// A folder with the stand-in runtime, a stand-in gateway on its port and the app's two connections to it.
struct Folder
{
    Folder()
    {
        project.installStandInOpenClaw();
        project.installPortableNode();
        asker.setGatewayClients(&operatorClient, &adminClient);
    }
    // The requests of this method the gateway received.
    qsizetype asked(const QString &method) const
    {
        return std::count_if(gateway.requests.cbegin(), gateway.requests.cend(),
                             [&](const LocalGateway::Request &r) { return r.method == method; });
    }
    TempProject project;
    LocalGateway gateway{gateway_token::ensure(project.paths())};
    ProjectContextService context{project.root()};
    std::unique_ptr<Platform> platform{Platform::createNative(std::make_shared<QtProcessRunner>())};
    std::function<QString()> token = [this] { return gateway_token::ensure(project.paths()); };
    GatewayClient operatorClient{gateway.port(), token, QStringLiteral("1.2.3")};
    GatewayClient adminClient{gateway.port(), token, QStringLiteral("1.2.3"),
                              gateway_client::Identity::Backend};
    RuntimeAsker asker{context, *platform, gateway.port()};
};

RuntimeQuestion healthQuestion()
{
    RuntimeQuestion question;
    question.gateway = runtime_ask::GatewayCall{.method = QStringLiteral("health")};
    question.whileRunning = QStringList{QStringLiteral("health"), QStringLiteral("--json")};
    question.whileStopped = QStringList{QStringLiteral("status"), QStringLiteral("--json")};
    question.task = QStringLiteral("检查");
    return question;
}
} // namespace

// The one way the app asks its runtime: the gateway's connection where it takes the call, the command line
// only where it does not.
class TestRuntimeAsker : public QObject
{
    Q_OBJECT
private slots:
    void choosesTheWay_data()
    {
        QTest::addColumn<QString>("gateway"); // how the stand-in gateway behaves
        QTest::addColumn<Route>("route");
        QTest::addColumn<QStringList>("commands"); // the commands run, by their first word
        QTest::addColumn<QString>("error");        // "" when the answer comes
        QTest::newRow("answers") << "answers" << Route::Gateway << QStringList() << "";
        QTest::newRow("another token: the command line")
            << "other token" << Route::CommandLine << QStringList{"health"} << "";
        QTest::newRow("a release without the method")
            << "unknown method" << Route::CommandLine << QStringList{"health"} << "";
        QTest::newRow("the method's own failure is its answer")
            << "fails" << Route::Gateway << QStringList() << "the probe broke";
        QTest::newRow("an accepted call that failed is never sent again")
            << "accepted, fails" << Route::Gateway << QStringList() << "the turn broke";
        QTest::newRow("still starting: asked again") << "starting" << Route::Gateway << QStringList() << "";
        QTest::newRow("another token, no command: not taken")
            << "other token, no command" << Route::NotTaken << QStringList() << "";
        QTest::newRow("stopped: the stopped form")
            << "stopped" << Route::CommandLine << QStringList{"status"} << "";
        QTest::newRow("stopped, no command")
            << "stopped, no command" << Route::Stopped << QStringList() << "";
    }
    void choosesTheWay()
    {
        QFETCH(QString, gateway);
        QFETCH(Route, route);
        QFETCH(QStringList, commands);
        QFETCH(QString, error);
        Folder f;
        RuntimeQuestion question = healthQuestion();
        LocalGateway::Answer answer = LocalGateway::ok({{"ok", true}});
        if (gateway.startsWith(QLatin1String("other token")))
            f.gateway.setToken(QStringLiteral("a-token-the-app-does-not-hold"));
        if (gateway.endsWith(QLatin1String("no command")))
            question.whileRunning = question.whileStopped = {};
        if (gateway == QLatin1String("unknown method"))
            answer = LocalGateway::failure(QStringLiteral("INVALID_REQUEST"),
                                           QStringLiteral("unknown method: health"));
        if (gateway == QLatin1String("fails"))
            answer = LocalGateway::failure(QStringLiteral("UNAVAILABLE"), QStringLiteral("the probe broke"));
        if (gateway == QLatin1String("accepted, fails")) {
            answer = LocalGateway::failure(QStringLiteral("UNAVAILABLE"), QStringLiteral("the turn broke"));
            answer.acceptedFirst = true;
            question.gateway->expectFinal = true;
        }
        if (gateway == QLatin1String("starting")) {
            f.gateway.setClosingAtOnce(gateway_client::attempts * 2 + 1);
            question.gateway->whileStarting = true;
        }
        f.gateway.script(QStringLiteral("health"), answer);
        RuntimeAsker elsewhere(f.context, *f.platform, freeLocalPort());
        RuntimeAsker &asker = gateway.startsWith(QLatin1String("stopped")) ? elsewhere : f.asker;

        const auto ask = [&]() -> QCoro::Task<RuntimeAnswer> { co_return co_await asker.ask(question); };
        if (!error.isEmpty()) {
            QCOMPARE(failureOf(ask()), error);
            QCOMPARE(f.asked(QStringLiteral("health")), 1);
        } else {
            const RuntimeAnswer got = drive(ask(), 60000);
            QCOMPARE(got.route, route);
            if (route == Route::Gateway)
                QVERIFY(got.payload == Json({{"ok", true}}));
            QCOMPARE(got.gatewayRan, !gateway.startsWith(QLatin1String("stopped")));
            QCOMPARE(got.declined.isEmpty(), route == Route::Gateway || !got.gatewayRan);
        }
        QCOMPARE(standInCommands(f.project, 1), commands);
    }

    // A call asked to see what is saved waits until the gateway runs with the file on disk, and has the
    // gateway load the keys again whenever the keys file changed since it last did.
    void waitsForWhatIsSaved()
    {
        Folder f;
        f.gateway.script(QStringLiteral("config.get"),
                         {LocalGateway::ok({{"configRevisionHash", "new"}, {"appliedConfigHash", "old"}}),
                          LocalGateway::ok({{"configRevisionHash", "new"}, {"appliedConfigHash", "new"}})});
        f.gateway.script(QStringLiteral("secrets.reload"), LocalGateway::ok({{"ok", true}}));
        f.gateway.script(QStringLiteral("health"), LocalGateway::ok({{"ok", true}}));
        const QString keys = runtime_keys::file(f.project.paths());
        f.project.write(QStringLiteral("config/model-keys.json"), R"({"vllm":"sk-one"})");
        RuntimeQuestion question = healthQuestion();
        question.gateway->applySaved = true;

        QCOMPARE(drive(f.asker.ask(question)).route, Route::Gateway);
        QStringList order;
        for (const LocalGateway::Request &request : f.gateway.requests)
            if (request.method != QLatin1String("connect"))
                order << request.method;
        QCOMPARE(order, (QStringList{"config.get", "config.get", "secrets.reload", "health"}));

        drive(f.asker.ask(question));
        QCOMPARE(f.asked(QStringLiteral("secrets.reload")), 1);
        f.project.write(QStringLiteral("config/model-keys.json"), R"({"vllm":"sk-two"})");
        drive(f.asker.ask(question));
        QCOMPARE(f.asked(QStringLiteral("secrets.reload")), 2);
        QVERIFY(QFileInfo::exists(keys));
    }

    // What a command printed reaches the caller without the folder's token; the raw command keeps it for a
    // caller that needs it (a sign-in address).
    void keepsTheTokenOut()
    {
        Folder f;
        const QString token = gateway_token::ensure(f.project.paths());
        RuntimeAsker stopped(f.context, *f.platform, freeLocalPort());
        RuntimeQuestion question;
        question.whileStopped = QStringList{QStringLiteral("echo"), token};
        const RuntimeAnswer asked = drive(stopped.ask(question));
        QCOMPARE(QString::fromUtf8(asked.result.standardOutput).trimmed(),
                 QStringLiteral("stand-in openclaw: echo ***"));
        const RuntimeAnswer raw = drive(stopped.command(question.whileStopped, std::chrono::seconds(60), {}));
        QVERIFY(raw.result.standardOutput.contains(token.toUtf8()));
        QCOMPARE(stopped.redact(QStringLiteral("key sk-abcdefghijklmnop and ") + token),
                 QStringLiteral("key sk-*** and ***"));
    }
};

QTEST_GUILESS_MAIN(TestRuntimeAsker)
#include "test_runtime_asker.moc"
