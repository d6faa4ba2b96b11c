#include "core/channels/pairing_watch.h"
#include "core/channels/telegram_pairing_service.h"
#include "core/platform/platform.h"
#include "core/runtime/runtime_asker.h"
#include "support/local_gateway.h"
#include "support/test_support.h"

#include <QFileInfo>

#include <cstdio>
#include <sqlite3.h>

// The pairing requests are asked of the runtime (the stand-in here keeps them as the runtime in use does):
// what the app lists, approves and rejects is what the runtime reports afterwards.
namespace {
// The JSON file in which early releases keep their requests.
const QString legacyStore = QStringLiteral("config/state/credentials/telegram-pairing.json");
const QString databaseStore = QStringLiteral("config/state/standin-pairing-db.json");
// The first request names the account "Ops" with a capital, the second names none, so the tests
// cover both how an account is spelled and what happens without one.
const QByteArray twoRequests = R"({"version": 1, "requests": [
    {"id": "100", "code": "ABCD2345", "createdAt": "t1", "meta": {"accountId": "Ops"}},
    {"id": "200", "code": "WXYZ6789", "createdAt": "t2"}]})";

// One line in the order code, id, meta, time. An absent field leaves its place empty, so a request
// with nothing but the code A1 reads "A1|||".
QString describe(const PairingRequest &r)
{
    return QStringList{r.code, r.id, r.meta, r.createdAt}.join(QLatin1Char('|'));
}

// The codes still in a store, in the order they are stored, to show which requests a change has
// left.
QStringList codesIn(const TempProject &project, const QString &store)
{
    QStringList codes;
    const Json parsed = json_util::parse(project.read(store));
    for (const Json &r : parsed["requests"])
        codes << json_util::str(r["code"]);
    return codes;
}
} // namespace

// The pairing service as the drawer reads it, with a list the test sets.
class ListedPairing : public TelegramPairingService
{
public:
    // What the next listing returns. Tests change it to follow the gateway's replies or the store
    // file.
    QList<PairingRequest> waiting;
    // Counts the listings, each of which stands for one run of the command line.
    int lists = 0;
    QCoro::Task<QList<PairingRequest>> listRequests() override
    {
        ++lists;
        co_return waiting;
    }
    // Approving and rejecting do nothing here and leave waiting as it is.
    QCoro::Task<> approve(QString) override { co_return; }
    QCoro::Task<> reject(QString) override { co_return; }
};

namespace {
// Without a username the meta stays empty, and the requester is then shown by id alone.
PairingRequest request(const QString &id, const QString &code, const QString &username = QString())
{
    PairingRequest r;
    r.id = id;
    r.code = code;
    r.meta = username.isEmpty() ? QString() : QStringLiteral("{\"username\":\"%1\"}").arg(username);
    return r;
}
// A gateway reply that names the senders but carries no codes, so the watch has to read the
// service's list before it can announce a request in full.
LocalGateway::Answer waitingSenders(const QStringList &ids)
{
    Json requests = Json::array();
    for (const QString &id : ids)
        requests.push_back({{"channel", "telegram"}, {"senderId", ids.isEmpty() ? "" : id.toStdString()}});
    return LocalGateway::ok({{"requests", requests}});
}
} // namespace

class TestTelegramPairing : public QObject
{
    Q_OBJECT
private:
    // Each of these is built from the ones above it. Members are destroyed in reverse order, so
    // the service goes before the asker and the project folder goes last.
    std::unique_ptr<TempProject> m_project;
    std::unique_ptr<ProjectContextService> m_context;
    std::unique_ptr<HostPlatform> m_platform;
    std::unique_ptr<RuntimeAsker> m_runtime;
    std::unique_ptr<LocalTelegramPairingService> m_service;

