#include "core/channels/wechat_plugin_service.h"
#include "core/runtime/runtime_controller.h"
#include "core/runtime/runtime_process.h"
#include "support/local_http_server.h"
#include "support/real_runtime.h"

#include <QProcess>

// The account files a WeChat login writes are the ones the real plugin reads: after a login through the
// app's code, the real runtime lists the account as configured.
class TestRealWechatAccount : public QObject
{
    Q_OBJECT
private slots:
    void realPluginReadsTheSavedAccount()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        const QString tarball = qEnvironmentVariable("PELIDOR_WEIXIN_PLUGIN_TGZ");
        if (tarball.isEmpty())
            QSKIP("set PELIDOR_WEIXIN_PLUGIN_TGZ to the @tencent-weixin/openclaw-weixin package tarball");
        TempProject project;
        runtime.linkInto(project);
        // The plugin installed by the runtime itself from the package; early releases know neither the
        // options nor local packages, and there it is unpacked the way they install it, its dependencies
        // taken from the runtime's own.
        const QString dir = project.paths().weixinPluginDir();
        const auto [exitCode, installed] = installWeixinPackage(project, runtime, tarball);
        if (exitCode != 0 || !QFileInfo::exists(project.paths().weixinPluginManifest())) {
            qInfo("installing by unpacking: %s", installed.right(300).constData());
            QDir().mkpath(dir + QStringLiteral("/node_modules"));
            QCOMPARE(QProcess::execute(QStringLiteral("tar"),
                                       {QStringLiteral("-xzf"), tarball, QStringLiteral("-C"), dir,
                                        QStringLiteral("--strip-components=1")}),
                     0);
            QFile::link(runtime.openclaw() + QStringLiteral("/node_modules/zod"),
                        dir + QStringLiteral("/node_modules/zod"));
        }

        LocalHttpServer ilink;
        ilink.script(QStringLiteral("/ilink/bot/get_bot_qrcode?bot_type=3"),
                     {LocalHttpServer::answer(
                         200, R"({"qrcode":"q1","qrcode_img_content":"https:\/\/x.example\/q"})")});
        ilink.script(
            QStringLiteral("/ilink/bot/get_qrcode_status?qrcode=q1"),
            {LocalHttpServer::answer(
                200,
                R"({"status":"confirmed","bot_token":"tok-9","ilink_bot_id":"B0t@im.bot","ilink_user_id":"u9"})")});
        ProjectContextService context(project.root());
        const int port = freeLocalPort();
        FileConfigRepository repository(context, OpenClawRuntimeConfigBuilder(port));
        PosixPlatform platform(std::make_shared<QtProcessRunner>());
        WechatLoginOptions options = LocalWechatPluginService::defaultLoginOptions();
        options.baseUrl = ilink.baseUrl();
        LocalWechatPluginService service(context, repository, platform, options);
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
