#pragma once

#include "core/common/json_util.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class RuntimeAsker;

// What the agent used on one day: tokens per model, in the order of the report's models.
struct UsageDay
{
    QDate date;
    QList<qint64> tokensByModel;
    qint64 tokens = 0;
    double cost = 0;
};

// One model's totals over the report's days.
struct UsageModel
{
    QString name; // "provider/model"
    qint64 input = 0;
    qint64 output = 0;
    qint64 tokens = 0;
    double cost = 0;
    int turns = 0;
};

// The running gateway's account of what the agent used (its `sessions.usage`), as the 用量 page draws it.
struct UsageReport
{
    QList<UsageDay> days;     // every day of the range, oldest first, days without use included
    QList<UsageModel> models; // most tokens first
    qint64 input = 0;
    qint64 output = 0;
    qint64 tokens = 0;
    double cost = 0;
    // The gateway was still reading its records: the figures may grow when asked again.
    bool counting = false;
    // Turns whose price the runtime does not know: the cost leaves them out.
    qint64 unpriced = 0;

    // The tallest day's tokens (0 for none), for the chart's scale.
    qint64 busiestDay() const;
    // The day's figures, or a day without use when the report has no such day.
    UsageDay day(const QDate &date) const;
};

namespace usage_report {
// The parameters for the days up to today, counted in the given IANA time zone ("Asia/Shanghai").
Json params(int days, const QDate &today, const QString &timeZone);
// Reads the gateway's answer. Raises TypeError on a shape it does not have.
UsageReport read(const Json &answer);
// "1,234", "12.3 万", "1.2 亿"
QString tokensText(qint64 tokens);
// The cost as the runtime prices it (US dollars): "$0.0042", "$12.40"
QString costText(double cost);
} // namespace usage_report

// Asks the running gateway what the agent used; with the gateway stopped there is nothing to ask (the runtime
// keeps no command that reads it without the gateway).
class UsageService : public QObject
{
    Q_OBJECT
public:
    explicit UsageService(RuntimeAsker &runtime, QObject *parent = nullptr)
        : QObject(parent), m_runtime(runtime)
    {}
    // The last `days` days up to today in the machine's time zone; nothing when no gateway runs.
    QCoro::Task<std::optional<UsageReport>> load(int days);

private:
    RuntimeAsker &m_runtime;
};
