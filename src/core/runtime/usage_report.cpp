/*
 * Turns a day count into a `sessions.usage` request, and the gateway's JSON answer into a report
 * whose days and models line up by position. UsageService::load builds the request with params,
 * awaits the asker and hands the payload to read, so a report exists only for an answer that came
 * through the gateway. Missing figures are read as zero, while a bad date range or a list of the
 * wrong type raises TypeError. The two text functions format the figures for display and touch no
 * report.
 */
#include "core/runtime/usage_report.h"

#include "core/common/errors.h"
#include "core/common/json_lookup.h"
#include "core/runtime/runtime_asker.h"

#include <QPointer>
#include <QTimeZone>
#include <algorithm>

using json_lookup::member;
using json_lookup::text;

namespace {
double number(const Json &value)
{
    return value.is_number() ? value.get<double>() : 0.0;
}

qint64 count(const Json &value)
{
    return value.is_number() ? qint64(value.get<double>()) : 0;
}

// Throws rather than falling back, because the report's days are laid out from these dates.
QDate dateAt(const Json &answer, const char *key)
{
    const QDate date = QDate::fromString(text(member(answer, key)), Qt::ISODate);
    if (!date.isValid())
        throw TypeError(QString::fromLatin1(key), QStringLiteral("日期（YYYY-MM-DD）"));
    return date;
}

// The name doubles as the key that matches `modelDaily` entries to `byModel` entries, so both must
// be named here.
QString modelName(const Json &entry)
{
    const QString provider = text(member(entry, "provider"));
    const QString model = text(member(entry, "model"));
    if (provider.isEmpty())
        return model.isEmpty() ? QStringLiteral("未知模型") : model;
    return model.isEmpty() ? provider : provider + QLatin1Char('/') + model;
}

// Null counts as an empty list; any other non-array throws. The result refers into the given
// object, which must outlive it.
const Json &listAt(const Json &object, const char *key)
{
    static const Json none = Json::array();
    const Json &found = member(object, key);
    if (found.is_null())
        return none;
    if (!found.is_array())
        throw TypeError(QString::fromLatin1(key), QStringLiteral("列表"));
    return found;
}
} // namespace

qint64 UsageReport::busiestDay() const
{
    qint64 most = 0;
    for (const UsageDay &day : days)
        most = std::max(most, day.tokens);
    return most;
}

UsageDay UsageReport::day(const QDate &date) const
{
    for (const UsageDay &day : days)
        if (day.date == date)
            return day;
    UsageDay none;
    none.date = date;
    // One zero per model, so a caller can index this day like any other.
    none.tokensByModel = QList<qint64>(models.size(), 0);
    return none;
}

Json usage_report::params(int days, const QDate &today, const QString &timeZone)
{
    // Both ends are included: 7 days ending on the 10th start on the 4th. Zero or a negative count
    // becomes one day, today.
    const QDate from = today.addDays(-(std::max(days, 1) - 1));
    return Json{{"startDate", from.toString(Qt::ISODate).toStdString()},
                {"endDate", today.toString(Qt::ISODate).toStdString()},
                {"mode", "specific"},
                {"timeZone", timeZone.toStdString()}};
}

