/*
 * Turns the JSON that the runtime's `doctor` and `security audit` commands print into
 * DoctorFinding lists, and gives findings the words shown to the user. run() and audit() ask
 * through RuntimeAsker and hand the document found in standard output to read() and readAudit(),
 * which parse it and need no runtime themselves. The results of readAudit() and appFindings() come
 * back on their own and can be merged into a report with add(), which restores the severity order.
 * wordsFor() and groupTitle() serve the display alone. The one thing kept between calls is the
 * constant table of known checks.
 */
#include "core/runtime/doctor_check.h"

#include "core/common/errors.h"
#include "core/common/json_lookup.h"
#include "core/platform/platform.h"
#include "core/runtime/gateway_load.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/runtime_asker.h"

#include <QHash>
#include <algorithm>

namespace {
using Severity = DoctorFinding::Severity;

// Case and surrounding spaces do not matter: " WARN " gives Warning. A word that is not listed, or
// an empty one, falls to Info, so an unfamiliar finding is still listed but sorts last.
Severity severityOf(const QString &text)
{
    const QString severity = text.trimmed().toLower();
    if (severity == QLatin1String("critical"))
        return Severity::Critical;
    if (severity == QLatin1String("error"))
        return Severity::Error;
    if (severity == QLatin1String("warning") || severity == QLatin1String("warn"))
        return Severity::Warning;
    return Severity::Info;
}

// Holds bare pointers to string literals, which live as long as the program, so the table owns no
// text. The bytes are UTF-8 and have to be decoded with fromUtf8 before display.
struct Known
{
    const char *title;
    const char *nextStep;
};

// The checks a folder of this app meets, in its user's words. A check the table does not know still shows,
// with the runtime's own words.
const QHash<QString, Known> &knownChecks()
{
    // Built on the first call and shared from then on. Returning a reference to this one object
    // matters to wordsFor(), which compares iterators taken from two separate calls; with a copy
    // per call they would belong to different tables.
    static const QHash<QString, Known> table{
        {QStringLiteral("pelidor/config-validation"),
         {"OpenClaw 不接受现在的配置文件",
          "详情中是 OpenClaw 指出的问题；在对应的页面改正后保存一次，砚溪助手会重新写出配置。"}},
        {QStringLiteral("pelidor/log-size"),
         {"日志文件夹很大", "在“日志”页导出需要的日志后，可以删除 logs/ 中较早的日志。"}},
        {QStringLiteral("core/doctor/gateway-auth"),
         {"Gateway 没有加锁", "在砚溪助手中启动一次 OpenClaw：它会为这个文件夹生成令牌并锁上 Gateway。"}},
        {QStringLiteral("core/doctor/gateway-config"),
         {"Gateway 的设置不完整", "在“模型中心”或“消息平台”保存一次设置，砚溪助手会重新写出完整的配置。"}},
        {QStringLiteral("core/doctor/final-config-validation"),
         {"配置文件没有通过 OpenClaw 的检查",
          "查看下面的详情；手工改过 config/openclaw.json 时请改回，或在砚溪助手中重新保存设置。"}},
        {QStringLiteral("core/doctor/write-config"),
         {"配置文件需要按新版本的格式重写", "这通常发生在更新之后；详情中是 OpenClaw 建议的修复方法。"}},
        {QStringLiteral("core/doctor/gateway-health"),
         {"Gateway 没有正常回答", "在工作台重启 OpenClaw；仍然如此时查看日志。"}},
        {QStringLiteral("core/doctor/node-hosting-preconditions"),
         {"Gateway 只在本机可用", "砚溪助手有意只让本机访问 Gateway，无需处理。"}},
        {QStringLiteral("core/doctor/security"),
         {"配置文件里有明文的密钥", "config/ 文件夹只有你自己的账户能读取；分享文件夹或日志前请留意。"}},
        {QStringLiteral("core/doctor/heartbeat-cadence-migration"),
         {"智能体的定时心跳还没有建立", "不影响对话；OpenClaw 的修复功能会建立它。"}},
        {QStringLiteral("core/doctor/disk-space"),
         {"磁盘空间不足", "清理磁盘，或在“更新维护”中删除不再需要的备份。"}},
        {QStringLiteral("core/doctor/node-runtime"),
         {"Node.js 运行环境有问题", "在“更新维护”中重新安装运行时。"}},
        {QStringLiteral("core/doctor/stale-runtime-build"),
         {"OpenClaw 运行时不完整或已过期", "在“更新维护”中更新或回滚运行时。"}},
        {QStringLiteral("core/doctor/plugin-registry"),
         {"插件记录与实际安装不一致", "重启 OpenClaw；微信插件出问题时可在“消息平台”重新安装。"}},
        {QStringLiteral("core/doctor/configured-plugin-installs"),
         {"有配置中需要的插件没有安装", "联网后启动一次 OpenClaw，它会下载所需的插件。"}},
        {QStringLiteral("core/doctor/model-references"),
         {"配置中引用了不存在的模型", "在“模型中心”检查默认模型和回退模型。"}},
        {QStringLiteral("core/doctor/auth-profiles"),
         {"模型服务的登录信息有问题", "在“模型中心”重新填写 API Key 或重新登录。"}},
        {QStringLiteral("core/doctor/state-integrity"),
         {"OpenClaw 的状态数据不完整", "先在“更新维护”中备份设置，再重启 OpenClaw。"}},
        {QStringLiteral("core/doctor/legacy-state"),
         {"有旧版本留下的状态数据", "不影响使用；OpenClaw 的修复功能会迁移它。"}},
    };
    return table;
}
} // namespace

