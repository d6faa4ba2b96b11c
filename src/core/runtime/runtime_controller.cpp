#include "core/runtime/runtime_controller.h"

#include "core/common/atomic_file.h"
#include "core/common/errors.h"
#include "core/common/signal_latch.h"
#include "core/platform/process_runner.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/runtime_process.h"

#include <QCoroSignal>
#include <QFileInfo>
#include <algorithm>

RuntimeControllerImpl::RuntimeControllerImpl(ProjectContextService &context, ConfigRepository &repository,
                                             Platform &platform, int port, QObject *parent)
    : QObject(parent), m_context(context), m_platform(platform), m_repository(repository), m_port(port)
{}

RuntimeControllerImpl::~RuntimeControllerImpl()
{
    // The gateway outlives the app; a later run finds it by its port.
    if (m_process) {
        m_process->disconnect();
        m_process->setParent(nullptr);
        QProcess *orphan = m_process;
        m_process = nullptr;
        // Leak deliberately: deleting a running QProcess would kill the gateway.
        Q_UNUSED(orphan);
    }
}

QCoro::Task<RuntimeStatus> RuntimeControllerImpl::readStatus()
{
    const ProjectPaths paths = co_await m_context.resolve();
    QPointer<RuntimeControllerImpl> self(this);
    RuntimeStatus status;
    status.installed =
        QFileInfo(paths.openClawPackageJson()).isFile() && QFileInfo(paths.openClawEntry()).isFile();
    status.version =
        status.installed ? readOpenClawVersion(paths.openClawPackageJson()) : QStringLiteral("未安装");
    status.nodeExecutable = paths.nodeExecutable();
    status.nodeAvailable = status.nodeExecutable.has_value();
    status.webUiReady = co_await isRuntimeWebUiReady(m_port);
    if (status.webUiReady && self && !m_process) {
        // Something answers that this run did not start: an earlier run's gateway, or another program.
        const QList<PortOwner> owners = co_await m_platform.portOwners(m_port, paths.rootDir());
        const bool anyOurs =
            std::any_of(owners.cbegin(), owners.cend(), [](const PortOwner &o) { return o.ours; });
        if (!owners.isEmpty() && !anyOurs) {
            status.portTaken = portTakenMessage(m_port, owners);
            status.webUiReady = false;
        }
    }
    status.running = status.webUiReady || (self && m_process);
    status.statusText = RuntimeStatus::statusTextFor(status.nodeAvailable, status.installed, status.running,
                                                     status.webUiReady);
    if (!status.portTaken.isEmpty() && status.nodeAvailable && status.installed)
        status.statusText = status.portTaken;
    co_return status;
}

QCoro::Task<> RuntimeControllerImpl::initializeRuntime()
{
    const ProjectPaths paths = co_await m_context.resolve();
    ensureDirectory(paths.logsDir());
    ensureDirectory(paths.configDir());
    co_await m_repository.syncRuntimeFiles();
}

QCoro::Task<> RuntimeControllerImpl::_validateBeforeStart()
{
    const ModelConfig config = co_await m_repository.loadModelConfig();
    const auto model =
        config.primaryModelRef.trimmed().isEmpty() ? std::nullopt : config.findModel(config.primaryModelRef);
    if (!model)
        throw StateError(QStringLiteral("未设置模型，请先设置一个模型。"));
    const auto isApiKey = [](const QString &text) {
        return text.trimmed().toLower() == QLatin1String("api_key");
    };
    if ((isApiKey(model->authMode) || isApiKey(model->authChoice)) && model->apiKey.trimmed().isEmpty())
        throw StateError(QStringLiteral("启动前请先填写模型 API Key。"));
}

