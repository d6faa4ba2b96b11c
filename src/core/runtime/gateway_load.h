#pragma once

#include "core/platform/process_tree.h"
#include "core/project/project_paths.h"

#include <QString>
#include <optional>

// What the gateway costs the machine and what the agent used today: the Workspace's one line.
struct GatewayLoad
{
    std::optional<qint64> memoryBytes; // the gateway's whole process tree
    std::optional<double> cpuPercent;  // of one core, since the last look
    std::optional<qint64> todayTokens;
    std::optional<double> todayCost;
    qint64 logBytes = 0; // the logs/ folder
};

namespace gateway_load {
// Past these the line takes the warning colour: a gateway holding more than 1.5 GB (the runtime's own
// diagnostics call a heap of that size pressure), more than 80 % of a core for a whole look, a logs/ folder
// over 500 MB.
inline constexpr qint64 memoryWarning = 1536LL * 1024 * 1024;
inline constexpr double cpuWarning = 80.0;
inline constexpr qint64 logWarning = 500LL * 1024 * 1024;

// The sizes of every file under the folder (links not followed); 0 when there is none. Blocking: for a
// worker thread.
qint64 folderBytes(const QString &folder);
// "今天 21 tokens · $0.00 · 内存 182 MB · CPU 3% · 日志 2.1 MB": the parts that are known.
QString text(const GatewayLoad &load);
// Which parts are past their thresholds, in the line's words; empty when none.
QStringList warnings(const GatewayLoad &load);
// The processor share between two looks at the same processes, `seconds` apart.
double cpuPercent(const process_tree::Usage &before, const process_tree::Usage &now, double seconds);
} // namespace gateway_load
