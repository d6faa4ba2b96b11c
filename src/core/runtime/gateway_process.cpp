#include "core/runtime/gateway_process.h"

#include "core/platform/platform.h"
#include "core/platform/process_runner.h"
#include "core/runtime/gateway_probes.h"

#include <QPointer>

GatewayProcess::GatewayProcess(QObject *parent) : QObject(parent), m_process(new QProcess(this)) {}

GatewayProcess::~GatewayProcess()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Deleting a running QProcess would kill the gateway: let go of it instead.
        m_process->disconnect();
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
    process.setProcessChannelMode(QProcess::SeparateChannels);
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
    gateway->_watch(launch.logPath);
    co_return gateway;
}

QCoro::Task<> GatewayProcess::_watch(QString logPath)
{
    // Errors of the copies are dropped: the gateway keeps running either way.
    auto copy = [](QPointer<QProcess> p, int channel, QString path) -> QCoro::Task<> {
        try {
            if (p)
                co_await pipeRuntimeStreamToLog(*p, channel, path);
        } catch (...) {
        }
    };
    QPointer<QProcess> process = m_process;
    copy(process, QProcess::StandardOutput, logPath);
    copy(process, QProcess::StandardError, logPath);
    QPointer<GatewayProcess> self(this);
    if (process)
        co_await process_await::finished(*process);
    // Gone meanwhile: the app let go of a gateway that still runs.
    if (self && process && process->state() == QProcess::NotRunning)
        emit exited();
}

QCoro::Task<> GatewayProcess::stop(Platform &platform, QString projectRoot)
{
    QPointer<QProcess> process = m_process;
    try {
        co_await platform.killProcessTree(m_pid, projectRoot);
    } catch (...) {
    }
    if (process && process->state() != QProcess::NotRunning)
        process->kill();
}
