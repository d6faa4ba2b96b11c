#include "core/platform/platform.h"

#include "core/platform/autostart.h"
#include "core/platform/menu_entry.h"

#include "core/common/errors.h"
#include "core/common/worker.h"
#include "core/platform/process_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>

// Settled when the program is built: a system other than Windows and macOS counts as Linux.
HostOs Platform::hostOs()
{
#if defined(Q_OS_WIN)
    return HostOs::Windows;
#elif defined(Q_OS_MACOS)
    return HostOs::MacOs;
#else
    return HostOs::Linux;
#endif
}

QString Platform::hostOsKey()
{
    switch (hostOs()) {
    case HostOs::Windows:
        return QStringLiteral("windows");
    case HostOs::MacOs:
        return QStringLiteral("macos");
    case HostOs::Linux:
        break;
    }
    return QStringLiteral("linux");
}

std::unique_ptr<Platform> Platform::createNative(std::shared_ptr<ProcessRunner> runner)
{
    // Linux and macOS share PosixPlatform, which is told the system so that it can tell them apart
    // where they differ, as openUrl does.
    if (hostOs() == HostOs::Windows)
        return std::make_unique<WindowsPlatform>(std::move(runner));
    return std::make_unique<PosixPlatform>(std::move(runner), hostOs());
}

// The fixed arguments come before the others, so literal switches go into the first list and
// values known at run time into the second. Literals are read as Latin-1; other text belongs in
// moreArguments. The environment is not touched here, and a caller that needs its own sets it
// afterwards, as setMenuEntry does.
ProcessSpec commandSpec(const char *program, std::initializer_list<const char *> fixedArguments,
                        const QStringList &moreArguments, const QString &workingDir)
{
    ProcessSpec command;
    command.program = QString::fromLatin1(program);
    for (const char *argument : fixedArguments)
        command.arguments << QString::fromLatin1(argument);
    command.arguments << moreArguments;
    command.workingDirectory = workingDir;
    return command;
}

// Joins what the commands printed, standard error before standard output for each result, and uses
// the fallback when every stream is blank. "Access is denied.\r\n" on standard error with nothing
// on standard output gives "Access is denied."
QString commandFailureMessage(const QList<ProcessResult> &results, const QString &fallback)
{
    QStringList parts;
    for (const ProcessResult &result : results)
        for (const QByteArray &stream : {result.standardError, result.standardOutput}) {
            const QString text = QString::fromLocal8Bit(stream).trimmed();
            if (!text.isEmpty())
                parts << text;
        }
    return parts.isEmpty() ? fallback : parts.join(QLatin1Char('\n'));
}

QString commandFailureMessage(const ProcessResult &result, const QString &fallback)
{
    return commandFailureMessage(QList<ProcessResult>{result}, fallback);
}

// ---- Windows ------------------------------------------------------------------------------------------

QString WindowsPlatform::cmdLine(const QString &command, const QStringList &arguments)
{
    // /s: cmd takes off the outer quotes alone and runs the rest as written, each argument in quotes of its
    // own, so that "&", "|", "<", ">", "^" and "(" in a path or an address are plain characters (Windows
    // paths hold no '"'). /d: no AutoRun commands of the user's registry.
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted << QLatin1Char('"') + QString(argument).remove(QLatin1Char('"')) + QLatin1Char('"');
    return QStringLiteral("/d /s /c \"%1 %2\"").arg(command, quoted.join(QLatin1Char(' ')));
}

void WindowsPlatform::openUrl(const QString &url)
{
    // The empty argument is the window title that `start` expects before an address.
    ProcessSpec start;
    start.program = QStringLiteral("cmd");
    start.nativeArguments = cmdLine(QStringLiteral("start"), {QString(), url});
    m_runner->startDetached(start);
}

QCoro::Task<> WindowsPlatform::createDirectoryLink(QString linkPath, QString target, QString workingDir)
{
    ProcessSpec command;
    command.program = QStringLiteral("cmd");
    // Windows separators whatever the host: a "/" would read as one of mklink's switches.
    const auto windowsPath = [](QString path) { return path.replace(QLatin1Char('/'), QLatin1Char('\\')); };
    command.nativeArguments =
        cmdLine(QStringLiteral("mklink /J"), {windowsPath(linkPath), windowsPath(target)});
    command.workingDirectory = workingDir;
    const ProcessResult result = co_await m_runner->run(command);
    if (result.exitCode != 0 && !QFileInfo(linkPath).isDir())
        throw StateError(commandFailureMessage(result, QStringLiteral("plugin host link creation failed")));
}

