#include "core/config/services/config_repository.h"
#include "support/test_support.h"

#include <QFileInfo>

class TestConfigRepository : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TempProject> m_project;
    std::unique_ptr<ProjectContextService> m_context;
    std::unique_ptr<FileConfigRepository> m_repo;

    Json openclawJson() { return json_util::parse(m_project->read(QStringLiteral("config/openclaw.json"))); }

private slots:
    void init()
    {
        m_project = std::make_unique<TempProject>();
        m_context = std::make_unique<ProjectContextService>(m_project->root());
        m_repo = std::make_unique<FileConfigRepository>(*m_context);
    }

    void noConfigFolderReadsAsNothingConfigured()
    {
        const AppConfigSnapshot snapshot = drive(m_repo->loadSnapshot());
        QVERIFY(!snapshot.hasTelegramConfig());
        QVERIFY(!snapshot.hasFeishuConfig());
        QVERIFY(!snapshot.hasModelConfig());
        QCOMPARE(drive(m_repo->loadTelegramConfig()), TelegramConfig());
        QCOMPARE(drive(m_repo->loadWeixinConfig()), WeixinConfig());
        QCOMPARE(drive(m_repo->loadModelConfig()), ModelConfig());
        QVERIFY(!m_project->exists(QStringLiteral("config")));
    }

    void snapshotGetters_data()
    {
        QTest::addColumn<QByteArray>("telegram");
        QTest::addColumn<QByteArray>("feishu");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("expected"); // hasTelegram, hasFeishu, hasModel, telegram complete; or "error"
        QTest::newRow("enabled with empty token") << QByteArray(R"({"enabled":true,"bot_token":""})") << QByteArray()
                                                  << QByteArray() << "1000";
        QTest::newRow("token of spaces, no enabled") << QByteArray(R"({"bot_token":"   "})") << QByteArray()
                                                     << QByteArray() << "0000";
        QTest::newRow("complete telegram") << QByteArray(R"({"enabled":true,"bot_token":" t ","admin_id":" 1 "})")
                                           << QByteArray() << QByteArray() << "1001";
        QTest::newRow("token without enabled") << QByteArray(R"({"bot_token":"t","admin_id":"1"})") << QByteArray()
                                               << QByteArray() << "1000";
        QTest::newRow("feishu app id") << QByteArray() << QByteArray(R"({"app_id":" a "})") << QByteArray() << "0100";
        QTest::newRow("primary not registered") << QByteArray() << QByteArray()
                                                << QByteArray(R"({"primary_model":"x/y","models":[{"model":"a/b"}]})")
                                                << "0000";
        QTest::newRow("registered primary") << QByteArray() << QByteArray()
                                            << QByteArray(R"({"models":[{"model":"a/b"}]})") << "0010";
        QTest::newRow("string as enabled") << QByteArray(R"({"enabled":"true"})") << QByteArray() << QByteArray()
                                           << "error";
    }
    void snapshotGetters()
    {
        QFETCH(QByteArray, telegram);
        QFETCH(QByteArray, feishu);
        QFETCH(QByteArray, model);
        QFETCH(QString, expected);
        if (!telegram.isNull())
            m_project->write(QStringLiteral("config/telegram.json"), telegram);
        if (!feishu.isNull())
            m_project->write(QStringLiteral("config/feishu.json"), feishu);
        if (!model.isNull())
            m_project->write(QStringLiteral("config/model.json"), model);
        const AppConfigSnapshot snapshot = drive(m_repo->loadSnapshot());
        try {
            QString actual;
            actual += snapshot.hasTelegramConfig() ? '1' : '0';
            actual += snapshot.hasFeishuConfig() ? '1' : '0';
            actual += snapshot.hasModelConfig() ? '1' : '0';
            actual += TelegramConfig::fromRaw(snapshot.telegramRaw).isComplete() ? '1' : '0';
            QCOMPARE(actual, expected);
        } catch (const TypeError &) {
            QCOMPARE(QStringLiteral("error"), expected);
        }
    }

    void brokenFilesFailTheRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("invalid json") << QByteArray("{\"enabled\": tru");
        QTest::newRow("invalid utf-8") << QByteArray("{\"bot_token\": \"\xc3\x28\"}");
    }
    void brokenFilesFailTheRead()
    {
        QFETCH(QByteArray, content);
        m_project->write(QStringLiteral("config/telegram.json"), content);
        QVERIFY(!failureOf(m_repo->loadSnapshot()).isEmpty());
        QVERIFY(!failureOf(m_repo->loadTelegramConfig()).isEmpty());
        // A save of another file writes its own file, then fails in the regeneration; nothing is lost.
        QVERIFY(!failureOf(m_repo->saveWeixinConfig(WeixinConfig{true})).isEmpty());
        QCOMPARE(m_project->read(QStringLiteral("config/weixin.json")), QByteArray("{\n  \"enabled\": true\n}\n"));
        QCOMPARE(m_project->read(QStringLiteral("config/telegram.json")), content);
    }

    void savingTelegramRegeneratesTheGatewayConfiguration()
    {
        drive(m_repo->saveTelegramConfig(TelegramConfig{true, QStringLiteral("123:abc"), QString()}));
        QCOMPARE(m_project->read(QStringLiteral("config/telegram.json")),
                 QByteArray("{\n  \"enabled\": true,\n  \"bot_token\": \"123:abc\",\n  \"admin_id\": \"\"\n}\n"));
        QCOMPARE(openclawJson()["channels"]["telegram"]["botToken"].get<std::string>(), std::string("123:abc"));
        drive(m_repo->saveTelegramConfig(TelegramConfig{false, QStringLiteral("123:abc"), QString()}));
        QVERIFY(!openclawJson()["channels"].contains("telegram"));
        // Secrets are readable by the owner only.
        for (const QString &file : {QStringLiteral("config/telegram.json"), QStringLiteral("config/openclaw.json")})
            QCOMPARE(QFileInfo(m_project->path(file)).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                     QFileDevice::Permissions());
    }

    void unknownMembersAreDroppedByTheNextSave()
    {
        m_project->write(QStringLiteral("config/telegram.json"), R"({"extra": 1, "admin_id": "9", "enabled": false})");
        const TelegramConfig config = drive(m_repo->loadTelegramConfig());
        drive(m_repo->saveTelegramConfig(config.copyWith(true)));
        QCOMPARE(m_project->read(QStringLiteral("config/telegram.json")),
                 QByteArray("{\n  \"enabled\": true,\n  \"bot_token\": \"\",\n  \"admin_id\": \"9\"\n}\n"));
    }

    void savingModelsAndSyncReflectEveryFile()
    {
        m_project->write(QStringLiteral("config/model.json"), R"({"provider":"openai","model":"gpt-4o","api_key":"k"})");
        const ModelConfig legacy = drive(m_repo->loadModelConfig());
        drive(m_repo->saveModelConfig(legacy));
        QVERIFY(m_project->read(QStringLiteral("config/model.json")).startsWith("{\n  \"primary_model\": \"openai/gpt-4o\""));
        QCOMPARE(openclawJson()["agents"]["defaults"]["models"]["openai/gpt-4o"]["alias"].get<std::string>(),
                 std::string("default"));
        // The plugin appearing is noticed at the next regeneration.
        m_project->write(QStringLiteral("config/state/extensions/openclaw-weixin/openclaw.plugin.json"), "{}");
        drive(m_repo->syncRuntimeFiles());
        QVERIFY(openclawJson()["channels"].contains("openclaw-weixin"));
    }
};

QTEST_GUILESS_MAIN(TestConfigRepository)
#include "test_config_repository.moc"
