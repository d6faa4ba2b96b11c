/*
 * Checks the openclaw.json that OpenClawRuntimeConfigBuilder writes from the app's model, channel
 * and plugin settings, and the API keys that go into the runtime's environment. Most tests put
 * files into a temporary project, run a build and read the written file back, either whole against
 * a fixture or one member at a time by JSON pointer. The existing openclaw.json is an input as
 * well as the output, so a second build in the same project starts from the result of the first.
 * The runtime version, taken from openclaw/package.json, must be in place before the build that
 * depends on it.
 */
#include "core/config/services/runtime_config_builder.h"
#include "core/project/plugin_allow_list.h"
#include "core/runtime/runtime_process.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// JSON texts below write "://" as ":\/\/" (a JSON escape): moc reads "//" inside raw strings as a comment.
namespace {
QByteArray fixture(const QString &name)
{
    QFile file(fixturePath(QStringLiteral("config/") + name));
    // A missing fixture ends the program at once, since an empty text would show up later as a
    // puzzling difference in the comparison.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}
// Parses any JSON value, not just objects: expectAt also passes arrays and plain strings through
// it.
Json obj(const char *text)
{
    return json_util::parse(QByteArray(text));
}
} // namespace

// Each test makes its own TempProject, so files left by one test or data row cannot reach the
// next.
class TestConfigBuilder : public QObject
{
    Q_OBJECT
private:
    // The parameters stand in another order than those of writeRuntimeFilesFromRaw, which takes
    // feishu first and weixin last. All the JSON texts are const char pointers, so a mix-up
    // between them would compile.
    Json build(TempProject &project, const char *model, const char *telegram = "{}",
               const char *feishu = "{}", const char *weixin = "{}", bool plugin = false)
    {
        OpenClawRuntimeConfigBuilder builder;
        // The write is asynchronous; drive() runs it to its end, so the file is complete when it
        // is read back. A failure of the write comes out of drive() as an exception, which
        // wrongTypeInChannelFailsAndWritesNothing relies on.
        drive(writeRuntimeFilesFromRaw(builder, obj(feishu), ModelConfig::fromRaw(obj(model)),
                                       project.paths(), obj(telegram), plugin, obj(weixin)));
        return json_util::parse(project.read(QStringLiteral("config/openclaw.json")));
    }

    // The member at `pointer` is `expected` (JSON), or there is none when `expected` is "absent".
    static void expectAt(const Json &config, const QString &pointer, const QByteArray &expected)
    {
        // A slash inside a member name is written ~1 in a JSON pointer: openai~1gpt-5.4 means the
        // member openai/gpt-5.4.
        const Json::json_pointer at(pointer.toStdString());
        if (expected == "absent") {
            QVERIFY2(!config.contains(at), config.dump().c_str());
        } else {
            QVERIFY2(config.contains(at), config.dump().c_str());
            QCOMPARE(QString::fromStdString(config.at(at).dump()),
                     QString::fromStdString(obj(expected.constData()).dump()));
        }
    }

private slots:
    void emptySettingsGiveTheMinimalFile()
    {
        TempProject project;
        OpenClawRuntimeConfigBuilder builder;
        drive(writeRuntimeFilesFromRaw(builder, Json::object(), ModelConfig(), project.paths(),
                                       Json::object(), false, Json::object()));
        // The workspace path differs from run to run, so the fixture holds a mark that is replaced
        // before the texts are compared. The comparison covers layout and member order too, not
        // just the values.
        QCOMPARE(QString::fromUtf8(project.read(QStringLiteral("config/openclaw.json"))),
                 QString::fromUtf8(fixture(QStringLiteral("empty.expected.json")))
                     .replace(QStringLiteral("@WORKSPACE@"), project.paths().workspaceDir()));
        // The build also creates the workspace folder that the file names.
        QVERIFY(QDir(project.path(QStringLiteral("config/state/workspace"))).exists());
    }

