#include "core/channels/channel_check.h"
#include "core/models/agent_chat.h"
#include "core/runtime/runtime_controller.h"
#include "support/local_http_server.h"
#include "support/local_proxy.h"
#include "support/real_runtime.h"

#include <QDirIterator>
#include <QElapsedTimer>

using State = TelegramCheck::State;

namespace {
LocalHttpServer::Reply botAnswer(const QByteArray &result)
{
    LocalHttpServer::Reply reply = LocalHttpServer::answer(200, "{\"ok\":true,\"result\":" + result + "}");
    reply.headers << std::pair<QByteArray, QByteArray>("Content-Type", "application/json");
    return reply;
}
} // namespace

// The channel check with the real OpenClaw: its gateway's probe of a stand-in Telegram Bot API
// (channels.telegram.apiRoot, a key of the user's that the app keeps in openclaw.json), and 试一试, all
// through the proxy typed into the settings. The stand-ins are named "telegram.test" and "model.test": names
// that only the recording proxy on 127.0.0.1 knows, so whatever reaches them went through it.
class TestRealChannelCheck : public QObject
{
    Q_OBJECT
private slots:
    void namesTheBotAndTheRefusedTokenThroughTheProxy()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        LocalHttpServer botApi;
        for (const char *method :
             {"getWebhookInfo", "deleteWebhook", "deleteMyCommands", "setMyCommands", "sendChatAction"})
            botApi.script(QStringLiteral("/bot123:good/") + QLatin1String(method), {botAnswer("true")});
        // The message sent, as the Bot API answers it: the runtime checks its id.
        botApi.script(QStringLiteral("/bot123:good/sendMessage"),
                      {botAnswer("{\"message_id\":7,\"date\":1,\"chat\":{\"id\":42,\"type\":\"private\"},"
                                 "\"text\":\"你好呀\"}")});
        botApi.script(
            QStringLiteral("/bot123:good/getMe"),
            {botAnswer(
                "{\"id\":123,\"is_bot\":true,\"first_name\":\"Yanxi\",\"username\":\"yanxi_test_bot\"}")});
        LocalHttpServer::Reply poll = botAnswer("[]");
        poll.delayMs = 2000; // a long poll with nothing new
        botApi.script(QStringLiteral("/bot123:good/getUpdates"), {poll});
        LocalHttpServer::Reply refused = LocalHttpServer::answer(
            401, "{\"ok\":false,\"error_code\":401,\"description\":\"Unauthorized\"}");
        for (const char *method :
             {"getMe", "getWebhookInfo", "deleteWebhook", "deleteMyCommands", "setMyCommands", "getUpdates"})
            botApi.script(QStringLiteral("/bot123:bad/") + QLatin1String(method), {refused});

        // The model: a stand-in OpenAI-compatible service answering one streamed reply.
        LocalHttpServer model;
        LocalHttpServer::Reply streamed = LocalHttpServer::answer(
            200, "data: {\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"created\":1,\"model\":\"qwen\","
                 "\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"你好呀\"},"
                 "\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n");
        streamed.headers << std::pair<QByteArray, QByteArray>("Content-Type", "text/event-stream");
        model.script(QStringLiteral("/v1/chat/completions"), {streamed});
        LocalProxy proxy;
        const QString password = QStringLiteral("pr0xy-s3cret");
        proxy.requireCredentials(QStringLiteral("yanxi"), password);
        const auto throughProxy = [](const LocalHttpServer &server, const QString &name) {
            return QStringLiteral("http://%1:%2").arg(name).arg(QUrl(server.baseUrl()).port());
        };
        const QString botApiRoot = throughProxy(botApi, QStringLiteral("telegram.test"));
        TempProject project;
        runtime.linkInto(project);
        // A model at a name that is not loopback asks for a key.
        project.write(QStringLiteral("config/model.json"),
                      QStringLiteral("{\"primary_model\":\"vllm/qwen\",\"models\":[{\"provider\":\"vllm\","
                                     "\"auth_choice\":\"vllm\",\"model\":\"qwen\",\"base_url\":\"%1\","
                                     "\"api_key\":\"sk-proxy-test-0123456789\"}]}")
                          .arg(throughProxy(model, QStringLiteral("model.test")) + QStringLiteral("/v1"))
                          .toUtf8());
        const int port = freeLocalPort();
        AppScope scope(localScopeOptions(project.root(), {}, port));
        scope.updateAppSettings([&](AppSettings &s) {
            s.proxy = ProxySettings{ProxyMode::Manual, proxy.url(), QStringLiteral("yanxi"), password};
        });
        ConfigRepository &repository = scope.configRepositoryProvider();
        const auto saveToken = [&](const char *token) {
            TelegramConfig telegram;
            telegram.enabled = true;
            telegram.botToken = QString::fromLatin1(token);
            telegram.adminId = QStringLiteral("42");
            drive(repository.saveTelegramConfig(telegram));
            // Only the stand-in may be asked: the address must have survived the regeneration.
            const Json written = json_util::parse(project.read(QStringLiteral("config/openclaw.json")));
            QCOMPARE(QString::fromStdString(written["channels"]["telegram"].value("apiRoot", std::string())),
                     botApiRoot);
        };
        drive(repository.syncRuntimeFiles());
        Json config = json_util::parse(project.read(QStringLiteral("config/openclaw.json")));
        config["channels"]["telegram"]["apiRoot"] = botApiRoot.toStdString();
        project.write(QStringLiteral("config/openclaw.json"), json_util::dumpFile(config));
        saveToken("123:good");
        if (QTest::currentTestFailed())
            return;

