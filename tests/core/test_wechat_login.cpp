/*
 * Runs the WeChat QR login against a local HTTP server with scripted answers and checks the events
 * emitted, the files written and the requests made. A case scripts the QR route and one status
 * route per code, launches the login, waits for a closing event in the shared event list, and then
 * looks at the project directory and the server's counters. The scripts come before the launch
 * because polling follows it without further calls. The last two cases put the controller on top
 * of the same service and check the state it derives from those events.
 */
#include "core/channels/wechat_login_controller.h"
#include "core/channels/wechat_plugin_service.h"
#include "support/local_http_server.h"
#include "support/project_fixture.h"
#include "support/test_support.h"

#include <QFile>
#include <QTcpServer>

namespace {
const QString qrPath = QStringLiteral("/ilink/bot/get_bot_qrcode?bot_type=3");
// The code is part of the path, so q1 and q2 have separate reply lists and separate hit counts.
// That is how the cases tell which login, or which code of one login, is still being polled.
QString statusPath(const QString &qrcode)
{
    return QStringLiteral("/ilink/bot/get_qrcode_status?qrcode=") + qrcode;
}

// Both %1 places take the same code, so the link shows which code it belongs to. The raw string
// keeps the backslashes, and JSON reads each escaped slash as a plain one, so the parsed link
// equals what qrLink returns.
QByteArray qrAnswer(const QString &qrcode)
{
    return QStringLiteral(R"({"qrcode":"%1","qrcode_img_content":"https:\/\/liteapp.example\/q?k=%1"})")
        .arg(qrcode)
        .toUtf8();
}
QString qrLink(const QString &qrcode)
{
    return QStringLiteral("https://liteapp.example/q?k=") + qrcode;
}

// A status answer by a short name: the statuses, "confirmed" in its variants, and failures.
LocalHttpServer::Reply statusReply(const QString &name)
{
    using R = LocalHttpServer;
    // The short name is itself the status value here, which is why "scaned" has one n in the
    // replies while the stage it leads to is spelled "scanned".
    if (name == QLatin1String("wait") || name == QLatin1String("scaned") || name == QLatin1String("expired"))
        return R::answer(200, QStringLiteral(R"({"status":"%1"})").arg(name).toUtf8());
    // The padded token and the bot id with capitals, a space and punctuation are deliberate input:
    // the token must be stored as "tok-1" and the id must become the file name "bot-one-im-bot".
    if (name == QLatin1String("confirmed"))
        return R::answer(
            200,
            R"({"status":"confirmed","bot_token":" tok-1 ","ilink_bot_id":"Bot One@im.bot","baseurl":"https:\/\/redirect.example","ilink_user_id":"u1@im.wechat"})");
    // Without a base address and a user id the login must still succeed; the account then gets the
    // address the service was set up with and no userId.
    if (name == QLatin1String("confirmed-bare"))
        return R::answer(200, R"({"status":"confirmed","bot_token":"tok-2","ilink_bot_id":"bot-two"})");
    // A bot id of spaces alone counts as missing, so this confirmation must end in a failure and
    // not in an account stored under a fallback name.
    if (name == QLatin1String("confirmed-noid"))
        return R::answer(200, R"({"status":"confirmed","bot_token":"tok-3","ilink_bot_id":"  "})");
    if (name == QLatin1String("odd"))
        return R::answer(200, R"({"status":"cancelled"})");
    if (name == QLatin1String("blank"))
        return R::answer(200, R"({"status":""})");
    if (name == QLatin1String("nostatus"))
        return R::answer(200, "{}");
    if (name == QLatin1String("broken"))
        return R::answer(200, "{oops");
    if (name == QLatin1String("array"))
        return R::answer(200, "[1]");
    if (name == QLatin1String("500"))
        return R::answer(500, "boom");
    if (name == QLatin1String("silent")) {
        // The 1500 ms delay exceeds the 400 ms statusTimeout set in makeService, so the client
        // gives up before this body arrives.
        LocalHttpServer::Reply reply = R::answer(200, R"({"status":"wait"})");
        reply.delayMs = 1500; // past the long poll's limit
        return reply;
    }
    // qFatal does not return, so a mistyped name in a data row stops the program and cannot pass
    // for some other reply.
    qFatal("unknown status reply %s", qPrintable(name));
}

// Turns stages into text so that a failed comparison prints readable lists. There is no default
// label, which lets a compiler that checks enum switches point at a stage added later; a value
// outside the enum gives an empty string.
QString stageName(WechatLoginStage stage)
{
    switch (stage) {
    case WechatLoginStage::started:
        return QStringLiteral("started");
    case WechatLoginStage::qrUpdated:
        return QStringLiteral("qrUpdated");
    case WechatLoginStage::scanned:
        return QStringLiteral("scanned");
    case WechatLoginStage::connected:
        return QStringLiteral("connected");
    case WechatLoginStage::failed:
        return QStringLiteral("failed");
    }
    return {};
}
} // namespace

