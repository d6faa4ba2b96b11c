#pragma once

#include "core/common/json_util.h"
#include "core/platform/platform.h"
#include "core/project/project_paths.h"

#include <QCoroTask>
#include <QList>
#include <QString>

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

// The heading of a severity's group ("严重问题", "错误", "警告", "提示").
QString groupTitle(DoctorFinding::Severity severity);

// The doctor of the folder's runtime, asked through its command line (it changes nothing). Raises
// StateError with the runtime's words when it gives no report.
QCoro::Task<DoctorReport> run(Platform &platform, ProjectPaths paths);

} // namespace doctor_check
