#pragma once

#include "core/common/json_util.h"
#include <functional>

#include <QCoroTask>
#include <QList>
#include <QString>
#include <chrono>

class RuntimeAsker;

// One finding of the runtime's own doctor (`openclaw doctor --json`, read-only).
struct DoctorFinding
{
    enum class Severity { Critical, Error, Warning, Info };
    QString checkId; // "core/doctor/gateway-auth"
    Severity severity = Severity::Info;
    QString message; // the runtime's words
    QString fixHint; // the runtime's words: what to do
};

// The doctor's answer: the findings, most serious first (in the runtime's order within a severity).
struct DoctorReport
{
    bool ok = false;
    int checksRun = 0;
    QList<DoctorFinding> findings;
};

namespace doctor_check {

// Reads the doctor's answer. Raises FormatError when it is not a doctor's report.
DoctorReport read(const Json &answer);

// A finding in the user's words: a Chinese title and the next step for the checks the app knows (the
// runtime's own text is shown under 详情 either way); for another check, the runtime's message as the title.
struct Words
{
    QString title;
    QString nextStep;
    bool known = false;
};
Words wordsFor(const DoctorFinding &finding);

// The critical findings of the runtime's security audit (`security audit --json`) as findings of the 体检
// ("security/<its check id>"). Raises FormatError when it is not an audit's report.
QList<DoctorFinding> readAudit(const Json &answer);
// What the app itself knows beside the doctor: the last check of openclaw.json found issues (`configIssues`
// lines, empty when none), the logs/ folder is past its warning size.
QList<DoctorFinding> appFindings(const QStringList &configIssues, qint64 logBytes);
// Adds findings to a report, keeping the most serious first.
void add(DoctorReport &report, const QList<DoctorFinding> &findings);

// The heading of a severity's group ("严重问题", "错误", "警告", "提示").
QString groupTitle(DoctorFinding::Severity severity);

// What the doctor may take: a check reads every database of the folder; a repair may migrate them.
inline constexpr std::chrono::milliseconds checkLimit{180000};
inline constexpr std::chrono::milliseconds repairLimit{600000};

// The doctor of the folder's runtime, asked through its command line (it changes nothing). Raises
// StateError with the runtime's words when it gives no report.
QCoro::Task<DoctorReport> run(RuntimeAsker &runtime);
// The runtime's security audit's critical findings; nothing when the audit could not be read (an older
// release without it): the 体检 still shows the doctor's.
QCoro::Task<QList<DoctorFinding>> audit(RuntimeAsker &runtime);
// The doctor's repairs (`doctor --fix --non-interactive`), each line of its account passed on as it comes;
// raises StateError with the runtime's words when it fails. The folder's gateway must be stopped first: the
// runtime stops only a gateway it manages as a system service.
QCoro::Task<> repair(RuntimeAsker &runtime, std::function<void(const QString &)> onLine);

} // namespace doctor_check