    void behave(const QByteArray &pairing)
    {
        m_project->write(QStringLiteral("openclaw/standin.json"), "{\"pairing\": " + pairing + "}");
    }

private slots:
    // New requests are noticed over the gateway's connection, never by the command line until one is new;
    // what waits at the first look is known already; several new at one look are one announcement.
    void newRequestsAreNoticedOverTheConnection()
    {
        LocalGateway gateway(QStringLiteral("token"));
        // One reply for each of the four polls that reach the gateway: the same sender twice, then
        // three more, then only the last one left.
        gateway.script(QStringLiteral("channels.pairing.list"),
                       {waitingSenders({"1"}), waitingSenders({"1"}), waitingSenders({"1", "2", "3", "4"}),
                        waitingSenders({"4"})});
        GatewayClient client(
            gateway.port(), [] { return QStringLiteral("token"); }, QStringLiteral("1.0"));
        ListedPairing service;
        service.waiting = {request("1", "AAAA")};
        TelegramPairingRequestsNotifier requests(service);
        // Captured by reference, so the test can stop the gateway later as far as the watch knows.
        bool running = true;
        PairingWatch watch(
            client, requests, [&running] { return running; }, 3600000);
        QList<QList<PairingRequest>> announced;
        connect(&watch, &PairingWatch::newRequests, this,
                [&announced](const QList<PairingRequest> &fresh) { announced << fresh; });

        drive(watch.poll()); // the first look: "1" was waiting already
        QVERIFY(announced.isEmpty());
        // Waits for the listing that goes with the first look, so that the count taken next does
        // not change later on its own.
        drive(requests.state().next());
        const int listsAtStart = service.lists;
        drive(watch.poll()); // nothing new: the command line is not asked
        QCOMPARE(service.lists, listsAtStart);
        // Matches the gateway's third reply, and has to be set before the poll that reads it.
        service.waiting = {request("1", "AAAA"), request("2", "BBBB", QStringLiteral("alice")),
                           request("3", "CCCC"), request("4", "DDDD")};
        drive(watch.poll());
        QCOMPARE(announced.size(), 1);
        // Senders 2, 3 and 4 in a single announcement; 1 was known from the first look and is not
        // repeated.
        QCOMPARE(announced[0].size(), 3);
        // A username is shown with the id after it; a request without one shows only the id, as
        // the next line checks.
        QCOMPARE(announced[0][0].requester(), QStringLiteral("@alice (2)"));
        QCOMPARE(announced[0][1].requester(), QStringLiteral("3"));
        drive(watch.poll()); // three went (approved, expired): the count is read again, nothing announced
        QCOMPARE(announced.size(), 1);

        // A stopped gateway is not asked.
        running = false;
        const int calls = int(gateway.requests.size());
        drive(watch.poll());
        // The poll returned without sending anything, so the number of requests the gateway
        // received is unchanged.
        QCOMPARE(gateway.requests.size(), calls);
    }

