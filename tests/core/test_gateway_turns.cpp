#include "core/models/agent_chat.h"
#include "core/models/model_check.h"
#include "core/runtime/gateway_token.h"
#include "core/state/app_scope.h"
#include "support/local_gateway.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

#include <QtTest>

using Outcome = AgentTurnResult::Outcome;
// Lets Outcome be a test data column for addColumn and QFETCH. The macro has to stand at global
// scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Outcome)

namespace {
// The innermost braces make "payloads" an array holding one object: finalReply("好") gives
// {"payloads": [{"text": "好"}]} under "result".
Json finalReply(const char *text)
{
    return Json{{"status", "ok"}, {"summary", "completed"}, {"result", {{"payloads", {{{"text", text}}}}}}};
}

// Sent below with the code UNAVAILABLE, which the "retry" case uses too. Both turns are accepted
// first, so only the message separates a rejected key from a turn worth asking again.
const QString keyRefused = QStringLiteral(
    "Authentication failed (provider returned HTTP 401). Your provider token may have expired.");

// A folder whose runtime is the stand-in (for the turns the command line gets) with a model on a
// stand-in service, and the scope of an app whose gateway is `gateway`.
struct Folder
{
    // Members are destroyed in reverse order: the scope goes first, while the gateway, both
    // servers and the project folder it uses still exist. Keep the scope last.
    TempProject project;
    LocalHttpServer model;
    LocalHttpServer webUi;
    std::unique_ptr<LocalGateway> gateway;
    std::unique_ptr<AppScope> scope;

    Folder()
    {
        project.installStandInOpenClaw();
        project.installPortableNode();
        // This text is what a turn run by the command line replies with. No scripted gateway
        // answer contains it.
        model.script(
            QStringLiteral("/v1/chat/completions"),
            {LocalHttpServer::answer(200, "{\"choices\":[{\"message\":{\"content\":\"命令行\"}}]}")});
        project.write(QStringLiteral("config/model.json"),
                      QStringLiteral("{\"primary_model\":\"vllm/qwen\",\"models\":[{\"provider\":\"vllm\","
                                     "\"auth_choice\":\"vllm\",\"model\":\"qwen\",\"base_url\":\"%1\"}]}")
                          .arg(model.url(QStringLiteral("/v1")))
                          .toUtf8());
        project.write(QStringLiteral("config/telegram.json"),
                      R"({"enabled":true,"bot_token":"123:abc","admin_id":"42"})");
        // The gateway must come before the scope: it takes the folder's token, and the scope needs
        // the port it listens on.
        gateway = std::make_unique<LocalGateway>(gateway_token::ensure(project.paths()));
        // The platform argument matters: with nullptr there, as in the gateway client tests, the
        // app refuses a gateway that the test program itself runs.
        scope = std::make_unique<AppScope>(
            localScopeOptions(project.root(), platformOwningTestPorts(), gateway->port()));
        drive(scope->configRepositoryProvider().syncRuntimeFiles());
        // The stand-in command looks for its gateway's Web UI on the port its configuration names.
        webUi.script(QStringLiteral("/"), {LocalHttpServer::answer(200, "<html></html>")});
        // Only the file gets the Web UI's port. The scope was already given the gateway's port, so
        // the app's own calls and the command reach different listeners.
        Json config = json_util::parse(project.read(QStringLiteral("config/openclaw.json")));
        config["gateway"]["port"] = QUrl(webUi.baseUrl()).port();
        project.write(QStringLiteral("config/openclaw.json"), json_util::dumpFile(config));
    }
    // Counts what was sent, not what succeeded: a refused turn is listed too, while the "connect"
    // handshake is left out. Order of arrival is kept.
    QList<LocalGateway::Request> turns() const
    {
        QList<LocalGateway::Request> found;
        for (const LocalGateway::Request &request : gateway->requests)
            if (request.method == QLatin1String("agent"))
                found << request;
        return found;
    }
};
} // namespace

