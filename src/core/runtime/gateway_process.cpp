/*
 * Runs the gateway as a child process that writes straight to the log, and later ends it or lets
 * it go. launch() waits for the start and records the pid that stop() needs to end the process
 * tree. The object can be deleted while either coroutine is suspended, so both go through guarded
 * pointers after the wait.
 */
#include "core/runtime/gateway_process.h"

#include "core/platform/platform.h"
#include "core/platform/process_runner.h"

#include <QPointer>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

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
    process.setStandardOutputFile(launch.logPath, QIODevice::Append);
    process.setStandardErrorFile(launch.logPath, QIODevice::Append);
    try {
        co_await process_await::start(process);
    } catch (...) {
        if (guard)
            gateway->deleteLater();
        throw;
    }
    // The gateway was deleted during the wait, for instance along with its parent; callers have to
    // check for null.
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
