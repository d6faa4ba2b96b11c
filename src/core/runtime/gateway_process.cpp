#include "core/runtime/gateway_process.h"

#include "core/platform/platform.h"
#include "core/platform/process_runner.h"

#include <QDir>
#include <QPointer>
#include <QScopeGuard>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {
#ifdef Q_OS_WIN
// The log as the gateway's standard output and error on Windows: a handle that may only append, inherited by
// the gateway. Qt's own redirection writes through a handle that keeps its position, so once the log is cut
// to make room the gateway would write on at its old offset, behind a hole of zeros, and the file would
// never shrink. An appending handle writes at the end, whatever the size is now.
HANDLE appendingHandle(const QString &path)
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                       FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherited, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif
} // namespace

GatewayProcess::GatewayProcess(QObject *parent) : QObject(parent), m_process(new QProcess(this)) {}

GatewayProcess::~GatewayProcess()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Deleting a running QProcess would kill the gateway: let go of it instead.
        m_process->disconnect();
        // The QObject base destructor deletes children, so the process has to leave its parent
        // before this body ends.
        m_process->setParent(nullptr);
        m_process = nullptr;
    }
}

QCoro::Task<GatewayProcess *> GatewayProcess::launch(GatewayLaunch launch, QObject *parent)
{
    auto *gateway = new GatewayProcess(parent);
    QPointer<GatewayProcess> guard(gateway);
    QProcess &process = *gateway->m_process;
    process.setProgram(launch.nodeExecutable);
    process.setArguments({launch.entry, QStringLiteral("gateway"), QStringLiteral("--port"),
                          QString::number(launch.port), QStringLiteral("--verbose")});
    process.setWorkingDirectory(launch.workingDirectory);
    process.setProcessEnvironment(launch.environment);
#ifdef Q_OS_UNIX
    // Its own session: a signal to the app's terminal or process group does not reach the gateway.
    process.setChildProcessModifier([] { ::setsid(); });
#endif
    process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    HANDLE log = appendingHandle(launch.logPath);
    if (log != INVALID_HANDLE_VALUE) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.setCreateProcessArgumentsModifier([log](QProcess::CreateProcessArguments *arguments) {
            arguments->startupInfo->hStdOutput = log;
            arguments->startupInfo->hStdError = log;
        });
    } else {
        process.setStandardOutputFile(launch.logPath, QIODevice::Append);
        process.setStandardErrorFile(launch.logPath, QIODevice::Append);
    }
    // The gateway holds its own copy; the app's goes once the start is over, whichever way it went.
    const auto closeLog = qScopeGuard([log] {
        if (log != INVALID_HANDLE_VALUE)
            CloseHandle(log);
    });
#else
    process.setStandardOutputFile(launch.logPath, QIODevice::Append);
    process.setStandardErrorFile(launch.logPath, QIODevice::Append);
#endif
    try {
        co_await process_await::start(process);
    } catch (...) {
        if (guard)
            gateway->deleteLater();
        throw;
    }
    if (!guard)
        co_return nullptr;
    gateway->m_pid = process.processId();
    connect(&process, &QProcess::finished, gateway, &GatewayProcess::exited);
    co_return gateway;
}

QCoro::Task<> GatewayProcess::stop(Platform &platform, QString projectRoot)
{
    // Copied now because `this` may be gone after the wait; m_pid is read before it too.
    QPointer<QProcess> process = m_process;
    try {
        co_await platform.killProcessTree(m_pid, projectRoot);
    } catch (...) {
    }
    // Fallback when the tree could not be ended: this reaches the gateway process alone.
    if (process && process->state() != QProcess::NotRunning)
        process->kill();
}
