#include "core/channels/telegram_pairing_service.h"
#include "support/test_support.h"

#include <QFileInfo>

namespace {
const QString storeFile = QStringLiteral("config/state/credentials/telegram-pairing.json");

QString credentials(const QString &name)
{
    return QStringLiteral("config/state/credentials/") + name;
}

QString describe(const PairingRequest &r)
{
    return QStringList{r.code, r.id, r.meta, r.createdAt}.join(QLatin1Char('|'));
}
} // namespace

class TestTelegramPairing : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TempProject> m_project;
    std::unique_ptr<ProjectContextService> m_context;
    std::unique_ptr<LocalTelegramPairingService> m_service;

    // Parsed equality, so the expectations can be written compactly.
    void compareJsonFile(const QString &relative, const QByteArray &expected)
    {
        QVERIFY2(m_project->exists(relative), qPrintable(relative));
        QCOMPARE(QString::fromStdString(json_util::parse(m_project->read(relative)).dump()),
                 QString::fromStdString(json_util::parse(expected).dump()));
    }

private slots:
    void init()
    {
        m_project = std::make_unique<TempProject>();
        m_context = std::make_unique<ProjectContextService>(m_project->root());
        m_service = std::make_unique<LocalTelegramPairingService>(*m_context);
    }

    void listing_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("error");
        QTest::newRow("requests missing") << QByteArray(R"({"version": 1})") << QStringList() << QString();
        QTest::newRow("requests null") << QByteArray(R"({"requests": null})") << QStringList() << QString();
        QTest::newRow("order kept, meta as compact JSON")
            << QByteArray(R"({"requests": [
                 {"code": " B2 ", "id": " 7 ", "meta": {"accountId": "ops", "x": [1, 2]}, "createdAt": "t1"},
                 {"code": "A1", "meta": null}, {"id": "9", "meta": "plain"}]})")
            << QStringList{QStringLiteral("B2|7|{\"accountId\":\"ops\",\"x\":[1,2]}|t1"),
                           QStringLiteral("A1|||"), QStringLiteral("|9|\"plain\"|")}
            << QString();
        QTest::newRow("requests not a list") << QByteArray(R"({"requests": {"code": "A"}})") << QStringList()
                                             << QStringLiteral("“requests”应为列表");
        QTest::newRow("entry not an object")
            << QByteArray(R"({"requests": [{"code": "A"}, 5]})") << QStringList()
            << QStringLiteral("Telegram 配对存储文件格式不正确。");
        QTest::newRow("code of another type") << QByteArray(R"({"requests": [{"code": 12}]})")
                                              << QStringList() << QStringLiteral("“code”应为文本");
        QTest::newRow("store not an object")
            << QByteArray("[]") << QStringList() << QStringLiteral("Telegram 配对存储文件格式不正确。");
        QTest::newRow("broken JSON")
            << QByteArray("{\"requests\": [") << QStringList()
            << QStringLiteral("config/state/credentials/telegram-pairing.json 内容不是有效的 JSON");
    }
    void listing()
    {
        QFETCH(QByteArray, store);
        QFETCH(QStringList, expected);
        QFETCH(QString, error);
        m_project->write(storeFile, store);
        QStringList listed;
        try {
            for (const PairingRequest &r : drive(m_service->listRequests()))
                listed << describe(r);
        } catch (const AppError &e) {
            QCOMPARE(e.message(), error);
            return;
        }
        QVERIFY2(error.isEmpty(), "listing should have failed");
        QCOMPARE(listed, expected);
    }

    void approve_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QString>("allowFile");
        QTest::addColumn<QByteArray>("allowBefore"); // "" for none
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("allowAfter");
        QTest::addColumn<QByteArray>("storeAfter");

        const QByteArray two = R"({"version": 1, "requests": [
            {"id": "100", "code": "ABCD2345", "createdAt": "t", "lastSeenAt": "u"},
            {"id": "200", "code": "ZZZZ2345", "lastSeenAt": "v"}], "extra": {"keep": true}})";
        const QByteArray oneLeft =
            R"({"version": 1, "requests": [{"id": "200", "code": "ZZZZ2345", "lastSeenAt": "v"}], "extra": {"keep": true}})";
        QTest::newRow("trimmed code, no meta: default account, list created")
            << two << "telegram-default-allowFrom.json" << QByteArray() << " ABCD2345  " << QString()
            << QByteArray(R"({"version": 1, "allowFrom": ["100"]})") << oneLeft;
        QTest::newRow("case matters")
            << two << "telegram-default-allowFrom.json" << QByteArray() << "abcd2345"
            << QStringLiteral("没有找到对应的待审核配对请求。") << QByteArray() << two;
        QTest::newRow("empty code") << two << "telegram-default-allowFrom.json" << QByteArray() << "  "
                                    << QStringLiteral("批准配对前，请先选择一个待审核请求。") << QByteArray()
                                    << two;

        const auto withAccount = [](const char *account) {
            return QByteArray(
                       "{\"requests\": [{\"id\": \"5\", \"code\": \"K\", \"meta\": {\"accountId\": \"") +
                   account + "\"}}]}";
        };
        const QByteArray none = R"({"requests": []})";
        const QByteArray five = R"({"version": 1, "allowFrom": ["5"]})";
        QTest::newRow("upper-case account") << withAccount(" Ops ") << "telegram-ops-allowFrom.json"
                                            << QByteArray() << "K" << QString() << five << none;
        QTest::newRow("account climbing out")
            << withAccount("../../evil") << "telegram-____evil-allowFrom.json" << QByteArray() << "K"
            << QString() << five << none;
        QTest::newRow("account with a slash") << withAccount("a/b") << "telegram-a_b-allowFrom.json"
                                              << QByteArray() << "K" << QString() << five << none;
        QTest::newRow("meta not an object")
            << QByteArray(R"({"requests": [{"id": "5", "code": "K", "meta": "ops"}]})")
            << "telegram-default-allowFrom.json" << QByteArray() << "K" << QString() << five << none;

        QTest::newRow("user already there, numbers as texts, members kept")
            << QByteArray(R"({"requests": [{"id": "100", "code": "K"}]})")
            << "telegram-default-allowFrom.json"
            << QByteArray(R"({"version": 3, "allowFrom": [42, " 100 ", ""], "note": "x"})") << "K"
            << QString() << QByteArray(R"({"version": 3, "allowFrom": ["42", "100"], "note": "x"})") << none;
        QTest::newRow("version null becomes 1")
            << QByteArray(R"({"requests": [{"id": "8", "code": "K"}]})") << "telegram-default-allowFrom.json"
            << QByteArray(R"({"version": null, "allowFrom": null})") << "K" << QString()
            << QByteArray(R"({"version": 1, "allowFrom": ["8"]})") << none;

        const QByteArray emptyId = R"({"requests": [{"id": "  ", "code": "E"}]})";
        QTest::newRow("empty id refused")
            << emptyId << "telegram-default-allowFrom.json" << QByteArray() << "E"
            << QStringLiteral("没有找到对应的待审核配对请求。") << QByteArray() << emptyId;

        QTest::newRow("several matches all removed, the last one counts")
            << QByteArray(
                   R"({"requests": [{"id": "1", "code": "D"}, 5, {"id": "2", "code": " D"}, {"code": "F"}]})")
            << "telegram-default-allowFrom.json" << QByteArray() << "D" << QString()
            << QByteArray(R"({"version": 1, "allowFrom": ["2"]})")
            << QByteArray(R"({"requests": [5, {"code": "F"}]})");
        QTest::newRow("requests missing")
            << QByteArray(R"({"version": 1})") << "telegram-default-allowFrom.json" << QByteArray() << "K"
            << QStringLiteral("没有找到对应的待审核配对请求。") << QByteArray()
            << QByteArray(R"({"version": 1})");

        const QByteArray broken = "{\"allowFrom\": [";
        QTest::newRow("unreadable allow list is never overwritten")
            << QByteArray(R"({"requests": [{"id": "1", "code": "K"}]})") << "telegram-default-allowFrom.json"
            << broken << "K"
            << QStringLiteral("config/state/credentials/telegram-default-allowFrom.json 内容不是有效的 JSON")
            << broken << QByteArray(R"({"requests": [{"id": "1", "code": "K"}]})");
    }
    void approve()
    {
        QFETCH(QByteArray, store);
        QFETCH(QString, allowFile);
        QFETCH(QByteArray, allowBefore);
        QFETCH(QString, code);
        QFETCH(QString, error);
        QFETCH(QByteArray, allowAfter);
        QFETCH(QByteArray, storeAfter);
        m_project->write(storeFile, store);
        if (!allowBefore.isEmpty())
            m_project->write(credentials(allowFile), allowBefore);

        QCOMPARE(failureOf(m_service->approve(code)), error);
        if (!error.isEmpty()) {
            // Nothing was written.
            QCOMPARE(m_project->read(storeFile), store);
            if (allowBefore.isEmpty())
                QVERIFY(!m_project->exists(credentials(allowFile)));
            else
                QCOMPARE(m_project->read(credentials(allowFile)), allowBefore);
            return;
        }
        compareJsonFile(credentials(allowFile), allowAfter);
        compareJsonFile(storeFile, storeAfter);
        // Written the way OpenClaw writes them: two spaces, a final line feed, owner-only.
        QVERIFY(m_project->read(storeFile).endsWith("}\n"));
        QCOMPARE(QFileInfo(m_project->path(credentials(allowFile))).permissions() & 0x0077,
                 QFile::Permissions());
        QCOMPARE(QFileInfo(m_project->path(storeFile)).permissions() & 0x0077, QFile::Permissions());
    }

    void reject_data()
    {
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("storeAfter");
        const QByteArray store =
            R"({"version": 1, "requests": [{"id": "", "code": "A"}, "odd", {"id": "2", "code": "A "}, {"code": "B", "x": 1}]})";
        QTest::newRow("both matches go, empty id too")
            << store << " A" << QString()
            << QByteArray(R"({"version": 1, "requests": ["odd", {"code": "B", "x": 1}]})");
        QTest::newRow("unknown code")
            << store << "C" << QStringLiteral("没有找到对应的待审核配对请求。") << store;
        QTest::newRow("empty code") << store << "" << QStringLiteral("拒绝配对前，请先选择一个待审核请求。")
                                    << store;
    }
    void reject()
    {
        QFETCH(QByteArray, store);
        QFETCH(QString, code);
        QFETCH(QString, error);
        QFETCH(QByteArray, storeAfter);
        m_project->write(storeFile, store);
        QCOMPARE(failureOf(m_service->reject(code)), error);
        if (error.isEmpty())
            compareJsonFile(storeFile, storeAfter);
        else
            QCOMPARE(m_project->read(storeFile), store);
        QCOMPARE(m_project->exists(credentials(QStringLiteral("telegram-default-allowFrom.json"))), false);
    }

    // The store belongs to OpenClaw: the app never creates it. Before the first private message there is
    // none, and nothing waits.
    void noStoreFile()
    {
        QVERIFY(drive(m_service->listRequests()).isEmpty());
        QCOMPARE(failureOf(m_service->approve(QStringLiteral("A"))), pairingStoreMissingMessage);
        QCOMPARE(failureOf(m_service->reject(QStringLiteral("A"))), pairingStoreMissingMessage);
        QVERIFY(!m_project->exists(storeFile));
        QVERIFY(!QFileInfo::exists(m_project->path(QStringLiteral("config/state/credentials"))));
    }

    void notifierStartsEmptyAndRereadsAfterAChange()
    {
        m_project->write(storeFile, R"({"requests": [{"id": "1", "code": "A"}, {"id": "2", "code": "B"}]})");
        TelegramPairingRequestsNotifier notifier(*m_service);
        QVERIFY(notifier.state().hasValue());
        QVERIFY(notifier.state().value().isEmpty()); // nothing read before the first refresh
        notifier.refresh();
        QCOMPARE(drive(notifier.state().next()).size(), 2);
        drive(notifier.approve(QStringLiteral("A")));
        QCOMPARE(notifier.state().value().size(), 1);
        QCOMPARE(notifier.state().value().first().code, QStringLiteral("B"));
        // A failing change is passed on and the list is not re-read.
        m_project->write(storeFile, R"({"requests": []})");
        QCOMPARE(failureOf(notifier.reject(QStringLiteral("A"))),
                 QStringLiteral("没有找到对应的待审核配对请求。"));
        QCOMPARE(notifier.state().value().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestTelegramPairing)
#include "test_telegram_pairing.moc"
