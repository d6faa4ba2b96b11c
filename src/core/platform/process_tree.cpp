/*
 * Answers questions about Linux processes from /proc and ends whole process trees with signals.
 * Parentage, state, session and usage all come from the split stat line; the descendant search
 * builds on it, the full tree adds session members, and termination repeats that scan between
 * signals. No process data is kept between calls, so each answer is a snapshot, and a process that
 * vanishes midway simply yields no data. Scans for termination run on a worker, while signals and
 * waits stay in the coroutine.
 */
#include "core/platform/process_tree.h"

#include "core/common/worker.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <chrono>

#include <csignal>
#include <sys/types.h>
#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace process_tree {

namespace {

// Collects the inodes of sockets in the listening state (0A) on this port, from both tables. A
// table that cannot be opened is skipped, so a system without IPv6 still gets its IPv4 answer.
QSet<QString> listeningSocketInodes(int port)
{
    QSet<QString> inodes;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // header
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
            if (fields.size() < 10 || fields[3] != "0A")
                continue;
            // The port is the hexadecimal part after the last colon: "0100007F:1F90" gives 1F90,
            // which is 8080.
            const QByteArray local = fields[1];
            bool ok = false;
            const int localPort = local.mid(local.lastIndexOf(':') + 1).toInt(&ok, 16);
            if (ok && localPort == port)
                inodes.insert(QString::fromLatin1(fields[9]));
        }
    }
    return inodes;
}

QList<qint64> allProcessIds()
{
    QList<qint64> pids;
    // Process folders are the ones with purely numeric names; entries such as "sys" fail the
    // conversion and are dropped.
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok)
            pids << pid;
    }
    return pids;
}

// Fields of /proc/<pid>/stat after the command name, which may itself hold spaces and parentheses.
QList<QByteArray> statFields(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = file.readAll();
    // Searching from the end copes with a name that holds parentheses: "42 (a) b) S 1 42 42" is
    // cut to "S 1 42 42". Index 0 is then the state, 1 the parent, 2 the process group and 3 the
    // session.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 2).split(' ');
}

// SIGTERM, or SIGKILL when `force`; /proc and signals are Linux's, so elsewhere this does nothing.
void sendSignal(const QList<qint64> &pids, bool force)
{
#ifndef _WIN32
    for (qint64 pid : pids)
        ::kill(pid_t(pid), force ? SIGKILL : SIGTERM);
#else
    Q_UNUSED(pids);
    Q_UNUSED(force);
#endif
}

} // namespace

QList<qint64> listeningProcessIds(int port)
{
    // The socket tables name no process, only an inode, so the owner is found by looking for that
    // inode among the open descriptors of each process.
    const QSet<QString> inodes = listeningSocketInodes(port);
    QList<qint64> owners;
    if (inodes.isEmpty())
        return owners;
    for (qint64 pid : allProcessIds()) {
        const QDir fdDir(QStringLiteral("/proc/%1/fd").arg(pid));
        // Socket descriptors are links whose target is no real file; QDir lists such links only
        // with the System filter.
        for (const QFileInfo &fd : fdDir.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            const QString target =
                fd.symLinkTarget().isEmpty() ? QFile::symLinkTarget(fd.filePath()) : fd.symLinkTarget();
            // Qt may return the link target as an absolute path, so only its last part is
            // compared. "socket:[12345]" has 14 characters: skipping 8 and taking 14 - 9 = 5
            // leaves "12345".
            const QString name = QFileInfo(target).fileName();
            if (name.startsWith(QLatin1String("socket:[")) && inodes.contains(name.mid(8, name.size() - 9))) {
                owners << pid;
                // One matching descriptor is enough, and stopping here keeps the pid from being
                // listed twice.
                break;
            }
        }
    }
    return owners;
}

