/*
 * Checks how the state of the Telegram bot and the WeChat accounts is read from a channel status
 * answer, and by which route ChannelCheckService gets that answer. The reading tests hand JSON
 * text straight to channel_check::read. The others put a service on a RuntimeAsker, drive
 * refresh() to its end against local servers, and look at last(). The two routes, the gateway
 * connection and the command line, are told apart by the bot name in the answer, the viaGateway
 * flag and the list of commands run. Servers, config file and clients must be ready before
 * refresh() is called.
 */
#include "core/channels/channel_check.h"
#include "core/config/app_settings.h"
#include "core/runtime/gateway_token.h"
#include "support/local_gateway.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using State = TelegramCheck::State;
// QTest keeps data table values in QVariants, so addColumn<State> and QFETCH need the enum known
// to the meta-type system.
Q_DECLARE_METATYPE(State)

namespace {
// The stand-in Bot API knows the bot of token 123:good by this name.
void answerGetMe(LocalHttpServer &botApi, const char *username)
{
    // The token is part of the path, so a config with another token misses this script. The name
    // is pasted into the JSON unescaped and must hold no quotes or backslashes.
    botApi.script(
        QStringLiteral("/bot123:good/getMe"),
        {LocalHttpServer::answer(200, QByteArray("{\"ok\":true,\"result\":{\"id\":1,\"is_bot\":true,"
                                                 "\"username\":\"") +
                                          username + "\"}}")});
}
} // namespace

// A folder whose gateway (a stand-in of its protocol) answers the check over its connection, and whose
// command line would answer through the stand-in OpenClaw with another bot.
struct GatewayCheck
{
    // The body runs after the members below are built, so the servers' ports and the project
    // folder already exist when the config is written.
    GatewayCheck()
    {
        project.installStandInOpenClaw();
        project.installPortableNode();
        // The command line route ends in cli_bot and the connection route in ws_bot, so the name
        // in the result shows which of them answered.
        answerGetMe(botApi, "cli_bot");
        gateway.script(QStringLiteral("channels.status"),
                       LocalGateway::ok(Json::parse(R"({"channels": {"telegram": {"configured": true,
                           "probe": {"ok": true, "bot": {"username": "ws_bot"}}}}, "channelAccounts": {}})")));
        // The stand-in command looks for its gateway's Web UI on the port its configuration names.
        webUi.script(QStringLiteral("/"), {LocalHttpServer::answer(200, "<html></html>")});
        // The port written here is webUi's, while client and runtime are given gateway.port().
        // Both servers have to run for both routes to work.
        project.write(
            QStringLiteral("config/openclaw.json"),
            QStringLiteral("{\"gateway\": {\"port\": %1}, \"channels\": {\"telegram\": {\"enabled\": "
                           "true, \"botToken\": \"123:good\", \"apiRoot\": \"%2\"}}}")
                .arg(QUrl(webUi.baseUrl()).port())
                .arg(botApi.baseUrl())
                .toUtf8());
        // Without this call the runtime has no connection to ask over, as in
        // asksTheRunningGateway, where the check goes through the command line.
        runtime.setGatewayClients(&client, nullptr);
    }
    // The order of the members matters: gateway, context and client take their token or paths from
    // project, and runtime takes context, platform and client. Destruction runs backwards, so
    // service and runtime go before what they refer to.
    TempProject project;
    LocalHttpServer botApi;
    LocalHttpServer webUi;
    LocalGateway gateway{gateway_token::ensure(project.paths())};
    ProjectContextService context{project.root()};
    std::unique_ptr<Platform> platform{Platform::createNative(std::make_shared<QtProcessRunner>())};
    // The lambda keeps this and reads the token when it is called, so a GatewayCheck must not be
    // moved or copied; the tests hold it as a local variable.
    GatewayClient client{gateway.port(), [this] { return gateway_token::ensure(project.paths()); },
                         QStringLiteral("1.2.3")};
    RuntimeAsker runtime{context, *platform, gateway.port()};
    ChannelCheckService service{runtime};
};