QCoro::Task<> RuntimeControllerImpl::start()
{
    // One start at a time: a start requested while another has not finished awaits that same start, so two
    // overlapping starts never launch two gateways.
    QPointer<RuntimeControllerImpl> self(this);
    if (m_startInFlight) {
        co_await qCoro(this, &RuntimeControllerImpl::startSettled);
        if (self && m_lastStartError)
            std::rethrow_exception(m_lastStartError);
        co_return;
    }
    m_startInFlight = true;
    std::exception_ptr failure;
    try {
        co_await _startOnce();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_startInFlight = false;
        m_lastStartError = failure;
        emit startSettled();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> RuntimeControllerImpl::_startOnce()
{
    QPointer<RuntimeControllerImpl> self(this);
    const RuntimeStatus status = co_await readStatus();
    if (!status.nodeAvailable)
        throw StateError(QStringLiteral("未找到可用的 Node 可执行文件"));
    if (!status.installed)
        throw StateError(QStringLiteral("未找到 OpenClaw 运行时，无法启动"));
    if (!status.portTaken.isEmpty())
        throw StateError(status.portTaken);
    // Held by this run, or an earlier run's gateway still answering: nothing to start.
    if (!self || m_process || status.webUiReady)
        co_return;
    co_await initializeRuntime();
    co_await _validateBeforeStart();
    co_await m_repository.syncRuntimeFiles();
    const ProjectPaths paths = co_await m_context.resolve();

    auto *process = new QProcess(this);
    process->setProgram(*status.nodeExecutable);
    process->setArguments({QFileInfo(paths.openClawEntry()).absoluteFilePath(), QStringLiteral("gateway"),
                           QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--verbose")});
    process->setWorkingDirectory(paths.openClawDir());
    process->setProcessEnvironment(buildRuntimeProcessEnvironment(paths));
    process->setProcessChannelMode(QProcess::SeparateChannels);
    try {
        co_await process_await::start(*process);
    } catch (...) {
        process->deleteLater();
        throw;
    }
    if (!self)
        co_return;
    m_process = process;
    if (!process->isReadable())
        throw StateError(QStringLiteral("stdio is not connected"));
    _watchBackground(process, paths.openClawLog());
    // The port answering is not proof enough: another gateway may hold it while this one fails to bind.
    const qint64 pid = process->processId();
    Platform &platform = m_platform;
    const int port = m_port;
    const QString root = paths.rootDir();
    const std::function<QCoro::Task<bool>()> answeredByThisStart = [&platform, pid, port,
                                                                    root]() -> QCoro::Task<bool> {
        const QList<PortOwner> owners = co_await platform.portOwners(port, root);
        if (owners.isEmpty())
            co_return true; // owners that cannot be seen: the answer counts
        co_return std::any_of(owners.cbegin(), owners.cend(),
                              [pid](const PortOwner &o) { return o.lineage.contains(pid); });
    };
    co_await waitForRuntimeWebUiReadyOrFail(paths.openClawLog(), *process, m_port, m_readyLimit,
                                            answeredByThisStart);
}

QCoro::Task<> RuntimeControllerImpl::_watchBackground(QPointer<QProcess> process, QString logPath)
{
    // Errors of the copies are dropped: the gateway keeps running either way.
    auto copy = [](QPointer<QProcess> p, int channel, QString path) -> QCoro::Task<> {
        try {
            if (p)
                co_await pipeRuntimeStreamToLog(*p, channel, path);
        } catch (...) {
        }
    };
    copy(process, QProcess::StandardOutput, logPath);
    copy(process, QProcess::StandardError, logPath);
    QPointer<RuntimeControllerImpl> self(this);
    if (process)
        co_await process_await::finished(*process);
    if (!self) // the controller went away while the gateway ran; the gateway outlives it
        co_return;
    if (m_process == process && process) {
        m_process = nullptr;
        process->deleteLater();
    } else if (process && process->state() == QProcess::NotRunning) {
        process->deleteLater();
    }
}

QCoro::Task<> RuntimeControllerImpl::stop()
{
    QPointer<RuntimeControllerImpl> self(this);
    const ProjectPaths paths = co_await m_context.resolve();
    if (!m_process) {
        const QList<PortOwner> foreign =
            co_await m_platform.stopProcessesListeningOn(paths.rootDir(), m_port);
        // Another program on the port is never ended: say whose it is.
        if (!foreign.isEmpty())
            throw StateError(portTakenMessage(m_port, foreign));
    } else {
        // End the gateway's helpers too: after a stop nothing of its process tree is left.
        QPointer<QProcess> process = m_process;
        m_process = nullptr;
        try {
            co_await m_platform.killProcessTree(process->processId(), paths.rootDir());
        } catch (...) {
        }
        if (process && process->state() != QProcess::NotRunning)
            process->kill();
    }
    if (!self)
        co_return;
    co_await waitForRuntimeWebUiStopped(m_port);
}

QCoro::Task<> RuntimeControllerImpl::restart()
{
    co_await stop();
    co_await start();
}

QCoro::Task<> RuntimeControllerImpl::openWebUi()
{
    co_await openRuntimeWebUi(m_platform, m_port);
}