    void fullSettingsMergedIntoExistingFileByteForByte()
    {
        TempProject project;
        // This has to be on disk before the build, which reads it and merges the settings into it.
        project.write(QStringLiteral("config/openclaw.json"), fixture(QStringLiteral("full.existing.json")));
        OpenClawRuntimeConfigBuilder builder;
        drive(writeRuntimeFilesFromRaw(
            builder, json_util::parse(fixture(QStringLiteral("full.feishu.json"))),
            ModelConfig::fromRaw(json_util::parse(fixture(QStringLiteral("full.model.json")))),
            project.paths(), json_util::parse(fixture(QStringLiteral("full.telegram.json"))), true,
            json_util::parse(fixture(QStringLiteral("full.weixin.json")))));
        QCOMPARE(QString::fromUtf8(project.read(QStringLiteral("config/openclaw.json"))),
                 QString::fromUtf8(fixture(QStringLiteral("full.expected.json")))
                     .replace(QStringLiteral("@WORKSPACE@"), project.paths().workspaceDir()));
        // The full list of files shows that the build leaves no temporary file or copy behind.
        // Folders such as state are filtered out.
        QCOMPARE(QDir(project.path(QStringLiteral("config"))).entryList(QDir::Files),
                 (QStringList{"openclaw.app-keys.json", "openclaw.json"}));
#ifndef _WIN32
        // Both for the owner alone, like every settings file.
        for (const char *name : {"config/openclaw.app-keys.json", "config/openclaw.json"})
            QVERIFY2(!(QFile::permissions(project.path(QString::fromLatin1(name))) &
                       (QFileDevice::ReadGroup | QFileDevice::ReadOther)),
                     name);
#endif
    }

    // plugins.allow from the real runtime's own plugin list (2026.9.6): every plugin it bundles, loaded or
    // not, and the WeChat plugin, where it keeps it; written only while the plugin is installed.
    void pluginAllowListFromTheRuntimesList()
    {
        const Json list = json_util::parse(fixture(QStringLiteral("plugins-list-2026.9.6.json")));
        const plugin_allow::Record record = plugin_allow::recordFrom(list, QStringLiteral("2026.9.6"));
        // The 64 ids include openclaw-weixin; the sizes expected below depend on that.
        QCOMPARE(record.ids.size(), 64);
        for (const char *id : {"telegram", "browser", "openai", "vllm", "a2a", "openclaw-weixin"})
            QVERIFY2(record.ids.contains(QString::fromLatin1(id)), id);
        QCOMPARE(record.installedRoots.value(QStringLiteral("openclaw-weixin")),
                 QStringLiteral("/home/u/pelidor/config/state/extensions/openclaw-weixin"));
        // A list without the expected members is an error and not an empty record, which would
        // look like a runtime with no plugins.
        QVERIFY_THROWS_EXCEPTION(FormatError, plugin_allow::recordFrom(Json::object(), QString()));

        TempProject project;
        OpenClawRuntimeConfigBuilder builder;
        RuntimeSettings settings;
        settings.pluginAllow = record.ids;
        // Installed comes first on purpose: the second write then has to take out an id that the
        // first one put into the same file.
        for (const bool installed : {true, false}) {
            settings.weixinPluginInstalled = installed;
            // This call writes before it returns, so no drive() is needed.
            builder.writeRuntimeFilesNow(settings, project.paths());
            const Json written = json_util::parse(project.read(QStringLiteral("config/openclaw.json")));
            // 64 ids with the WeChat plugin and 63 without it. The cast gives both sides of
            // QCOMPARE the same type.
            QCOMPARE(written["plugins"]["allow"].size(), std::size_t(installed ? 64 : 63));
        }
        // With no ids known there must be no list at all. The file still holds the 63 from the
        // last write, so this also shows that the old member is removed.
        settings.pluginAllow.clear();
        builder.writeRuntimeFilesNow(settings, project.paths());
        QVERIFY(!json_util::parse(project.read(QStringLiteral("config/openclaw.json"))).contains("plugins"));
    }

