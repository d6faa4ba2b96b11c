#include "core/runtime/runtime_controller.h"

#include "core/common/atomic_file.h"
#include "core/common/errors.h"
#include "core/common/signal_latch.h"
#include "core/common/worker.h"
#include "core/platform/process_exit_watch.h"
#include "core/platform/process_runner.h"
#include "core/platform/process_tree.h"
#include "core/runtime/config_validator.h"
#include "core/runtime/gateway_client.h"
#include "core/runtime/gateway_log.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/gateway_token.h"
#include "core/runtime/plugin_list.h"
#include "core/runtime/runtime_process.h"
#include "core/runtime/web_ui_opener.h"

#include <QCoroSignal>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

RuntimeControllerImpl::RuntimeControllerImpl(ProjectContextService &context, ConfigRepository &repository,
                                             Platform &platform, int port, QObject *parent)
    : RuntimeController(parent), m_context(context), m_platform(platform), m_repository(repository),
      m_port(port), m_logKeeper(new GatewayLogKeeper(context.paths().openClawLog(), this)),
      m_ownAsker(context, platform, port)
{}

void RuntimeControllerImpl::setValidator(ConfigValidator *validator)
{
    m_validator = validator;
}

// A held gateway is let go, not ended (see GatewayProcess).
RuntimeControllerImpl::~RuntimeControllerImpl() = default;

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
    if (status.webUiReady && self && !m_gateway) {
        // Something answers that this run did not start: an earlier run's gateway, or another program.
        const QList<PortOwner> owners = co_await m_platform.portOwners(m_port, paths.rootDir());
        const bool anyOurs =
            std::any_of(owners.cbegin(), owners.cend(), [](const PortOwner &o) { return o.ours; });
        // Owners that cannot be seen (another user's process) prove nothing: not taken for ours.
        if (!anyOurs) {
            status.portTaken = portTakenMessage(m_port, owners);
            status.webUiReady = false;
        }
        // An earlier run's gateway: its end is noticed as that of one this run started.
        for (const PortOwner &owner : owners)
            if (owner.ours && self) {
                _watchFoundGateway(owner.pid);
                break;
            }
    }
    if (status.webUiReady && self) {
        // The gateway's own report, over its connection: milliseconds, where `openclaw health` takes seconds.
        const runtime_ask::GatewayCall health{.method = QStringLiteral("health"),
                                              .limit = gateway_probes::healthLimit};
        try {
            if (const std::optional<Json> report = co_await m_runtime->overGateway(health))
                status.healthWarnings = gateway_client::healthWarnings(*report);
        } catch (const AppError &) {
            // Not answered (a start still settling, an older runtime): the status says what it knows.
        }
    }
    status.running = status.webUiReady || (self && m_gateway);
    status.statusText = RuntimeStatus::statusTextFor(status.nodeAvailable, status.installed, status.running,
                                                     status.webUiReady);
    if (!status.portTaken.isEmpty() && status.nodeAvailable && status.installed)
        status.statusText = status.portTaken;
    co_return status;
}

namespace {
// The settings, keys, the runtime's state and its logs are the owner's alone; the token is made before any
// command needs it.
QString lockFolder(const ProjectPaths &paths)
{
    ensureDirectory(paths.configDir(), FileAccess::OwnerOnly);
    ensureDirectory(paths.stateDir(), FileAccess::OwnerOnly);
    gateway_log::secure(paths.openClawLog());
    return gateway_token::ensure(paths);
}
} // namespace

QCoro::Task<> RuntimeControllerImpl::initializeRuntime()
{
    const ProjectPaths paths = co_await m_context.resolve();
    lockFolder(paths);
    co_await m_repository.syncRuntimeFiles();
}