// Strict about the frame, lenient about its contents: without an object holding a "findings" array
// it throws, while an entry that is not an object is skipped and the rest are still read.
DoctorReport doctor_check::read(const Json &answer)
{
    const auto findings = answer.is_object() ? answer.find("findings") : answer.end();
    if (!answer.is_object() || findings == answer.end() || !findings->is_array())
        throw FormatError(QStringLiteral("OpenClaw 的体检结果格式不正确。"));
    DoctorReport report;
    report.ok = json_lookup::isTrue(json_lookup::member(answer, "ok"));
    // A count that is missing or not an integer leaves checksRun at 0 and does not reject the
    // report.
    if (const Json &run = json_lookup::member(answer, "checksRun"); run.is_number_integer())
        report.checksRun = run.get<int>();
    for (const Json &entry : *findings) {
        if (!entry.is_object())
            continue;
        DoctorFinding finding;
        // Trimmed because wordsFor() looks the id up by exact match; a stray space would lose the
        // known title.
        finding.checkId = json_lookup::text(json_lookup::member(entry, "checkId")).trimmed();
        finding.severity = severityOf(json_lookup::text(json_lookup::member(entry, "severity")));
        finding.message = json_lookup::text(json_lookup::member(entry, "message")).trimmed();
        finding.fixHint = json_lookup::text(json_lookup::member(entry, "fixHint")).trimmed();
        report.findings << finding;
    }
    // Nothing is added here; the call is made for its sorting, so a fresh report already has the
    // order that add() keeps.
    add(report, {});
    return report;
}

// Appends first, then sorts the whole list. The order comes from the declaration order of Severity
// (Critical is smallest), so reordering that enum would reorder the report. The sort has to be
// stable: adding Error C to [Critical A, Error B, Info D] gives A, B, C, D, with C behind the
// Error that was there before.
void doctor_check::add(DoctorReport &report, const QList<DoctorFinding> &findings)
{
    report.findings << findings;
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const DoctorFinding &a, const DoctorFinding &b) { return a.severity < b.severity; });
}

// Keeps critical entries alone; lower severities of the audit are dropped, and an audit without
// critical ones gives an empty list, not an error.
QList<DoctorFinding> doctor_check::readAudit(const Json &answer)
{
    const Json &findings = json_lookup::member(answer, "findings");
    if (!findings.is_array())
        throw FormatError(QStringLiteral("OpenClaw 的安全检查结果格式不正确。"));
    QList<DoctorFinding> critical;
    for (const Json &entry : findings) {
        if (severityOf(json_lookup::text(json_lookup::member(entry, "severity"))) != Severity::Critical)
            continue;
        DoctorFinding finding;
        // The prefix keeps audit ids apart from the doctor's "core/doctor/..." ids. No key of the
        // known table starts with "security/", so wordsFor() shows these findings with their own
        // message as the title.
        finding.checkId =
            QStringLiteral("security/") + json_lookup::text(json_lookup::member(entry, "checkId"));
        finding.severity = Severity::Critical;
        const QString title = json_lookup::text(json_lookup::member(entry, "title")).trimmed();
        const QString detail = json_lookup::text(json_lookup::member(entry, "detail")).trimmed();
        // Title and detail share the one message field: "Open port" with the detail "18 is public"
        // becomes "Open port: 18 is public", and without a detail no colon is left hanging.
        finding.message = detail.isEmpty() ? title : title + QStringLiteral(": ") + detail;
        finding.fixHint = json_lookup::text(json_lookup::member(entry, "remediation")).trimmed();
        critical << finding;
    }
    return critical;
}

