#include "core/platform/process_tree.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/runtime_controller.h"
#include "support/real_runtime.h"

// The real gateway started and stopped through the controller, with a configuration from the settings core.
class TestRealGateway : public QObject
{
    Q_OBJECT
private slots:
    void startsServesTheWebUiAndStopsWithItsWholeTree()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        TempProject project;
        runtime.linkInto(project);
        project.write(
            QStringLiteral("config/model.json"),
            R"({"models":[{"provider":"openai","auth_mode":"api_key","auth_choice":"openai-api-key","model":"gpt-4o","api_key":"sk-test"}]})");
        ProjectContextService context(project.root());
        auto runner = std::make_shared<RecordingProcessRunner>(); // records the browser launch
        PosixPlatform platform(runner);
        const int port = freeLocalPort();
        FileConfigRepository repository(context, OpenClawRuntimeConfigBuilder(port));
        RuntimeControllerImpl controller(context, repository, platform, port);

        QElapsedTimer clock;
        clock.start();
        drive(controller.start(), 60000);
        qInfo("gateway ready after %lld ms", clock.elapsed());
        const RuntimeStatus status = drive(controller.readStatus());
        QCOMPARE(status.statusText, QStringLiteral("OpenClaw 运行中，Web UI 可访问"));
        QCOMPARE(status.version, QStringLiteral("2026.3.24"));

        QVERIFY(controller.heldProcess());
        QList<qint64> tree{controller.heldProcess()->processId()};
        tree += process_tree::descendantsOf(tree);
        drive(controller.stop(), 30000);
        QVERIFY(waitUntil(
            [&] {
                for (qint64 pid : tree)
                    if (process_tree::isAlive(pid))
                        return false;
                return true;
            },
            10000));
        QVERIFY(!drive(isRuntimeWebUiReady(port)));
        QVERIFY(project.read(QStringLiteral("logs/openclaw.log")).size() > 0);
    }
};

QTEST_GUILESS_MAIN(TestRealGateway)
#include "test_real_gateway.moc"
