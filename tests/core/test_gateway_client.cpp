#include "core/common/atomic_file.h"
#include "core/runtime/gateway_client.h"
#include "core/runtime/runtime_controller.h"
#include "core/state/app_scope.h"
#include "support/local_gateway.h"
#include "support/test_support.h"

#include <QtTest>

namespace {
const QString folderToken = QStringLiteral("tok-0123456789abcdef");
constexpr std::chrono::milliseconds enough{20000};

enum class Outcome { Answered, Unavailable, Refused, Failed, TimedOut };

// Runs one call to its end and says how it ended, with the error's message.
Outcome outcomeOf(GatewayClient &client, const QString &method, std::chrono::milliseconds limit,
                  QString *message = nullptr)
{
    const Json none = Json::object();
    try {
        drive(client.call(method, none, limit));
        return Outcome::Answered;
    } catch (const GatewayCallError &e) {
        if (message)
            *message = e.message();
        switch (e.kind()) {
        case GatewayCallError::Kind::Unavailable:
            return Outcome::Unavailable;
        case GatewayCallError::Kind::Refused:
            return Outcome::Refused;
        case GatewayCallError::Kind::Failed:
            return Outcome::Failed;
        }
    } catch (const TimeoutError &e) {
        if (message)
            *message = e.message();
        return Outcome::TimedOut;
    }
    return Outcome::Failed;
}
} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestGatewayClient : public QObject
{
    Q_OBJECT
private slots:
    // A peer on the port that sends what no gateway sends: a value nested 200,000 deep, or a frame larger
    // than any answer, ends the connection with a Chinese word (never a crash); the next call connects anew.
    void hostileFramesCloseTheConnection_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("said");
        QTest::newRow("deep nesting")
            << QByteArray(200000, '[') + QByteArray(200000, ']') << QStringLiteral("嵌套过深");
        QTest::newRow("oversized frame")
            << '"' + QByteArray(5 * 1024 * 1024, 'x') + '"' << QStringLiteral("消息过大");
    }
    void hostileFramesCloseTheConnection()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, said);
        LocalGateway gateway(folderToken);
        LocalGateway::Answer hostile;
        hostile.rawPayload = payload;
        // Each of the client's attempts meets the same peer; the last connection answers as a gateway does.
        gateway.script(QStringLiteral("health"),
                       {hostile, hostile, hostile, LocalGateway::ok({{"ok", true}})});
        GatewayClient client(
            gateway.port(), [] { return folderToken; }, QStringLiteral("1"));
        QString message;
        QCOMPARE(outcomeOf(client, QStringLiteral("health"), std::chrono::milliseconds(1500), &message),
                 Outcome::Unavailable);
        QVERIFY2(message.contains(said), qPrintable(message));
        QVERIFY(!client.isReady());
        QCOMPARE(outcomeOf(client, QStringLiteral("health"), enough), Outcome::Answered);
    }

    // Answers to requests nobody made are dropped as they come: a flood costs no memory, and the real answer
    // still arrives.
    void unsolicitedAnswersAreDropped()
    {
        LocalGateway gateway(folderToken);
        LocalGateway::Answer flooded = LocalGateway::ok({{"ok", true}});
        flooded.unsolicited = 20000;
        gateway.script(QStringLiteral("health"), flooded);
        GatewayClient client(
            gateway.port(), [] { return folderToken; }, QStringLiteral("1"));
        const Json none = Json::object();
        QVERIFY(drive(client.call(QStringLiteral("health"), none, enough)) == Json({{"ok", true}}));
        QCOMPARE(client.keptAnswers(), std::size_t(0));
    }

    // A listener that is not proved to be the folder's own gets no token and no question: neither through a
    // client told so, nor through the app's own client when a program of nobody the app knows (this test
    // program) listens on the port.
    void aStrangerOnThePortGetsNoToken()
    {
        LocalGateway gateway(folderToken);
        gateway.script(QStringLiteral("health"), LocalGateway::ok({{"ok", true}}));
        GatewayClient client(
            gateway.port(), [] { return folderToken; }, QStringLiteral("1"));
        client.setTrust([]() -> QCoro::Task<bool> { co_return false; });
        QString message;
        QCOMPARE(outcomeOf(client, QStringLiteral("health"), enough, &message), Outcome::Refused);
        QVERIFY2(message.contains(QStringLiteral("不是这个文件夹的 OpenClaw")), qPrintable(message));

        TempProject project;
        AppScope scope(localScopeOptions(project.root(), nullptr, gateway.port()));
        QCOMPARE(outcomeOf(scope.gatewayClientProvider(), QStringLiteral("health"), enough),
                 Outcome::Refused);
        QCOMPARE(gateway.connections, 0);
        QVERIFY(gateway.requests.isEmpty());
        // The status says the port is another program's, and that the gateway is not running.
        const RuntimeStatus status = drive(scope.runtimeControllerProvider().readStatus());
        QVERIFY(!status.running);
        QVERIFY2(status.portTaken.contains(QString::number(gateway.port())), qPrintable(status.portTaken));
    }

    void nestingDepths_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("depth");
        QTest::newRow("flat") << QByteArray("\"x\"") << 0;
        QTest::newRow("object in array") << QByteArray("[{\"a\":[1]}]") << 3;
        QTest::newRow("brackets in strings") << QByteArray("{\"a\":\"[[[{\\\"]]\"}") << 1;
        QTest::newRow("siblings") << QByteArray("[[1],[2],[[3]]]") << 3;
    }
    void nestingDepths()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, depth);
        QCOMPARE(gateway_client::nestingDepth(text.toStdString()), depth);
    }
    // Calls share one connection, opened with the folder's token, the app standing where the runtime's own
    // command line would; each answer is the method's payload.
    void callsShareOneConnection()
    {
        LocalGateway gateway(folderToken);
        gateway.script(QStringLiteral("health"), LocalGateway::ok({{"ok", true}}));
        gateway.script(QStringLiteral("channels.status"), LocalGateway::ok({{"channels", Json::object()}}));
        GatewayClient client(
            gateway.port(), [] { return folderToken; }, QStringLiteral("1.2.3"));

        const Json none = Json::object();
        QVERIFY(drive(client.call(QStringLiteral("health"), none, enough)) == Json({{"ok", true}}));
        const Json probe{{"probe", true}, {"timeoutMs", 30000}};
        QVERIFY(drive(client.call(QStringLiteral("channels.status"), probe, enough)) ==
                Json({{"channels", Json::object()}}));
        QVERIFY(client.isReady());
        QCOMPARE(client.serverVersion(), QStringLiteral("stand-in"));

        QCOMPARE(gateway.connections, 1);
        QCOMPARE(gateway.requests.size(), 3);
        QCOMPARE(gateway.requests[0].method, QStringLiteral("connect"));
        const Json &hello = gateway.requests[0].params;
        QVERIFY(hello["auth"]["token"] == folderToken.toStdString());
        QVERIFY(hello["client"]["id"] == "cli" && hello["client"]["mode"] == "cli");
        QVERIFY(hello["client"]["version"] == "1.2.3");
        QVERIFY(hello["role"] == "operator");
        QVERIFY(hello["minProtocol"].get<int>() <= 4 && hello["maxProtocol"].get<int>() >= 4);
        QVERIFY(!hello.contains("device"));
        // Turns of a chosen model are the backend helper's, as the runtime's own command line makes them.
        const Json backend =
            gateway_client::connectParams(gateway_client::Identity::Backend, folderToken, "1.2.3");
        QVERIFY(backend["client"]["id"] == "gateway-client" && backend["client"]["mode"] == "backend");
        QVERIFY(backend["scopes"] == Json::array({"operator.admin"}));
        QCOMPARE(gateway.requests[2].method, QStringLiteral("channels.status"));
        QVERIFY(gateway.requests[2].params == probe);

        // A turn is first accepted, then answered: the caller that expects the final answer gets that one.
        LocalGateway::Answer turn =
            LocalGateway::ok({{"status", "ok"}, {"result", {{"payloads", Json::array()}}}});
        turn.acceptedFirst = true;
        gateway.script(QStringLiteral("agent"), turn);
        const Json message{{"message", "你好"}};
        QVERIFY(drive(client.call(QStringLiteral("agent"), message, enough, true))["status"] == "ok");

        // Two calls at once while no connection is open yet: still one connection.
        gateway.closeAll();
        QVERIFY(waitUntil([&] { return !client.isReady(); }));
        int answered = 0;
        const auto one = [&]() -> QCoro::Task<> {
            const Json params = Json::object();
            co_await client.call(QStringLiteral("health"), params, enough);
            ++answered;
        };
        one();
        one();
        QVERIFY(waitUntil([&] { return answered == 2; }, 20000));
        QCOMPARE(gateway.connections, 2);
        QCOMPARE(gateway.requests.size(), 7);

        // A build that knows no version of its own still names one: the gateway refuses an empty one.
        GatewayClient unversioned(
            gateway.port(), [] { return folderToken; }, QString());
        QCOMPARE(outcomeOf(unversioned, QStringLiteral("health"), enough), Outcome::Answered);
    }

    // Every way a call can go wrong ends in its own kind of error, promptly.
    void failuresAreTold_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("says");
        QTest::newRow("nobody listens") << "closed port" << Outcome::Unavailable << "连不上 Gateway";
        QTest::newRow("another token") << "other token" << Outcome::Refused << "token mismatch";
        QTest::newRow("method fails") << "method fails" << Outcome::Failed << "not now";
        QTest::newRow("never greets") << "silent" << Outcome::TimedOut << "connect.challenge";
        QTest::newRow("never answers") << "hang" << Outcome::TimedOut << "health";
    }
    void failuresAreTold()
    {
        QFETCH(QString, situation);
        QFETCH(Outcome, outcome);
        QFETCH(QString, says);
        LocalGateway gateway(
            situation == QLatin1String("other token") ? QStringLiteral("another-token-000000") : folderToken);
        gateway.setSilent(situation == QLatin1String("silent"));
        LocalGateway::Answer answer = LocalGateway::ok({{"ok", true}});
        if (situation == QLatin1String("method fails"))
            answer = LocalGateway::failure(QStringLiteral("UNAVAILABLE"), QStringLiteral("not now"));
        answer.hang = situation == QLatin1String("hang");
        gateway.script(QStringLiteral("health"), answer);
        const int port = situation == QLatin1String("closed port") ? freeLocalPort() : gateway.port();
        GatewayClient client(
            port, [] { return folderToken; }, QStringLiteral("1.2.3"));

        QString message;
        const auto limit = outcome == Outcome::TimedOut ? std::chrono::milliseconds(800) : enough;
        QCOMPARE(outcomeOf(client, QStringLiteral("health"), limit, &message), outcome);
        QVERIFY2(message.contains(says), qPrintable(message));
        QVERIFY(!message.contains(folderToken));
    }

    // A check right after a save waits until the gateway runs with the saved file, and no longer than asked.
    void waitsForTheSavedConfigurationToApply()
    {
        LocalGateway gateway(folderToken);
        const auto hashes = [](const char *onDisk, const char *applied) {
            return LocalGateway::ok({{"configRevisionHash", onDisk}, {"appliedConfigHash", applied}});
        };
        gateway.script(
            QStringLiteral("config.get"),
            QList<LocalGateway::Answer>{hashes("new", "old"), hashes("new", "old"), hashes("new", "new")});
        GatewayClient client(
            gateway.port(), [] { return folderToken; }, QStringLiteral("1.2.3"));
        QVERIFY(drive(client.waitForAppliedConfig(enough)));
        QCOMPARE(gateway.requests.size(), 4);

        gateway.script(QStringLiteral("config.get"), hashes("newer", "new"));
        QVERIFY(!drive(client.waitForAppliedConfig(std::chrono::milliseconds(800))));
        // A gateway that does not say what it applied is taken at its word.
        gateway.script(QStringLiteral("config.get"), LocalGateway::ok({{"hash", "h"}}));
        QVERIFY(drive(client.waitForAppliedConfig(enough)));

        // Asked for a file, the gateway must have read it as it is now; it shows what it read with the
        // secrets hidden.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("openclaw.json"));
        writeFileAtomically(file, R"({"botToken": "123:new", "apiKey": "sk-1", "port": 1})");
        const auto read = [&](const char *raw) {
            return LocalGateway::ok({{"configRevisionHash", "h"}, {"appliedConfigHash", "h"}, {"raw", raw}});
        };
        gateway.script(
            QStringLiteral("config.get"),
            read(R"({"botToken": "__OPENCLAW_REDACTED__", "apiKey": "__OPENCLAW_REDACTED__", "port": 2})"));
        QVERIFY(!drive(client.waitForAppliedConfig(std::chrono::milliseconds(800), file)));
        gateway.script(
            QStringLiteral("config.get"),
            read(R"({"botToken": "__OPENCLAW_REDACTED__", "apiKey": "__OPENCLAW_REDACTED__", "port": 1})"));
        QVERIFY(drive(client.waitForAppliedConfig(enough, file)));
    }

    // A gateway that stops ends the call under way; the next call opens a new connection with the token
    // the folder holds now, waiting while the gateway says it is still starting.
    void aStoppedGatewayIsAskedAgainWithTheCurrentToken()
    {
        LocalGateway gateway(folderToken);
        gateway.script(QStringLiteral("health"), LocalGateway::ok({{"ok", true}}));
        // A turn the gateway took up and never finishes.
        LocalGateway::Answer never = LocalGateway::ok(Json::object());
        never.acceptedFirst = true;
        never.holdFinal = true;
        gateway.script(QStringLiteral("agent"), never);
        QString token = folderToken;
        GatewayClient client(
            gateway.port(), [&token] { return token; }, QStringLiteral("1.2.3"));
        QCOMPARE(outcomeOf(client, QStringLiteral("health"), enough), Outcome::Answered);

        std::optional<GatewayCallError::Kind> underWay;
        bool wasAccepted = false;
        const auto waiting = [&]() -> QCoro::Task<> {
            const Json none = Json::object();
            try {
                co_await client.call(QStringLiteral("agent"), none, enough, true);
            } catch (const GatewayCallError &e) {
                underWay = e.kind();
                wasAccepted = e.accepted();
            }
        };
        waiting();
        QVERIFY(waitUntil([&] { return gateway.requests.size() == 3; }));
        gateway.closeAll();
        QVERIFY(waitUntil([&] { return underWay.has_value(); }));
        // Taken up already: it fails, and is not sent again on a new connection.
        QVERIFY(*underWay == GatewayCallError::Kind::Unavailable);
        QVERIFY(wasAccepted);
        QCOMPARE(gateway.connections, 1);

        token = QStringLiteral("renewed-token-0123456789");
        gateway.setToken(token);
        // A starting gateway turns handshakes away (and closes) more often than a dropped call is asked
        // again: the client waits as it is told until the gateway takes it.
        gateway.setStarting(gateway_client::attempts + 1);
        QCOMPARE(outcomeOf(client, QStringLiteral("health"), enough), Outcome::Answered);
        QCOMPARE(gateway.connections, gateway_client::attempts + 3);
        QCOMPARE(gateway.requests.last().connection, gateway_client::attempts + 3);
        // A question the gateway dropped by closing the connection (restarting itself) is asked again.
        gateway.dropNext(QStringLiteral("health"));
        QCOMPARE(outcomeOf(client, QStringLiteral("health"), enough), Outcome::Answered);
        QCOMPARE(gateway.connections, gateway_client::attempts + 4);
        QCOMPARE(client.lastProblem(), QStringLiteral("与 Gateway 的连接已断开：Gateway 正在启动或重启。"));
        QVERIFY(gateway.requests[gateway.requests.size() - 2].params["auth"]["token"] == token.toStdString());
    }
};

QTEST_GUILESS_MAIN(TestGatewayClient)
#include "test_gateway_client.moc"
