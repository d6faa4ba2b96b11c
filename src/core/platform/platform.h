#pragma once

#include "core/platform/process_runner.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>

enum class HostOs { Windows, MacOs, Linux };

// A process that listens on a TCP port.
struct PortOwner
{
    qint64 pid = 0;
    QString name;
    // Proved to be this project's gateway: it runs as this user and its environment, executable or command
    // line names the project's folder (on Windows: its executable lies in the folder), or it descends from
    // such a process. Anything else on the port is a stranger: it gets no token and is never ended.
    bool ours = false;
    // The process and its ancestors, itself first (only the process itself where they cannot be read).
    QList<qint64> lineage;

    bool operator==(const PortOwner &) const = default;
};

// "端口 18789 被其他程序占用：python3 (PID 4242)" for the first foreign owner; a message that says the
// program is unknown when no owner could be seen; "" when every owner is this project's.
QString portTakenMessage(int port, const QList<PortOwner> &owners);

// The operating-system procedures of the app. A Windows and a POSIX implementation are both compiled on
// every platform; the app picks the native one once at start-up, and tests run the Windows one against a
// recording runner to check its exact command lines.
class Platform
{
public:
    explicit Platform(std::shared_ptr<ProcessRunner> runner) : m_runner(std::move(runner)) {}
    virtual ~Platform() = default;

    static HostOs hostOs();
    // The running system's short name: "windows", "macos" or "linux" (the update manifest's package keys,
    // the gateway handshake's platform).
    static QString hostOsKey();
    static std::unique_ptr<Platform> createNative(std::shared_ptr<ProcessRunner> runner);

    ProcessRunner &runner() const { return *m_runner; }

    virtual HostOs os() const = 0;
    QChar pathListSeparator() const { return os() == HostOs::Windows ? QLatin1Char(';') : QLatin1Char(':'); }

    // Opens an address in the default browser; raises ProcessError when the launcher cannot be started.
    virtual void openUrl(const QString &url) = 0;

    // Makes the folder `linkPath` show the folder `target`; runs in `workingDir`. Raises StateError with the
    // command's output when the link could not be made.
    virtual QCoro::Task<> createDirectoryLink(QString linkPath, QString target, QString workingDir) = 0;

    // The processes listening on the TCP port, each marked whether it is this project's gateway; an empty
    // list when nobody listens or the owners cannot be seen.
    virtual QCoro::Task<QList<PortOwner>> portOwners(int port, QString projectRoot) = 0;

    // Whether everything listening on the port is proved to be this project's gateway: false when nobody
    // listens, a stranger listens beside it, or the owners cannot be seen. What may be handed the folder's
    // token.
    QCoro::Task<bool> portHeldByProject(int port, QString projectRoot);

    // Ends the processes listening on the TCP port that are this project's gateway, together with their
    // descendants. Any other program is left alone: the answer lists those foreign owners.
    virtual QCoro::Task<QList<PortOwner>> stopProcessesListeningOn(QString projectRoot, int port) = 0;

    // Ends a process and everything it spawned; errors are not reported.
    virtual QCoro::Task<> killProcessTree(qint64 pid, QString workingDir) = 0;

    // Starts the folder's executable with the user's session, or no longer; raises StateError or
    // FileSystemError when the entry cannot be written.
    virtual QCoro::Task<> setStartWithSystem(bool enabled, QString executable, QString projectRoot) = 0;
    // Puts the folder's executable into the desktop's application menu (with `iconPng`, a square PNG of
    // `iconSize` pixels, where the desktop takes a file), or takes it out; raises StateError or
    // FileSystemError when that fails.
    virtual QCoro::Task<> setMenuEntry(bool enabled, QString executable, QString projectRoot,
                                       QByteArray iconPng, int iconSize) = 0;

protected:
    std::shared_ptr<ProcessRunner> m_runner;
};

class WindowsPlatform : public Platform
{
public:
    using Platform::Platform;
    HostOs os() const override { return HostOs::Windows; }
    void openUrl(const QString &url) override;
    QCoro::Task<> createDirectoryLink(QString linkPath, QString target, QString workingDir) override;
    QCoro::Task<QList<PortOwner>> portOwners(int port, QString projectRoot) override;
    QCoro::Task<QList<PortOwner>> stopProcessesListeningOn(QString projectRoot, int port) override;
    QCoro::Task<> killProcessTree(qint64 pid, QString workingDir) override;
    QCoro::Task<> setStartWithSystem(bool enabled, QString executable, QString projectRoot) override;
    // A shortcut in the user's Start menu, made by PowerShell.
    QCoro::Task<> setMenuEntry(bool enabled, QString executable, QString projectRoot, QByteArray iconPng,
                               int iconSize) override;

    // cmd's command line for one of its commands: "/d /s /c \"<command> \"arg\" \"arg\"\"".
    static QString cmdLine(const QString &command, const QStringList &arguments);

    // Whether a Windows path (either separator, any case) lies inside the folder.
    static bool windowsPathInFolder(const QString &path, const QString &folder);

    // The image name of `tasklist /FI "PID eq N" /FO CSV /NH` output; "" when no process matched.
    static QString imageNameFromTasklist(const QString &tasklistOutput);

    // Process ids of the listening lines of `netstat -ano -p tcp` for the port, in order, without duplicates.
    static QStringList listeningPidsFromNetstat(const QString &netstatOutput, int port);
};

class PosixPlatform : public Platform
{
public:
    PosixPlatform(std::shared_ptr<ProcessRunner> runner, HostOs os = HostOs::Linux)
        : Platform(std::move(runner)), m_os(os)
    {}
    HostOs os() const override { return m_os; }
    void openUrl(const QString &url) override;
    QCoro::Task<> createDirectoryLink(QString linkPath, QString target, QString workingDir) override;
    QCoro::Task<QList<PortOwner>> portOwners(int port, QString projectRoot) override;
    QCoro::Task<QList<PortOwner>> stopProcessesListeningOn(QString projectRoot, int port) override;
    QCoro::Task<> killProcessTree(qint64 pid, QString workingDir) override;
    // An XDG autostart entry under $XDG_CONFIG_HOME (~/.config).
    QCoro::Task<> setStartWithSystem(bool enabled, QString executable, QString projectRoot) override;
    // A desktop entry and its icon under $XDG_DATA_HOME (~/.local/share).
    QCoro::Task<> setMenuEntry(bool enabled, QString executable, QString projectRoot, QByteArray iconPng,
                               int iconSize) override;

    // The owners as /proc tells them; blocking, for a worker thread.
    static QList<PortOwner> readPortOwners(int port, const QString &projectRoot);

private:
    HostOs m_os;
};

// A command line built outside a coroutine (g++ 12 miscompiles string literals in braced lists there).
ProcessSpec commandSpec(const char *program, std::initializer_list<const char *> fixedArguments,
                        const QStringList &moreArguments, const QString &workingDir);

// The message of a failed command: trimmed stderr and trimmed stdout, the non-empty ones joined by a line
// feed, or `fallback` when both are empty.
QString commandFailureMessage(const ProcessResult &result, const QString &fallback);
// The same over several commands run in a row, in order.
QString commandFailureMessage(const QList<ProcessResult> &results, const QString &fallback);