QStringList WindowsPlatform::listeningPidsFromNetstat(const QString &netstatOutput, int port)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QString portText = QStringLiteral(":%1").arg(port);
    QStringList pids;
    for (QString line : netstatOutput.split(lineBreak)) {
        line = line.trimmed();
        if (!line.contains(portText) || !line.toUpper().contains(QLatin1String("LISTENING")))
            continue;
        // The PID is the last column of `netstat -ano`. A process listening on several addresses
        // shows up in several lines, and its PID is taken once.
        const QString pid = line.split(space).last().trimmed();
        if (!pid.isEmpty() && !pids.contains(pid))
            pids << pid;
    }
    return pids;
}

bool WindowsPlatform::windowsPathInFolder(const QString &path, const QString &folder)
{
    const auto normal = [](QString text) {
        text.replace(QLatin1Char('/'), QLatin1Char('\\'));
        while (text.endsWith(QLatin1Char('\\')))
            text.chop(1);
        return text.toLower();
    };
    const QString file = normal(path);
    const QString root = normal(folder);
    return !root.isEmpty() && file.startsWith(root + QLatin1Char('\\'));
}

QString WindowsPlatform::imageNameFromTasklist(const QString &tasklistOutput)
{
    // "node.exe","4242","Console","1","45,000 K" — or an INFO line when no process matched.
    const QString line = tasklistOutput.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    if (!line.startsWith(QLatin1Char('"')))
        return {};
    // In "node.exe","4242" the closing quote is at index 9, so 8 characters are taken from index
    // 1: node.exe.
    return line.mid(1, line.indexOf(QLatin1Char('"'), 1) - 1);
}

QCoro::Task<QList<PortOwner>> WindowsPlatform::portOwners(int port, QString projectRoot)
{
    const ProcessSpec netstatSpec = commandSpec("netstat", {"-ano", "-p", "tcp"}, {}, projectRoot);
    const ProcessResult netstat = co_await m_runner->run(netstatSpec);
    const QStringList pids = listeningPidsFromNetstat(QString::fromLocal8Bit(netstat.standardOutput), port);
    QList<PortOwner> owners;
    for (const QString &pid : pids) {
        const ProcessSpec tasklist = commandSpec("tasklist", {"/FI"},
                                                 {QStringLiteral("PID eq ") + pid, QStringLiteral("/FO"),
                                                  QStringLiteral("CSV"), QStringLiteral("/NH")},
                                                 projectRoot);
        const ProcessResult listed = co_await m_runner->run(tasklist);
        PortOwner owner;
        owner.pid = pid.toLongLong();
        owner.name = imageNameFromTasklist(QString::fromLocal8Bit(listed.standardOutput));
        owner.lineage = {owner.pid};
        // A name proves nothing (another folder's gateway has it too): the executable must lie in this
        // folder, which only the process's own user (or an administrator) can read.
        const ProcessSpec path =
            commandSpec("powershell", {"-NoProfile", "-NonInteractive", "-Command"},
                        {QStringLiteral("(Get-Process -Id %1).Path").arg(owner.pid)}, projectRoot);
        const ProcessResult found = co_await m_runner->run(path);
        owner.ours = found.exitCode == 0 &&
                     windowsPathInFolder(QString::fromLocal8Bit(found.standardOutput).trimmed(), projectRoot);
        owners << owner;
    }
    co_return owners;
}

// Ends our own listeners and returns the others untouched, so an empty list means that no foreign
// owner was found when the port was read. /T takes the child processes along, and /F ends them by
// force.
QCoro::Task<QList<PortOwner>> WindowsPlatform::stopProcessesListeningOn(QString projectRoot, int port)
{
    const QList<PortOwner> owners = co_await portOwners(port, projectRoot);
    QList<PortOwner> foreign;
    for (const PortOwner &owner : owners) {
        if (!owner.ours) {
            foreign << owner;
            continue;
        }
        const ProcessSpec taskkill = commandSpec(
            "taskkill", {"/PID"},
            {QString::number(owner.pid), QString::fromLatin1("/T"), QString::fromLatin1("/F")}, projectRoot);
        co_await m_runner->run(taskkill);
    }
    co_return foreign;
}

QCoro::Task<> WindowsPlatform::killProcessTree(qint64 pid, QString workingDir)
{
    const ProcessSpec taskkill =
        commandSpec("taskkill", {"/PID"},
                    {QString::number(pid), QString::fromLatin1("/T"), QString::fromLatin1("/F")}, workingDir);
    co_await m_runner->run(taskkill);
}