QList<qint64> descendantsOf(const QList<qint64> &roots)
{
    // One pass over /proc maps each parent to its children; the search below then goes level by
    // level. If 10 started 11 and 12, and 11 started 13, root 10 gives 11, 12, 13.
    QHash<qint64, QList<qint64>> children;
    for (qint64 pid : allProcessIds()) {
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() > 1)
            children[fields[1].toLongLong()] << pid;
    }
    QList<qint64> result;
    // Roots count as seen from the start, so a root that is a child of another root is not
    // returned. The set also ends the search if entries read at different moments form a loop.
    QSet<qint64> seen(roots.begin(), roots.end());
    QList<qint64> queue = roots;
    while (!queue.isEmpty()) {
        const qint64 parent = queue.takeFirst();
        for (qint64 child : children.value(parent)) {
            if (seen.contains(child))
                continue;
            seen.insert(child);
            result << child;
            queue << child;
        }
    }
    return result;
}

QList<qint64> lineageOf(qint64 pid)
{
    QList<qint64> chain;
    // Ends at parent 0, at a repeated pid or at 256 entries. The pid is added before its stat is
    // read, so a process that is gone still gives a chain of itself alone.
    for (qint64 current = pid; current > 0 && !chain.contains(current) && chain.size() < 256;) {
        chain << current;
        const QList<QByteArray> fields = statFields(current);
        if (fields.size() < 2)
            break;
        current = fields[1].toLongLong();
    }
    return chain;
}

QString processName(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (cmdline.open(QIODevice::ReadOnly)) {
        // Arguments are separated by NUL bytes. Kernel threads and zombies have an empty command
        // line, which leads to the short name below.
        const QByteArray first = cmdline.readAll().split('\0').value(0).trimmed();
        if (!first.isEmpty())
            return QFileInfo(QString::fromLocal8Bit(first)).fileName();
    }
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.readAll().trimmed());
    return {};
}

QString executablePath(qint64 pid)
{
    // A canonical path exists only for an existing file, so a program whose file was deleted while
    // it runs also gives "".
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
}

QStringList commandLine(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    QStringList arguments;
    if (!file.open(QIODevice::ReadOnly))
        return arguments;
    QByteArray all = file.readAll();
    // The final NUL closes the last argument; without the cut, "a\0b\0" would give a third, empty
    // one. Only one is removed, so a truly empty last argument stays.
    if (all.endsWith('\0'))
        all.chop(1);
    for (const QByteArray &argument : all.split('\0'))
        arguments << QString::fromLocal8Bit(argument);
    return arguments;
}

std::optional<QString> packageFetchedBelow(qint64 pid)
{
    // npm renames itself after what it runs ("npm view @openclaw/codex@2026.9.6 name version ..."), or runs
    // as node with npm-cli.js and its arguments: either way one of the words is npm and one names a package.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    static const QRegularExpression scoped(QStringLiteral("^(@[a-z0-9][a-z0-9._-]*/[a-z0-9][a-z0-9._-]*)"));
    for (const qint64 child : descendantsOf({pid})) {
        // A program that renames itself may put its whole title into one argument, so the
        // arguments are joined and split again at white space.
        const QStringList words = commandLine(child).join(QLatin1Char(' ')).split(space, Qt::SkipEmptyParts);
        const bool npm = std::any_of(words.cbegin(), words.cend(), [](const QString &word) {
            const QString name = QFileInfo(word).fileName();
            return name == QLatin1String("npm") || name == QLatin1String("npm-cli.js");
        });
        if (!npm)
            continue;
        for (const QString &word : words)
            if (const QRegularExpressionMatch match = scoped.match(word); match.hasMatch())
                return match.captured(1);
    }
    return std::nullopt;
}

QString environmentValue(qint64 pid, const QByteArray &name)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The "=" belongs to the prefix so that asking for PATH does not find PATHEXT.
    const QByteArray prefix = name + '=';
    for (const QByteArray &entry : file.readAll().split('\0'))
        if (entry.startsWith(prefix))
            return QString::fromLocal8Bit(entry.mid(prefix.size()));
    return {};
}

QString workingDirectory(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).canonicalFilePath();
}

bool runsAsThisUser(qint64 pid)
{
#ifdef _WIN32
    Q_UNUSED(pid);
    return false;
#else
    const QFileInfo process(QStringLiteral("/proc/%1").arg(pid));
    // A process that has gone gives false, as does one whose /proc folder belongs to another user.
    return process.exists() && process.ownerId() == ::geteuid();
#endif
}

