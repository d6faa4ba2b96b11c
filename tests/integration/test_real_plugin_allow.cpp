/*
 * Checks the plugin allow list the app writes by asking the real runtime about it. The test writes
 * the model, Telegram and WeChat settings, installs the WeChat plugin, refreshes the plugin list
 * and only then has the repository write openclaw.json. Two OpenClaw commands, read through
 * answerOf, then judge that file: the security audit and the plugin list. No gateway is started
 * and no model turn is run.
 */
#include "core/config/services/config_repository.h"
#include "core/project/plugin_allow_list.h"
#include "core/runtime/plugin_list.h"
#include "core/runtime/runtime_controller.h"
#include "core/runtime/runtime_process.h"
#include "support/real_runtime.h"

#include <QMap>

namespace {
// An OpenClaw command's JSON answer; null when there is none.
Json answerOf(const TempProject &project, const RealRuntime &runtime, const QStringList &arguments)
{
    return json_util::documentInOutput(runOpenClaw(project, runtime, arguments)).value_or(Json());
}
} // namespace

// With a model, Telegram and the WeChat plugin installed, the runtime's own security audit finds nothing
// critical (no "extensions without plugins.allow"), and the runtime still loads the model's provider,
// Telegram, the browser and WeChat under the allow list the app wrote.
class TestRealPluginAllow : public QObject
{
    Q_OBJECT
private slots:
    void theAuditFindsNothingCriticalAndEverythingStillLoads()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        REQUIRE_WEIXIN_PACKAGE(tarball);
        TempProject project;
        runtime.linkInto(project);
        project.write(QStringLiteral("config/model.json"),
                      R"({"primary_model":"vllm/qwen","models":[{"provider":"vllm","auth_choice":"vllm",
                          "model":"qwen","base_url":"http:\/\/127.0.0.1:9\/v1"}]})");
        project.write(
            QStringLiteral("config/telegram.json"),
            R"({"enabled":true,"bot_token":"123456:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","admin_id":"42"})");
        project.write(QStringLiteral("config/weixin.json"), R"({"enabled":true})");
        ProjectContextService context(project.root());
        const int port = freeLocalPort();
        FileConfigRepository repository(context, OpenClawRuntimeConfigBuilder(port));
        PosixPlatform platform(std::make_shared<QtProcessRunner>());
        RuntimeControllerImpl controller(context, repository, platform, port);
        drive(controller.initializeRuntime(), 120000); // the folder locked with its token, as at a start

        // The plugin as the runtime installs it from its package.
        const auto [exitCode, installed] = installWeixinPackage(project, runtime, tarball);
        QVERIFY2(exitCode == 0, installed.right(500).constData());

        // The refresh has to follow the install, or the list would be read without the WeChat
        // plugin, and it precedes the sync that writes the allow list checked below.
        QVERIFY(drive(plugin_list::refresh(platform, project.paths()), 300000));
        QVERIFY(plugin_allow::weixinPluginRoot(project.paths()));
        drive(repository.syncRuntimeFiles());
        const Json config = json_util::parse(project.read(QStringLiteral("config/openclaw.json")));
        QVERIFY(config["plugins"]["allow"].is_array());

        const Json audit =
            answerOf(project, runtime,
                     {QStringLiteral("security"), QStringLiteral("audit"), QStringLiteral("--json")});
        // A null answer contains nothing, so a command without JSON output fails here, before the
        // findings are read.
        QVERIFY2(audit.contains("findings"), audit.dump().c_str());
        QStringList findings;
        for (const Json &finding : audit["findings"]) {
            const std::string severity = finding.value("severity", std::string());
            // Severity and check id are joined with a space, as in "warn
            // plugins.extensions_no_allowlist", the form the check after the loop looks for.
            findings << QString::fromStdString(severity + " " + finding.value("checkId", std::string()));
            QVERIFY2(severity != "critical", finding.dump().c_str());
        }
        // The loop lets warnings pass, so this one is ruled out by name; the other findings are
        // only logged.
        QVERIFY2(!findings.contains(QStringLiteral("warn plugins.extensions_no_allowlist")),
                 qPrintable(findings.join(QLatin1Char('\n'))));
        qInfo("audit: %s", qPrintable(findings.join(QStringLiteral("; "))));

        const Json list = answerOf(
            project, runtime, {QStringLiteral("plugins"), QStringLiteral("list"), QStringLiteral("--json")});
        QMap<QString, QString> status;
        // An id listed twice keeps the status of its last entry, since insert replaces the earlier
        // value.
        for (const Json &plugin : list.value("plugins", Json::array()))
            status.insert(QString::fromStdString(plugin.value("id", std::string())),
                          QString::fromStdString(plugin.value("status", std::string())));
        // A plugin missing from the list gives an empty status, which is not "loaded", so it fails
        // with its id and nothing after the colon.
        for (const char *id : {"vllm", "telegram", "browser", "openclaw-weixin"})
            QVERIFY2(status.value(QString::fromLatin1(id)) == QLatin1String("loaded"),
                     qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(id),
                                                             status.value(QString::fromLatin1(id)))));
    }
};

QTEST_GUILESS_MAIN(TestRealPluginAllow)
#include "test_real_plugin_allow.moc"
