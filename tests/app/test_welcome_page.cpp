#include "features/welcome/welcome_page.h"
#include "page_harness.h"

#include <QPushButton>

namespace {
// A finished status to put straight into the provider, so a test can have a running OpenClaw
// without starting a process.
RuntimeStatus runningStatus()
{
    RuntimeStatus s;
    s.installed = s.nodeAvailable = s.running = s.webUiReady = true;
    s.version = QStringLiteral("2026.3.24");
    // The text is made from the same four true flags, so it cannot contradict them.
    s.statusText = RuntimeStatus::statusTextFor(true, true, true, true);
    return s;
}

// Turns the steps into what a user reads: a tick when done, otherwise the position counted from 1.
// With the first two done and the third open this gives ✓, ✓, 3.
QStringList stepBadges(WelcomePage *page)
{
    QStringList badges;
    const QList<StepItem *> steps = page->stepItems();
    for (int i = 0; i < steps.size(); ++i)
        badges << (steps[i]->isDone() ? QStringLiteral("✓") : QString::number(i + 1));
    return badges;
}
} // namespace

class TestWelcomePage : public QObject
{
    Q_OBJECT
private slots:
    void situations_data()
    {
        // A null QByteArray in these two columns means that the file is not written at all.
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("telegram");
        QTest::addColumn<QString>("runtime"); // stopped, running, starting
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("summary"); // "" when the step list shows instead
        QTest::addColumn<QString>("summaryButton");
        QTest::addColumn<QStringList>("badges");
        QTest::newRow("fresh installation") << QByteArray() << QByteArray() << "stopped"
                                            << "还差 3 步就能开始"
                                            << "设置模型"
                                            << ""
                                            << "" << QStringList{"1", "2", "3"};
        // The default is a/b but the list only has c/d, so the model step stays open and the count
        // is still 3, as in a fresh installation.
        QTest::newRow("default names no registered model")
            << QByteArray(R"({"primary_model":"a/b","models":[{"model":"c/d"}]})") << QByteArray()
            << "stopped"
            << "还差 3 步就能开始"
            << "设置模型"
            << ""
            << "" << QStringList{"1", "2", "3"};
        // The stored token completes the platform step even with "enabled" false. Two steps are
        // done, one is left, and the summary takes the place of the list.
        QTest::newRow("telegram token only, switched off, counts")
            << readyModelJson << QByteArray(R"({"enabled":false,"bot_token":"t"})") << "stopped"
            << "还差 1 步就能开始"
            << "启动 OpenClaw"
            << "基础设置已经完成"
            << "启动 OpenClaw" << QStringList{"✓", "✓", "3"};
        QTest::newRow("model only") << readyModelJson << QByteArray() << "stopped"
                                    << "还差 2 步就能开始"
                                    << "设置消息平台"
                                    << ""
                                    << "" << QStringList{"✓", "2", "3"};
        // A pending start does not complete the third step: the headline still counts one, and
        // only the button texts change.
        QTest::newRow("start pending") << readyModelJson << completeTelegramJson << "starting"
                                       << "还差 1 步就能开始"
                                       << "启动中"
                                       << "基础设置已经完成"
                                       << "启动中" << QStringList{"✓", "✓", "3"};
        // Running decides the headline, but the main button still leads to the first open step.
        // The third badge is ticked on its own, and the list stays because the setup is
        // incomplete.
        QTest::newRow("running without a model") << QByteArray() << QByteArray() << "running"
                                                 << "现在可以直接使用"
                                                 << "设置模型"
                                                 << ""
                                                 << "" << QStringList{"1", "2", "✓"};
        QTest::newRow("all done and running") << readyModelJson << completeTelegramJson << "running"
                                              << "现在可以直接使用"
                                              << "打开网页界面"
                                              << "现在可以直接使用"
                                              << "打开网页界面" << QStringList{"✓", "✓", "✓"};
    }
    void situations()
    {
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, telegram);
        QFETCH(QString, runtime);
        QFETCH(QString, headline);
        QFETCH(QString, primary);
        QFETCH(QString, summary);
        QFETCH(QString, summaryButton);
        QFETCH(QStringList, badges);
        PageHarness h;
        // isNull() and not isEmpty(): only a missing value skips the file, so a row could still
        // test an empty one.
        if (!model.isNull())
            h.project.write(QStringLiteral("config/model.json"), model);
        if (!telegram.isNull())
            h.project.write(QStringLiteral("config/telegram.json"), telegram);
        auto *page = h.show<WelcomePage>();
        // Both reads are brought to their end before the runtime state is set by hand below, so
        // that neither can replace it afterwards.
        drive(h.scope->configSnapshotProvider().next());
        drive(h.scope->runtimeStatusProvider().next());
        if (runtime == QLatin1String("running"))
            h.scope->runtimeStatusProvider().setValue(runningStatus());
        // Leaves the status as it was read and sets only the pending action, the way a start looks
        // before OpenClaw answers.
        if (runtime == QLatin1String("starting"))
            h.scope->runtimePendingActionProvider().set(RuntimeAction::Start);
        QCOMPARE(named<QLabel>(page, "welcomeHeadline")->text(), headline);
        QCOMPARE(named<QPushButton>(page, "welcomePrimary")->text(), primary);
        // Holds for the pending start as well, where the button says 启动中 but is not greyed out.
        QVERIFY(named<QPushButton>(page, "welcomePrimary")->isEnabled());
        QCOMPARE(stepBadges(page), badges);
        // The summary and the step list exclude each other, and the hint goes with the list. An
        // empty summary in the row therefore checks all three.
        QCOMPARE(!named<QWidget>(page, "welcomeSummary")->isHidden(), !summary.isEmpty());
        QCOMPARE(!named<QWidget>(page, "welcomeSteps")->isHidden(), summary.isEmpty());
        QCOMPARE(!named<QWidget>(page, "welcomeHint")->isHidden(), summary.isEmpty());
        if (!summary.isEmpty()) {
            QCOMPARE(h.text(QStringLiteral("summaryTitle")), summary);
            // Looked up only in this branch, where the row expects the summary to be shown.
            QCOMPARE(h.find<QPushButton>(QStringLiteral("summaryAction"))->text(), summaryButton);
            if (runtime == QLatin1String("starting"))
                QCOMPARE(h.text(QStringLiteral("summaryText")),
                         QStringLiteral("OpenClaw 正在启动，请稍候 Web UI 就绪。"));
        } else {
            QCOMPARE(h.text(QStringLiteral("welcomeHintText")),
                     QStringLiteral("如果你不确定该先点哪个，就从第一步开始。"));
        }
    }

    // The step rows are built again only when what they show changes: a status read with the same result
    // keeps them (and the focus in them), a step that changes rebuilds them.
    void unchangedStateKeepsTheStepRows()
    {
        PageHarness h;
        auto *page = h.show<WelcomePage>();
        drive(h.scope->configSnapshotProvider().next());
        drive(h.scope->runtimeStatusProvider().next());
        // The list holds pointers, so comparing it later asks whether the very same widgets are
        // still there, not whether they look alike.
        const QList<StepItem *> shown = page->stepItems();
        QCOMPARE(shown.size(), 3);
        // Sets the value it already has, which notifies the page without changing what the rows
        // show.
        h.scope->runtimeStatusProvider().setValue(h.scope->runtimeStatusProvider().value());
        QCOMPARE(page->stepItems(), shown);
        h.scope->runtimeStatusProvider().setValue(runningStatus());
        // The old pointers are only compared, never followed, since their widgets may be gone
        // after the rebuild.
        QVERIFY(page->stepItems() != shown);
        // The extra parentheses keep the macro from splitting the braces at their commas.
        QCOMPARE(stepBadges(page), (QStringList{"1", "2", "✓"}));
    }

    // Each row writes one channel file and no Telegram settings, so that channel alone decides the
    // second step. For Feishu either the switch or an app id is enough, but an id of blanks is
    // not; for WeChat the account list must have an entry.
    void platformStepCountsEveryChannel_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("done");
        QTest::newRow("connected WeChat account")
            << "state/openclaw-weixin/accounts.json" << QByteArray(R"(["bot-1"])") << true;
        QTest::newRow("WeChat account list empty")
            << "state/openclaw-weixin/accounts.json" << QByteArray("[]") << false;
        QTest::newRow("Feishu switched on") << "feishu.json" << QByteArray(R"({"enabled":true})") << true;
        QTest::newRow("Feishu app id only") << "feishu.json" << QByteArray(R"({"app_id":"cli_1"})") << true;
        QTest::newRow("Feishu blank") << "feishu.json" << QByteArray(R"({"app_id":"  "})") << false;
    }
    void platformStepCountsEveryChannel()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, done);
        PageHarness h;
        // With the model in place and OpenClaw stopped, the count can only be 1 or 2, depending on
        // the platform step.
        h.project.write(QStringLiteral("config/model.json"), readyModelJson);
        h.project.write(QStringLiteral("config/") + file, content);
        auto *page = h.show<WelcomePage>();
        drive(h.scope->configSnapshotProvider().next());
        // The WeChat account comes from a provider of its own, not from the config snapshot, so it
        // needs its own read before the badges are right.
        drive(h.scope->wechatPluginStatusProvider().next());
        QVERIFY(waitUntil([&] { return !h.scope->wechatPluginStatusProvider().isLoading(); }));
        QCOMPARE(named<QLabel>(page, "welcomeHeadline")->text(),
                 done ? QStringLiteral("还差 1 步就能开始") : QStringLiteral("还差 2 步就能开始"));
        QCOMPARE(stepBadges(page), done ? (QStringList{"✓", "✓", "3"}) : (QStringList{"✓", "2", "3"}));
    }

    // Each row leaves out one of the two settings; the main button has to lead to the page where
    // that one is made.
    void primaryButtonTargets_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("telegram");
        QTest::addColumn<QString>("target");
        QTest::newRow("model missing") << QByteArray() << completeTelegramJson << "/models";
        QTest::newRow("platform missing") << readyModelJson << QByteArray() << "/channels";
    }
    void primaryButtonTargets()
    {
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, telegram);
        QFETCH(QString, target);
        PageHarness h;
        if (!model.isNull())
            h.project.write(QStringLiteral("config/model.json"), model);
        if (!telegram.isNull())
            h.project.write(QStringLiteral("config/telegram.json"), telegram);
        auto *page = h.show<WelcomePage>();
        drive(h.scope->configSnapshotProvider().next());
        QTest::mouseClick(named<QPushButton>(page, "welcomePrimary"), Qt::LeftButton);
        QCOMPARE(h.router->location(), target);
        // Leads to the workspace whichever step is open.
        QTest::mouseClick(named<QPushButton>(page, "welcomeSecondary"), Qt::LeftButton);
        QCOMPARE(h.router->location(), QStringLiteral("/workspace"));
        // mouseClick() aims at the middle of the widget, so the row needs its layout first.
        QVERIFY(waitUntil([&] { return page->stepItems()[1]->width() > 0; }));
        // The second step leads to the channels in both rows, also in the first one, where
        // Telegram is complete and the step is already done.
        QTest::mouseClick(page->stepItems()[1], Qt::LeftButton);
        QCOMPARE(h.router->location(), QStringLiteral("/channels"));
    }

    void startFromTheGuide()
    {
        PageHarness h;
        h.standIn(R"({"mode":"ready","delayMs":200})");
        h.project.write(QStringLiteral("config/model.json"), readyModelJson);
        h.project.write(QStringLiteral("config/telegram.json"), completeTelegramJson);
        auto *page = h.show<WelcomePage>();
        drive(h.scope->configSnapshotProvider().next());
        drive(h.scope->runtimeStatusProvider().next());
        QTest::mouseClick(named<QPushButton>(page, "welcomePrimary"), Qt::LeftButton);
        // Not waited for: the click itself has to show the start as pending.
        QCOMPARE(named<QPushButton>(page, "welcomePrimary")->text(), QStringLiteral("启动中"));
        QVERIFY(h.waitForMessage(QStringLiteral("已提交启动")));
        QCOMPARE(named<QLabel>(page, "welcomeHeadline")->text(), QStringLiteral("现在可以直接使用"));
        QCOMPARE(named<QPushButton>(page, "welcomePrimary")->text(), QStringLiteral("打开网页界面"));
        // The start opened the web page once by itself, so the click below must make it two.
        QCOMPARE(h.openedUrls().size(), 1);
        QTest::mouseClick(named<QPushButton>(page, "welcomePrimary"),
                          Qt::LeftButton); // opens the Web UI again, signed in
        QVERIFY(h.waitForMessage(QStringLiteral("正在打开网页界面…")));
        // The message comes before the address is opened, so the second one is waited for.
        QVERIFY(waitUntil([&] { return h.openedUrls().size() == 2; }));
        // Only the part before the token is fixed; the token itself is not compared.
        QVERIFY(
            h.openedUrls()[1].startsWith(QStringLiteral("http://127.0.0.1:%1/#bootstrapToken=").arg(h.port)));
    }

    void failedStartShowsTheFullTextForm()
    {
        PageHarness h;
        h.project.write(
            QStringLiteral("config/model.json"),
            R"({"models":[{"provider":"openai","auth_mode":"api_key","auth_choice":"openai-api-key","model":"gpt-4o","api_key":""}]})");
        h.project.write(QStringLiteral("config/telegram.json"), completeTelegramJson);
        auto *page = h.show<WelcomePage>();
        drive(h.scope->configSnapshotProvider().next());
        // The button is in the summary, which shows once model and platform count as done. The
        // guide thus accepts the model without its key, and it is the start that refuses.
        QTest::mouseClick(h.find<QPushButton>(QStringLiteral("summaryAction")), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("启动前请先填写模型 API Key。")));
        // A refused start must leave nothing pending: the button offers the start again and does
        // not stay at 启动中.
        QCOMPARE(named<QPushButton>(page, "welcomePrimary")->text(), QStringLiteral("启动 OpenClaw"));
    }
};

// As the test class is defined in this .cpp, the moc output is included below.
QTEST_MAIN(TestWelcomePage)
#include "test_welcome_page.moc"