// Either finding, both or none may come back. The ids have to match the "pelidor/" keys of the
// known table, or the user would see the raw message in place of the prepared words.
QList<DoctorFinding> doctor_check::appFindings(const QStringList &configIssues, qint64 logBytes)
{
    QList<DoctorFinding> found;
    if (!configIssues.isEmpty())
        found << DoctorFinding{QStringLiteral("pelidor/config-validation"), Severity::Error,
                               configIssues.join(QLatin1Char('\n')), QString()};
    // The size must be above the limit, not equal to it. The integer division cuts the shown
    // figure down to whole megabytes: 262668288 bytes, which is 250.5 MB, reads as 250 MB.
    if (logBytes > gateway_load::logWarning)
        found << DoctorFinding{QStringLiteral("pelidor/log-size"), Severity::Warning,
                               QStringLiteral("logs/ %1 MB").arg(logBytes / (1024 * 1024)), QString()};
    return found;
}

doctor_check::Words doctor_check::wordsFor(const DoctorFinding &finding)
{
    const auto known = knownChecks().constFind(finding.checkId);
    // An unknown check falls back to its message, then to its id, so the title is blank only when
    // both are. The false tells the caller that these are not the app's own words and that there
    // is no next step.
    if (known == knownChecks().constEnd())
        return {finding.message.isEmpty() ? finding.checkId : finding.message, QString(), false};
    return {QString::fromUtf8(known->title), QString::fromUtf8(known->nextStep), true};
}

QString doctor_check::groupTitle(DoctorFinding::Severity severity)
{
    // There is no default label, so a compiler can point out a severity added later. Info leaves
    // the switch and shares the final return.
    switch (severity) {
    case Severity::Critical:
        return QStringLiteral("严重问题");
    case Severity::Error:
        return QStringLiteral("错误");
    case Severity::Warning:
        return QStringLiteral("警告");
    case Severity::Info:
        break;
    }
    return QStringLiteral("提示");
}

// `runtime` is held by reference across the wait, so it has to outlive the task; the same goes for
// audit() and repair().
QCoro::Task<DoctorReport> doctor_check::run(RuntimeAsker &runtime)
{
    const QStringList arguments{QStringLiteral("doctor"), QStringLiteral("--json")};
    const RuntimeAnswer ran = co_await runtime.command(arguments, checkLimit, QStringLiteral("体检"));
    const std::optional<Json> answer = json_util::documentInOutput(ran.result.standardOutput);
    // Success is judged by whether a JSON document was found, not by the exit code, which is not
    // looked at here. A document that is found but has the wrong shape ends in read()'s
    // FormatError instead.
    if (!answer)
        throw StateError(QStringLiteral("体检没有完成：") +
                         commandFailureMessage(ran.result, QStringLiteral("OpenClaw 没有给出体检结果。")));
    co_return read(*answer);
}

QCoro::Task<QList<DoctorFinding>> doctor_check::audit(RuntimeAsker &runtime)
{
    const QStringList arguments{QStringLiteral("security"), QStringLiteral("audit"),
                                QStringLiteral("--json")};
    // An AppError raised in this block is dropped and leads to the empty list below. A caller
    // therefore can't tell an audit that failed from one that found nothing critical.
    try {
        const RuntimeAnswer ran = co_await runtime.command(arguments, checkLimit, QStringLiteral("安全检查"));
        const std::optional<Json> answer = json_util::documentInOutput(ran.result.standardOutput);
        if (answer)
            co_return readAudit(*answer);
    } catch (const AppError &) {
    }
    co_return QList<DoctorFinding>();
}

QCoro::Task<> doctor_check::repair(RuntimeAsker &runtime, std::function<void(const QString &)> onLine)
{
    const QStringList arguments{QStringLiteral("doctor"), QStringLiteral("--fix"),
                                QStringLiteral("--non-interactive")};
    // Strips the colour codes and spaces from a line before passing it on, and leaves out lines
    // with nothing else in them. `onLine` is copied into the lambda and may be empty, in which
    // case the repair runs without reporting.
    const auto account = [onLine](const QString &line) {
        const QString said = withoutAnsi(line).trimmed();
        if (!said.isEmpty() && onLine)
            onLine(said);
        return false;
    };
    const RuntimeAnswer ran =
        co_await runtime.command(arguments, repairLimit, QStringLiteral("修复"), account);
    // Unlike run(), this goes by the exit code, since a repair is not asked for JSON that could be
    // examined.
    if (ran.result.exitCode != 0)
        throw StateError(commandFailureMessage(ran.result, QStringLiteral("OpenClaw 没有说明原因。")));
}