    // A runtime without the call keeps its requests in a JSON file that it replaces by rename: once the
    // gateway has said it does not know the call, a new request there is seen at once through the folder.
    void aRuntimeWithoutTheCallIsWatchedThroughItsStore()
    {
        LocalGateway gateway(QStringLiteral("token"));
        // Both replies have the code INVALID_REQUEST and differ only in the message: the first
        // says Telegram is not set up, the second that the gateway does not have the call.
        gateway.script(
            QStringLiteral("channels.pairing.list"),
            {LocalGateway::failure(QStringLiteral("INVALID_REQUEST"),
                                   QStringLiteral("Error: unknown pairing channel: telegram")),
             LocalGateway::failure(QStringLiteral("INVALID_REQUEST"), QStringLiteral("unknown method"))});
        GatewayClient client(
            gateway.port(), [] { return QStringLiteral("token"); }, QStringLiteral("1.0"));
        ListedPairing service;
        service.waiting = {request("1", "AAAA")};
        TelegramPairingRequestsNotifier requests(service);
        PairingWatch watch(
            client, requests, [] { return true; }, 3600000);
        TempProject project;
        // The runtime makes the folder with its first request: the folder above is watched until then.
        const QString store = project.path(QStringLiteral("config/state/credentials/telegram-pairing.json"));
        // Makes the parent but not the credentials folder, so the watch begins with neither the
        // store nor its folder there.
        QDir().mkpath(project.path(QStringLiteral("config/state")));
        watch.setStoreFile(store);
        drive(watch.poll()); // Telegram is not set up: nothing to look at
        QVERIFY(!watch.hasLooked());
        drive(watch.poll()); // the gateway does not know the call, and there is no store yet
        QVERIFY(!watch.hasLooked());
        QList<QList<PairingRequest>> announced;
        connect(&watch, &PairingWatch::newRequests, this,
                [&announced](const QList<PairingRequest> &fresh) { announced << fresh; });
        // Writes a file beside the store and renames it over the store. The store is then a new
        // file each time, which a watch on the old file would lose; a watch on the folder sees the
        // change.
        const auto replaceStore = [&](const QByteArray &content) {
            const QString next = project.path(QStringLiteral("config/state/credentials/next.tmp"));
            project.write(QStringLiteral("config/state/credentials/next.tmp"), content);
            return replaceByRename(next, store);
        };
        // This first write also creates the credentials folder, so the watch has to move on from
        // the parent to the new folder and still notice the file.
        QVERIFY(replaceStore(R"({"version":1,"requests":[{"id":"1","code":"AAAA"}]})"));
        // No poll is made here: the look must come from the change on disk, so the test runs the
        // event loop until it does.
        QVERIFY(waitUntil([&watch] { return watch.hasLooked(); }));
        QVERIFY(announced.isEmpty()); // what waits at the first look is known

        // The list is extended before the store changes. The other way round, the watch could
        // react and read a list without the new request.
        service.waiting << request("2", "BBBB", QStringLiteral("bob"));
        QVERIFY(
            replaceStore(R"({"version":1,"requests":[{"id":"1","code":"AAAA"},{"id":"2","code":"BBBB"}]})"));
        QVERIFY(waitUntil([&announced] { return !announced.isEmpty(); }));
        QCOMPARE(announced.size(), 1);
        QCOMPARE(announced[0].size(), 1);
        QCOMPARE(announced[0][0].requester(), QStringLiteral("@bob (2)"));
    }

    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the files or commands of the one before.
    void init()
    {
        m_project = std::make_unique<TempProject>();
        m_project->installStandInOpenClaw();
        // The service needs both the runtime and the bundled Node; withoutARuntimeNothingIsAsked
        // shows what happens when they are absent.
        m_project->installPortableNode();
        m_context = std::make_unique<ProjectContextService>(m_project->root());
        m_platform = std::make_unique<HostPlatform>(std::make_shared<QtProcessRunner>());
        // The old service goes before the asker it was built on is replaced.
        m_service.reset();
        // Nothing listens on a free port, so these tests have no live gateway; the one that wants
        // a connection builds an asker with its own gateway's port.
        m_runtime = std::make_unique<RuntimeAsker>(*m_context, *m_platform, freeLocalPort());
        m_service = std::make_unique<LocalTelegramPairingService>(*m_context, *m_runtime);
    }