QCoro::Task<> WindowsPlatform::setStartWithSystem(bool enabled, QString executable, QString projectRoot)
{
    const QString name = autostart::entryName(projectRoot);
    const QString key = QString::fromLatin1(autostart::runKey);
    // Windows separators whatever the host, so the recorded command is the one Windows runs.
    const QString command = QLatin1Char('"') +
                            QString(executable).replace(QLatin1Char('/'), QLatin1Char('\\')) +
                            QLatin1Char('"');
    // /f overwrites or deletes without a prompt, which would otherwise wait for an answer. Both
    // commands use the same value name, so turning off finds what turning on wrote.
    const ProcessSpec reg =
        enabled ? commandSpec("reg", {"add"},
                              {key, QStringLiteral("/v"), name, QStringLiteral("/t"),
                               QStringLiteral("REG_SZ"), QStringLiteral("/d"), command, QStringLiteral("/f")},
                              projectRoot)
                : commandSpec("reg", {"delete"}, {key, QStringLiteral("/v"), name, QStringLiteral("/f")},
                              projectRoot);
    const ProcessResult result = co_await m_runner->run(reg);
    // Removing a value that is not there is no failure.
    if (result.exitCode != 0 && enabled)
        throw StateError(commandFailureMessage(result, QStringLiteral("无法写入开机启动项")));
}

// The icon and its size go unused here: the shortcut takes its icon from the executable itself.
QCoro::Task<> WindowsPlatform::setMenuEntry(bool enabled, QString executable, QString projectRoot, QByteArray,
                                            int)
{
    // The paths reach the script through its environment, never through its text.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Added to a copy of the app's own environment, because PowerShell still needs the system's
    // variables to run. The names have to match those that windowsShortcutScript reads.
    environment.insert(QStringLiteral("PELIDOR_SHORTCUT_NAME"), menu_entry::windowsShortcutName(projectRoot));
    environment.insert(QStringLiteral("PELIDOR_SHORTCUT_TARGET"),
                       QString(executable).replace(QLatin1Char('/'), QLatin1Char('\\')));
    environment.insert(QStringLiteral("PELIDOR_SHORTCUT_FOLDER"),
                       QString(projectRoot).replace(QLatin1Char('/'), QLatin1Char('\\')));
    ProcessSpec powershell =
        commandSpec("powershell", {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command"},
                    {menu_entry::windowsShortcutScript(enabled)}, projectRoot);
    powershell.environment = environment;
    const ProcessResult result = co_await m_runner->run(powershell);
    // Unlike the autostart value, a failed removal is raised too: the script tests for the
    // shortcut first, so a missing one is not what made it fail.
    if (result.exitCode != 0)
        throw StateError(commandFailureMessage(result, enabled ? QStringLiteral("无法创建开始菜单快捷方式")
                                                               : QStringLiteral("无法删除开始菜单快捷方式")));
}

// ---- POSIX --------------------------------------------------------------------------------------------

QCoro::Task<> PosixPlatform::setStartWithSystem(bool enabled, QString executable, QString projectRoot)
{
    // No command is run here, so a failure reaches the awaiting caller as an error from the file
    // work, not as the StateError raised on Windows.
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    autostart::setXdgEntry(enabled, configHome, executable, projectRoot);
    co_return;
}

QCoro::Task<> PosixPlatform::setMenuEntry(bool enabled, QString executable, QString projectRoot,
                                          QByteArray iconPng, int iconSize)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    menu_entry::setXdgEntry(enabled, dataHome, executable, projectRoot, iconPng, iconSize);
    co_return;
}

QCoro::Task<> PosixPlatform::killProcessTree(qint64 pid, QString workingDir)
{
    QList<qint64> roots;
    roots << pid;
    co_await process_tree::terminateTrees(roots);
}

void PosixPlatform::openUrl(const QString &url)
{
    const QString launcher = m_os == HostOs::MacOs ? QStringLiteral("open") : QStringLiteral("xdg-open");
    m_runner->startDetached({launcher, {url}, {}, {}});
}

QCoro::Task<> PosixPlatform::createDirectoryLink(QString linkPath, QString target, QString workingDir)
{
    // A relative link keeps working when the whole portable folder is moved or renamed.
    const QString relativeTarget = QFileInfo(linkPath).dir().relativeFilePath(target);
    // QFile::link does not replace an existing file, so a link from an earlier run makes it fail;
    // that is accepted when linkPath leads to a directory. For the link /app/a/plugins/host and
    // the target /app/core the text stored is ../../core.
    if (!QFile::link(relativeTarget, linkPath) && !QFileInfo(linkPath).isDir())
        throw StateError(QStringLiteral("plugin host link creation failed"));
    co_return;
}