    // Each row gives the four settings texts and the plugin flag, then a pointer to the one member
    // that shows the rule. An expected {} means the member is there but empty, which is not the
    // same as absent.
    void rules_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("telegram");
        QTest::addColumn<QByteArray>("feishu");
        QTest::addColumn<QByteArray>("weixin");
        QTest::addColumn<bool>("plugin");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QByteArray>("expected"); // "absent" when the member must not exist
        const QByteArray none("{}");
        // The primary model a/off is disabled, so b/on takes its place. The whole member is
        // compared, so a leftover fallbacks entry would fail the row too.
        QTest::newRow("disabled default replaced by first enabled")
            << QByteArray(
                   R"({"primary_model":"a/off","models":[{"model":"a/off","enabled":false},{"model":"b/on"}]})")
            << none << none << none << false << "/agents/defaults/model"
            << QByteArray(R"({"primary":"b/on"})");
        // The fallback a/b is the primary itself and x/y is not among the models, so both drop
        // out. The member is then left out and not written as an empty list.
        QTest::newRow("no fallbacks left")
            << QByteArray(R"({"models":[{"model":"a/b"}],"fallback_models":["a/b","x/y"]})") << none << none
            << none << false << "/agents/defaults/model/fallbacks" << QByteArray("absent");
        // Two spaces count as no address. Since this is the only model, the whole models member is
        // missing.
        QTest::newRow("blank base address: no provider")
            << QByteArray(R"({"models":[{"provider":"openai","model":"m","base_url":"  "}]})") << none << none
            << none << false << "/models" << QByteArray("absent");
        // The row does give a key, k, and an address, yet the key must not be written for this
        // sign-in choice.
        QTest::newRow("copilot proxy: neither auth nor key")
            << QByteArray(
                   R"({"models":[{"provider":"copilot","auth_choice":"copilot-proxy","model":"m","api_key":"k","base_url":"http:\/\/h"}]})")
            << none << none << none << false << "/models/providers/copilot/apiKey" << QByteArray("absent");
        QTest::newRow("browser login outside vllm/copilot keeps the key rule")
            << QByteArray(
                   R"({"models":[{"provider":"openai","auth_choice":"openai-codex","model":"m","base_url":"http:\/\/h"}]})")
            << none << none << none << false << "/models/providers/openai/auth" << QByteArray("absent");
        // The row gives no address, so the builder supplies it. The key " sk " loses its spaces
        // and the model name its deepseek/ prefix. The project has no package.json, and the key
        // then stands in the file itself.
        QTest::newRow("known endpoint: the service's address, the key in the file")
            << QByteArray(
                   R"({"models":[{"provider":"deepseek","auth_choice":"deepseek-api-key","model":"deepseek/deepseek-v4-flash","api_key":" sk "}]})")
            << none << none << none << false << "/models/providers/deepseek"
            << QByteArray(R"({"baseUrl":"https:\/\/api.deepseek.com","apiKey":"sk","api":"openai-completions",
                "models":[{"id":"deepseek-v4-flash","name":"deepseek-v4-flash","reasoning":false,"input":["text"],
                "cost":{"input":0,"output":0,"cacheRead":0,"cacheWrite":0},"contextWindow":128000,"maxTokens":8192}]})");
        // The path /v2 must survive as well: the address is taken as it stands and not mixed with
        // the known one.
        QTest::newRow("known endpoint: an address of the model's own wins")
            << QByteArray(
                   R"({"models":[{"provider":"qianfan","auth_choice":"qianfan-api-key","model":"qianfan/ernie-5.1","base_url":"http:\/\/127.0.0.1:9/v2"}]})")
            << none << none << none << false << "/models/providers/qianfan/baseUrl"
            << QByteArray(R"("http:\/\/127.0.0.1:9/v2")");
        // The entry a/b stays in front of c/d although the alias two comes from the third model. A
        // model without an alias still gets an empty entry.
        QTest::newRow("two models same ref: later wins, first position")
            << QByteArray(
                   R"({"models":[{"model":"a/b","alias":"one"},{"model":"c/d"},{"model":"a/b","alias":"two"}]})")
            << none << none << none << false << "/agents/defaults/models"
            << QByteArray(R"({"a/b":{"alias":"two"},"c/d":{}})");
        // An admin id of one space counts as none, and then no allowFrom is written, not even an
        // empty list.
        QTest::newRow("telegram without admin")
            << none << QByteArray(R"({"enabled":true,"bot_token":"t","admin_id":" "})") << none << none
            << false << "/channels/telegram/allowFrom" << QByteArray("absent");
        // The short prefix tg: is turned into telegram:, so tg:42 becomes telegram:42 in the owner
        // list.
        QTest::newRow("telegram admin written the runtime's way: the owner by number")
            << none << QByteArray(R"({"enabled":true,"bot_token":"t","admin_id":"tg:42"})") << none << none
            << false << "/commands/ownerAllowFrom" << QByteArray(R"(["telegram:42"])");
        // A disabled channel gets no entry even with a token, but the channels member itself is
        // still written.
        QTest::newRow("telegram disabled") << none << QByteArray(R"({"enabled":false,"bot_token":"t"})")
                                           << none << none << false << "/channels" << QByteArray("{}");
        QTest::newRow("telegram blank token") << none << QByteArray(R"({"enabled":true,"bot_token":"  "})")
                                              << none << none << false << "/channels" << QByteArray("{}");
        QTest::newRow("feishu without secret")
            << none << none << QByteArray(R"({"enabled":true,"app_id":"a"})") << none << false << "/channels"
            << QByteArray("{}");
        // The id " u " is trimmed and becomes a list of one.
        QTest::newRow("feishu admin")
            << none << none
            << QByteArray(R"({"enabled":true,"app_id":"a","app_secret":"b","admin_id":" u "})") << none
            << false << "/channels/feishu/allowFrom" << QByteArray(R"(["u"])");
        // Once the plugin is installed the entry is written even when the channel is off, with
        // enabled set to false and no accounts.
        QTest::newRow("wechat disabled, plugin installed")
            << none << none << none << QByteArray(R"({"enabled":false})") << true
            << "/channels/openclaw-weixin" << QByteArray(R"({"enabled":false,"accounts":{}})");
        // The plugin flag outweighs the setting: enabled without the plugin gives the same empty
        // channels as disabled Telegram.
        QTest::newRow("wechat enabled, plugin missing: no entry")
            << none << none << none << QByteArray(R"({"enabled":true})") << false << "/channels"
            << QByteArray("{}");
    }
    void rules()
    {
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, telegram);
        QFETCH(QByteArray, feishu);
        QFETCH(QByteArray, weixin);
        QFETCH(bool, plugin);
        QFETCH(QString, pointer);
        QFETCH(QByteArray, expected);
        // A new folder for each row: no openclaw.json exists yet, so what is found at the pointer
        // comes from this build alone.
        TempProject project;
        const Json config = build(project, model.constData(), telegram.constData(), feishu.constData(),
                                  weixin.constData(), plugin);
        expectAt(config, pointer, expected);
    }

    // From 2026.9 on the runtime fetches plugins at every start for what the file seems to need; the file
    // says what it does not: an OpenAI model with its key stays on the runtime's own agent, a service reached
    // as an OpenAI-compatible endpoint switches its provider plugin off. Earlier releases refuse both keys.
    void whatTheRuntimeNeedNotFetch_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QByteArray>("expected"); // "absent" when the member must not exist
        const QByteArray openai(
            R"({"models":[{"provider":"openai","auth_choice":"openai-api-key","model":"openai/gpt-5.4","api_key":"sk"}]})");
        const QByteArray deepseek(
            R"({"models":[{"provider":"deepseek","auth_choice":"deepseek-api-key","model":"deepseek/deepseek-v4-flash","api_key":"sk"}]})");
        // This row and the next differ just in the version: from 2026.9 on the model entry names
        // the runtime's own agent, before that it is empty.
        QTest::newRow("openai key, 2026.9")
            << "2026.9.6" << openai << "/agents/defaults/models/openai~1gpt-5.4"
            << QByteArray(R"({"agentRuntime":{"id":"openclaw"}})");
        QTest::newRow("openai key, 2026.3")
            << "2026.3.24" << openai << "/agents/defaults/models/openai~1gpt-5.4" << QByteArray("{}");
        // The version is past 2026.9, so the empty entry comes from the sign-in choice: without an
        // API key the agent is left to the runtime.
        QTest::newRow("openai sign-in: the runtime's choice")
            << "2026.10.1"
            << QByteArray(
                   R"({"models":[{"provider":"openai","auth_choice":"openai-codex","model":"openai-codex/gpt-5.4"}]})")
            << "/agents/defaults/models/openai-codex~1gpt-5.4" << QByteArray("{}");
        // The whole entries member is compared, so no plugin but deepseek may be switched off.
        QTest::newRow("deepseek endpoint, 2026.9") << "2026.9.6" << deepseek << "/plugins/entries"
                                                   << QByteArray(R"({"deepseek":{"enabled":false}})");
        QTest::newRow("deepseek endpoint, 2026.3")
            << "2026.3.24" << deepseek << "/plugins" << QByteArray("absent");
        // The other half of the rule: a built-in provider with its key is not an endpoint, and
        // with nothing to switch off there is no plugins member.
        QTest::newRow("openai key: no plugin switched off")
            << "2026.9.6" << openai << "/plugins" << QByteArray("absent");
    }
    void whatTheRuntimeNeedNotFetch()
    {
        QFETCH(QString, runtime);
        QFETCH(QByteArray, model);
        QFETCH(QString, pointer);
        QFETCH(QByteArray, expected);
        TempProject project;
        // The builder is not told the version; it finds it in this file, which therefore has to be
        // written before build().
        project.write(QStringLiteral("openclaw/package.json"),
                      QStringLiteral(R"({"name":"openclaw","version":"%1"})").arg(runtime).toUtf8());
        const Json config = build(project, model.constData(), "{}", "{}", "{}", false);
        expectAt(config, pointer, expected);
    }

    // From 2026.9 on a key of a model at an address of its own is named in openclaw.json and kept in an
    // owner-only keys file (the runtime copies a key written in the file into its own store, and keeps that
    // copy over a later change); earlier releases read it from openclaw.json. A key no longer needed leaves
    // the disk.
    void keysOfEndpointModelsAreNamedFrom2026_9()
    {
        const char *vllm = R"({"models":[{"provider":"vllm","auth_choice":"vllm","model":"qwen",
            "base_url":"http:\/\/127.0.0.1:1\/v1","api_key":"sk-endpoint-0123456789"}]})";
        // All three builds use this one project, so the later ones also have to clear away the
        // reference and the keys file of the first.
        TempProject project;
        project.write(QStringLiteral("openclaw/package.json"), R"({"name":"openclaw","version":"2026.9.6"})");
        Json config = build(project, vllm);
        // Where the key would stand there is a reference. Its id is a JSON pointer into the keys
        // file: /vllm leads to the member vllm checked below.
        expectAt(config, QStringLiteral("/models/providers/vllm/apiKey"),
                 R"({"source":"file","provider":"pelidor-keys","id":"/vllm"})");
        const QString keys = runtime_keys::file(project.paths());
        // The provider name in the reference must be declared here with the path of the keys file,
        // or the runtime could not resolve it.
        expectAt(config, QStringLiteral("/secrets/providers/pelidor-keys"),
                 QStringLiteral(R"({"source":"file","path":"%1","mode":"json"})").arg(keys).toUtf8());
        // Searches the raw text, so the key would be found in any member, not just in apiKey.
        QVERIFY(!project.read(QStringLiteral("config/openclaw.json")).contains("sk-endpoint"));
        QVERIFY(json_util::parse(project.read(QStringLiteral("config/model-keys.json"))) ==
                obj(R"({"vllm":"sk-endpoint-0123456789"})"));
        QVERIFY(!openToOthers(keys));

        // A model without a key names none (the runtime refuses to start on an empty one).
        config = build(project, R"({"models":[{"provider":"vllm","auth_choice":"vllm","model":"qwen",
            "base_url":"http:\/\/127.0.0.1:1\/v1"}]})");
        // An empty string and not a reference: the keys file would have nothing to point to.
        expectAt(config, QStringLiteral("/models/providers/vllm/apiKey"), R"("")");
        expectAt(config, QStringLiteral("/secrets"), "absent");
        // The first build created this file. With no key left in use it must be gone, not just
        // emptied.
        QVERIFY(!QFileInfo::exists(keys));

        // Going back to an older release has to bring the key back into openclaw.json, as that
        // release does not know the reference.
        project.write(QStringLiteral("openclaw/package.json"),
                      R"({"name":"openclaw","version":"2026.3.24"})");
        config = build(project, vllm);
        expectAt(config, QStringLiteral("/models/providers/vllm/apiKey"), R"("sk-endpoint-0123456789")");
        expectAt(config, QStringLiteral("/secrets"), "absent");
        QVERIFY(!QFileInfo::exists(keys));
    }

    // Keys of the runtime's built-in providers reach it through the environment, never the file.
    void apiKeysOfBuiltInProvidersGoByEnvironment()
    {
        // Seven models, two variables: the first openai key wins over sk-two and loses its spaces,
        // and google gives the second. The anthropic model is disabled and the moonshot key is
        // empty. The litellm model has an address of its own and deepseek is a known endpoint, so
        // neither goes by environment.
        const ModelConfig models = ModelConfig::fromRaw(obj(R"({"models":[
            {"provider":"openai","auth_choice":"openai-api-key","model":"openai/gpt-5.4","api_key":" sk-one "},
            {"provider":"openai","auth_choice":"openai-api-key","model":"openai/gpt-5.2","api_key":"sk-two"},
            {"provider":"anthropic","auth_choice":"apiKey","model":"anthropic/x","api_key":"ak","enabled":false},
            {"provider":"moonshot","auth_choice":"moonshot-api-key-cn","model":"moonshot/kimi-k2.5","api_key":""},
            {"provider":"google","auth_choice":"gemini-api-key","model":"google/g","api_key":"gk"},
            {"provider":"litellm","auth_choice":"litellm-api-key","model":"litellm/m","api_key":"lk","base_url":"http:\/\/h"},
            {"provider":"deepseek","auth_choice":"deepseek-api-key","model":"deepseek/d","api_key":"dk"}]})"));
        const QList<std::pair<QString, QString>> expected{{"OPENAI_API_KEY", "sk-one"},
                                                          {"GEMINI_API_KEY", "gk"}};
        // Both are lists, so the order counts too: it follows the order of the models.
        QCOMPARE(OpenClawRuntimeConfigBuilder::apiKeyEnvironment(models), expected);

        TempProject project;
        project.write(QStringLiteral("config/model.json"), R"({"models":[
            {"provider":"openai","auth_choice":"openai-api-key","model":"openai/gpt-5.4","api_key":"sk-app"}]})");
        QProcessEnvironment base;
        // The same variable is already set in the environment the app was started from, so the two
        // checks below show which value wins.
        base.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-shell"));
        QCOMPARE(
            buildRuntimeProcessEnvironment(project.paths(), base).value(QStringLiteral("OPENAI_API_KEY")),
            QStringLiteral("sk-app"));
        // A model.json that does not parse adds nothing and breaks nothing.
        project.write(QStringLiteral("config/model.json"), "{not json");
        // With no usable model.json the inherited value stays as it was, neither removed nor
        // blanked.
        QCOMPARE(
            buildRuntimeProcessEnvironment(project.paths(), base).value(QStringLiteral("OPENAI_API_KEY")),
            QStringLiteral("sk-shell"));
    }

    void membersOfTheUsersOwnAreKept()
    {
        TempProject project;
        project.write(QStringLiteral("config/openclaw.json"),
                      R"({"models":{"mode":"merge"},"channels":{"x":{}}})");
        // Nothing is configured, so the build has no models or channels of its own to add, and it
        // must not take this for an order to clear the user's members.
        const Json config = build(project, "{}");
        QCOMPARE(QString::fromStdString(config["models"].dump()), QStringLiteral(R"({"mode":"merge"})"));
        QCOMPARE(QString::fromStdString(config["channels"].dump()), QStringLiteral(R"({"x":{}})"));
    }

    void unparsableExistingFileIsKeptBeside_data()
    {
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<bool>("copyKept");
        QTest::newRow("json5 with comments") << QByteArray("{\n  // mine\n  plugins: {},\n}\n") << true;
        // The byte 0xff cannot occur in UTF-8, so this text fails to decode although its JSON
        // structure is fine.
        QTest::newRow("invalid utf-8") << QByteArray("{\"a\": \"\xff\"}") << true;
        // Valid JSON, but an array has no members to merge into, so it is set aside like a broken
        // file.
        QTest::newRow("non-object parses") << QByteArray("[1, 2]") << true;
        // Blank text holds nothing worth keeping, so it is replaced without a copy.
        QTest::newRow("empty: no copy") << QByteArray("  \n") << false;
    }
    void unparsableExistingFileIsKeptBeside()
    {
        QFETCH(QByteArray, existing);
        QFETCH(bool, copyKept);
        TempProject project;
        project.write(QStringLiteral("config/openclaw.json"), existing);
        // The build succeeds in each of these cases; an unusable old file must not stop the
        // runtime from getting its settings.
        const Json config = build(project, "{}");
        QCOMPARE(config.begin().key(), std::string("gateway")); // only the generated members
        // The pattern leaves the end of the name open, as it is chosen during the build. The count
        // of exactly one also rules out a second copy.
        const QStringList copies =
            QDir(project.path(QStringLiteral("config")))
                .entryList({QStringLiteral("openclaw.json.unreadable-*")}, QDir::Files);
        QCOMPARE(copies.size(), copyKept ? 1 : 0);
        // Guards copies[0], which does not exist in the blank case. The copy has to match byte for
        // byte, invalid bytes included.
        if (copyKept)
            QCOMPARE(project.read(QStringLiteral("config/") + copies[0]), existing);
    }

    void wrongTypeInChannelFailsAndWritesNothing()
    {
        TempProject project;
        project.write(QStringLiteral("config/openclaw.json"), "{\"keep\": true}\n");
        OpenClawRuntimeConfigBuilder builder;
        // The number 5 stands where the token text belongs. The error has to name the member, so
        // that the user can find it in the settings.
        const QString failure = failureOf(
            writeRuntimeFilesFromRaw(builder, Json::object(), ModelConfig(), project.paths(),
                                     obj(R"({"enabled":true,"bot_token":5})"), false, Json::object()));
        QVERIFY(failure.contains(QStringLiteral("bot_token")));
        // The file is unchanged to the last byte, so the settings must be read completely before
        // the first write.
        QCOMPARE(project.read(QStringLiteral("config/openclaw.json")), QByteArray("{\"keep\": true}\n"));
        // The plugin flag is left at false here, so the type of enabled is checked even though no
        // WeChat entry would be written.
        QVERIFY_THROWS_EXCEPTION(TypeError, build(project, "{}", "{}", "{}", R"({"enabled":"yes"})"));
    }

    void gatewayPortFollowsTheBuilder()
    {
        TempProject project;
        // The port is given to the constructor and is not part of the settings; all the settings
        // passed below are empty.
        OpenClawRuntimeConfigBuilder builder(23456);
        drive(writeRuntimeFilesFromRaw(builder, Json::object(), ModelConfig(), project.paths(),
                                       Json::object(), false, Json::object()));
        QCOMPARE(json_util::parse(project.read(QStringLiteral("config/openclaw.json")))["gateway"]["port"]
                     .get<int>(),
                 23456);
    }
};

// The data functions are paired with their tests by the ending _data, so renaming a test here
// means renaming both.
QTEST_GUILESS_MAIN(TestConfigBuilder)
#include "test_config_builder.moc"
