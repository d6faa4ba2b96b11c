/*
 * Drives three real gateway turns against a scripted HTTP model and then reads the result back
 * through the usage page. The scripts and `config/model.json` come first, because the gateway is
 * pointed at the local server by that file. Each turn must pass before the next one starts, so the
 * page is only opened once all three have been answered. The expected figures follow from that: 21
 * tokens over three turns is 7 a turn, all under one model.
 */
#include "app/page_harness.h"
#include "features/usage/usage_chart.h"
#include "features/usage/usage_page.h"
#include "support/real_runtime.h"

#include <QTableWidget>

// 用量 over the real OpenClaw: three turns of a stand-in model, then the page shows them on today's bar.
class TestRealUsage : public QObject
{
    Q_OBJECT
private slots:
    void threeTurnsOnTodaysBar()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        LocalHttpServer model;
        model.script(QStringLiteral("/v1/chat/completions"), {streamedAnswer(QStringLiteral("好"))});
        model.script(QStringLiteral("/v1/models"),
                     {LocalHttpServer::answer(200, "{\"object\":\"list\",\"data\":[{\"id\":\"qwen\"}]}")});
        PageHarness h;
        QVERIFY(runtime.replaceStandIn(h.project));
        h.project.write(
            QStringLiteral("config/model.json"),
            QStringLiteral(R"({"primary_model":"vllm/qwen","models":[{"provider":"vllm",)"
                           R"("auth_choice":"vllm","model":"qwen","api_key":"sk-usage-0123456789",)"
                           R"("base_url":"%1"}]})")
                .arg(model.url(QStringLiteral("/v1")))
                .toUtf8());
        // Held in a named variable so that it lasts to the end of the test, early exits by a
        // failed check included. Declared after `h`, it is destroyed before it.
        const auto noGatewayLeft = leaveNoGatewayOn(h.scope->gatewayPort());
        drive(h.scope->runtimeStatusNotifier().startQuietly(), 150000);
        for (int turn = 0; turn < 3; ++turn) {
            const AgentTurnResult result =
                drive(h.scope->modelCheckServiceProvider().check(QStringLiteral("vllm/qwen")), 150000);
            QVERIFY2(result.passed(), qPrintable(result.message()));
        }

        auto *page = h.show<UsagePage>();
        auto *chart = named<UsageChart>(page, "usageChart");
        // The gateway counts its records in the background: the page asks until they are counted.
        QVERIFY(waitUntil(
            [&] {
                // Both halves are needed: the total must be exactly 21 and the count must have
                // ended, or the checks below could read a report that is still changing.
                return chart->report().day(QDate::currentDate()).tokens == 21 && !chart->report().counting;
            },
            60000));
        const UsageReport &report = chart->report();
        QCOMPARE(report.days.size(), 7);
        QCOMPARE(report.models.size(), 1);
        QCOMPARE(report.models[0].name, QStringLiteral("vllm/qwen"));
        QCOMPARE(report.models[0].turns, 3);
        // With a single model the per-model list has one entry, equal to the day's total.
        QCOMPARE(report.day(QDate::currentDate()).tokensByModel, QList<qint64>{21});
        QCOMPARE(named<QTableWidget>(page, "usageTable")->item(0, 0)->text(), QStringLiteral("vllm/qwen"));
        drive(h.scope->runtimeStatusNotifier().stop(), 60000);
    }
};

QTEST_MAIN(TestRealUsage)
#include "test_real_usage.moc"