// The running gateway's probe of the channels, read into what the pages show.
class TestChannelCheck : public QObject
{
    Q_OBJECT
private slots:
    // Shapes as the runtime prints them (2026.9, `channels status --probe --json`).
    void readsTheProbe_data()
    {
        // The types and order of the columns must match the values streamed into the rows, and the
        // names must match the QFETCH calls in readsTheProbe.
        QTest::addColumn<QByteArray>("telegram");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QString>("line");
        QTest::newRow("connected")
            << QByteArray("{\"configured\": true, \"running\": true, \"probe\": {\"ok\": true, "
                          "\"bot\": {\"username\": \"yanxi_bot\"}, \"elapsedMs\": 11}}")
            << State::Connected << QStringLiteral("已连接 @yanxi_bot")
            << QStringLiteral("机器人 @yanxi_bot 已连上 Telegram。");
        // Both lastError and the probe report the failure here. The expected text is the advice
        // about the token, with nothing of the raw worker error in it.
        QTest::newRow("token rejected")
            << QByteArray(
                   "{\"configured\": true, \"running\": false, \"lastError\": \"Unauthorized | Telegram "
                   "ingress "
                   "worker exited with code 1\", \"probe\": {\"ok\": false, \"status\": 401, \"error\": "
                   "\"Unauthorized\"}}")
            << State::TokenRejected << QStringLiteral("Token 被拒绝")
            << QStringLiteral(
                   "Telegram 拒绝了这个 Bot Token：请检查 Token 是否完整正确，可在 @BotFather 重新获取。");
        // The status is null because no HTTP answer came back. ECONNREFUSED in the error text
        // becomes the short reason in brackets, and with no proxy in the answer the advice is to
        // set one.
        QTest::newRow("Bot API unreachable")
            << QByteArray("{\"configured\": true, \"probe\": {\"ok\": false, \"status\": null, \"error\": "
                          "\"fetch failed "
                          "| connect ECONNREFUSED 127.0.0.1:8081 | ECONNREFUSED\"}}")
            << State::Unreachable << QStringLiteral("连不上 Telegram")
            << QStringLiteral("连不上 Telegram Bot API（连接被拒绝）：在中国大陆通常需要代理，可在“设置 → "
                              "网络代理”中设置。");
        // With no probe member, lastError has to decide. ENOTFOUND gives the same state as a
        // refused connection but another reason in brackets.
        QTest::newRow("no probe, the last error")
            << QByteArray("{\"configured\": true, \"running\": false, \"lastError\": \"getaddrinfo ENOTFOUND "
                          "api.telegram.org\"}")
            << State::Unreachable << QStringLiteral("连不上 Telegram")
            << QStringLiteral(
                   "连不上 Telegram Bot API（找不到服务器地址）：在中国大陆通常需要代理，可在“设置 → "
                   "网络代理”中设置。");
        // An error of no known kind is passed on word for word after the prefix, so the user still
        // sees what Telegram said.
        QTest::newRow("other")
            << QByteArray("{\"configured\": true, \"probe\": {\"ok\": false, \"error\": \"Conflict: "
                          "terminated by other getUpdates request\"}}")
            << State::Failed << QStringLiteral("连接异常")
            << QStringLiteral("Telegram 连接异常：Conflict: terminated by other getUpdates request");
        QTest::newRow("not set up") << QByteArray("{\"configured\": false}") << State::NotChecked << QString()
                                    << QString();
        // A string where a bool belongs and an array where an object belongs must read as not
        // checked. An exception from read() would fail this row.
        QTest::newRow("wrong types") << QByteArray("{\"configured\": \"yes\", \"probe\": [1]}")
                                     << State::NotChecked << QString() << QString();
    }
    void readsTheProbe()
    {
        QFETCH(QByteArray, telegram);
        QFETCH(State, state);
        QFETCH(QString, pill);
        QFETCH(QString, line);
        // The answer has no channelAccounts member, so these rows also show that read() accepts
        // its absence.
        const ChannelCheck check =
            channel_check::read(json_util::parse("{\"channels\": {\"telegram\": " + telegram + "}}"));
        QCOMPARE(check.telegram.state, state);
        QCOMPARE(check.telegram.shortText(), pill);
        QCOMPARE(check.telegram.message(), line);
    }

