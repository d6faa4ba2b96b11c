/*
 * Runs FileConfigRepository against real files in a fresh project folder and checks both what it
 * returns and what is left on disk. The usual path is to write JSON under config/, pass a load,
 * save or sync through drive for its result or failureOf for its message, then compare files.
 * Saves write their own settings file and also regenerate config/openclaw.json, so many checks
 * read that second file. The fixture is the only state tests share, and init replaces it before
 * each run, so no test depends on another's files.
 */
#include "core/config/services/config_repository.h"
#include "support/project_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <functional>

class TestConfigRepository : public QObject
{
    Q_OBJECT
private:
    // The assignment in init builds the new fixture before the old one is destroyed, so two exist
    // for a moment. The last one lives until the test object itself goes.
    std::unique_ptr<ProjectFixture> m_f;

    // Reads the disk anew at each call, so call it after the save has been driven. A Json kept
    // from an earlier call does not follow later saves.
    Json openclawJson()
    {
        return json_util::parse(m_f->project.read(QStringLiteral("config/openclaw.json")));
    }

private slots:
    // Qt Test calls this slot by its name before every test function, and again before every row
    // of a table-driven one.
    void init() { m_f = std::make_unique<ProjectFixture>(); }

    void noConfigFolderReadsAsNothingConfigured()
    {
        const AppConfigSnapshot snapshot = drive(m_f->repository.loadSnapshot());
        QVERIFY(!snapshot.hasTelegramConfig());
        QVERIFY(!snapshot.hasFeishuConfig());
        QVERIFY(!snapshot.hasModelConfig());
        // With no file to read, a load succeeds and equals the default-constructed settings
        // instead of failing.
        QCOMPARE(drive(m_f->repository.loadTelegramConfig()), TelegramConfig());
        QCOMPARE(drive(m_f->repository.loadWeixinConfig()), WeixinConfig());
        QCOMPARE(drive(m_f->repository.loadModelConfig()), ModelConfig());
        // Comes last on purpose: after the snapshot and three loads the folder must still be
        // absent, so reading creates nothing.
        QVERIFY(!m_f->project.exists(QStringLiteral("config")));
    }

    // In these rows a default QByteArray() is null and means that the file is not written at all,
    // which differs from a file with empty content.
    void snapshotGetters_data()
    {
        QTest::addColumn<QByteArray>("telegram");
        QTest::addColumn<QByteArray>("feishu");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>(
            "expected"); // hasTelegram, hasFeishu, hasModel, telegram complete; or "error"
        // The enabled flag alone makes Telegram count as configured, but without a token it is not
        // complete, hence 1000.
        QTest::newRow("enabled with empty token")
            << QByteArray(R"({"enabled":true,"bot_token":""})") << QByteArray() << QByteArray() << "1000";
        // A token of blanks counts as no token, and nothing else is set, so all four digits are 0.
        QTest::newRow("token of spaces, no enabled")
            << QByteArray(R"({"bot_token":"   "})") << QByteArray() << QByteArray() << "0000";
        // Spaces around the token and the admin id do not keep the settings from being complete.
        QTest::newRow("complete telegram")
            << QByteArray(R"({"enabled":true,"bot_token":" t ","admin_id":" 1 "})") << QByteArray()
            << QByteArray() << "1001";
        // Token and admin id are both present, yet the last digit stays 0 because enabled is
        // missing. Configured and complete are separate questions.
        QTest::newRow("token without enabled")
            << QByteArray(R"({"bot_token":"t","admin_id":"1"})") << QByteArray() << QByteArray() << "1000";
        QTest::newRow("feishu app id")
            << QByteArray() << QByteArray(R"({"app_id":" a "})") << QByteArray() << "0100";
        // The primary x/y is not among the registered models, which hold only a/b, so no usable
        // model counts as configured.
        QTest::newRow("primary not registered")
            << QByteArray() << QByteArray()
            << QByteArray(R"({"primary_model":"x/y","models":[{"model":"a/b"}]})") << "0000";
        // No primary is named here, and one registered model is enough for the third digit.
        QTest::newRow("registered primary")
            << QByteArray() << QByteArray() << QByteArray(R"({"models":[{"model":"a/b"}]})") << "0010";
        // A file of the wrong shape is its own problem: the other files still count.
        QTest::newRow("string as enabled") << QByteArray(R"({"enabled":"true"})") << QByteArray()
                                           << QByteArray(R"({"models":[{"model":"a/b"}]})") << "error 0010";
        // The broken model file adds the error prefix and leaves its own digit at 0, while the
        // intact Telegram file still gives 1 in the first and last places.
        QTest::newRow("models as text") << QByteArray(R"({"enabled":true,"bot_token":"t","admin_id":"1"})")
                                        << QByteArray() << QByteArray(R"({"models":"x"})") << "error 1001";
    }
    void snapshotGetters()
    {
        QFETCH(QByteArray, telegram);
        QFETCH(QByteArray, feishu);
        QFETCH(QByteArray, model);
        QFETCH(QString, expected);
        // Tests for null, not for empty, so that a row can leave a file out altogether.
        if (!telegram.isNull())
            m_f->project.write(QStringLiteral("config/telegram.json"), telegram);
        if (!feishu.isNull())
            m_f->project.write(QStringLiteral("config/feishu.json"), feishu);
        if (!model.isNull())
            m_f->project.write(QStringLiteral("config/model.json"), model);
        const AppConfigSnapshot snapshot = drive(m_f->repository.loadSnapshot());
        // Folds the whole outcome into one string, so a mismatch shows every digit at once. A
        // problem in one file plus a valid model gives "error " followed by 0010.
        QString actual = snapshot.problems().isEmpty() ? QString() : QStringLiteral("error ");
        actual += snapshot.hasTelegramConfig() ? '1' : '0';
        actual += snapshot.hasFeishuConfig() ? '1' : '0';
        actual += snapshot.hasModelConfig() ? '1' : '0';
        // Completeness is worked out from the raw Telegram JSON the snapshot carries, so this must
        // also cope with the row whose enabled is a string.
        actual += TelegramConfig::fromRaw(snapshot.telegramRaw).isComplete() ? '1' : '0';
        QCOMPARE(actual, expected);
    }