// Holds one project, one server and one service per case, together with the events that service
// emits. Members are destroyed in reverse order of declaration, so the service goes before the
// server and the fixture it was built on; keep it declared after them.
class TestWechatLogin : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<ProjectFixture> m_f;
    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<LocalWechatPluginService> m_service;
    QList<WechatLoginEvent> m_events;
    // Added to the real time by the clock given to the service. A case can change it in the middle
    // of a login and so move minutes ahead without waiting.
    qint64 m_clockOffsetMs = 0;

    // Replaces the current service, so a case that needs another address or deadline calls it
    // before launching anything. The timeouts and pauses are cut to milliseconds to keep retries
    // and silent polls quick. Delays in scripted replies are chosen against these values: a reply
    // meant to time out must take longer than 800 ms for a QR code or 400 ms for a status.
    void makeService(const QString &baseUrl, std::chrono::milliseconds deadline = std::chrono::seconds(60))
    {
        WechatLoginOptions options;
        options.baseUrl = baseUrl;
        options.qrTimeout = std::chrono::milliseconds(800);
        options.statusTimeout = std::chrono::milliseconds(400);
        options.qrRetryStep = std::chrono::milliseconds(20);
        options.pollRetryPause = std::chrono::milliseconds(20);
        options.loginDeadline = deadline;
        // The lambda reads the offset through this at each call, so a later change of
        // m_clockOffsetMs reaches a service that already exists.
        options.now = [this] { return QDateTime::currentDateTime().addMSecs(m_clockOffsetMs); };
        m_service =
            std::make_unique<LocalWechatPluginService>(m_f->context, m_f->repository, m_f->platform, options);
        // Connected before any launch, so the first "started" event is recorded too. The list is
        // not cleared here; only init does that.
        connect(&m_service->watchLoginEvents(), &WechatLoginEventStream::emitted, this,
                [this](const WechatLoginEvent &event) { m_events << event; });
    }

    QStringList stages() const
    {
        QStringList names;
        for (const WechatLoginEvent &event : m_events)
            names << stageName(event.stage);
        return names;
    }
    // Looks at the last event only. When a second login starts, its "started" event comes last,
    // and the answer is false until one of the logins closes.
    bool ended() const
    {
        return !m_events.isEmpty() && (m_events.last().stage == WechatLoginStage::connected ||
                                       m_events.last().stage == WechatLoginStage::failed);
    }
    // One reply per name, in the order the polls should receive them. A name may be repeated to
    // answer several polls in a row.
    void scriptStatuses(const QString &qrcode, const QStringList &names)
    {
        QList<LocalHttpServer::Reply> replies;
        for (const QString &name : names)
            replies << statusReply(name);
        m_server->script(statusPath(qrcode), replies);
    }
    Json readJson(const QString &relative) const { return json_util::parse(m_f->project.read(relative)); }