    void readsTheWechatAccounts()
    {
        // The list has three entries, but the 7 is not an object and is dropped, which leaves a1
        // and b2. The entry b2 has no running member, which must not stop the reading.
        const ChannelCheck check = channel_check::read(
            json_util::parse("{\"channels\": {}, \"channelAccounts\": {\"openclaw-weixin\": [{\"accountId\": "
                             "\"a1\", \"configured\": true, "
                             "\"running\": true}, {\"accountId\": \"b2\", \"configured\": false, "
                             "\"lastError\": \"no token\"}, 7]}}"));
        // The size comes first: a failed QCOMPARE leaves the test, so the indexes 0 and 1 below
        // are not used on a shorter list.
        QCOMPARE(check.wechat.size(), 2);
        QCOMPARE(check.wechat[0].accountId, QStringLiteral("a1"));
        QVERIFY(check.wechat[0].configured && check.wechat[0].running);
        QVERIFY(!check.wechat[1].configured);
        QCOMPARE(check.wechat[1].lastError, QStringLiteral("no token"));
    }

    // End to end: the stand-in runtime asked while a gateway answers, probing a stand-in Bot API on
    // 127.0.0.1; without a gateway nothing is run.
    void asksTheRunningGateway()
    {
        TempProject project;
        project.installStandInOpenClaw();
        project.installPortableNode();
        LocalHttpServer botApi;
        answerGetMe(botApi, "yanxi_bot");
        botApi.script(QStringLiteral("/bot123:bad/getMe"),
                      {LocalHttpServer::answer(
                          401, "{\"ok\":false,\"error_code\":401,\"description\":\"Unauthorized\"}")});
        // This server offers just a web page and the runtime gets no gateway client, so the check
        // has to take the command line.
        LocalHttpServer gateway;
        gateway.script(QStringLiteral("/"), {LocalHttpServer::answer(200, "<html></html>")});
        const int port = QUrl(gateway.baseUrl()).port();
        // Rewrites the whole config with another token. After the port has replaced %1, the
        // two-argument arg() fills %2 and %3 in one pass, so a percent sign in the token could not
        // be taken for a placeholder.
        const auto configure = [&](const char *token) {
            project.write(
                QStringLiteral("config/openclaw.json"),
                QStringLiteral(
                    "{\"gateway\": {\"port\": %1}, \"channels\": {\"telegram\": {\"enabled\": true, "
                    "\"botToken\": \"%2\", \"apiRoot\": \"%3\"}}}")
                    .arg(port)
                    .arg(QString::fromLatin1(token), botApi.baseUrl())
                    .toUtf8());
        };
        ProjectContextService context(project.root());
        std::unique_ptr<Platform> platform(Platform::createNative(std::make_shared<QtProcessRunner>()));
        RuntimeAsker runtime(context, *platform, port);
        ChannelCheckService service(runtime);
        // The spy must exist before the first refresh(), or the signal for the start of the check
        // would be missed.
        QSignalSpy changed(&service, &ChannelCheckService::changed);

        configure("123:good");
        drive(service.refresh());
        // One signal when the check starts and one when it ends.
        QCOMPARE(changed.count(), 2);
        QVERIFY(!service.isChecking());
        QCOMPARE(service.last()->problem, QString());
        QCOMPARE(service.last()->telegram.shortText(), QStringLiteral("已连接 @yanxi_bot"));
        // A visit right after reuses the answer.
        service.refreshUnlessFresh(std::chrono::minutes(1));
        QVERIFY(!service.isChecking());

        // refresh() asks again however recent the last answer is, unlike refreshUnlessFresh();
        // otherwise the changed token would go unnoticed.
        configure("123:bad");
        drive(service.refresh());
        QCOMPARE(service.last()->telegram.state, State::TokenRejected);
        // Two commands for the two refresh() calls; the visit in between added none.
        QCOMPARE(standInCommands(project, 4),
                 QStringList(2, QStringLiteral("channels status --probe --json")));

        // With a proxy set, the check says which one it went through, never with its password.
        AppSettingsStore(project.paths().appSettings()).update([](AppSettings &s) {
            s.proxy = ProxySettings{ProxyMode::Manual, QStringLiteral("http://127.0.0.1:7890"),
                                    QStringLiteral("me"), QStringLiteral("pr0xy-pw")};
        });
        drive(service.refresh());
        QCOMPARE(service.last()->telegram.state, State::TokenRejected);
        QCOMPARE(service.last()->telegram.proxy, QStringLiteral("http://me@127.0.0.1:7890"));
        QVERIFY(!service.last()->telegram.message().contains(QLatin1String("pr0xy-pw")));
        // Changing a copy tests the wording without a proxy that really fails. The same
        // ECONNREFUSED now leads to advice to check the proxy, because the proxy field is filled.
        TelegramCheck unreachable = service.last()->telegram;
        unreachable.state = State::Unreachable;
        unreachable.detail = QStringLiteral("fetch failed | connect ECONNREFUSED 127.0.0.1:7890");
        QCOMPARE(unreachable.message(),
                 QStringLiteral(
                     "经代理 http://me@127.0.0.1:7890 也连不上 Telegram Bot API（连接被拒绝）：请在“设置 → "
                     "网络代理”中检查代理。"));

        // Nothing listens on this port, so the runtime finds no gateway, although the config still
        // names the first one.
        RuntimeAsker elsewhere(context, *platform, freeLocalPort());
        ChannelCheckService stopped(elsewhere);
        drive(stopped.refresh());
        QCOMPARE(stopped.last()->telegram.state, State::GatewayStopped);
        QCOMPARE(stopped.last()->telegram.message(),
                 QStringLiteral("Gateway 未运行：启动后即可检查机器人能否连上 Telegram。"));
        // Three runs in the whole test: the good token, the bad token and the proxy. The check
        // without a gateway started no command.
        QCOMPARE(standInCommands(project).size(), 3);
    }