    // The rows break the file at different stages: syntax, a cut inside a string, encoding,
    // top-level shape and member type. All but the first contain 123456, the marker that must not
    // turn up in a message.
    void brokenFilesFailTheirOwnRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("invalid json") << QByteArray("{\"enabled\": tru");
        QTest::newRow("truncated inside the token")
            << QByteArray("{\"enabled\": true, \"bot_token\": \"123456:SECRET");
        // In UTF-8 the byte c3 must be followed by a continuation byte, and 28 is a plain opening
        // parenthesis, so the text is invalid although its JSON structure is whole.
        QTest::newRow("invalid utf-8") << QByteArray("{\"bot_token\": \"123456:SECRET\xc3\x28\"}");
        QTest::newRow("top-level array") << QByteArray("[\"123456:SECRET\"]");
        QTest::newRow("number as token") << QByteArray("{\"bot_token\": 123456}");
    }
    void brokenFilesFailTheirOwnRead()
    {
        QFETCH(QByteArray, content);
        m_f->project.write(QStringLiteral("config/telegram.json"), content);
        m_f->project.write(QStringLiteral("config/model.json"), R"({"models":[{"model":"a/b"}]})");
        // QVERIFY2 returns from the lambda only, so after a failed check here the test is marked
        // failed but the lines after the call still run.
        auto checkMessage = [](const QString &message) {
            QVERIFY2(message.contains(QStringLiteral("config/telegram.json")), qPrintable(message));
            QVERIFY2(!message.contains(QStringLiteral("123456")), qPrintable(message)); // never the content
            // The JSON library's parse errors quote the input after the words "last read", so its
            // raw text must not be passed on to the user.
            QVERIFY2(!message.contains(QStringLiteral("Exception")) &&
                         !message.contains(QStringLiteral("last read")),
                     qPrintable(message));
        };
        // The snapshot names the broken file and still counts the valid model.
        const AppConfigSnapshot snapshot = drive(m_f->repository.loadSnapshot());
        QCOMPARE(snapshot.problems().size(), 1);
        checkMessage(snapshot.problems().first());
        QVERIFY(snapshot.hasModelConfig());
        checkMessage(failureOf(m_f->repository.loadTelegramConfig()));
        // A save of another file writes its own file, then says exactly that the regeneration failed.
        const QString failure = failureOf(m_f->repository.saveModelConfig(
            ModelConfig::fromRaw(json_util::parse(R"({"models":[{"model":"c/d"}]})"))));
        // The model save is reported as failed because regenerating openclaw.json also needs
        // telegram.json, which is still broken.
        checkMessage(failure);
        QVERIFY2(failure.startsWith(
                     QStringLiteral("设置已写入 config/model.json，但无法重新生成 config/openclaw.json：")),
                 qPrintable(failure));
        // The settings file is written before the regeneration and is not rolled back when that
        // fails, so c/d is already on disk.
        QVERIFY(m_f->project.read(QStringLiteral("config/model.json")).contains("c/d"));
        // Neither the failed reads nor the failed save may touch the broken file: its bytes stay
        // as the user left them.
        QCOMPARE(m_f->project.read(QStringLiteral("config/telegram.json")), content);
    }

    void aSaveFromAnOlderStateIsRefused()
    {
        // Two windows over the same folder: each loads, then each saves from what it loaded.
        FileConfigRepository other(m_f->context);
        // Neither window has written yet, so both stamps describe the same state, here a
        // model.json that does not exist.
        FileStamp mine, theirs;
        const ModelConfig start = drive(m_f->repository.loadModelConfig(&mine));
        (void)drive(other.loadModelConfig(&theirs));
        const ModelConfig a = ModelConfig::fromRaw(json_util::parse(R"({"models":[{"model":"a/one"}]})"));
        const ModelConfig b = ModelConfig::fromRaw(json_util::parse(R"({"models":[{"model":"b/two"}]})"));
        // This save is accepted because theirs still matches the disk. It changes the file, and
        // from then on mine is out of date.
        const FileStamp written = drive(other.saveModelConfig(b, theirs));
        const QString failure = failureOf(m_f->repository.saveModelConfig(a, mine));
        QVERIFY2(failure.contains(QStringLiteral("config/model.json 已被其他窗口或程序修改")),
                 qPrintable(failure));
        // The refused save must leave b in place, read back through the repository that was
        // refused.
        QCOMPARE(drive(m_f->repository.loadModelConfig()), b);
        // From the file's current state the save goes through, and answers the stamp for the next one.
        const FileStamp next = drive(other.saveModelConfig(a, written));
        // The stamp a save returns must equal one taken from the file afterwards. Otherwise a
        // window's own second save would be refused as someone else's change.
        QCOMPARE(next, FileStamp::current(m_f->project.path(QStringLiteral("config/model.json"))));
        QCOMPARE(drive(m_f->repository.loadModelConfig()), a);
        Q_UNUSED(start);
    }

    void aFullDiskFailsTheSaveAndKeepsEveryFile()
    {
        const ModelConfig a = ModelConfig::fromRaw(json_util::parse(R"({"models":[{"model":"a/one"}]})"));
        // A first save under normal conditions puts both files on disk, giving the later
        // comparisons something to lose.
        drive(m_f->repository.saveModelConfig(a));
        const QByteArray model = m_f->project.read(QStringLiteral("config/model.json"));
        const QByteArray gateway = m_f->project.read(QStringLiteral("config/openclaw.json"));
        QList<RegisteredModelConfig> many;
        // Two hundred entries make the new model.json far larger than the one-model file, so it
        // cannot fit under the cap set below.
        for (int i = 0; i < 200; ++i)
            many << RegisteredModelConfig::fromRaw(
                Json{{"model", "p/model-" + std::to_string(i)}, {"api_key", "k"}});
        QString failure;
        if (!FileSizeLimit::available)
            QSKIP("a full disk is stood in for by a file-size cap, which Windows does not have");
        {
            // The cap is sixteen bytes above the old file's size, so the write fails for lack of
            // room. The limit is confined to this block and failure is declared outside it, so the
            // checks run after the limit object is gone.
            FileSizeLimit limit(model.size() + 16);
            failure =
                failureOf(m_f->repository.saveModelConfig(a.copyWith(std::nullopt, std::nullopt, many)));
        }
        QVERIFY2(failure.contains(QStringLiteral("config/model.json")), qPrintable(failure));
        // The write that failed must not leave a shortened or half-written file: the old bytes are
        // still there, and openclaw.json was not regenerated either.
        QCOMPARE(m_f->project.read(QStringLiteral("config/model.json")), model);
        QCOMPARE(m_f->project.read(QStringLiteral("config/openclaw.json")), gateway);
    }

    void aHandEditedGatewayFileIsKeptAndTheUserTold()
    {
        QStringList notices;
        // The callback holds notices by reference, so the list has to be declared before the
        // repository and outlive it.
        FileConfigRepository repo(m_f->context, OpenClawRuntimeConfigBuilder(),
                                  [&notices](const QString &notice) { notices << notice; });
        // The comment, the unquoted key and the trailing comma are each outside strict JSON, so
        // the save meets a file it cannot parse.
        m_f->project.write(QStringLiteral("config/openclaw.json"), "{\n  // mine\n  plugins: {},\n}\n");
        drive(repo.saveWeixinConfig(WeixinConfig{false}));
        // The copy's name ends in a part the test does not know, so it is found by wildcard. The
        // notice must then name exactly that file.
        const QStringList copies =
            QDir(m_f->project.path(QStringLiteral("config")))
                .entryList({QStringLiteral("openclaw.json.unreadable-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].contains(QStringLiteral("config/") + copies[0]), qPrintable(notices[0]));
        drive(repo.syncRuntimeFiles()); // the regenerated file parses: nothing more to tell
        QCOMPARE(notices.size(), 1);
    }

    void savingTelegramRegeneratesTheGatewayConfiguration()
    {
        drive(m_f->repository.saveTelegramConfig(TelegramConfig{true, QStringLiteral("123:abc"), QString()}));
        // Compares exact bytes: two-space indent, fixed member order, a final newline, and an
        // unset admin id written as an empty string instead of being left out.
        QCOMPARE(
            m_f->project.read(QStringLiteral("config/telegram.json")),
            QByteArray("{\n  \"enabled\": true,\n  \"bot_token\": \"123:abc\",\n  \"admin_id\": \"\"\n}\n"));
        QCOMPARE(openclawJson()["channels"]["telegram"]["botToken"].get<std::string>(),
                 std::string("123:abc"));
        drive(
            m_f->repository.saveTelegramConfig(TelegramConfig{false, QStringLiteral("123:abc"), QString()}));
        // The channel disappears entirely because it held nothing but the app's own keys. With a
        // key of the user's in it, it would stay with enabled set to false, as
        // turningOffRemovesOnlyWhatTheAppWrote shows.
        QVERIFY(!openclawJson()["channels"].contains("telegram"));
        // Secrets are readable by the owner only.
        for (const QString &file :
             {QStringLiteral("config/telegram.json"), QStringLiteral("config/openclaw.json")})
            QVERIFY2(!openToOthers(m_f->project.path(file)), qPrintable(file));
    }

    void unknownMembersAreDroppedByTheNextSave()
    {
        m_f->project.write(QStringLiteral("config/telegram.json"),
                           R"({"extra": 1, "admin_id": "9", "enabled": false})");
        const TelegramConfig config = drive(m_f->repository.loadTelegramConfig());
        drive(m_f->repository.saveTelegramConfig(config.copyWith(true)));
        // The file is rebuilt from the known settings: extra is gone, the missing bot_token
        // appears as an empty string, the order is the app's own, and admin_id keeps its 9.
        QCOMPARE(m_f->project.read(QStringLiteral("config/telegram.json")),
                 QByteArray("{\n  \"enabled\": true,\n  \"bot_token\": \"\",\n  \"admin_id\": \"9\"\n}\n"));
    }

    // Everything the app generates, so that a hand-added key can sit at each level of it.
    void writeFullSettings()
    {
        m_f->project.write(
            QStringLiteral("config/model.json"),
            R"({"primary_model":"litellm/gpt-4o","models":[{"provider":"litellm","model":"gpt-4o","api_key":"k","base_url":"http:\/\/127.0.0.1:4000"}]})");
        m_f->project.write(QStringLiteral("config/telegram.json"),
                           R"({"enabled":true,"bot_token":"1:a","admin_id":"42"})");
        m_f->project.write(QStringLiteral("config/feishu.json"),
                           R"({"enabled":true,"app_id":"cli","app_secret":"s"})");
        m_f->project.write(QStringLiteral("config/weixin.json"), R"({"enabled":true})");
        // The content does not matter to these tests, only that the file exists:
        // savingModelsAndSyncReflectEveryFile expects the openclaw-weixin channel once it does.
        m_f->project.write(QStringLiteral("config/state/extensions/openclaw-weixin/openclaw.plugin.json"),
                           "{}");
    }

    void handAddedKeysSurviveEverySave_data()
    {
        QTest::addColumn<QString>("pointer");
        QTest::newRow("top level") << "/ui";
        QTest::newRow("gateway") << "/gateway/trustedProxies";
        QTest::newRow("gateway auth") << "/gateway/auth/rateLimit";
        QTest::newRow("agents") << "/agents/list";
        QTest::newRow("agent defaults") << "/agents/defaults/timeoutSeconds";
        QTest::newRow("default model") << "/agents/defaults/model/mine";
        // In a JSON pointer ~1 stands for a slash inside a key, so this addresses the single key
        // litellm/gpt-4o and not two nested levels.
        QTest::newRow("a model's entry") << "/agents/defaults/models/litellm~1gpt-4o/params";
        QTest::newRow("a model of the user's") << "/agents/defaults/models/mine~1m";
        QTest::newRow("models") << "/models/mode";
        QTest::newRow("a provider of the user's") << "/models/providers/mine";
        QTest::newRow("an app provider") << "/models/providers/litellm/headers";
        QTest::newRow("a channel of the user's") << "/channels/discord";
        QTest::newRow("telegram proxy") << "/channels/telegram/proxy";
        QTest::newRow("telegram api root") << "/channels/telegram/apiRoot";
        QTest::newRow("telegram group") << "/channels/telegram/groups/-100";
        QTest::newRow("feishu") << "/channels/feishu/domain";
        QTest::newRow("feishu account") << "/channels/feishu/accounts/default/botName";
        QTest::newRow("wechat route tag") << "/channels/openclaw-weixin/routeTag";
        QTest::newRow("plugins") << "/plugins/load";
    }
    void handAddedKeysSurviveEverySave()
    {
        QFETCH(QString, pointer);
        const Json::json_pointer at(pointer.toStdString());
        const Json value = {{"mine", 7}};
        writeFullSettings();
        // The first sync creates openclaw.json, so the extra key is placed into a file the app has
        // already generated.
        drive(m_f->repository.syncRuntimeFiles());
        // Each save writes back what was just loaded, so the settings do not change and a lost key
        // can only be the work of the regeneration.
        const std::vector<std::pair<const char *, std::function<void()>>> saves{
            {"model",
             [&] { drive(m_f->repository.saveModelConfig(drive(m_f->repository.loadModelConfig()))); }},
            {"telegram",
             [&] { drive(m_f->repository.saveTelegramConfig(drive(m_f->repository.loadTelegramConfig()))); }},
            {"weixin",
             [&] { drive(m_f->repository.saveWeixinConfig(drive(m_f->repository.loadWeixinConfig()))); }},
            {"sync", [&] { drive(m_f->repository.syncRuntimeFiles()); }}};
        for (const auto &[name, save] : saves) {
            Json config = openclawJson();
            // Indexing with a pointer creates missing levels and replaces an existing value. The
            // key is set again in every round, on top of the file the previous save produced.
            config[at] = value;
            m_f->project.write(QStringLiteral("config/openclaw.json"),
                               QByteArray::fromStdString(config.dump(2)));
            save();
            const Json after = openclawJson();
            // The contains test must come first, because at throws when the pointer leads nowhere.
            QVERIFY2(after.contains(at) && after.at(at) == value,
                     (name + (" save: " + after.dump())).c_str());
            QVERIFY(after["channels"]["telegram"]["botToken"] ==
                    Json("1:a")); // and the app's own still there
        }
    }

    void turningOffRemovesOnlyWhatTheAppWrote()
    {
        writeFullSettings();
        drive(m_f->repository.syncRuntimeFiles());
        Json config = openclawJson();
        // Three kinds of user data: a key inside the app's channel, a key inside the app's
        // provider, and a provider of the user's own.
        config["channels"]["telegram"]["proxy"] = "socks5://127.0.0.1:1080";
        config["models"]["providers"]["litellm"]["headers"] = {{"X-Team", "a"}};
        config["models"]["providers"]["mine"] = {{"baseUrl", "http://127.0.0.1:9"}};
        m_f->project.write(QStringLiteral("config/openclaw.json"), QByteArray::fromStdString(config.dump(2)));

        // The token and admin id stay in the settings while the channel is off. Only the generated
        // file has to lose them.
        drive(m_f->repository.saveTelegramConfig(
            TelegramConfig{false, QStringLiteral("1:a"), QStringLiteral("42")}));
        drive(m_f->repository.saveModelConfig(ModelConfig()));
        // The comparisons below use dumped text, so they fix key order as well as content: enabled
        // now follows proxy. The replace turns the escaped slashes of the literals into the plain
        // ones that dump writes.
        const Json after = openclawJson();
        // Left with only the user's key, the channel stays but is off.
        QCOMPARE(
            QString::fromStdString(after["channels"]["telegram"].dump()),
            QStringLiteral(R"({"proxy":"socks5:\/\/127.0.0.1:1080","enabled":false})").replace("\\/", "/"));
        QCOMPARE(QString::fromStdString(after["models"]["providers"].dump()),
                 QStringLiteral(
                     R"({"litellm":{"headers":{"X-Team":"a"}},"mine":{"baseUrl":"http:\/\/127.0.0.1:9"}})")
                     .replace("\\/", "/"));
        // The model's entry held only what the app wrote, so it goes completely, unlike its
        // provider, which keeps the user's headers.
        QVERIFY(!after["agents"]["defaults"]["models"].contains("litellm/gpt-4o"));

        // Turned on again: the app's keys come back beside the user's.
        drive(m_f->repository.saveTelegramConfig(
            TelegramConfig{true, QStringLiteral("1:a"), QStringLiteral("42")}));
        const Json telegram = openclawJson()["channels"]["telegram"];
        QVERIFY(telegram["enabled"] == Json(true));
        QVERIFY(telegram["proxy"] == Json("socks5://127.0.0.1:1080"));
        // The record of what the app wrote holds names, never the keys and tokens themselves.
        QVERIFY(!m_f->project.read(QStringLiteral("config/openclaw.app-keys.json")).contains("1:a"));
    }

    void aFileFromAnEarlierVersionLosesOnlyWhatThatVersionWrote()
    {
        // Written by a version that replaced these members whole: a provider and alias of a model since
        // removed, and a key of the user's the app never writes.
        m_f->project.write(QStringLiteral("config/openclaw.json"), R"({
          "agents": {"defaults": {"models": {"gone/m": {}}, "model": {"primary": "gone/m", "fallbacks": ["x/y"]}}},
          "models": {"providers": {"gone": {"baseUrl": "http:\/\/h", "api": "openai-completions", "models": []}}},
          "channels": {"telegram": {"enabled": true, "botToken": "old", "proxy": "http:\/\/127.0.0.1:3128"}}
        })");
        // There is no record of app-written keys and no settings file in this folder, so the sync
        // must recognise the app's members by themselves, with every service unconfigured.
        drive(m_f->repository.syncRuntimeFiles());
        const Json after = openclawJson();
        QVERIFY2(!after["agents"]["defaults"]["models"].contains("gone/m"), after.dump().c_str());
        QVERIFY(!after["agents"]["defaults"]["model"].contains("fallbacks"));
        // The only provider held nothing but app-written members, so it goes, and the emptied
        // models object goes with it.
        QVERIFY(!after.contains("models"));
        QCOMPARE(
            QString::fromStdString(after["channels"]["telegram"].dump()),
            QStringLiteral(R"({"proxy":"http:\/\/127.0.0.1:3128","enabled":false})").replace("\\/", "/"));
    }

    void savingModelsAndSyncReflectEveryFile()
    {
        // The older flat form, with provider and model at the top level, is still read. Saving it
        // joins the two into the primary openai/gpt-4o.
        m_f->project.write(QStringLiteral("config/model.json"),
                           R"({"provider":"openai","model":"gpt-4o","api_key":"k"})");
        const ModelConfig legacy = drive(m_f->repository.loadModelConfig());
        drive(m_f->repository.saveModelConfig(legacy));
        QVERIFY(m_f->project.read(QStringLiteral("config/model.json"))
                    .startsWith("{\n  \"primary_model\": \"openai/gpt-4o\""));
        // The converted model gets the alias default, although the flat file named none.
        QCOMPARE(openclawJson()["agents"]["defaults"]["models"]["openai/gpt-4o"]["alias"].get<std::string>(),
                 std::string("default"));
        // The plugin appearing is noticed at the next regeneration.
        m_f->project.write(QStringLiteral("config/state/extensions/openclaw-weixin/openclaw.plugin.json"),
                           "{}");
        // No setting has changed since the last save, so a sync has to look at the extension
        // folder again and not rely on what it found before.
        drive(m_f->repository.syncRuntimeFiles());
        QVERIFY(openclawJson()["channels"].contains("openclaw-weixin"));
    }
};

// Supplies a main with a QCoreApplication and no GUI. The moc include after it is needed because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestConfigRepository)
#include "test_config_repository.moc"
