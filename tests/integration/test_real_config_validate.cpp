#include "core/config/services/runtime_config_builder.h"
#include "core/runtime/doctor_check.h"
#include "core/runtime/runtime_asker.h"
#include "core/runtime/runtime_controller.h"
#include "core/runtime/runtime_process.h"
#include "support/real_runtime.h"

namespace {
// The WeChat plugin unpacked into the project, as the runtime would find it installed; false without the
// package tarball.
bool unpackWeixinPlugin(const TempProject &project, const RealRuntime &runtime)
{
    const QString tarball = qEnvironmentVariable("PELIDOR_WEIXIN_PLUGIN_TGZ");
    if (tarball.isEmpty())
        return false;
    const QString dir = project.paths().weixinPluginDir();
    QDir().mkpath(dir);
    if (QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-xzf"), tarball, QStringLiteral("-C"), dir,
                                                  QStringLiteral("--strip-components=1")}) != 0)
        return false;
    QDir().mkpath(dir + QStringLiteral("/node_modules"));
    return QFile::link(runtime.openclaw(), dir + QStringLiteral("/node_modules/openclaw"));
}

// openclaw.json as the app writes it from config/model.json alone (no channel, no plugin).
void writeModelsOnly(const TempProject &project)
{
    OpenClawRuntimeConfigBuilder builder;
    drive(writeRuntimeFilesFromRaw(
        builder, Json::object(),
        ModelConfig::fromRaw(json_util::parse(project.read(QStringLiteral("config/model.json")))),
        project.paths(), Json::object(), false, Json::object()));
}
} // namespace

