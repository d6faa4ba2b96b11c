#include "core/config/services/runtime_config_builder.h"
#include "core/runtime/runtime_process.h"
#include "support/real_runtime.h"

// Every configuration the app writes must be accepted by the real OpenClaw: `openclaw config validate`.
class TestRealConfigValidate : public QObject
{
    Q_OBJECT
private slots:
    void validates_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("telegram");
        QTest::addColumn<QByteArray>("feishu");
        QTest::addColumn<QByteArray>("weixin");
        QTest::addColumn<bool>("plugin");
        const QByteArray none("{}");
        QTest::newRow("no model") << none << none << none << none << false;
        QTest::newRow("api-key models of several providers")
            << QByteArray(R"({"primary_model":"anthropic/claude-sonnet-4-5","models":[
                {"provider":"openai","auth_choice":"openai-api-key","model":"gpt-5.4","api_key":"sk"},
                {"provider":"anthropic","auth_choice":"apiKey","model":"claude-sonnet-4-5","api_key":"ak"},
                {"provider":"google","auth_choice":"gemini-api-key","model":"google/gemini-3-flash-preview","api_key":"g"},
                {"provider":"moonshot","auth_choice":"kimi-code-api-key","model":"kimi-coding/k2p5","api_key":"k"},
                {"provider":"openrouter","auth_choice":"openrouter-api-key","model":"openrouter/anthropic/claude-sonnet-4-5","api_key":"o"}]})")
            << none << none << none << false;
        QTest::newRow("openai-compatible providers with base addresses, fallbacks and aliases")
            << QByteArray(
                   R"({"primary_model":"litellm/gpt-4o","fallback_models":["vllm/qwen","sglang/qwen3-coder","copilot/gpt-4o","openai/gpt-5"],"models":[
                {"provider":"litellm","auth_choice":"litellm-api-key","model":"gpt-4o","alias":"主力","api_key":"l","base_url":"http:\/\/127.0.0.1:4000/v1"},
                {"provider":"litellm","auth_choice":"litellm-api-key","model":"claude","api_key":"l","base_url":"http:\/\/127.0.0.1:4000/v1"},
                {"provider":"vllm","auth_choice":"vllm","model":"qwen","alias":"本地","base_url":"http:\/\/127.0.0.1:8000/v1"},
                {"provider":"sglang","auth_choice":"sglang","model":"qwen3-coder","base_url":"http:\/\/127.0.0.1:30000/v1"},
                {"provider":"copilot","auth_choice":"copilot-proxy","model":"gpt-4o","base_url":"http:\/\/127.0.0.1:4141"},
                {"provider":"openai","auth_choice":"openai-api-key","model":"gpt-5","api_key":"","base_url":"https:\/\/api.example.test/v1"}]})")
            << none << none << none << false;
        QTest::newRow("telegram with administrator")
            << none << QByteArray(R"({"enabled":true,"bot_token":"123:abc","admin_id":"42"})") << none << none
            << false;
        QTest::newRow("telegram without administrator")
            << none << QByteArray(R"({"enabled":true,"bot_token":"123:abc"})") << none << none << false;
        QTest::newRow("feishu")
            << none << none
            << QByteArray(R"({"enabled":true,"app_id":"cli_a","app_secret":"s","admin_id":"ou_1"})") << none
            << false;
        QTest::newRow("wechat enabled, plugin not installed")
            << none << none << none << QByteArray(R"({"enabled":true})") << false;
        QTest::newRow("wechat enabled, plugin installed")
            << none << none << none << QByteArray(R"({"enabled":true})") << true;
        QTest::newRow("wechat disabled, plugin installed")
            << none << none << none << QByteArray(R"({"enabled":false})") << true;
    }
    void validates()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, telegram);
        QFETCH(QByteArray, feishu);
        QFETCH(QByteArray, weixin);
        QFETCH(bool, plugin);
        TempProject project;
        runtime.linkInto(project);
        if (plugin) {
            const QString tarball = qEnvironmentVariable("PELIDOR_WEIXIN_PLUGIN_TGZ");
            if (tarball.isEmpty())
                QSKIP("set PELIDOR_WEIXIN_PLUGIN_TGZ to the @tencent-weixin/openclaw-weixin package tarball");
            const QString dir = project.paths().weixinPluginDir();
            QDir().mkpath(dir);
            QCOMPARE(QProcess::execute(QStringLiteral("tar"),
                                       {QStringLiteral("-xzf"), tarball, QStringLiteral("-C"), dir,
                                        QStringLiteral("--strip-components=1")}),
                     0);
            QDir().mkpath(dir + QStringLiteral("/node_modules"));
            QFile::link(runtime.openclaw(), dir + QStringLiteral("/node_modules/openclaw"));
        }
        OpenClawRuntimeConfigBuilder builder;
        drive(builder.writeRuntimeFiles(json_util::parse(feishu),
                                        ModelConfig::fromRaw(json_util::parse(model)), project.paths(),
                                        json_util::parse(telegram), plugin, json_util::parse(weixin)));

        QProcess validate;
        validate.setProcessEnvironment(buildRuntimeProcessEnvironment(project.paths()));
        validate.setWorkingDirectory(project.path(QStringLiteral("openclaw")));
        validate.start(runtime.node(), {project.paths().openClawEntry(), QStringLiteral("config"),
                                        QStringLiteral("validate"), QStringLiteral("--json")});
        QVERIFY(validate.waitForFinished(120000));
        const QByteArray out = validate.readAllStandardOutput();
        QVERIFY2(out.contains("\"valid\":true"), (out + validate.readAllStandardError() +
                                                  project.read(QStringLiteral("config/openclaw.json")))
                                                     .constData());
    }
};

QTEST_GUILESS_MAIN(TestRealConfigValidate)
#include "test_real_config_validate.moc"