// Turns of the agent over the running gateway's connection: 试一试 and the model test.
class TestGatewayTurns : public QObject
{
    Q_OBJECT
private slots:
    // 试一试 over the connection: the reply shows as it streams in, then whole; no command runs. A turn the
    // gateway took and failed is told, never sent again; one it would not take goes to the command line.
    void aMessageStreamsIn()
    {
        Folder folder;
        LocalGateway &gateway = *folder.gateway;
        LocalGateway::Answer turn = LocalGateway::ok(finalReply("你好呀"));
        turn.acceptedFirst = true;
        // Holds the final answer back until releaseHeld(), which gives the test time to see the
        // partial reply.
        turn.holdFinal = true;
        turn.agentEvents = {Json{{"stream", "lifecycle"}, {"data", {{"phase", "start"}}}},
                            Json{{"stream", "assistant"}, {"data", {{"text", "你好"}, {"delta", "你好"}}}}};
        gateway.script(QStringLiteral("agent"), turn);
        AgentChatService &chat = folder.scope->agentChatServiceProvider();

        std::optional<AgentTurnResult> result;
        // The message is taken by value because the coroutine goes on after the call returns. The
        // lambda must outlive it as well, since the captures live in the lambda object.
        const auto send = [&](QString message) -> QCoro::Task<> {
            result = co_await chat.send(message, true);
        };
        send(QStringLiteral("你好"));
        QVERIFY(waitUntil([&] { return chat.partialReply() == QStringLiteral("你好"); }));
        QVERIFY(chat.isBusy() && !result);
        gateway.releaseHeld();
        QVERIFY(waitUntil([&] { return result.has_value(); }));
        QVERIFY2(result->passed(), qPrintable(result->message()));
        // The streamed text was "你好" and the final one is "你好呀", so this proves the result comes
        // from the final answer and not from the collected events.
        QCOMPARE(result->reply, QStringLiteral("你好呀"));
        QCOMPARE(chat.partialReply(), QString());
        QVERIFY(!chat.isBusy());

        const Json params = folder.turns().last().params;
        QVERIFY(params["message"] == "你好" && params["agentId"] == "main" &&
                params["sessionId"] == agent_chat::sessionId);
        // Delivery follows from the true passed to send(); "42" is the admin_id written to
        // telegram.json.
        QVERIFY(params["deliver"] == true && params["channel"] == "telegram" && params["to"] == "42");
        QVERIFY(!params.contains("model"));
        QVERIFY(!params["idempotencyKey"].get<std::string>().empty());
        // The first request on the connection is the handshake, which carries the client's
        // identity.
        QVERIFY(gateway.requests[0].params["client"]["id"] == "cli");
        QCOMPARE(standInCommands(folder.project), QStringList());

        LocalGateway::Answer refused = LocalGateway::failure(QStringLiteral("UNAVAILABLE"), keyRefused);
        refused.acceptedFirst = true;
        gateway.script(QStringLiteral("agent"), refused);
        result = drive(chat.send(QStringLiteral("再来"), false));
        QCOMPARE(result->outcome, Outcome::KeyRejected);
        // One turn for each of the two sends: the accepted failure was not repeated.
        QCOMPARE(folder.turns().size(), 2);
        QCOMPARE(standInCommands(folder.project), QStringList());

        // Without acceptedFirst the gateway never took the turn up, so running it by command
        // cannot make it run twice.
        gateway.script(QStringLiteral("agent"), LocalGateway::failure(QStringLiteral("INVALID_REQUEST"),
                                                                      QStringLiteral("unknown field")));
        result = drive(chat.send(QStringLiteral("第三次"), false), 120000);
        QCOMPARE(standInCommands(folder.project, 1), QStringList(QStringLiteral("agent")));
        QCOMPARE(result->reply, QStringLiteral("命令行"));
    }

    // A model's test over the connection of the backend helper (the only caller that may choose the model):
    // judged by the gateway's final answer; a refusal before the turn ran goes to the command line.
    void aModelIsTestedOverTheConnection_data()
    {
        QTest::addColumn<QString>("gatewaySays");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("commands");
        QTest::addColumn<int>("turns");
        QTest::newRow("answers") << "answers" << Outcome::Passed << 0 << 1;
        QTest::newRow("key refused in the turn") << "key refused" << Outcome::KeyRejected << 0 << 1;
        // The refused request still counts as one turn; the pass comes from the single command
        // that follows it.
        QTest::newRow("will not take it") << "not authorized" << Outcome::Passed << 1 << 1;
        // The runtime's own "retry" as it lets the turn in (its session store busy): asked once more.
        QTest::newRow("the runtime asks for it again") << "retry" << Outcome::Passed << 0 << 2;
    }
    void aModelIsTestedOverTheConnection()
    {
        QFETCH(QString, gatewaySays);
        QFETCH(Outcome, outcome);
        QFETCH(int, commands);
        QFETCH(int, turns);
        Folder folder;
        LocalGateway &gateway = *folder.gateway;
        LocalGateway::Answer answer = LocalGateway::ok(finalReply("好"));
        if (gatewaySays == QLatin1String("key refused"))
            answer = LocalGateway::failure(QStringLiteral("UNAVAILABLE"), keyRefused);
        if (gatewaySays == QLatin1String("not authorized"))
            answer = LocalGateway::failure(QStringLiteral("INVALID_REQUEST"),
                                           QStringLiteral("provider/model overrides are not authorized"));
        // Has to follow the assignments above, because failure() replaces the whole answer and
        // would drop the flag.
        answer.acceptedFirst = gatewaySays != QLatin1String("not authorized");
        if (gatewaySays == QLatin1String("retry")) {
            LocalGateway::Answer busy = LocalGateway::failure(
                QStringLiteral("UNAVAILABLE"),
                QStringLiteral(
                    "Session canonical validation schema changed during admission; retry the read"));
            busy.acceptedFirst = true;
            // Answers are used in order: the first turn meets the busy one, the repeat gets the
            // reply, hence two turns and no command.
            gateway.script(QStringLiteral("agent"), {busy, answer});
        } else {
            gateway.script(QStringLiteral("agent"), answer);
        }

        ModelCheckService &tests = folder.scope->modelCheckServiceProvider();
        const AgentTurnResult result = drive(tests.check(QStringLiteral("vllm/qwen")), 120000);
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(standInCommands(folder.project).size(), commands);
        QCOMPARE(folder.turns().size(), turns);
        const Json params = folder.turns()[0].params;
        QVERIFY(params["model"] == "vllm/qwen" && params["sessionId"] == model_check::sessionId);
        QVERIFY(params["deliver"] == false);
        QVERIFY(gateway.requests[0].params["client"]["id"] == "gateway-client");
        QVERIFY(gateway.requests[0].params["scopes"] == Json::array({"operator.admin"}));
    }
};

QTEST_GUILESS_MAIN(TestGatewayTurns)
#include "test_gateway_turns.moc"
