#include "core/channels/wechat_plugin_service.h"
#include "core/project/plugin_allow_list.h"
#include "core/runtime/runtime_controller.h"
#include "core/runtime/runtime_process.h"
#include "support/local_http_server.h"
#include "support/real_runtime.h"

#include <QProcess>
#include <QTemporaryDir>

// The WeChat plugin as the user gets it: installed through the app's own service by the package name@version
// the app uses (npm and the runtime's plugin hub asked on this machine only), wherever the runtime keeps it
// (2026.9.x: an npm project of its own under config/state/npm/projects/). Then the account files a WeChat
// login writes are the ones the real plugin reads: the real runtime lists the account as configured.
class TestRealWechatAccount : public QObject
{
    Q_OBJECT
private slots:
    void installLoginAndTheRuntimeListsTheAccount()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        REQUIRE_WEIXIN_PACKAGE(tarball);
        NpmRegistryStandIn registry;
        registry.serve(tarball);
        for (const QString &dependency : qEnvironmentVariable("PELIDOR_WEIXIN_DEPENDENCY_TGZS")
                                             .split(QLatin1Char(':'), Qt::SkipEmptyParts))
            registry.serve(dependency);
        const ScopedEnv npm("npm_config_registry", registry.registryUrl().toUtf8());
        const ScopedEnv hub("OPENCLAW_CLAWHUB_URL", registry.hubUrl().toUtf8());
        // An empty npm cache of its own, so every package comes from the stand-in.
        const QTemporaryDir npmCache;
        const ScopedEnv cache("npm_config_cache", npmCache.path().toUtf8());
        TempProject project;
        runtime.linkInto(project);
        ProjectContextService context(project.root());
        const int port = freeLocalPort();
        FileConfigRepository repository(context, OpenClawRuntimeConfigBuilder(port));
        PosixPlatform platform(std::make_shared<QtProcessRunner>());

        LocalHttpServer ilink;
        ilink.script(QStringLiteral("/ilink/bot/get_bot_qrcode?bot_type=3"),
                     {LocalHttpServer::answer(
                         200, R"({"qrcode":"q1","qrcode_img_content":"https:\/\/x.example\/q"})")});
        ilink.script(
            QStringLiteral("/ilink/bot/get_qrcode_status?qrcode=q1"),
            {LocalHttpServer::answer(
                200,
                R"({"status":"confirmed","bot_token":"tok-9","ilink_bot_id":"B0t@im.bot","ilink_user_id":"u9"})")});
        WechatLoginOptions options = LocalWechatPluginService::defaultLoginOptions();
        options.baseUrl = ilink.baseUrl();
        LocalWechatPluginService service(context, repository, platform, options);
        drive(service.installPlugin(), 600000);
        QVERIFY(drive(service.detectStatus()).installed);
        QVERIFY(registry.tarballsServed() > 0);
        const std::optional<QString> root = plugin_allow::weixinPluginRoot(project.paths());
        QVERIFY(root);
        qInfo("the runtime keeps the plugin in %s", qPrintable(QDir(project.root()).relativeFilePath(*root)));
        // It sees this folder's runtime as its host.
        QCOMPARE(QFileInfo(*root + QStringLiteral("/node_modules/openclaw")).canonicalFilePath(),
                 QFileInfo(runtime.openclaw()).canonicalFilePath());
        QVERIFY(json_util::parse(project.read(QStringLiteral("config/openclaw.json")))["channels"].contains(
            "openclaw-weixin"));
        bool connected = false;
        connect(
            &service.watchLoginEvents(), &WechatLoginEventStream::emitted, this,
            [&](const WechatLoginEvent &event) { connected = event.stage == WechatLoginStage::connected; });
        drive(service.launchLogin());
        QVERIFY(waitUntil([&] { return connected; }));

        // Later releases report a plugin's accounts only through a running gateway: it runs, with a model
        // served from this machine (nothing answers there; no turn is run).
        project.write(
            QStringLiteral("config/model.json"),
            R"({"models":[{"provider":"vllm","auth_choice":"vllm","model":"qwen","base_url":"http:\/\/127.0.0.1:9\/v1"}]})");
        drive(repository.syncRuntimeFiles());
        auto gatewayRunner = std::make_shared<RecordingProcessRunner>(); // records the browser launch
        gatewayRunner->runsForReal = [](const RecordingProcessRunner::Call &call) {
            return call.program.endsWith(QLatin1String("node"));
        };
        PosixPlatform gatewayPlatform(gatewayRunner);
        RuntimeControllerImpl controller(context, repository, gatewayPlatform, port);
        const auto noGatewayLeft = leaveNoGatewayOn(port);
        drive(controller.start(), 150000);

        QProcess status;
        status.setProcessEnvironment(buildRuntimeProcessEnvironment(project.paths()));
        status.setWorkingDirectory(project.root());
        status.setProcessChannelMode(QProcess::MergedChannels);
        status.start(runtime.node(),
                     {project.paths().openClawEntry(), QStringLiteral("channels"), QStringLiteral("status")});
        QVERIFY(status.waitForFinished(180000));
        const QByteArray out = status.readAll();
        drive(controller.stop(), 60000);
        QVERIFY2(out.contains("openclaw-weixin b0t-im-bot: enabled, configured"),
                 (out + project.read(QStringLiteral("config/openclaw.json"))).constData());
    }
};

QTEST_GUILESS_MAIN(TestRealWechatAccount)
#include "test_real_wechat_account.moc"
