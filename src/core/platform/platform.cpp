#include "core/platform/platform.h"

#include "core/common/errors.h"
#include "core/platform/process_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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

std::unique_ptr<Platform> Platform::createNative(std::shared_ptr<ProcessRunner> runner)
{
    if (hostOs() == HostOs::Windows)
        return std::make_unique<WindowsPlatform>(std::move(runner));
    return std::make_unique<PosixPlatform>(std::move(runner), hostOs());
}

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

QString commandFailureMessage(const ProcessResult &result, const QString &fallback)
{
    QStringList parts;
    for (const QByteArray &stream : {result.standardError, result.standardOutput}) {
        const QString text = QString::fromLocal8Bit(stream).trimmed();
        if (!text.isEmpty())
            parts << text;
    }
    return parts.isEmpty() ? fallback : parts.join(QLatin1Char('\n'));
}

// ---- Windows ------------------------------------------------------------------------------------------

void WindowsPlatform::openUrl(const QString &url)
{
    // The empty argument is the window title that `start` expects before an address.
    m_runner->startDetached({QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("start"), QString(), url}});
}

QCoro::Task<> WindowsPlatform::createDirectoryLink(QString linkPath, QString target, QString workingDir)
{
    const ProcessSpec command = commandSpec("cmd", {"/c", "mklink", "/J"}, {linkPath, target}, workingDir);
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
        const QString pid = line.split(space).last().trimmed();
        if (!pid.isEmpty() && !pids.contains(pid))
            pids << pid;
    }
    return pids;
}

QCoro::Task<> WindowsPlatform::stopProcessesListeningOn(QString workingDir, int port)
{
    const ProcessSpec netstatSpec = commandSpec("netstat", {"-ano", "-p", "tcp"}, {}, workingDir);
    const ProcessResult netstat = co_await m_runner->run(netstatSpec);
    const QStringList pids = listeningPidsFromNetstat(QString::fromLocal8Bit(netstat.standardOutput), port);
    for (const QString &pid : pids) {
        const ProcessSpec taskkill = commandSpec("taskkill", {"/PID"}, {pid, QString::fromLatin1("/T"), QString::fromLatin1("/F")}, workingDir);
        co_await m_runner->run(taskkill);
    }
}

// ---- POSIX --------------------------------------------------------------------------------------------

QCoro::Task<> WindowsPlatform::killProcessTree(qint64 pid, QString workingDir)
{
    const ProcessSpec taskkill =
        commandSpec("taskkill", {"/PID"}, {QString::number(pid), QString::fromLatin1("/T"), QString::fromLatin1("/F")}, workingDir);
    co_await m_runner->run(taskkill);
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
    m_runner->startDetached({launcher, {url}});
}

QCoro::Task<> PosixPlatform::createDirectoryLink(QString linkPath, QString target, QString workingDir)
{
    // A relative link keeps working when the whole portable folder is moved or renamed.
    const QString relativeTarget = QFileInfo(linkPath).dir().relativeFilePath(target);
    if (!QFile::link(relativeTarget, linkPath) && !QFileInfo(linkPath).isDir())
        throw StateError(QStringLiteral("plugin host link creation failed"));
    co_return;
}

QCoro::Task<> PosixPlatform::stopProcessesListeningOn(QString workingDir, int port)
{
    co_await process_tree::terminateTrees(process_tree::listeningProcessIds(port));
}
