#include "app/page_harness.h"
#include "core/platform/process_tree.h"
#include "features/workspace/workspace_page.h"
#include "features/workspace/workspace_status_card.h"
#include "features/workspace/workspace_status_row.h"
#include "support/real_runtime.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>

#include <csignal>

// The Workspace as the user sees it, over the real OpenClaw: started, killed from outside, started again
// and stopped through the card.
class TestRealWorkspace : public QObject
{
    Q_OBJECT
private slots:
    void aKillFromOutsideShowsAndAStopLeavesNothing()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        PageHarness h;
        // The real runtime in place of the stand-in.
        QVERIFY(runtime.replaceStandIn(h.project));
        // A model on loopback: a public provider has the runtime look things up on the network (an OpenAI
        // model, the codex plugin on npm), which this machine may not reach in time.
        h.project.write(
            QStringLiteral("config/model.json"),
            R"({"primary_model":"vllm/qwen","models":[{"provider":"vllm","auth_choice":"vllm","model":"qwen","base_url":"http:\/\/127.0.0.1:9\/v1"}]})");
        auto *page = h.show<WorkspacePage>();
        const auto noGatewayLeft = leaveNoGatewayOn(h.scope->gatewayPort());
        WorkspaceStatusCard *card = page->row()->gatewayCard();
        const auto status = [&] { return named<QLabel>(card, "gatewayStatus")->text(); };
        QVERIFY(waitUntil([&] { return status() == QStringLiteral("待启动"); }));

        QTest::mouseClick(named<QPushButton>(card, "gatewayPrimary"), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("已提交启动"), 150000));
        QCOMPARE(status(), QStringLiteral("运行中"));

        // Every process of the gateway killed from outside, as a task manager would.
        auto &controller = static_cast<RuntimeControllerImpl &>(h.scope->runtimeControllerProvider());
        QVERIFY(controller.heldProcess());
        QList<qint64> tree{controller.heldProcess()->processId()};
        tree += process_tree::descendantsOf(tree);
        QSignalSpy exited(&h.scope->runtimeStatusNotifier(), &RuntimeStatusNotifier::gatewayExited);
        QElapsedTimer clock;
        clock.start();
        for (qint64 pid : tree)
            killProcess(pid);
        QVERIFY(waitUntil([&] { return status() == QStringLiteral("待启动"); }));
        qInfo("待启动 shown %lld ms after the kill", clock.elapsed());
        QCOMPARE(named<QPushButton>(card, "gatewayPrimary")->text(), QStringLiteral("启动"));
        QVERIFY(exited.count() > 0 || exited.wait(30000));
        QCOMPARE(exited[0][0].toString(),
                 QStringLiteral("OpenClaw 已退出：进程意外结束，日志中没有说明原因（信号 9）。"));

        // Started again, then stopped through the card: nothing of the folder is left running.
        QTest::mouseClick(named<QPushButton>(card, "gatewayPrimary"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return status() == QStringLiteral("运行中"); }, 150000));
        QVERIFY(controller.heldProcess());
        QList<qint64> second{controller.heldProcess()->processId()};
        second += process_tree::descendantsOf(second);
        QTest::mouseClick(named<QPushButton>(card, "gatewayPrimary"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return status() == QStringLiteral("待启动"); }, 60000));
        QVERIFY(waitUntil([&] {
            for (qint64 pid : second)
                if (process_tree::isAlive(pid))
                    return false;
            return true;
        }));
    }
};

QTEST_MAIN(TestRealWorkspace)
#include "test_real_workspace.moc"