private slots:
    // The server has to exist before makeService, which needs its address. Events and clock offset
    // are reset because Qt Test uses one object for all the cases.
    void init()
    {
        m_f = std::make_unique<ProjectFixture>(ProjectFixture::Runtime::StandIn);
        m_server = std::make_unique<LocalHttpServer>();
        m_events.clear();
        m_clockOffsetMs = 0;
        makeService(m_server->baseUrl());
    }
    // Some cases finish while a login is still polling. The service is dropped here because init
    // would otherwise replace the fixture and the server while the old service was still alive.
    void cleanup() { m_service.reset(); }

    // One login from the first QR code to its end, each QR code answering its own status sequence.
    void loginOutcomes_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<QStringList>("third");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("finalMessage"); // a prefix
        QTest::addColumn<int>("firstPolls");       // status requests for the first code
        const QStringList none;
        // Five polls but three events: the repeated "scaned" is reported once, and the "wait"
        // after it neither emits anything nor takes the scan back.
        QTest::newRow("scanned, then confirmed")
            << QStringList{"wait", "scaned", "scaned", "wait", "confirmed"} << none << none
            << QStringList{"started", "scanned", "connected"} << "微信已连接成功。" << 5;
        // The first two expiries each fetch a new code and the third ends the login: q1 expires,
        // q2 is scanned and expires, q3 expires. That gives two "qrUpdated" events and then
        // "failed".
        QTest::newRow("three expiries")
            << QStringList{"expired"} << QStringList{"scaned", "expired"} << QStringList{"expired"}
            << QStringList{"started", "qrUpdated", "scanned", "qrUpdated", "failed"}
            << "微信二维码多次过期，请重新开始扫码。" << 1;
        // The scan is reported once per code, not once per login: two "scaned" answers for q1 give
        // one event, and two for q2 give another.
        QTest::newRow("a new code may be scanned again")
            << QStringList{"scaned", "scaned", "expired"} << QStringList{"scaned", "scaned", "confirmed"}
            << none << QStringList{"started", "scanned", "qrUpdated", "scanned", "connected"}
            << "微信已连接成功。" << 3;
        QTest::newRow("confirmed without bot id")
            << QStringList{"confirmed-noid"} << none << none << QStringList{"started", "failed"}
            << "微信登录结果不完整，请重试。" << 1;
        QTest::newRow("unknown status")
            << QStringList{"wait", "odd"} << none << none << QStringList{"started", "failed"}
            << "微信登录状态异常，请重试。" << 2;
        QTest::newRow("empty status")
            << QStringList{"blank"} << none << none << QStringList{"started", "failed"}
            << "微信登录状态异常，请重试。" << 1;
        // A missing status is treated as a wait, while the empty status in the row above ends the
        // login. The two must not be folded into one check.
        QTest::newRow("missing status waits")
            << QStringList{"nostatus", "confirmed-bare"} << none << none
            << QStringList{"started", "connected"} << "微信已连接成功。" << 2;
        // Five timeouts in a row are more than the four failures that end a login, so this row
        // shows that a timeout does not count as a failure. The sixth poll brings the
        // confirmation.
        QTest::newRow("a silent long poll is a wait")
            << QStringList{"silent", "silent", "silent", "silent", "silent", "confirmed-bare"} << none << none
            << QStringList{"started", "connected"} << "微信已连接成功。" << 6;
        // Six failures in total, but never four in a row, because the "wait" between them sets the
        // count back to zero. 3 + 1 + 3 + 1 makes the 8 polls.
        QTest::newRow("three failures, then an answer, reset the count")
            << QStringList{"500", "500", "500", "wait", "500", "500", "500", "confirmed-bare"} << none << none
            << QStringList{"started", "connected"} << "微信已连接成功。" << 8;
        // The confirmation after the fourth error must stay unused; the poll count of 4 proves
        // that nobody asked for it.
        QTest::newRow("the fourth failure in a row ends it")
            << QStringList{"500", "500", "500", "500", "confirmed-bare"} << none << none
            << QStringList{"started", "failed"} << "微信扫码失败：服务器暂时出错（HTTP 500），请稍后重试。"
            << 4;
        // Unlike an HTTP 500, an unreadable body is not retried, so the confirmation behind it is
        // never fetched. The expected text is only the prefix, as the detail after it comes from
        // the failed parse.
        QTest::newRow("broken JSON is final") << QStringList{"broken", "confirmed-bare"} << none << none
                                              << QStringList{"started", "failed"} << "微信扫码失败：" << 1;
        // Valid JSON of the wrong kind is final as well: one poll, then the message for an
        // incomplete result behind the general prefix.
        QTest::newRow("an answer that is no object is final")
            << QStringList{"array", "confirmed-bare"} << none << none << QStringList{"started", "failed"}
            << "微信扫码失败：微信登录结果不完整，请重试。" << 1;
    }
    void loginOutcomes()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(QStringList, third);
        QFETCH(QStringList, expected);
        QFETCH(QString, finalMessage);
        QFETCH(int, firstPolls);
        // Three codes are on offer for every row. How many are used depends on the expiries, and a
        // row that never expires takes only q1.
        m_server->script(qrPath, {LocalHttpServer::answer(200, qrAnswer("q1")),
                                  LocalHttpServer::answer(200, qrAnswer("q2")),
                                  LocalHttpServer::answer(200, qrAnswer("q3"))});
        scriptStatuses(QStringLiteral("q1"), first);
        if (!second.isEmpty())
            scriptStatuses(QStringLiteral("q2"), second);
        if (!third.isEmpty())
            scriptStatuses(QStringLiteral("q3"), third);

        drive(m_service->launchLogin());
        // Launching returns once the login has started; the polling is followed through the
        // events. The limit is generous because the row with silent polls alone spends five
        // timeouts of 400 ms.
        QVERIFY(waitUntil([&] { return ended(); }, 20000));
        QCOMPARE(stages(), expected);
        QCOMPARE(m_events.first().qrUrl, std::optional<QString>(qrLink("q1")));
        QVERIFY2(m_events.last().message->startsWith(finalMessage), qPrintable(*m_events.last().message));
        // The QR codes shown, in order, and each status request for the code of its time.
        QStringList shown;
        for (const WechatLoginEvent &event : m_events)
            if (event.qrUrl)
                shown << *event.qrUrl;
        // A link comes with the start and with each renewal, and with no other event. For three
        // expiries that is 1 + 2 = 3 links.
        QCOMPARE(shown.size(), 1 + expected.count(QStringLiteral("qrUpdated")));
        QCOMPARE(drive(m_service->readLatestLoginQrUrl()), std::nullopt); // the login is over
        const bool connected = expected.last() == QLatin1String("connected");
        // The account index may exist only after a success; a failed login must not leave one
        // behind.
        QCOMPARE(m_f->project.exists(QStringLiteral("config/state/openclaw-weixin/accounts.json")),
                 connected);
        // The poll count catches retries that the events do not show, such as one request too many
        // after a final answer.
        QCOMPARE(m_server->hits(statusPath(QStringLiteral("q1"))), firstPolls);
    }

    void confirmationStoresTheAccount_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("baseUrl"); // empty: the iLink base address
        QTest::addColumn<QString>("userId");  // empty: no key
        QTest::newRow("all fields") << "confirmed"
                                    << "bot-one-im-bot"
                                    << "tok-1"
                                    << "https://redirect.example"
                                    << "u1@im.wechat";
        QTest::newRow("no base, no user") << "confirmed-bare"
                                          << "bot-two"
                                          << "tok-2"
                                          << ""
                                          << "";
    }
    void confirmationStoresTheAccount()
    {
        QFETCH(QString, answer);
        QFETCH(QString, file);
        QFETCH(QString, token);
        QFETCH(QString, baseUrl);
        QFETCH(QString, userId);
        m_server->script(qrPath, {LocalHttpServer::answer(200, qrAnswer("q1"))});
        scriptStatuses(QStringLiteral("q1"), {answer});
        drive(m_service->launchLogin());
        QVERIFY(waitUntil([&] { return ended(); }));
        QCOMPARE(stages().last(), QStringLiteral("connected"));

        const QString relative = QStringLiteral("config/state/openclaw-weixin/accounts/%1.json").arg(file);
        const Json account = readJson(relative);
        QStringList keys;
        for (auto it = account.begin(); it != account.end(); ++it)
            keys << QString::fromStdString(it.key());
        // The list is compared as a whole, so both the set of keys and their order are fixed.
        // Without a user id the key is left out, not stored empty.
        QCOMPARE(keys, userId.isEmpty() ? QStringList({"token", "savedAt", "baseUrl"})
                                        : QStringList({"token", "savedAt", "baseUrl", "userId"}));
        QCOMPARE(QString::fromStdString(account["token"].get<std::string>()), token);
        // An account without an address of its own gets the one the service was created with, here
        // that of the local server.
        QCOMPARE(QString::fromStdString(account["baseUrl"].get<std::string>()),
                 baseUrl.isEmpty() ? m_server->baseUrl() : baseUrl);
        if (!userId.isEmpty())
            QCOMPARE(QString::fromStdString(account["userId"].get<std::string>()), userId);
        // The time has exactly three digits of milliseconds and no zone suffix; the closing anchor
        // makes a trailing Z or offset fail.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)"))
                    .match(QString::fromStdString(account["savedAt"].get<std::string>()))
                    .hasMatch());
        // Compared byte for byte: the index is a JSON list indented by two spaces with a line
        // break at the end.
        QCOMPARE(m_f->project.read(QStringLiteral("config/state/openclaw-weixin/accounts.json")),
                 QStringLiteral("[\n  \"%1\"\n]\n").arg(file).toUtf8());
        // The token is readable by the owner alone; so is the index.
        for (const QString &path : {relative, QStringLiteral("config/state/openclaw-weixin/accounts.json")})
            QVERIFY2(!openToOthers(m_f->project.path(path)), qPrintable(path));
        // The channel was switched on, and openclaw.json regenerated.
        QVERIFY(readJson(QStringLiteral("config/weixin.json"))["enabled"] == Json(true));
        QVERIFY(m_f->project.exists(QStringLiteral("config/openclaw.json")));
    }

    // Logging in again: the same user's older bots go with their three files; other users' accounts, index
    // entries without a file and the order of what stays are kept.
    void staleAccountsOfTheSameUser_data()
    {
        // Both rows start from the index old-bot, 7, other-bot, an empty string and ghost. In
        // both, the number 7 comes back as the text "7", the empty entry disappears and the new
        // account goes to the end. Only the first row drops old-bot, because its confirmation
        // names a user to compare with.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expectedIndex");
        QTest::addColumn<QStringList>("gone");
        QTest::newRow("same user, new bot")
            << "confirmed"
            << R"(["7","other-bot","ghost","bot-one-im-bot"])"
            << QStringList{"old-bot.json", "old-bot.sync.json", "old-bot.context-tokens.json"};
        QTest::newRow("no user id removes nothing")
            << "confirmed-bare"
            << R"(["old-bot","7","other-bot","ghost","bot-two"])" << QStringList{};
    }
    void staleAccountsOfTheSameUser()
    {
        QFETCH(QString, answer);
        QFETCH(QString, expectedIndex);
        QFETCH(QStringList, gone);
        const QString dir = QStringLiteral("config/state/openclaw-weixin/");
        m_f->project.write(dir + "accounts.json", R"(["old-bot", 7, "other-bot", "", "ghost"])");
        m_f->project.write(dir + "accounts/old-bot.json", R"({"token":"t0","userId":" u1@im.wechat "})");
        m_f->project.write(dir + "accounts/old-bot.sync.json", "{}");
        m_f->project.write(dir + "accounts/old-bot.context-tokens.json", "{}");
        m_f->project.write(dir + "accounts/other-bot.json", R"({"token":"t9","userId":"u2@im.wechat"})");
        m_server->script(qrPath, {LocalHttpServer::answer(200, qrAnswer("q1"))});
        scriptStatuses(QStringLiteral("q1"), {answer});
        drive(m_service->launchLogin());
        QVERIFY(waitUntil([&] { return ended(); }));
        QCOMPARE(stages().last(), QStringLiteral("connected"));
        // dump() gives compact JSON, so the comparison covers entries, types and order but not the
        // layout of the file.
        QCOMPARE(QString::fromStdString(readJson(dir + "accounts.json").dump()), expectedIndex);
        for (const QString &file : gone)
            QVERIFY2(!m_f->project.exists(dir + "accounts/" + file), qPrintable(file));
        // This account belongs to a different user id and must survive in both rows.
        QVERIFY(m_f->project.exists(dir + "accounts/other-bot.json"));
    }

    void sameBotAgainKeepsTheIndex()
    {
        const QString dir = QStringLiteral("config/state/openclaw-weixin/");
        m_f->project.write(dir + "accounts.json", R"(["bot-two","else"])");
        m_f->project.write(dir + "accounts/bot-two.json", R"({"token":"old"})");
        m_server->script(qrPath, {LocalHttpServer::answer(200, qrAnswer("q1"))});
        scriptStatuses(QStringLiteral("q1"), {"confirmed-bare"});
        drive(m_service->launchLogin());
        QVERIFY(waitUntil([&] { return ended(); }));
        // The bot is already listed, so the file must stay exactly as it was: no second entry, no
        // new order, and not even the indented layout that a newly written index has.
        QCOMPARE(m_f->project.read(dir + "accounts.json"), QByteArray(R"(["bot-two","else"])"));
        // The account file itself is replaced, as the old token is superseded by the one just
        // confirmed.
        QVERIFY(readJson(dir + "accounts/bot-two.json")["token"] == Json("tok-2"));
    }

    // Traced for "Abc Def!": lower case gives "abc def!", the characters outside the allowed set
    // become hyphens, and the hyphen at the end is removed, leaving "abc-def". If nothing is left,
    // as with "!!! ###", the result is "default".
    void normalizeAccountId_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces and punctuation") << "Abc Def!"
                                                << "abc-def";
        QTest::newRow("kept characters") << "  a_b-c9  "
                                         << "a_b-c9";
        QTest::newRow("only outside characters") << "!!! ###"
                                                 << "default";
        QTest::newRow("blank") << "   "
                               << "default";
        QTest::newRow("hyphens at the ends") << "--x--"
                                             << "x";
        // Names with a special meaning on JavaScript objects are not used as ids. The row below
        // shows that the check has to come after lower-casing, since "Constructor" is caught as
        // well.
        QTest::newRow("reserved") << "__proto__"
                                  << "default";
        QTest::newRow("reserved after case") << "Constructor"
                                             << "default";
        QTest::newRow("chinese") << "微信bot"
                                 << "bot";
        // 100 characters go in and 64 come out, which is the longest id allowed.
        QTest::newRow("long") << QString(100, QLatin1Char('a')) << QString(64, QLatin1Char('a'));
    }
    void normalizeAccountId()
    {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        QCOMPARE(LocalWechatPluginService::normalizeAccountId(raw), expected);
    }

    // The first QR code: three tries for passing failures, one for final ones; a login that cannot start
    // emits nothing and changes nothing on disk.
    void firstQrCode_data()
    {
        QTest::addColumn<QList<int>>("statuses"); // 0: a valid answer; -1: no answer in time; -2: broken JSON
        QTest::addColumn<QString>("error");       // empty: started
        QTest::addColumn<int>("hits");
        // The third try is the last one, and it still counts: two server errors followed by a code
        // give a normal start with 3 hits.
        QTest::newRow("two failures, then a code") << QList<int>{500, 502, 0} << "" << 3;
        QTest::newRow("three failures") << QList<int>{500, 500, 500} << "HTTP 500: nope" << 3;
        QTest::newRow("timeouts") << QList<int>{-1, -1, -1} << "微信二维码拉取超时，正在稍后重试。" << 3;
        // The empty error column does not mean a start here. The body recognizes the row by its
        // first status of -2 and then only requires that there is some failure text, whatever the
        // parser says.
        QTest::newRow("broken JSON is final") << QList<int>{-2, 0} << "" << 1;
        // -3 stands for an answer that has a code but no link. Like broken JSON it is final, so
        // the valid answer behind it is not requested.
        QTest::newRow("incomplete answer is final")
            << QList<int>{-3, 0} << "微信登录结果不完整，请重试。" << 1;
    }
    void firstQrCode()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(QString, error);
        QFETCH(int, hits);
        QList<LocalHttpServer::Reply> replies;
        for (int status : statuses) {
            if (status == 0)
                replies << LocalHttpServer::answer(200, qrAnswer("q1"));
            else if (status == -1) {
                LocalHttpServer::Reply late = LocalHttpServer::answer(200, qrAnswer("q1"));
                // 2000 ms is well past the 800 ms qrTimeout, so the valid body arrives too late to
                // be used.
                late.delayMs = 2000;
                replies << late;
            } else if (status == -2)
                replies << LocalHttpServer::answer(200, "{\"qrcode\":");
            else if (status == -3)
                replies << LocalHttpServer::answer(200, R"({"qrcode":"q1"})");
            else
                replies << LocalHttpServer::answer(status, "nope");
        }
        m_server->script(qrPath, replies);
        // A login that does start goes on to poll q1, and needs a status that does not end it.
        scriptStatuses(QStringLiteral("q1"), {"wait"});
        const QString failure = failureOf(m_service->launchLogin());
        if (error.isEmpty() && statuses.first() != -2) {
            QCOMPARE(failure, QString());
            QVERIFY(waitUntil([&] { return !m_events.isEmpty(); }));
            QCOMPARE(stages().first(), QStringLiteral("started"));
        } else {
            if (!error.isEmpty())
                QVERIFY2(failure.startsWith(error), qPrintable(failure));
            QVERIFY(!failure.isEmpty());
            // Leaves time for a late event to be delivered; without the pause an empty list would
            // prove little.
            QTest::qWait(50);
            QVERIFY(m_events.isEmpty());
            // Both files are written on success, so their absence shows that a failed start has
            // left the configuration alone.
            QVERIFY(!m_f->project.exists(QStringLiteral("config/weixin.json")));
            QVERIFY(!m_f->project.exists(QStringLiteral("config/openclaw.json")));
        }
        QCOMPARE(m_server->hits(qrPath), hits);
    }

    void withoutNetworkTheStartEnds()
    {
        // Listening briefly and closing again yields a port number that was just free, so that a
        // connection to it is refused at once instead of running into a timeout.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        makeService(address);
        const QString failure = failureOf(m_service->launchLogin());
        QVERIFY2(failure.contains(QStringLiteral("refused"), Qt::CaseInsensitive), qPrintable(failure));
        QVERIFY(m_events.isEmpty());
        QVERIFY(!m_f->project.exists(QStringLiteral("config/weixin.json")));
        // A start that failed must not leave a link for others to pick up.
        QCOMPARE(drive(m_service->readLatestLoginQrUrl()), std::nullopt);
    }

    void withoutNodeNothingIsAsked()
    {
        // Removes the project's own Node runtime. The check for it comes before any network
        // traffic, which the request count of 0 confirms.
        QFile::remove(m_f->project.path(portableNode));
        QCOMPARE(failureOf(m_service->launchLogin()),
                 QStringLiteral("未找到项目自带的 Node 运行环境，暂时无法安装微信插件。"));
        QCOMPARE(m_server->requests.size(), 0);
    }

    void loginDeadline()
    {
        // The statuses only ever say "wait", so the 600 ms deadline is what ends this login. Its
        // message differs from the one for codes that expired too often.
        makeService(m_server->baseUrl(), std::chrono::milliseconds(600));
        m_server->script(qrPath, {LocalHttpServer::answer(200, qrAnswer("q1"))});
        scriptStatuses(QStringLiteral("q1"), {"wait"});
        drive(m_service->launchLogin());
        QVERIFY(waitUntil([&] { return ended(); }));
        QCOMPARE(stages(), QStringList({"started", "failed"}));
        QCOMPARE(*m_events.last().message, QStringLiteral("微信扫码超时，请重试。"));
    }

    // A second login takes over: the first one's loop ends at its next answer without a word, even when that
    // answer is a confirmation.
    // The user starts a second login, then confirms the first code they scanned: that account is saved and
    // the login reported, and the newer one ends without a word.
    void aConfirmationOfTheOlderLoginIsKept()
    {
        m_server->script(qrPath, {LocalHttpServer::answer(200, qrAnswer("q1")),
                                  LocalHttpServer::answer(200, qrAnswer("q2"))});
        LocalHttpServer::Reply slowConfirm = statusReply(QStringLiteral("confirmed"));
        // The delay holds the confirmation of q1 back long enough for the second login to start
        // first. If it came at once, the first login would be over before there was a newer one.
        slowConfirm.delayMs = 300;
        m_server->script(statusPath(QStringLiteral("q1")),
                         {statusReply(QStringLiteral("scaned")), slowConfirm});
        QList<LocalHttpServer::Reply> waiting;
        // Twenty answers of 100 ms each keep the second login waiting for about two seconds,
        // longer than the first one needs to be confirmed.
        for (int i = 0; i < 20; ++i) {
            LocalHttpServer::Reply wait = statusReply(QStringLiteral("wait"));
            wait.delayMs = 100;
            waiting << wait;
        }
        m_server->script(statusPath(QStringLiteral("q2")), waiting);
        drive(m_service->launchLogin());
        // The second launch waits for the scan, because that is what separates this case from the
        // next one: here the older code has been scanned.
        QVERIFY(waitUntil([&] { return stages().contains(QStringLiteral("scanned")); }));
        drive(m_service->launchLogin());
        QVERIFY(waitUntil([&] { return ended(); }));
        // The final "connected" belongs to q1. The second login contributes only its "started",
        // neither a failure nor a word about being dropped.
        QCOMPARE(stages(), QStringList({"started", "scanned", "started", "connected"}));
        QCOMPARE(m_events[2].qrUrl, std::optional<QString>(qrLink("q2")));
        QVERIFY(
            m_f->project.exists(QStringLiteral("config/state/openclaw-weixin/accounts/bot-one-im-bot.json")));
        // The newer login stopped asking: nothing more is said.
        const int polls = m_server->hits(statusPath(QStringLiteral("q2")));
        QTest::qWait(400);
        // One more hit is allowed for a request that was already on its way when the count was
        // taken. A login still polling at 100 ms per answer would add several in 400 ms.
        QVERIFY(m_server->hits(statusPath(QStringLiteral("q2"))) <= polls + 1);
        QCOMPARE(m_events.size(), 4);
    }

    // A newer login silences an older one that nobody scanned.
    void newerLoginSilencesAnUnscannedOlder()
    {
        m_server->script(qrPath, {LocalHttpServer::answer(200, qrAnswer("q1")),
                                  LocalHttpServer::answer(200, qrAnswer("q2"))});
        // The expiry arrives after the second launch. A loop that was still active would answer it
        // by fetching another code and emitting "qrUpdated".
        LocalHttpServer::Reply slowExpire = statusReply(QStringLiteral("expired"));
        slowExpire.delayMs = 300;
        m_server->script(statusPath(QStringLiteral("q1")), {slowExpire});
        scriptStatuses(QStringLiteral("q2"), {"wait", "wait", "confirmed-bare"});
        drive(m_service->launchLogin());
        drive(m_service->launchLogin());
        QVERIFY(waitUntil([&] { return ended(); }));
        // Gives the delayed expiry of q1 time to arrive before the events are compared.
        QTest::qWait(400);
        QCOMPARE(stages(), QStringList({"started", "started", "connected"}));
        QVERIFY(m_f->project.exists(QStringLiteral("config/state/openclaw-weixin/accounts/bot-two.json")));
        QCOMPARE(m_server->hits(qrPath), 2); // the older code's expiry fetched no new one
    }

    void latestQrLinkIsFreshForFiveMinutes()
    {
        m_server->script(qrPath, {LocalHttpServer::answer(200, qrAnswer("q1"))});
        scriptStatuses(QStringLiteral("q1"), {"wait"});
        QCOMPARE(drive(m_service->readLatestLoginQrUrl()), std::nullopt);
        drive(m_service->launchLogin());
        QCOMPARE(drive(m_service->readLatestLoginQrUrl()), std::optional<QString>(qrLink("q1")));
        // The limit is exclusive: at 299 seconds the link is still handed out, at 300 seconds it
        // is gone.
        m_clockOffsetMs = 299000;
        QCOMPARE(drive(m_service->readLatestLoginQrUrl()), std::optional<QString>(qrLink("q1")));
        m_clockOffsetMs = 300000;
        QCOMPARE(drive(m_service->readLatestLoginQrUrl()), std::nullopt);
        QVERIFY(!ended()); // still polling
    }

    // The route tag from openclaw.json goes along with both requests; the client version only with the status
    // poll; no user agent of the app's own. A base address with a path keeps it.
    void requestHeaders_data()
    {
        QTest::addColumn<QByteArray>("openclawJson");
        QTest::addColumn<QByteArray>("routeTag");
        // A null byte array means that no openclaw.json is written at all, which is a different
        // case from a file without a tag.
        QTest::newRow("no file") << QByteArray() << QByteArray();
        QTest::newRow("json key") << QByteArray(R"({"channels":{"openclaw-weixin":{"routeTag": "rt-9"}}})")
                                  << QByteArray("rt-9");
        // The file may use JSON5 forms such as bare keys and single quotes, and a numeric tag is
        // sent as its text, so 42 becomes "42".
        QTest::newRow("json5 bare key, number")
            << QByteArray("{channels: {'openclaw-weixin': {routeTag: 42}}}") << QByteArray("42");
        QTest::newRow("no tag") << QByteArray(R"({"gateway":{}})") << QByteArray();
    }
    void requestHeaders()
    {
        QFETCH(QByteArray, openclawJson);
        QFETCH(QByteArray, routeTag);
        if (!openclawJson.isNull())
            m_f->project.write(QStringLiteral("config/openclaw.json"), openclawJson);
        m_f->project.write(QStringLiteral("config/weixin.json"), R"({"enabled":true})");
        makeService(m_server->baseUrl() + QStringLiteral("/api"));
        m_server->script(QStringLiteral("/api") + qrPath, {LocalHttpServer::answer(200, qrAnswer("q1"))});
        // The unknown status ends the login after a single poll. With one request for the code and
        // one for the status, the total is exactly 2 and the indexes below are fixed.
        m_server->script(QStringLiteral("/api") + statusPath(QStringLiteral("q1")),
                         {statusReply(QStringLiteral("odd"))});
        drive(m_service->launchLogin());
        QVERIFY(waitUntil([&] { return ended(); }));
        QCOMPARE(m_server->requests.size(), 2);
        const LocalHttpServer::Request &qr = m_server->requests[0];
        const LocalHttpServer::Request &status = m_server->requests[1];
        QCOMPARE(qr.path, QStringLiteral("/api") + qrPath);
        // A header that was not sent reads as an empty value, which equals the empty routeTag of
        // the rows without a tag.
        QCOMPARE(qr.headers.value("skroutetag"), routeTag);
        QCOMPARE(status.headers.value("skroutetag"), routeTag);
        QVERIFY(!qr.headers.contains("ilink-app-clientversion"));
        QCOMPARE(status.headers.value("ilink-app-clientversion"), QByteArray("1"));
        QVERIFY(!qr.headers.value("user-agent").contains("Pelidor"));
    }

    // The controller: tokens per event, a failed start as state, and a login's QR code restored quietly.
    void controllerFollowsTheLogin()
    {
        AsyncState<WechatPluginStatus> status([this] { return m_service->detectStatus(); });
        m_server->script(qrPath, {LocalHttpServer::answer(200, qrAnswer("q1")),
                                  LocalHttpServer::answer(200, qrAnswer("q2"))});
        scriptStatuses(QStringLiteral("q1"), {"scaned", "expired"});
        // Holds the poll for q2 open for 200 ms, so the login is still under way while the
        // controller is replaced further down.
        LocalHttpServer::Reply held = statusReply(QStringLiteral("wait"));
        held.delayMs = 200;
        m_server->script(statusPath(QStringLiteral("q2")), {held});
        // Kept in a pointer because the case replaces it later. It uses the service and the
        // status, so both have to outlive it.
        auto controller = std::make_unique<WechatLoginController>(*m_service, status);
        QList<WechatLoginState> seen;
        connect(controller.get(), &WechatLoginController::stateChanged, this,
                [&](const WechatLoginState &, const WechatLoginState &now) { seen << now; });
        drive(controller->startLogin());
        // This state is set before any login event arrives, so the user sees progress while the
        // first code is being fetched.
        QCOMPARE(seen.first().phase, WechatLoginPhase::loadingQr);
        QCOMPARE(seen.first().message,
                 std::optional<QString>(QStringLiteral("安装完成，正在打开扫码窗口...")));
        QVERIFY(waitUntil([&] { return seen.last().qrUrl == std::optional<QString>(qrLink("q2")); }));
        QList<WechatLoginState> events;
        // Picks out the states that announce something. The loading state has a message but no
        // toast, so it is not counted among the three.
        for (const WechatLoginState &state : seen)
            if (state.toast)
                events << state;
        QCOMPARE(events.size(), 3);
        QCOMPARE(events[0].toast, std::optional<QString>(QStringLiteral("微信二维码已准备好。")));
        QVERIFY(events[0].openQrDialog);
        QCOMPARE(events[1].phase, WechatLoginPhase::scanned);
        // The scan event brings no link, so the controller has to keep the one it already had; the
        // dialog is not opened a second time.
        QCOMPARE(events[1].qrUrl, std::optional<QString>(qrLink("q1")));
        QVERIFY(!events[1].openQrDialog);
        QCOMPARE(events[2].toast,
                 std::optional<QString>(QStringLiteral("微信二维码已更新，请扫描新的二维码。")));
        QVERIFY(events[2].openQrDialog);
        // The token grows by one with each announced event, so two events in a row can be told
        // apart even if their other fields were equal.
        QCOMPARE(QList<int>({events[0].eventToken, events[1].eventToken, events[2].eventToken}),
                 QList<int>({1, 2, 3}));

        // Made again while the login polls: the QR code comes back without a dialog, a message or a token.
        controller = std::make_unique<WechatLoginController>(*m_service, status);
        QVERIFY(waitUntil([&] { return controller->state().phase == WechatLoginPhase::qrReady; }));
        QCOMPARE(controller->state().qrUrl, std::optional<QString>(qrLink("q2")));
        QVERIFY(!controller->state().openQrDialog);
        QCOMPARE(controller->state().eventToken, 0);
        QCOMPARE(controller->state().toast, std::nullopt);

        // Clearing for a connected account drops the link even while the login still polls.
        drive(controller->syncCurrentQr(true));
        QCOMPARE(controller->state().phase, WechatLoginPhase::idle);
        QCOMPARE(controller->state().qrUrl, std::nullopt);
    }

    void controllerFailedStartKeepsItsToken()
    {
        AsyncState<WechatPluginStatus> status([this] { return m_service->detectStatus(); });
        // An empty code makes the answer incomplete, so the start fails before the service emits
        // any event. The controller has to build the failed state from the error itself.
        m_server->script(qrPath, {LocalHttpServer::answer(200, R"({"qrcode":""})")});
        WechatLoginController controller(*m_service, status);
        // A controller looks for a current QR code when it is made; the pause lets that finish, so
        // that it cannot overwrite the state of the start below.
        QTest::qWait(10);
        drive(controller.startLogin());
        QCOMPARE(controller.state().phase, WechatLoginPhase::failed);
        QCOMPARE(controller.state().toast,
                 std::optional<QString>(QStringLiteral("微信登录结果不完整，请重试。")));
        QCOMPARE(controller.state().eventToken, 1);
        // With no login running there is no link to show, so the phase returns to idle. Token and
        // toast stay: the failure was announced once as number 1, and a reset token would let a
        // later event repeat that number.
        drive(controller.syncCurrentQr(false));
        QCOMPARE(controller.state().phase, WechatLoginPhase::idle);
        QCOMPARE(controller.state().eventToken, 1);
        QCOMPARE(controller.state().toast,
                 std::optional<QString>(QStringLiteral("微信登录结果不完整，请重试。")));
    }
};

// The timers, sockets and signals used here need an event loop but no windows, so a main function
// with a core application is enough.
QTEST_GUILESS_MAIN(TestWechatLogin)
#include "test_wechat_login.moc"
