/*
 * Checks that a gateway's usage answer becomes the right days, per-model stacks and totals, that
 * malformed answers are refused with a message naming the wrong part, and that figures and request
 * parameters come out as expected. The answers come from a fixture file or from JSON text in the
 * code, and both go through json_util::parse into usage_report::read. The cases share no state, so
 * each can run alone. Qt Test runs a slot once for each row of its _data partner.
 */
#include "core/runtime/usage_report.h"
#include "support/test_support.h"

#include <QFile>

namespace {
// A missing file ends the whole test program through qFatal, so no case goes on with empty JSON.
Json fixture(const QString &name)
{
    QFile file(fixturePath(QStringLiteral("usage/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return json_util::parse(file.readAll());
}

// Two models over three days, the gateway still reading its records.
const char *twoModels = R"({"startDate": "2027-01-03", "endDate": "2027-01-05",
  "totals": {"input": 900, "output": 300, "totalTokens": 1200, "totalCost": 0.0042, "missingCostEntries": 2},
  "aggregates": {
    "byModel": [
      {"provider": "vllm", "model": "qwen", "count": 2, "totals": {"input": 150, "output": 50, "totalTokens": 200, "totalCost": 0}},
      {"provider": "deepseek", "model": "deepseek-v4-flash", "count": 5, "totals": {"input": 750, "output": 250, "totalTokens": 1000, "totalCost": 0.0042}}],
    "modelDaily": [
      {"date": "2027-01-03", "provider": "deepseek", "model": "deepseek-v4-flash", "tokens": 600, "cost": 0.003, "count": 3},
      {"date": "2027-01-05", "provider": "deepseek", "model": "deepseek-v4-flash", "tokens": 400, "cost": 0.0012, "count": 2},
      {"date": "2027-01-05", "provider": "vllm", "model": "qwen", "tokens": 200, "cost": 0, "count": 2},
      {"date": "2026-12-01", "provider": "vllm", "model": "qwen", "tokens": 5, "cost": 0, "count": 1}]},
  "cacheStatus": {"status": "refreshing", "pendingFiles": 1}})";
} // namespace

// What the running gateway says the agent used, read into the 用量 page's days, stacks and totals.
class TestUsageReport : public QObject
{
    Q_OBJECT
private slots:
    // The real runtime's answer (2026.9.6) after three turns of the stand-in model.
    void readsTheRuntimesAnswer()
    {
        const UsageReport report =
            usage_report::read(fixture(QStringLiteral("sessions-usage-2026.9.6.json")));
        // The range counts both ends: two days of December and five of January make 7.
        QCOMPARE(report.days.size(), 7);
        QCOMPARE(report.days.first().date, QDate(2026, 12, 30));
        QCOMPARE(report.days.last().date, QDate(2027, 1, 5));
        QCOMPARE(report.models.size(), 1);
        QCOMPARE(report.models[0].name, QStringLiteral("vllm/qwen"));
        QCOMPARE(report.models[0].turns, 3);
        QCOMPARE(report.models[0].input, 15);
        QCOMPARE(report.models[0].output, 6);
        // 15 input and 6 output tokens make 21. One day holds them all, so that day, the total and
        // the busiest day give the same number.
        QCOMPARE(report.days.last().tokensByModel, QList<qint64>{21});
        QCOMPARE(report.days.first().tokens, 0);
        QCOMPARE(report.tokens, 21);
        QCOMPARE(report.busiestDay(), 21);
        QVERIFY(!report.counting);
        QCOMPARE(report.cost, 0.0);
    }

    // Stacks follow the models, most tokens first; a day without use is there with nothing; an entry outside
    // the range counts nowhere.
    void stacksPerModelAndDay()
    {
        const UsageReport report = usage_report::read(json_util::parse(QByteArray(twoModels)));
        QCOMPARE(report.models.size(), 2);
        // The answer lists qwen with 200 tokens first; the report puts deepseek with 1000 ahead of
        // it, and the positions in each tokensByModel list follow this order.
        QCOMPARE(report.models[0].name, QStringLiteral("deepseek/deepseek-v4-flash"));
        QCOMPARE(report.days.size(), 3);
        QCOMPARE(report.days[0].tokensByModel, (QList<qint64>{600, 0}));
        QCOMPARE(report.days[1].tokensByModel, (QList<qint64>{0, 0}));
        // 400 and 200 add up to the day's 600; the 5 tokens dated before startDate appear in no
        // stack.
        QCOMPARE(report.days[2].tokensByModel, (QList<qint64>{400, 200}));
        QCOMPARE(report.days[2].tokens, 600);
        QCOMPARE(report.busiestDay(), 600);
        QCOMPARE(report.day(QDate(2027, 1, 5)).tokens, 600);
        // A date outside the report still yields one zero per model instead of an empty list.
        QCOMPARE(report.day(QDate(2027, 1, 9)).tokensByModel, (QList<qint64>{0, 0}));
        QVERIFY(report.counting);
        QCOMPARE(report.unpriced, 2);
        QCOMPARE(usage_report::costText(report.cost), QStringLiteral("$0.0042"));
    }

    // The second row gives a valid range, so that the type of modelDaily is what fails.
    void refusesAnotherShape_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("no range") << QByteArray(R"({"aggregates": {}})")
                                  << "“startDate”应为日期（YYYY-MM-DD）";
        QTest::newRow("stacks not a list")
            << QByteArray(
                   R"({"startDate": "2027-01-01", "endDate": "2027-01-02", "aggregates": {"modelDaily": 3}})")
            << "“modelDaily”应为列表";
        QTest::newRow("not an object") << QByteArray("[]") << "“sessions.usage”应为对象";
    }
    void refusesAnotherShape()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        try {
            usage_report::read(json_util::parse(answer));
            QFAIL("read a shape it should refuse");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), error);
        }
    }

    // 98765 is still written out although it exceeds one 万, while 123456 divided by 10000 becomes
    // 12.3 万; the change of unit lies between the two. The qint64 casts matter because Qt Test
    // checks a value's type against its column.
    void figuresInChinese_data()
    {
        QTest::addColumn<qint64>("tokens");
        QTest::addColumn<QString>("shown");
        QTest::newRow("few") << qint64(21) << "21";
        QTest::newRow("thousands") << qint64(98765) << "98,765";
        QTest::newRow("万") << qint64(123456) << "12.3 万";
        QTest::newRow("亿") << qint64(250000000) << "2.5 亿";
    }
    void figuresInChinese()
    {
        QFETCH(qint64, tokens);
        QFETCH(QString, shown);
        QCOMPARE(usage_report::tokensText(tokens), shown);
    }

    // Calendar days in the user's time zone, up to today.
    void asksForTheDaysUpToToday()
    {
        // Today counts as one of the 7 days, so the start lies six days back, not seven.
        const Json params = usage_report::params(7, QDate(2027, 1, 5), QStringLiteral("Asia/Shanghai"));
        QVERIFY(params == Json({{"startDate", "2026-12-30"},
                                {"endDate", "2027-01-05"},
                                {"mode", "specific"},
                                {"timeZone", "Asia/Shanghai"}}));
    }
};

QTEST_GUILESS_MAIN(TestUsageReport)
#include "test_usage_report.moc"