        RuntimeController &controller = scope.runtimeControllerProvider();
        const auto noGatewayLeft = leaveNoGatewayOn(port);
        drive(controller.start(), 150000);
        ChannelCheckService &checks = scope.channelCheckServiceProvider();
        QElapsedTimer clock;
        clock.start();
        drive(checks.refresh(), 90000);
        qInfo("check over the gateway's connection: %lld ms", clock.elapsed());
        QCOMPARE(checks.last()->problem, QString());
        QCOMPARE(checks.last()->telegram.shortText(), QStringLiteral("已连接 @yanxi_test_bot"));
        // Asked over the gateway's connection, which turns clients away until its channels have started.
        QVERIFY2(checks.last()->viaGateway, qPrintable(scope.gatewayClientProvider().lastProblem()));
        QVERIFY(proxy.passagesTo(QStringLiteral("telegram.test")) > 0);
        // The same check through the command line (what an older runtime gets) says the same.
        RuntimeAsker commandLine(scope.projectContextServiceProvider(), scope.platform(), port);
        ChannelCheckService viaCommand(commandLine);
        clock.restart();
        drive(viaCommand.refresh(), 90000);
        qInfo("check through the command line: %lld ms", clock.elapsed());
        QCOMPARE(viaCommand.last()->telegram.shortText(), QStringLiteral("已连接 @yanxi_test_bot"));
        // The gateway's health report comes over the same connection.
        clock.restart();
        const RuntimeStatus status = drive(scope.runtimeControllerProvider().readStatus());
        qInfo("status with the gateway's health report: %lld ms", clock.elapsed());
        QVERIFY(status.webUiReady);
        QVERIFY2(status.healthWarnings.isEmpty(), qPrintable(status.healthWarnings.join(QLatin1Char('\n'))));

        // 试一试 through the gateway, the reply delivered to the administrator by the bot.
        clock.restart();
        const AgentTurnResult turn =
            drive(scope.agentChatServiceProvider().send(QStringLiteral("你好"), true), 200000);
        qInfo("a message to the agent over the gateway's connection: %lld ms (%s)", clock.elapsed(),
              qPrintable(turn.message()));
        QVERIFY2(turn.passed(), qPrintable(turn.message()));
        QCOMPARE(turn.reply, QStringLiteral("你好呀"));
        QVERIFY(
            waitUntil([&] { return botApi.hits(QStringLiteral("/bot123:good/sendMessage")) > 0; }, 30000));
        QByteArray sent;
        for (const LocalHttpServer::Request &request : botApi.requests)
            if (request.path.endsWith(QLatin1String("/sendMessage")))
                sent = request.body;
        QVERIFY2(sent.contains("42") && sent.contains("你好呀"), sent.constData());
        QVERIFY(proxy.passagesTo(QStringLiteral("model.test")) > 0);

        // A token the Bot API refuses, saved while the gateway runs: the gateway takes it up on its own.
        saveToken("123:bad");
        QVERIFY(waitUntil(
            [&] {
                drive(checks.refresh(), 90000);
                return checks.last()->telegram.state == State::TokenRejected;
            },
            180000));
        QCOMPARE(checks.last()->telegram.shortText(), QStringLiteral("Token 被拒绝"));
        QVERIFY(botApi.hits(QStringLiteral("/bot123:bad/getMe")) > 0);
        drive(controller.stop(), 60000);
        // The proxy's password reached the runtime through its environment and openclaw.json only.
        QDirIterator logs(project.path(QStringLiteral("logs")), QDir::Files, QDirIterator::Subdirectories);
        while (logs.hasNext()) {
            QFile log(logs.next());
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY2(!log.readAll().contains(password.toUtf8()), qPrintable(log.fileName()));
        }
    }
};

QTEST_GUILESS_MAIN(TestRealChannelCheck)
#include "test_real_channel_check.moc"