// Every configuration the app writes must be accepted by the real OpenClaw: `openclaw config validate`.
// A folder the app prepared for the doctor: a DeepSeek model, openclaw.json from it, the one asker.
struct DoctorFolder
{
    DoctorFolder(const RealRuntime &runtime, TempProject &project) : context(project.root())
    {
        runtime.linkInto(project);
        project.write(QStringLiteral("config/model.json"),
                      R"({"primary_model":"deepseek/deepseek-v4-flash","models":[
            {"provider":"deepseek","auth_choice":"deepseek-api-key","model":"deepseek/deepseek-v4-flash","api_key":"sk-deepseek-0002"}]})");
        writeModelsOnly(project);
    }
    PosixPlatform platform{std::make_shared<QtProcessRunner>()};
    ProjectContextService context;
    RuntimeAsker asker{context, platform, freeLocalPort()};
};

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
        QTest::newRow("services people in China use, at their known addresses")
            << QByteArray(
                   R"({"primary_model":"deepseek/deepseek-v4-flash","fallback_models":["volcengine/doubao-seed-2-1-pro-260628","qianfan/ernie-5.1"],"models":[
                {"provider":"deepseek","auth_choice":"deepseek-api-key","model":"deepseek/deepseek-v4-flash","api_key":"sk-d"},
                {"provider":"volcengine","auth_choice":"volcengine-api-key","model":"volcengine/doubao-seed-2-1-pro-260628","api_key":"v"},
                {"provider":"qianfan","auth_choice":"qianfan-api-key","model":"qianfan/ernie-5.1","api_key":"bce-v3/q"}]})")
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
        if (plugin && !unpackWeixinPlugin(project, runtime))
            QSKIP("set PELIDOR_WEIXIN_PLUGIN_TGZ to the @tencent-weixin/openclaw-weixin package tarball");
        OpenClawRuntimeConfigBuilder builder;
        drive(writeRuntimeFilesFromRaw(builder, json_util::parse(feishu),
                                       ModelConfig::fromRaw(json_util::parse(model)), project.paths(),
                                       json_util::parse(telegram), plugin, json_util::parse(weixin)));

        const QByteArray out =
            runOpenClaw(project, runtime,
                        {QStringLiteral("config"), QStringLiteral("validate"), QStringLiteral("--json")});
        QVERIFY2(out.contains("\"valid\":true"),
                 (out + project.read(QStringLiteral("config/openclaw.json"))).constData());
    }

    // Every key typed into the app is the one the runtime uses for its provider: a built-in provider's from
    // the environment the app gives it, a known endpoint's from the file (`models status` tells, offline).
    void theRuntimeHasEveryKey()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        TempProject project;
        runtime.linkInto(project);
        project.write(
            QStringLiteral("config/model.json"),
            R"({"primary_model":"openai/gpt-5.4","fallback_models":["deepseek/deepseek-v4-flash","google/gemini-3-flash-preview"],"models":[
            {"provider":"openai","auth_choice":"openai-api-key","model":"openai/gpt-5.4","api_key":"sk-openai-0001"},
            {"provider":"deepseek","auth_choice":"deepseek-api-key","model":"deepseek/deepseek-v4-flash","api_key":"sk-deepseek-0002"},
            {"provider":"google","auth_choice":"gemini-api-key","model":"google/gemini-3-flash-preview","api_key":"gk-google-0003"}]})");
        writeModelsOnly(project);
        const QByteArray out = runOpenClaw(
            project, runtime, {QStringLiteral("models"), QStringLiteral("status"), QStringLiteral("--json")});
        const std::optional<Json> status = json_util::documentInOutput(out);
        QVERIFY2(status && status->contains("auth"), out.constData());
        const Json &auth = status->at("auth");
        QVERIFY2(auth.value("missingProvidersInUse", Json::array()).empty(), out.constData());
        QMap<QString, QString> kinds;
        for (const Json &provider : auth.value("providers", Json::array()))
            kinds.insert(json_util::optString(provider, "provider"),
                         json_util::optString(provider.value("effective", Json::object()), "kind"));
        QCOMPARE(kinds.value(QStringLiteral("openai")), QStringLiteral("env"));
        QCOMPARE(kinds.value(QStringLiteral("google")), QStringLiteral("env"));
        QCOMPARE(kinds.value(QStringLiteral("deepseek")), QStringLiteral("models.json"));
    }

    // 体检 of a folder the app prepared: the real doctor's report is read, and what it finds is nothing
    // serious; every finding the app knows is said in its user's words.
    void theDoctorFindsNothingSeriousInTheAppsFolder()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        TempProject project;
        DoctorFolder folder(runtime, project);
        RuntimeAsker &asker = folder.asker;
        const DoctorReport report = drive(doctor_check::run(asker), 180000);
        QVERIFY(report.checksRun > 0);
        QStringList found;
        for (const DoctorFinding &finding : report.findings) {
            found << QStringLiteral("%1 %2 (%3)")
                         .arg(int(finding.severity))
                         .arg(finding.checkId, doctor_check::wordsFor(finding).known ? "known" : "unknown");
            QVERIFY2(finding.severity != DoctorFinding::Severity::Critical &&
                         finding.severity != DoctorFinding::Severity::Error,
                     qPrintable(finding.checkId + QLatin1Char(' ') + finding.message));
        }
        qInfo("doctor: %d checks; %s", report.checksRun, qPrintable(found.join(QStringLiteral("; "))));
    }

    // 一键修复 with the real doctor: a folder the app prepared has no heartbeat cadence yet, which the
    // doctor finds; its repair sets it up, and the next 体检 no longer finds it.
    void theDoctorsRepairFixesWhatItFound()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        TempProject project;
        DoctorFolder folder(runtime, project);
        RuntimeAsker &asker = folder.asker;
        const QString heartbeat = QStringLiteral("core/doctor/heartbeat-cadence-migration");
        const auto finds = [&](const DoctorReport &report) {
            return std::any_of(report.findings.cbegin(), report.findings.cend(),
                               [&](const DoctorFinding &f) { return f.checkId == heartbeat; });
        };
        const DoctorReport before = drive(doctor_check::run(asker), 180000);
        if (!finds(before))
            QSKIP("this release's doctor does not report the heartbeat cadence");
        QStringList lines;
        drive(doctor_check::repair(asker, [&lines](const QString &line) { lines << line; }),
              int(doctor_check::repairLimit.count()));
        QVERIFY(!lines.isEmpty());
        const DoctorReport after = drive(doctor_check::run(asker), 180000);
        QVERIFY2(!finds(after), qPrintable(lines.join(QLatin1Char('\n'))));
        qInfo("repaired in %lld lines; %lld findings before, %lld after", qint64(lines.size()),
              qint64(before.findings.size()), qint64(after.findings.size()));
    }

    // The runtime's own security audit of a folder the app prepared (a model, Telegram, WeChat) finds
    // nothing critical, and warns only where the warning says nothing about one user's gateway on loopback.
    void theRuntimesSecurityAuditFindsTheFolderLocked()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        TempProject project;
        runtime.linkInto(project);
        const bool wechat = unpackWeixinPlugin(project, runtime);
        project.write(
            QStringLiteral("config/model.json"),
            R"({"models":[{"provider":"openai","auth_mode":"api_key","auth_choice":"openai-api-key","model":"gpt-5.4","api_key":"sk-test"}]})");
        project.write(QStringLiteral("config/telegram.json"),
                      R"({"enabled":true,"bot_token":"123:abc","admin_id":"42"})");
        project.write(QStringLiteral("config/weixin.json"), wechat ? R"({"enabled":true})" : "{}");
        // The folder as the app leaves it before a start: settings written, folders locked, token made.
        ProjectContextService context(project.root());
        auto runner = std::make_shared<RecordingProcessRunner>();
        PosixPlatform platform(runner);
        FileConfigRepository repository(context, OpenClawRuntimeConfigBuilder(freeLocalPort()));
        RuntimeControllerImpl controller(context, repository, platform);
        drive(controller.initializeRuntime());

        const QByteArray out =
            runOpenClaw(project, runtime,
                        {QStringLiteral("security"), QStringLiteral("audit"), QStringLiteral("--json")});
        const std::optional<Json> report = json_util::documentInOutput(out);
        QVERIFY2(report && report->contains("findings"), out.constData());
        qInfo("audit summary (WeChat %s): %s", wechat ? "on" : "not installed",
              (*report)["summary"].dump().c_str());
        // What the audit may still say, and why the app leaves it:
        const QStringList harmless{
            // Said of reverse proxies in front of the gateway; the app's listens on loopback with none.
            QStringLiteral("gateway.trusted_proxies_missing"),
            // Said of who may talk to the agent: Telegram groups where the bot is mentioned are part of the
            // Telegram set-up the app offers (only the administrator and approved senders may use it).
            QStringLiteral("security.trust_model.multi_user_heuristic"),
        };
        // With an installed plugin (WeChat) the runtime asks for an exclusive plugin allowlist. Such a list
        // also switches off every bundled plugin it does not name (model providers, Telegram, the browser),
        // and that set changes with every runtime release: it would break the app's other features.
        const QStringList pluginInstalled{QStringLiteral("plugins.extensions_no_allowlist"),
                                          QStringLiteral("plugins.tools_reachable_permissive_policy")};
        QStringList unexpected;
        for (const Json &finding : (*report)["findings"]) {
            const QString severity = QString::fromStdString(finding.value("severity", std::string()));
            const QString check = QString::fromStdString(finding.value("checkId", std::string()));
            if (severity == QLatin1String("info") ||
                (severity == QLatin1String("warn") && harmless.contains(check)) ||
                (wechat && pluginInstalled.contains(check)))
                continue;
            unexpected << severity + QLatin1Char(' ') + check + QLatin1String(": ") +
                              QString::fromStdString(finding.value("title", std::string())) +
                              QLatin1String(" / ") +
                              QString::fromStdString(finding.value("detail", std::string()));
        }
        for (const QString &finding : unexpected)
            qWarning().noquote() << finding;
        QVERIFY(unexpected.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRealConfigValidate)
#include "test_real_config_validate.moc"