UsageReport usage_report::read(const Json &answer)
{
    if (!answer.is_object())
        throw TypeError(QStringLiteral("sessions.usage"), QStringLiteral("对象"));
    UsageReport report;
    const QDate from = dateAt(answer, "startDate");
    const QDate to = dateAt(answer, "endDate");
    const Json &aggregates = member(answer, "aggregates");

    for (const Json &entry : listAt(aggregates, "byModel")) {
        UsageModel model;
        model.name = modelName(entry);
        const Json &totals = member(entry, "totals");
        model.input = count(member(totals, "input"));
        model.output = count(member(totals, "output"));
        model.tokens = count(member(totals, "totalTokens"));
        model.cost = number(member(totals, "totalCost"));
        model.turns = int(count(member(entry, "count")));
        report.models << model;
    }
    const Json &daily = listAt(aggregates, "modelDaily");
    // A model that shows on a day only still gets its stack.
    for (const Json &entry : daily) {
        const QString name = modelName(entry);
        if (std::none_of(report.models.cbegin(), report.models.cend(),
                         [&](const UsageModel &m) { return m.name == name; })) {
            UsageModel model;
            model.name = name;
            report.models << model;
        }
    }
    // Must come before the days are filled, since tokensByModel is indexed by position in this
    // list. Models with equal tokens keep their order of arrival.
    std::stable_sort(report.models.begin(), report.models.end(),
                     [](const UsageModel &a, const UsageModel &b) { return a.tokens > b.tokens; });

    // Includes the end date; a start after the end leaves no days.
    for (QDate date = from; date.isValid() && date <= to; date = date.addDays(1)) {
        UsageDay day;
        day.date = date;
        day.tokensByModel = QList<qint64>(report.models.size(), 0);
        report.days << day;
    }
    for (const Json &entry : daily) {
        const QDate date = QDate::fromString(text(member(entry, "date")), Qt::ISODate);
        // daysTo gives 0 for an invalid date, so without the validity check such an entry would be
        // added to the first day.
        const qsizetype at = from.daysTo(date);
        if (!date.isValid() || at < 0 || at >= report.days.size())
            continue;
        const QString name = modelName(entry);
        // Always finds a match, because the earlier pass over `modelDaily` added each missing
        // name.
        const qsizetype model = std::find_if(report.models.cbegin(), report.models.cend(),
                                             [&](const UsageModel &m) { return m.name == name; }) -
                                report.models.cbegin();
        UsageDay &day = report.days[at];
        const qint64 tokens = count(member(entry, "tokens"));
        day.tokensByModel[model] += tokens;
        day.tokens += tokens;
        day.cost += number(member(entry, "cost"));
    }

    // Taken from the answer, not summed from the days, so entries skipped above do not lower them.
    const Json &totals = member(answer, "totals");
    report.input = count(member(totals, "input"));
    report.output = count(member(totals, "output"));
    report.tokens = count(member(totals, "totalTokens"));
    report.cost = number(member(totals, "totalCost"));
    report.unpriced = count(member(totals, "missingCostEntries"));
    const Json &cache = member(answer, "cacheStatus");
    // Without a `cacheStatus` object the figures are taken as final.
    report.counting = cache.is_object() && text(member(cache, "status")) != QLatin1String("fresh");
    return report;
}

QString usage_report::tokensText(qint64 tokens)
{
    // Checked from the largest unit down: 250000000 gives "2.5 亿", 123456 gives "12.3 万", and
    // 99999 stays "99,999".
    if (tokens >= 100000000)
        return QStringLiteral("%1 亿").arg(QString::number(double(tokens) / 1e8, 'f', 1));
    if (tokens >= 100000)
        return QStringLiteral("%1 万").arg(QString::number(double(tokens) / 1e4, 'f', 1));
    QString digits = QString::number(tokens);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

QString usage_report::costText(double cost)
{
    // Two decimals would show a tiny cost as $0.00; exactly zero still does.
    if (cost > 0 && cost < 0.01)
        return QStringLiteral("$") + QString::number(cost, 'f', 4);
    return QStringLiteral("$") + QString::number(cost, 'f', 2);
}

QCoro::Task<std::optional<UsageReport>> UsageService::load(int days)
{
    RuntimeQuestion question;
    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    question.gateway = runtime_ask::GatewayCall{
        .method = QStringLiteral("sessions.usage"),
        .params =
            usage_report::params(days, QDate::currentDate(), zone.isEmpty() ? QStringLiteral("UTC") : zone),
        .limit = std::chrono::seconds(30),
        .admin = true};
    question.task = QStringLiteral("读取用量");
    const RuntimeAnswer answer = co_await m_runtime.ask(question);
    // A stopped gateway is no error: the caller gets nothing, as distinct from a report without
    // use.
    if (answer.route == RuntimeAnswer::Route::Stopped)
        co_return std::nullopt;
    if (answer.route != RuntimeAnswer::Route::Gateway) {
        // A gateway that does not know the method gets its own message, telling the user to
        // update; other refusals are passed on with their text.
        if (answer.declined.contains(QLatin1String("unknown method"), Qt::CaseInsensitive))
            throw StateError(
                QStringLiteral("当前 OpenClaw 版本不提供用量统计：请在“更新维护”中更新 OpenClaw。"));
        throw StateError(QStringLiteral("Gateway 没有回答用量的请求：") + answer.declined);
    }
    co_return usage_report::read(answer.payload);
}