    void listing_data()
    {
        QTest::addColumn<QByteArray>("store"); // null: none yet
        QTest::addColumn<QByteArray>("behaviour");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("error");
        QTest::newRow("no request yet") << QByteArray() << QByteArray("{}") << QStringList() << QString();
        // Spaces around the code and the id are trimmed. An object in meta becomes compact JSON,
        // null becomes empty, and a plain string keeps its quotes because it is written as JSON
        // too. Fields that are absent stay empty, and nothing is sorted.
        QTest::newRow("order kept, meta as compact JSON")
            << QByteArray(R"({"requests": [
                 {"code": " B2 ", "id": " 7 ", "meta": {"accountId": "ops", "x": [1, 2]}, "createdAt": "t1"},
                 {"code": "A1", "meta": null}, {"id": "9", "meta": "plain"}]})")
            << QByteArray("{}")
            << QStringList{QStringLiteral("B2|7|{\"accountId\":\"ops\",\"x\":[1,2]}|t1"),
                           QStringLiteral("A1|||"), QStringLiteral("|9|\"plain\"|")}
            << QString();
        QTest::newRow("requests not a list")
            << QByteArray(R"({"requests": {"code": "A"}})") << QByteArray("{}") << QStringList()
            << QStringLiteral("“requests”应为列表");
        // One bad entry fails the whole listing: the valid request A is not returned without it.
        QTest::newRow("entry not an object")
            << QByteArray(R"({"requests": [{"code": "A"}, 5]})") << QByteArray("{}") << QStringList()
            << QStringLiteral("OpenClaw 给出的待审请求格式不正确。");
        // The runtime's own message reaches the user unchanged.
        QTest::newRow("the runtime fails: its words")
            << QByteArray() << QByteArray(R"({"listFails": "Error: database is locked"})") << QStringList()
            << QStringLiteral("Error: database is locked");
    }
    void listing()
    {
        QFETCH(QByteArray, store);
        QFETCH(QByteArray, behaviour);
        QFETCH(QStringList, expected);
        QFETCH(QString, error);
        behave(behaviour);
        // A null array means that no store file is written at all, which is different from a store
        // with an empty list.
        if (!store.isNull())
            m_project->write(legacyStore, store);
        QStringList listed;
        try {
            for (const PairingRequest &r : drive(m_service->listRequests()))
                listed << describe(r);
        } catch (const AppError &e) {
            // A row that expects no error fails here if one comes, since its expected text is
            // empty.
            QCOMPARE(e.message(), error);
            return;
        }
        // Catches the opposite case, a row that expects an error and got a list.
        QVERIFY2(error.isEmpty(), "listing should have failed");
        QCOMPARE(listed, expected);
        // The 3 keeps the first three words of each command, so an approval with its code at the
        // end would show as "pairing approve telegram". One listing must run exactly one command.
        QCOMPARE(standInCommands(*m_project, 3), QStringList{"pairing list telegram"});
    }

    // From 2026.9 the runtime keeps its requests in its state database: they are read from there, with the
    // codes its gateway leaves out, and no command runs; a database of another form, or none, leaves the
    // listing to the runtime's command.
    void listingFromTheDatabase_data()
    {
        QTest::addColumn<QString>("release");
        QTest::addColumn<QByteArray>("database"); // SQL run on a new database; "garbage": not a database
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("commandRuns");
        // The times are relative to now because expiry is measured against the clock. Requests
        // lapse after an hour, so 60 and 120 seconds are still waiting and 3700 seconds is past
        // 3600.
        const QString fresh = QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs);
        const QString older = QDateTime::currentDateTimeUtc().addSecs(-120).toString(Qt::ISODateWithMs);
        const QString expired = QDateTime::currentDateTimeUtc().addSecs(-3700).toString(Qt::ISODateWithMs);
        // The account is part of the key, so the same sender can wait in more than one account of
        // a channel.
        const QByteArray table =
            "CREATE TABLE channel_pairing_requests (channel_key TEXT NOT NULL, account_id TEXT NOT NULL, "
            "request_id TEXT NOT NULL, code TEXT NOT NULL, created_at TEXT NOT NULL, last_seen_at TEXT NOT "
            "NULL, "
            "meta_json TEXT, PRIMARY KEY (channel_key, account_id, request_id)) STRICT;";
        // Five rows of which two should be listed: 300 has expired, 400 has no code and 500
        // belongs to another channel. The newer of the two comes first here, so the order in the
        // result has to come from sorting by time.
        const QByteArray rows = QStringLiteral("INSERT INTO channel_pairing_requests VALUES "
                                               "('telegram', 'default', '200', 'WXYZ6789', '%1', '%1', "
                                               "'{\"username\":\"alice\",\"firstName\":\"\",\"n\":3}'),"
                                               "('telegram', 'ops', '100', 'ABCD2345', '%2', '%2', NULL),"
                                               "('telegram', 'default', '300', 'GONE2345', '%3', '%3', NULL),"
                                               "('telegram', 'default', '400', '', '%1', '%1', NULL),"
                                               "('feishu', 'default', '500', 'FEIS2345', '%1', '%1', NULL);")
                                    .arg(fresh, older, expired)
                                    .toUtf8();
        QTest::newRow("waiting ones, oldest first; expired, incomplete and other channels left out")
            << QStringLiteral("2026.9.6") << table + rows
            << QStringList{QStringLiteral("ABCD2345|100|{\"accountId\":\"ops\"}|") + older,
                           QStringLiteral(
                               "WXYZ6789|200|{\"username\":\"alice\",\"accountId\":\"default\"}|") +
                               fresh}
            << false;
        // An empty table is a full answer, so the command is not run to ask again.
        QTest::newRow("no request waits") << QStringLiteral("2026.9.6") << table << QStringList() << false;
        QTest::newRow("another form of database: the command")
            << QStringLiteral("2026.9.6") << QByteArray("CREATE TABLE other (x TEXT);") << QStringList()
            << true;
        QTest::newRow("not a database: the command")
            << QStringLiteral("2026.9.6") << QByteArray("garbage") << QStringList() << true;
        // The same readable database as in the first row, but the release decides: for 2026.3.24
        // it is not looked at and the command is run.
        QTest::newRow("an earlier release does not keep them there")
            << QStringLiteral("2026.3.24") << table + rows << QStringList() << true;
    }
    void listingFromTheDatabase()
    {
        QFETCH(QString, release);
        QFETCH(QByteArray, database);
        QFETCH(QStringList, expected);
        QFETCH(bool, commandRuns);
        m_project->installStandInOpenClaw(release);
        behave("{}");
        const QString file = m_project->path(QStringLiteral("config/state/state/openclaw.sqlite"));
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (database == "garbage") {
            // An SQLite file starts with a fixed header, so a file full of x is not accepted as a
            // database.
            m_project->write(QStringLiteral("config/state/state/openclaw.sqlite"), QByteArray(4096, 'x'));
        } else {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
            // Written as the runtime keeps it: a write-ahead log beside the database.
            const QByteArray sql = "PRAGMA journal_mode=WAL;" + database;
            char *error = nullptr;
            const int result = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
            // The text belongs to SQLite and is copied before it is freed. The pointer stays null
            // when the script succeeds, which sqlite3_free accepts.
            const QString message = QString::fromUtf8(error ? error : "");
            sqlite3_free(error);
            // Closed before the result is checked, because a failing QVERIFY2 returns at once and
            // would leave the database open.
            sqlite3_close(db);
            QVERIFY2(result == SQLITE_OK, qPrintable(message));
        }
        QStringList listed;
        for (const PairingRequest &r : drive(m_service->listRequests()))
            listed << describe(r);
        QCOMPARE(listed, expected);
        QCOMPARE(standInCommands(*m_project, 3),
                 commandRuns ? QStringList{"pairing list telegram"} : QStringList());
    }

    void withoutARuntimeNothingIsAsked()
    {
        // A project with neither openclaw/ nor Node, unlike the one that init() sets up.
        TempProject bare;
        ProjectContextService context(bare.root());
        RuntimeAsker runtime(context, *m_platform, freeLocalPort());
        LocalTelegramPairingService service(context, runtime);
        const QString message =
            QStringLiteral("未找到 OpenClaw 运行环境（openclaw/ 与自带的 Node），无法处理配对请求。");
        QCOMPARE(failureOf(service.listRequests()), message);
        // An approval is refused with the same message as a listing, although the code itself is
        // well formed.
        QCOMPARE(failureOf(service.approve(QStringLiteral("ABCD2345"))), message);
    }

    void approve_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("left");
        // The spaces are part of the test: the code must be trimmed before it goes to the runtime.
        QTest::newRow("approved by the runtime") << " ABCD2345 " << QString() << QStringList{"WXYZ6789"};
        QTest::newRow("unknown code") << "ZZZZ2222" << QStringLiteral("没有找到对应的待审核配对请求。")
                                      << QStringList{"ABCD2345", "WXYZ6789"};
        // A code of blanks alone counts as no code and gets its own message, not the one for an
        // unknown code.
        QTest::newRow("no code") << " " << QStringLiteral("批准配对前，请先选择一个待审核请求。")
                                 << QStringList{"ABCD2345", "WXYZ6789"};
    }
    void approve()
    {
        QFETCH(QString, code);
        QFETCH(QString, error);
        QFETCH(QStringList, left);
        behave("{\"database\": true}");
        m_project->write(databaseStore, twoRequests);
        QCOMPARE(failureOf(m_service->approve(code)), error);
        QCOMPARE(codesIn(*m_project, databaseStore), left);
        // The account is spelled "Ops" in the request but lower-case in the file name.
        const QString allow = QStringLiteral("config/state/credentials/telegram-ops-allowFrom.json");
        // The allow list appears only after a successful approval; a refused code must not leave
        // one behind.
        QCOMPARE(m_project->exists(allow), error.isEmpty());
        if (error.isEmpty()) {
            // It is the sender's id that is allowed, not the pairing code.
            QCOMPARE(QString::fromStdString(json_util::parse(m_project->read(allow))["allowFrom"].dump()),
                     QStringLiteral(R"(["100"])"));
            // The log is read as a single JSON value, which fits as long as the approval ran just
            // one command, with no listing before it.
            const Json call = json_util::parse(m_project->read(QStringLiteral("openclaw/invocations.jsonl")));
            QCOMPARE(QString::fromStdString(call["args"].dump()),
                     QStringLiteral(R"(["pairing","approve","telegram","ABCD2345"])"));
        }
    }

    void reject_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QByteArray>("behaviour");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("calls");
        const QStringList both{"ABCD2345", "WXYZ6789"};
        // Early releases keep the requests in a file and have no way to reject them: the file is edited.
        QTest::newRow("early release: from its store file, nothing run")
            << legacyStore << QByteArray("{\"gateway\": \"unknown\"}") << "WXYZ6789" << QString()
            << QStringList{"ABCD2345"} << QStringList();
        // Three steps: the list shows which request has the code, the gateway's own list gives the
        // id it uses for that request, and the dismissal names that id.
        QTest::newRow("through the gateway")
            << databaseStore << QByteArray(R"({"database": true})") << "ABCD2345" << QString()
            << QStringList{"WXYZ6789"}
            << QStringList{"pairing list telegram", "gateway call channels.pairing.list",
                           "gateway call channels.pairing.dismiss"};
        // The list still works, but the gateway does not answer, so no dismissal is tried, both
        // requests stay and the message says what to do.
        QTest::newRow("gateway not running")
            << databaseStore << QByteArray(R"({"database": true, "gateway": "down"})") << "ABCD2345"
            << QStringLiteral("OpenClaw 未运行，暂时无法拒绝配对请求。启动 OpenClaw "
                              "后再试；未处理的请求会在一小时后自动失效。")
            << both << QStringList{"pairing list telegram", "gateway call channels.pairing.list"};
        // The code is not in the list, so the gateway is never asked.
        QTest::newRow("unknown code") << databaseStore << QByteArray(R"({"database": true})") << "ZZZZ2222"
                                      << QStringLiteral("没有找到对应的待审核配对请求。") << both
                                      << QStringList{"pairing list telegram"};
        // Refused before anything is run.
        QTest::newRow("no code") << legacyStore << QByteArray("{}") << ""
                                 << QStringLiteral("拒绝配对前，请先选择一个待审核请求。") << both
                                 << QStringList();
    }
    void reject()
    {
        QFETCH(QString, store);
        QFETCH(QByteArray, behaviour);
        QFETCH(QString, code);
        QFETCH(QString, error);
        QFETCH(QStringList, left);
        QFETCH(QStringList, calls);
        behave(behaviour);
        m_project->write(store, twoRequests);
        QCOMPARE(failureOf(m_service->reject(code)), error);
        QCOMPARE(codesIn(*m_project, store), left);
        QCOMPARE(standInCommands(*m_project, 3), calls);
        // Holds for all rows: a rejection, whether it works or not, must never put the sender on
        // the allow list.
        QVERIFY(!m_project->exists(QStringLiteral("config/state/credentials/telegram-ops-allowFrom.json")));
    }

    // While the gateway runs, an approval and a rejection go over its connection, naming the request by the
    // gateway's own id (matched by sender and time): no command runs after the list that showed the codes.
    // A release without the methods is asked through the command line.
    void approvalsAndRejectionsGoOverTheConnection_data()
    {
        QTest::addColumn<bool>("methods");
        QTest::addColumn<QStringList>("calls"); // the commands run besides reading the list
        QTest::newRow("the gateway's methods") << true << QStringList{};
        // The approval falls back to the runtime's own command. The rejection falls back to the
        // same two gateway commands that the reject test expects.
        QTest::newRow("a release without them")
            << false
            << QStringList{"pairing approve telegram", "gateway call channels.pairing.list",
                           "gateway call channels.pairing.dismiss"};
    }
    void approvalsAndRejectionsGoOverTheConnection()
    {
        QFETCH(bool, methods);
        QFETCH(QStringList, calls);
        behave(R"({"database": true})");
        m_project->write(databaseStore, twoRequests);
        LocalGateway gateway(QStringLiteral("token"));
        // The same two senders and times as in twoRequests, with the gateway's ids and without
        // codes. The second has the account "default" here, while the store names none.
        gateway.script(QStringLiteral("channels.pairing.list"), LocalGateway::ok(Json::parse(R"({"requests": [
                           {"requestId": "g-100", "channel": "telegram", "accountId": "ops", "senderId": "100",
                            "createdAt": "t1"},
                           {"requestId": "g-200", "channel": "telegram", "accountId": "default",
                            "senderId": "200", "createdAt": "t2"}]})")));
        // Both methods either succeed or are unknown, so a row never mixes a release that has one
        // with a release that lacks the other.
        for (const char *method : {"channels.pairing.approve", "channels.pairing.dismiss"})
            gateway.script(QString::fromLatin1(method),
                           methods ? LocalGateway::ok({{"requestId", "x"}})
                                   : LocalGateway::failure(QStringLiteral("INVALID_REQUEST"),
                                                           QStringLiteral("unknown method: ") +
                                                               QString::fromLatin1(method)));
        GatewayClient client(
            gateway.port(), [] { return QStringLiteral("token"); }, QStringLiteral("1.0"));
        // As in init(), the service is dropped before its asker is replaced.
        m_service.reset();
        // This asker gets the port of the scripted gateway, and the next line hands it the open
        // client to use instead of commands.
        m_runtime = std::make_unique<RuntimeAsker>(*m_context, *m_platform, gateway.port());
        m_runtime->setGatewayClients(nullptr, &client);
        m_service = std::make_unique<LocalTelegramPairingService>(*m_context, *m_runtime);
        TelegramPairingRequestsNotifier notifier(*m_service);
        notifier.refresh();
        // The codes must be in the notifier's list before one of them can be approved.
        QCOMPARE(drive(notifier.state().next()).size(), 2);

        drive(notifier.approve(QStringLiteral("ABCD2345")));
        // Said at once: the request has left the list shown.
        QCOMPARE(notifier.state().value().size(), 1);
        drive(notifier.reject(QStringLiteral("WXYZ6789")));
        QCOMPARE(notifier.state().value().size(), 0);
        // The list read again behind the change ends before the service it asks goes.
        QVERIFY(waitUntil([&] { return !notifier.state().isLoading(); }));
        if (methods) {
            QStringList asked;
            // The watch's call for the list is left out, so that only the two changes are
            // compared.
            for (const LocalGateway::Request &request : gateway.requests)
                if (request.method.startsWith(QLatin1String("channels.pairing.")) &&
                    request.method != QLatin1String("channels.pairing.list"))
                    asked << request.method + QLatin1Char(' ') +
                                 QString::fromStdString(request.params.dump());
            // Compared as text, so the order of the keys counts too. The ids are the gateway's
            // g-100 and g-200, not the codes the caller passed in.
            QCOMPARE(
                asked,
                (QStringList{
                    R"(channels.pairing.approve {"channel":"telegram","requestId":"g-100","accountId":"ops"})",
                    R"(channels.pairing.dismiss {"channel":"telegram","requestId":"g-200","accountId":"default"})"}));
        }
        QStringList ran = standInCommands(*m_project, 3);
        // How often the list is read depends on the re-reading behind each change, so those
        // commands are taken out before comparing.
        ran.removeAll(QStringLiteral("pairing list telegram"));
        QCOMPARE(ran, calls);
    }

    void notifierStartsEmptyAndRereadsAfterAChange()
    {
        m_project->write(legacyStore,
                         R"({"requests": [{"id": "1", "code": "A"}, {"id": "2", "code": "B"}]})");
        TelegramPairingRequestsNotifier notifier(*m_service);
        // The state starts as a loaded empty list and not as loading, so a reader can show it
        // before anything has been asked.
        QVERIFY(notifier.state().hasValue());
        QVERIFY(notifier.state().value().isEmpty()); // nothing read before the first refresh
        notifier.refresh();
        QCOMPARE(drive(notifier.state().next()).size(), 2);
        drive(notifier.approve(QStringLiteral("A")));
        QCOMPARE(notifier.state().value().size(), 1);
        QCOMPARE(notifier.state().value().first().code, QStringLiteral("B"));
        // The list is read again behind the change, and says the same.
        QVERIFY(waitUntil([&] { return !notifier.state().isLoading(); }));
        QCOMPARE(notifier.state().value().size(), 1);
        // A failing change is passed on and the list is not re-read.
        m_project->write(legacyStore, R"({"requests": []})");
        // The store has just been emptied, so the code A is unknown to the runtime and the
        // rejection fails.
        QCOMPARE(failureOf(notifier.reject(QStringLiteral("A"))),
                 QStringLiteral("没有找到对应的待审核配对请求。"));
        // Still the one request from before: a fresh read of the emptied store would give 0.
        QCOMPARE(notifier.state().value().size(), 1);
    }
};

// Supplies a main() without a GUI; its QCoreApplication gives the gateway connection, the
// processes and the file watch their event loop.
QTEST_GUILESS_MAIN(TestTelegramPairing)
#include "test_telegram_pairing.moc"