bool isAlive(qint64 pid)
{
    // A zombie keeps its stat file until its parent collects it, so the file's existence alone
    // does not mean the process lives.
    const QList<QByteArray> fields = statFields(pid);
    return !fields.isEmpty() && fields[0] != "Z" && fields[0] != "X";
}

std::optional<Usage> usageOf(const QList<qint64> &pids)
{
#ifdef _WIN32
    Q_UNUSED(pids);
    return std::nullopt;
#else
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    static const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::optional<Usage> usage;
    for (qint64 pid : pids) {
        // After the name: state (3) ... utime (14), stime (15) ... rss in pages (24).
        const QList<QByteArray> fields = statFields(pid);
        // Processes that cannot be read are left out of the sum; the result stays empty until the
        // first one is read.
        if (fields.size() < 22)
            continue;
        if (!usage)
            usage = Usage{};
        // With pid and name cut off, field n of the full line sits at index n - 3, so 14 becomes
        // 11 and 24 becomes 21. At 100 ticks a second, 250 + 50 ticks are 3 seconds.
        usage->cpuSeconds += double(fields[11].toLongLong() + fields[12].toLongLong()) / double(ticks);
        usage->residentBytes += fields[21].toLongLong() * pageSize;
    }
    return usage;
#endif
}

QList<qint64> treeOf(const QList<qint64> &roots)
{
    QList<qint64> tree = roots;
    for (qint64 pid : descendantsOf(roots))
        if (!tree.contains(pid))
            tree << pid;
    // A root that leads a session of its own (the gateway, which the app starts so) also owns what left
    // its tree: a helper whose parent ended is re-parented, but stays in the session.
    QList<qint64> leaders;
    // A leader's session id equals its own pid. Root 500 in session 500 also brings in helper 520
    // of that session, even under another parent; root 500 in session 300 adds no session members,
    // so unrelated programs there are left alone.
    for (qint64 root : roots)
        if (const QList<QByteArray> fields = statFields(root);
            fields.size() > 3 && fields[3].toLongLong() == root)
            leaders << root;
    if (!leaders.isEmpty())
        for (qint64 pid : allProcessIds())
            if (const QList<QByteArray> fields = statFields(pid);
                fields.size() > 3 && leaders.contains(fields[3].toLongLong()) && !tree.contains(pid))
                tree << pid;
    return tree;
}

QCoro::Task<> terminateTrees(QList<qint64> roots, int graceMs)
{
    // The /proc scan reads every process's files: off the UI thread. It is read again while the tree ends,
    // since a process may start another as it goes (the runtime's helpers, its npm).
    const auto scan = [roots] { return treeOf(roots); };
    // The scan holds its own copy of the roots, so the worker does not read this coroutine's
    // variables.
    QList<qint64> tree = co_await onWorker(scan);
    sendSignal(tree, false);
    auto alive = [&tree] {
        QList<qint64> living;
        for (qint64 pid : tree)
            if (isAlive(pid))
                living << pid;
        return living;
    };
    // The list only grows: a process that can no longer be reached from the roots stays tracked.
    // Only newly found ones get SIGTERM here, so none is sent it twice.
    const auto rescan = [&]() -> QCoro::Task<> {
        QList<qint64> found = co_await onWorker(scan);
        QList<qint64> fresh;
        for (qint64 pid : found)
            if (!tree.contains(pid))
                fresh << pid;
        tree += fresh;
        sendSignal(fresh, false);
    };
    QElapsedTimer clock;
    clock.start();
    // Ends as soon as nothing tracked is alive. A grace period of 0 skips the loop, and the forced
    // kill follows at once.
    while (!alive().isEmpty() && clock.elapsed() < graceMs) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        co_await rescan();
    }
    // Catches what was started since the last scan. Such a late process gets SIGTERM and, if still
    // alive, SIGKILL right after it, without a grace period of its own.
    co_await rescan();
    sendSignal(alive(), true);
    // Ended means gone: what was killed is waited for (briefly; a process the kernel cannot end at once,
    // stuck in a disk wait, is not waited for without end).
    clock.restart();
    while (!alive().isEmpty() && clock.elapsed() < 5000)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
}

} // namespace process_tree