QCoro::Task<bool> RuntimeControllerImpl::secureFolder()
{
    QPointer<RuntimeControllerImpl> self(this);
    const ProjectPaths paths = co_await m_context.resolve();
    const QString token = lockFolder(paths);
    if (!self || m_gateway)
        co_return false; // started by this run, with the token
    // readStatus() counts only a gateway of this folder as running; another program is none of ours.
    const RuntimeStatus status = co_await readStatus();
    if (!self || !status.webUiReady || m_gateway)
        co_return false;
    const GatewayDoor door = co_await probeGatewayDoor(m_port, token);
    co_return door == GatewayDoor::Open || door == GatewayDoor::OtherToken;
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
    if (!self || m_gateway || status.webUiReady)
        co_return;
    co_await initializeRuntime();
    co_await _validateBeforeStart();
    // After a runtime update (or in a folder an earlier version set up with the WeChat plugin) the plugins
    // the runtime bundles and where it keeps the app's are read again, for plugins.allow.
    if (const ProjectPaths current = co_await m_context.resolve(); plugin_list::isStale(current)) {
        co_await plugin_list::refresh(m_platform, current);
        if (!self)
            co_return;
    }
    co_await m_repository.syncRuntimeFiles();
    if (m_validator)
        if (const auto known = m_validator->cachedForCurrentFile(); known && !known->valid())
            throw StateError(QStringLiteral("未启动 OpenClaw：") + config_validation::report(*known));
    const ProjectPaths paths = co_await m_context.resolve();
    gateway_log::rotateAtStart(paths.openClawLog());
    gateway_log::secure(paths.openClawLog()); // the gateway appends to an owner-only file

    GatewayLaunch launch;
    launch.nodeExecutable = *status.nodeExecutable;
    launch.entry = QFileInfo(paths.openClawEntry()).absoluteFilePath();
    launch.workingDirectory = paths.openClawDir();
    launch.environment = buildRuntimeProcessEnvironment(paths);
    launch.port = m_port;
    launch.logPath = paths.openClawLog();
    GatewayProcess *gateway = co_await GatewayProcess::launch(launch, this);
    if (!self || !gateway)
        co_return;
    m_gateway = gateway;
    m_launchedEnvironment = launch.environment;
    _updateLogKeeper();
    connect(gateway, &GatewayProcess::exited, this, [this, gateway] { _gatewayExited(gateway); });
    QProcess &process = gateway->process();
    // The port answering is not proof enough: another gateway may hold it while this one fails to bind.
    const qint64 pid = gateway->pid();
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
    // The runtime may fetch plugins it finds missing before it listens, and says nothing of it until it is
    // done: what it fetches is read from its npm's command line, once a second.
    QTimer fetchWatch;
    fetchWatch.setInterval(1000);
    connect(&fetchWatch, &QTimer::timeout, this, [this, pid] { _lookForPluginFetch(pid); });
    m_watchingFetch = true;
    fetchWatch.start();
    std::exception_ptr failure;
    try {
        co_await waitForRuntimeWebUiReadyOrFail(paths.openClawLog(), process, m_port, m_readyLimit,
                                                answeredByThisStart);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_watchingFetch = false;
        _setFetching({});
    }
    if (!failure)
        co_return;
    // A start that is given up leaves nothing running that the app would believe stopped: the gateway and
    // every process it started are ended.
    if (self && m_gateway == gateway) {
        m_gateway = nullptr;
        _updateLogKeeper();
        co_await gateway->stop(platform, root);
    }
    // The runtime's own words about the configuration say more than the last log lines.
    if (self && m_validator) {
        QPointer<ConfigValidator> validator = m_validator;
        const std::optional<ConfigValidation> result = co_await validator->validateNow();
        if (result && !result->valid())
            throw StateError(QStringLiteral("启动失败：") + config_validation::report(*result));
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> RuntimeControllerImpl::_lookForPluginFetch(qint64 pid)
{
    QPointer<RuntimeControllerImpl> self(this);
    const auto scan = [pid] { return process_tree::packageFetchedBelow(pid); };
    const std::optional<QString> package = co_await onWorker(scan);
    if (self && m_watchingFetch)
        _setFetching(package ? package->section(QLatin1Char('/'), -1) : QString());
}

void RuntimeControllerImpl::_setFetching(const QString &package)
{
    if (package == m_fetching)
        return;
    m_fetching = package;
    emit startWaitingOn(package);
}

void RuntimeControllerImpl::_gatewayExited(GatewayProcess *gateway)
{
    // A stop through the app forgets the gateway first; a start that fails reports its own message.
    const bool unexpected = m_gateway == gateway && !m_startInFlight;
    if (m_gateway == gateway)
        m_gateway = nullptr;
    _updateLogKeeper();
    std::optional<int> signal;
    if (gateway->process().exitStatus() == QProcess::CrashExit)
        signal = gateway->process().exitCode(); // the signal that ended it
    gateway->deleteLater();
    if (unexpected)
        _reportExit(signal);
}

void RuntimeControllerImpl::_watchFoundGateway(qint64 pid)
{
    if (m_foundWatch && m_foundWatch->pid() == pid)
        return;
    delete m_foundWatch;
    m_foundWatch = ProcessExitWatch::watch(pid, this);
    if (ProcessExitWatch *watch = m_foundWatch)
        connect(watch, &ProcessExitWatch::exited, this, [this, watch] { _foundGatewayExited(watch); });
    _updateLogKeeper();
}

void RuntimeControllerImpl::_updateLogKeeper()
{
    m_logKeeper->setActive(m_gateway || m_foundWatch);
}

void RuntimeControllerImpl::_foundGatewayExited(ProcessExitWatch *watch)
{
    const bool unexpected = m_foundWatch == watch;
    watch->deleteLater();
    if (unexpected) {
        m_foundWatch = nullptr;
        _updateLogKeeper();
        _reportExit(std::nullopt);
    }
}

QCoro::Task<> RuntimeControllerImpl::_reportExit(std::optional<int> signal)
{
    QPointer<RuntimeControllerImpl> self(this);
    // The status is read again as soon as this is told: give the gateway's helpers a moment to let go of the
    // port first, so that the port still answering for a few milliseconds is not taken for a gateway.
    co_await waitForRuntimeWebUiStopped(m_port, gateway_probes::exitSettleLimit);
    if (!self)
        co_return;
    const auto build = [path = m_context.paths().openClawLog(), signal] {
        return buildRuntimeExitMessageNow(path, signal);
    };
    const QString message = co_await onWorker(build);
    if (self)
        emit gatewayExited(message);
}

QCoro::Task<> RuntimeControllerImpl::stop()
{
    QPointer<RuntimeControllerImpl> self(this);
    const ProjectPaths paths = co_await m_context.resolve();
    if (!m_gateway) {
        // Stopped through the app: its end is no news.
        delete m_foundWatch;
        const QList<PortOwner> foreign =
            co_await m_platform.stopProcessesListeningOn(paths.rootDir(), m_port);
        // Another program on the port is never ended: say whose it is.
        if (!foreign.isEmpty())
            throw StateError(portTakenMessage(m_port, foreign));
    } else {
        // End the gateway's helpers too: after a stop nothing of its process tree is left.
        QPointer<GatewayProcess> gateway = m_gateway;
        m_gateway = nullptr;
        co_await gateway->stop(m_platform, paths.rootDir());
    }
    if (!self)
        co_return;
    _updateLogKeeper();
    co_await waitForRuntimeWebUiStopped(m_port);
}

QCoro::Task<> RuntimeControllerImpl::restart()
{
    co_await stop();
    co_await start();
}

QCoro::Task<> RuntimeControllerImpl::openWebUi()
{
    const ProjectPaths paths = co_await m_context.resolve();
    co_await openRuntimeWebUi(*m_runtime, m_platform, paths);
}