    // While the gateway takes the app's connection, the check is asked over it and no command runs; a
    // gateway that refuses it (another token) is asked through the command line instead.
    void asksOverTheGatewayConnectionFirst()
    {
        GatewayCheck f;
        ChannelCheckService &service = f.service;
        drive(service.refresh());
        QCOMPARE(service.last()->problem, QString());
        QCOMPARE(service.last()->telegram.shortText(), QStringLiteral("已连接 @ws_bot"));
        QVERIFY(service.last()->viaGateway);
        QCOMPARE(standInCommands(f.project), QStringList());
        QCOMPARE(f.gateway.requests.last().method, QStringLiteral("channels.status"));
        // Without the probe parameter the request would not ask the gateway to test the bot.
        QVERIFY(f.gateway.requests.last().params["probe"] == true);

        // The token changes before the connections are closed, so that a client connecting again
        // is refused instead of getting back in with its old token.
        f.gateway.setToken(QStringLiteral("a-token-the-app-does-not-hold"));
        f.gateway.closeAll();
        // The client learns of the closing through the event loop. Asking earlier could still find
        // it marked ready.
        QVERIFY(waitUntil([&] { return !f.client.isReady(); }));
        drive(service.refresh());
        QCOMPARE(service.last()->problem, QString());
        QCOMPARE(service.last()->telegram.shortText(), QStringLiteral("已连接 @cli_bot"));
        QVERIFY(!service.last()->viaGateway);
        // The list covers the whole test, so a single entry also shows that the first refresh()
        // ran no command.
        QCOMPARE(standInCommands(f.project, 4),
                 QStringList(QStringLiteral("channels status --probe --json")));
    }

    // Right after a start the gateway closes connections at once for a while (more of them than the
    // connection's own quick attempts): the check waits and asks it again, and ends with its answer; it never
    // asks the command line, which a running gateway refuses.
    void aStartingGatewayIsAskedAgain()
    {
        GatewayCheck f;
        // Enough closings to use up two full rounds of quick attempts and one more: with 3
        // attempts a round it would be 7. A check that gave up after one round would fail here.
        f.gateway.setClosingAtOnce(gateway_client::attempts * 2 + 1);
        bool checkingSeen = false;
        // The flag stays set once a signal arrives during checking. The state after the drive
        // could not show it, since the check is over by then.
        connect(&f.service, &ChannelCheckService::changed, this,
                [&] { checkingSeen = checkingSeen || f.service.isChecking(); });
        drive(f.service.refresh(), 60000);
        QVERIFY(checkingSeen);
        QCOMPARE(f.service.last()->problem, QString());
        QCOMPARE(f.service.last()->telegram.shortText(), QStringLiteral("已连接 @ws_bot"));
        QVERIFY(f.service.last()->viaGateway);
        QCOMPARE(standInCommands(f.project), QStringList());
    }
};

// Runs the tests with a core application and no GUI. The class is declared in a .cpp file, so its
// moc output has to be included at the end.
QTEST_GUILESS_MAIN(TestChannelCheck)
#include "test_channel_check.moc"
