#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

// Linux process-tree support read from /proc: who listens on a port, and ending whole trees.
namespace process_tree {

// Ids of the processes that own a listening TCP socket (IPv4 or IPv6) on the port.
QList<qint64> listeningProcessIds(int port);

// Every descendant of the given processes (children, grandchildren, ...), not including them.
QList<qint64> descendantsOf(const QList<qint64> &roots);

// The chain from the process up to the first process (pid 1): the process itself first.
QList<qint64> lineageOf(qint64 pid);

// The name a process goes by: its first command-line argument's file name (which a program may rename,
// as the gateway does), else the kernel's short name.
QString processName(qint64 pid);

// The executable the process runs, links resolved; "" when it cannot be read.
QString executablePath(qint64 pid);

// The process's command line, argument by argument, as it reads now (a program may rewrite it).
QStringList commandLine(qint64 pid);

// A variable of the environment the process was started with; "" when unset or unreadable (another user's
// process).
QString environmentValue(qint64 pid, const QByteArray &name);

// The process's working folder, links resolved; "" when it cannot be read.
QString workingDirectory(qint64 pid);

// Whether the process runs as the user this program runs as.
bool runsAsThisUser(qint64 pid);

// True while the process exists and is not a zombie.
bool isAlive(qint64 pid);

// The npm package that an npm program among the processes' descendants is fetching ("@openclaw/codex"), as
// the runtime does for a plugin it finds missing; none when no such program runs.
std::optional<QString> packageFetchedBelow(qint64 pid);

// What processes hold and have used together: resident memory and processor time since they started.
struct Usage
{
    qint64 residentBytes = 0;
    double cpuSeconds = 0;
};
// Nothing when none of them can be read (gone, or a system without /proc).
std::optional<Usage> usageOf(const QList<qint64> &pids);

// The processes and all their descendants; for a process that leads a session of its own, also every
// process of that session (helpers re-parented when their parent ended).
QList<qint64> treeOf(const QList<qint64> &roots);

// SIGTERM to each process and all its tree (as treeOf, collected before any signal since orphans are
// re-parented, and again while it ends), then SIGKILL to whatever still lives after the grace period; done
// once none of it lives any more.
QCoro::Task<> terminateTrees(QList<qint64> roots, int graceMs = 2000);

} // namespace process_tree