QList<PortOwner> PosixPlatform::readPortOwners(int port, const QString &projectRoot)
{
    // A gateway is this folder's only when it proves it: it runs as this user, and its environment
    // (OPENCLAW_HOME, which the app sets for every OpenClaw process), its executable, working folder or
    // command line names this folder. A name ("openclaw-gateway") proves nothing: another folder's gateway
    // has it too, and any program can take it.
    const QStringList roots = [&projectRoot] {
        QStringList forms{QDir::cleanPath(QDir(projectRoot).absolutePath())};
        const QString canonical = QFileInfo(projectRoot).canonicalFilePath();
        if (!canonical.isEmpty() && !forms.contains(canonical))
            forms << canonical;
        return forms;
    }();
    const auto isFolder = [&roots](const QString &path) {
        return !path.isEmpty() && QDir::isAbsolutePath(path) && roots.contains(QDir::cleanPath(path));
    };
    const auto inFolder = [&roots](const QString &path) {
        if (path.isEmpty() || !QDir::isAbsolutePath(path))
            return false;
        const QString clean = QDir::cleanPath(path);
        return std::any_of(roots.cbegin(), roots.cend(), [&clean](const QString &root) {
            return clean.startsWith(root + QLatin1Char('/'));
        });
    };
    const auto isGateway = [&](qint64 pid) {
        if (!process_tree::runsAsThisUser(pid))
            return false;
        // An OpenClaw process says whose it is: its home, else its state or settings.
        if (const QString home = process_tree::environmentValue(pid, "OPENCLAW_HOME"); !home.isEmpty())
            return isFolder(home);
        for (const char *name : {"OPENCLAW_STATE_DIR", "OPENCLAW_CONFIG_PATH"})
            if (const QString place = process_tree::environmentValue(pid, name); !place.isEmpty())
                return inFolder(place);
        // Else where it runs from: its executable, its working folder (the app starts the gateway in
        // openclaw/) or its command line (which the gateway rewrites to its title).
        if (inFolder(process_tree::executablePath(pid)) || inFolder(process_tree::workingDirectory(pid)))
            return true;
        const QStringList arguments = process_tree::commandLine(pid);
        return std::any_of(arguments.cbegin(), arguments.cend(), inFolder);
    };
    QList<PortOwner> owners;
    for (qint64 pid : process_tree::listeningProcessIds(port)) {
        PortOwner owner;
        owner.pid = pid;
        owner.name = process_tree::processName(pid);
        owner.lineage = process_tree::lineageOf(pid);
        for (qint64 ancestor : owner.lineage)
            if (ancestor > 1 && isGateway(ancestor)) {
                owner.ours = true;
                break;
            }
        owners << owner;
    }
    return owners;
}

QCoro::Task<QList<PortOwner>> PosixPlatform::portOwners(int port, QString projectRoot)
{
    // Reading /proc visits every process: off the UI thread.
    const auto read = [port, projectRoot] { return readPortOwners(port, projectRoot); };
    // The lambda holds its own copies of the port and the folder, so the worker thread shares no
    // variable with this suspended coroutine.
    const QList<PortOwner> owners = co_await onWorker(read);
    co_return owners;
}

QCoro::Task<QList<PortOwner>> PosixPlatform::stopProcessesListeningOn(QString projectRoot, int port)
{
    const QList<PortOwner> owners = co_await portOwners(port, projectRoot);
    QList<qint64> ours;
    QList<PortOwner> foreign;
    for (const PortOwner &owner : owners) {
        if (owner.ours)
            ours << owner.pid;
        else
            foreign << owner;
    }
    // Our listeners are gathered first and ended in one call; when there are none, process_tree is
    // not asked to end anything.
    if (!ours.isEmpty())
        co_await process_tree::terminateTrees(ours);
    co_return foreign;
}

QCoro::Task<bool> Platform::portHeldByProject(int port, QString projectRoot)
{
    const QList<PortOwner> owners = co_await portOwners(port, projectRoot);
    co_return !owners.isEmpty() &&
        std::all_of(owners.cbegin(), owners.cend(), [](const PortOwner &owner) { return owner.ours; });
}

QString portTakenMessage(int port, const QList<PortOwner> &owners)
{
    for (const PortOwner &owner : owners)
        if (!owner.ours)
            return QStringLiteral("端口 %1 被其他程序占用：%2 (PID %3)")
                .arg(port)
                .arg(owner.name.isEmpty() ? QStringLiteral("未知程序") : owner.name)
                .arg(owner.pid);
    if (owners.isEmpty())
        return QStringLiteral("端口 %1 被其他程序占用（无法确认是哪个程序）").arg(port);
    return {};
}
