#pragma once

#include "core/runtime/doctor_check.h"

#include <QCoroTask>
#include <QString>
#include <functional>

class RuntimeAsker;
class RuntimeStatusNotifier;
class SettingsBackups;

// One step of 一键修复, as it comes.
struct RepairStep
{
    enum class Kind { BackingUp, Stopping, Repairing, Starting, Checking };
    Kind kind = Kind::BackingUp;
    QString said; // while repairing: the runtime's latest line
    // In the user's words: "正在备份设置…", "正在修复：<the runtime's line>", ...
    QString text() const;
};

// 一键修复: a settings backup first (the user can go back), the gateway stopped if it runs, the runtime's own
// repairs, the gateway started again if it ran, and a new 体检.
class RuntimeRepair
{
public:
    RuntimeRepair(SettingsBackups &backups, RuntimeStatusNotifier &status, RuntimeAsker &runtime)
        : m_backups(backups), m_status(status), m_runtime(runtime)
    {}
    // The new 体检's report. A failed repair is raised after the gateway was started again; a failed backup
    // stops everything before anything changed.
    QCoro::Task<DoctorReport> run(std::function<void(const RepairStep &)> onStep);

private:
    SettingsBackups &m_backups;
    RuntimeStatusNotifier &m_status;
    RuntimeAsker &m_runtime;
};
