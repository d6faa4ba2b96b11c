#include "core/runtime/gateway_token.h"
#include "features/usage/usage_chart.h"
#include "features/usage/usage_page.h"
#include "page_harness.h"
#include "support/local_gateway.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {
Json realAnswer()
{
    QFile file(fixturePath(QStringLiteral("usage/sessions-usage-2026.9.6.json")));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture");
    return json_util::parse(file.readAll());
}
QString shown(QWidget *page, const char *name)
{
    return named<QLabel>(page, name)->text();
}
} // namespace

// The 用量 page over a stand-in gateway: the chart, the totals and the table from its answer; the range; a
// gateway still counting; a stopped one.
class TestUsagePage : public QObject
{
    Q_OBJECT
private slots:
    void showsWhatTheGatewayCounted()
    {
        PageHarness h(QString(), std::nullopt, std::nullopt, QString(),
                      [](AppScopeOptions &options) { options.platform = platformOwningTestPorts(); });
        LocalGateway gateway(gateway_token::ensure(h.project.paths()), h.port);
        Json counting = realAnswer();
        counting["cacheStatus"] = Json{{"status", "refreshing"}};
        counting["aggregates"]["modelDaily"] = Json::array();
        counting["aggregates"]["byModel"] = Json::array();
        counting["totals"]["totalTokens"] = 0;
        // Still counting at first, then the counted answer.
        gateway.script(QStringLiteral("sessions.usage"),
                       {LocalGateway::ok(counting), LocalGateway::ok(realAnswer())});
        auto *page = h.show<UsagePage>();
        QVERIFY(waitUntil([&] { return shown(page, "usageNote").contains(QStringLiteral("还在统计")); }));
        QVERIFY(
            waitUntil([&] { return named<UsageChart>(page, "usageChart")->report().tokens == 21; }, 30000));
        QCOMPARE(shown(page, "usageTotals"),
                 QStringLiteral("近 7 天共 21 tokens（输入 15，输出 6）· 费用 $0.00"));
        QVERIFY(named<QLabel>(page, "usageNote")->isHidden());
        auto *table = named<QTableWidget>(page, "usageTable");
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("vllm/qwen"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("3"));
        QCOMPARE(table->item(0, 4)->text(), QStringLiteral("21"));
        // A screen reader hears the chart as its days.
        QAccessibleInterface *chart =
            QAccessible::queryAccessibleInterface(named<UsageChart>(page, "usageChart"));
        QCOMPARE(chart->text(QAccessible::Name), QStringLiteral("每天的 token 用量"));
        QCOMPARE(chart->text(QAccessible::Description), QStringLiteral("1 月 5 日 21 tokens"));
        const auto lastParams = [&] {
            for (auto it = gateway.requests.crbegin(); it != gateway.requests.crend(); ++it)
                if (it->method == QLatin1String("sessions.usage"))
                    return it->params;
            return Json();
        };
        QVERIFY(lastParams()["mode"] == "specific" && lastParams().contains("timeZone"));
        const QDate today = QDate::currentDate();
        QVERIFY(lastParams()["startDate"] == today.addDays(-6).toString(Qt::ISODate).toStdString());

        // 近 30 天, chosen through the button's accessible action.
        QAccessibleInterface *month =
            QAccessible::queryAccessibleInterface(named<QPushButton>(page, "usageMonth"));
        QCOMPARE(month->text(QAccessible::Name), QStringLiteral("近 30 天"));
        month->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(waitUntil([&] {
            return lastParams()["startDate"] == today.addDays(-29).toString(Qt::ISODate).toStdString();
        }));
        QVERIFY(waitUntil([&] { return shown(page, "usageTotals").startsWith(QStringLiteral("近 30 天")); }));
        QCOMPARE(page->days(), 30);
    }

    // Stopped, the page says so and offers the start; nothing is asked of the command line.
    void aStoppedGatewayIsSaid()
    {
        PageHarness h;
        auto *page = h.show<UsagePage>();
        QVERIFY(waitUntil([&] { return named<QPushButton>(page, "usageStart")->isVisible(); }));
        QCOMPARE(shown(page, "usageNote"),
                 QStringLiteral("OpenClaw 未运行：用量由运行中的 OpenClaw 统计，启动后即可查看。"));
        QCOMPARE(named<QLabel>(page, "usageNote")->accessibleName(), shown(page, "usageNote"));
        QCOMPARE(shown(page, "usageTotals"), QString());
        QCOMPARE(h.runner->calls.size(), 0);
    }
};

QTEST_MAIN(TestUsagePage)
#include "test_usage_page.moc"
