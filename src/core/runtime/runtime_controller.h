#pragma once

#include "core/config/services/config_repository.h"
#include "core/platform/platform.h"
#include "core/project/project_context_service.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/gateway_process.h"
#include "core/runtime/runtime_asker.h"
#include "core/runtime/runtime_status.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <memory>

// Starts, stops and restarts the OpenClaw gateway and reports its state.
class RuntimeController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~RuntimeController() override = default;
    virtual QCoro::Task<RuntimeStatus> readStatus() = 0;
    virtual QCoro::Task<> initializeRuntime() = 0;
    virtual QCoro::Task<> start() = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> restart() = 0;
    virtual QCoro::Task<> openWebUi() = 0;
    // Keeps the folder locked: its gateway token made, config/ and config/state owner-only. True when a
    // gateway of this folder that an earlier run (or an earlier version) started answers without this token,
    // so it must be started again to take it.
    virtual QCoro::Task<bool> secureFolder() = 0;

signals:
    // The gateway ended without being stopped by the app (a crash, a kill from outside, a port taken): the
    // message is "OpenClaw 已退出" and what its log said last.
    void gatewayExited(const QString &message);
    // While a start waits on the runtime fetching a plugin it finds missing (from npm, before it listens):
    // the package's name ("codex"); "" once it no longer does.
    void startWaitingOn(const QString &package);
};

class ConfigValidator;
class GatewayLogKeeper;
class ProcessExitWatch;

class RuntimeControllerImpl : public RuntimeController
{
    Q_OBJECT
public:
    // `repository` is the app's one configuration store (the scope's), which regenerates openclaw.json.
    RuntimeControllerImpl(ProjectContextService &context, ConfigRepository &repository, Platform &platform,
                          int port = build_settings::gatewayPort, QObject *parent = nullptr);

    // How long a start waits for the Web UI before it ends the process and reports the last log lines.
    void setReadyLimit(std::chrono::milliseconds limit) { m_readyLimit = limit; }
    ~RuntimeControllerImpl() override;

    QCoro::Task<RuntimeStatus> readStatus() override;
    QCoro::Task<> initializeRuntime() override;
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> restart() override;
    QCoro::Task<> openWebUi() override;
    QCoro::Task<bool> secureFolder() override;

    // The gateway process this controller started and that still runs, if any.
    QProcess *heldProcess() const { return m_gateway ? &m_gateway->process() : nullptr; }
    // What the gateway this controller started and still holds took for an environment variable when it
    // started ("" when it had none); nothing for a gateway it did not start (an earlier run's) or none.
    std::optional<QString> launchedWith(const QString &variable) const
    {
        if (!m_gateway)
            return std::nullopt;
        return m_launchedEnvironment.value(variable);
    }
    // The runtime's own check of openclaw.json: a start refuses a file it found invalid, and a failed start
    // names its issues instead of the raw log lines.
    void setValidator(ConfigValidator *validator);
    // How the runtime is asked: the status over the running gateway's connection (its health report), the
    // Web UI's sign-in. The app's one asker; without it, a controller of its own asks the command line only.
    void setRuntimeAsker(RuntimeAsker *runtime) { m_runtime = runtime ? runtime : &m_ownAsker; }
    // Keeps logs/openclaw.log under its cap while the app runs.
    GatewayLogKeeper &logKeeper() const { return *m_logKeeper; }

signals:
    // A start in flight finished, whatever its outcome; what an overlapping start waits for.
    void startSettled();

private:
    QCoro::Task<> _validateBeforeStart();
    QCoro::Task<> _startOnce();
    // Forgets a gateway that ended; one the app did not stop is reported.
    void _gatewayExited(GatewayProcess *gateway);
    // Watches the gateway an earlier run left running, found on the port.
    void _watchFoundGateway(qint64 pid);
    void _foundGatewayExited(ProcessExitWatch *watch);
    // The log is kept under its cap only while a gateway of this folder writes into it.
    void _updateLogKeeper();
    QCoro::Task<> _reportExit(std::optional<int> signal);
    // Looks once whether the starting gateway runs npm for a plugin, and tells when that changed.
    QCoro::Task<> _lookForPluginFetch(qint64 pid);
    void _setFetching(const QString &package);

    ProjectContextService &m_context;
    Platform &m_platform;
    ConfigRepository &m_repository;
    int m_port;
    QPointer<GatewayProcess> m_gateway;
    QPointer<ProcessExitWatch> m_foundWatch;
    GatewayLogKeeper *m_logKeeper;
    QPointer<ConfigValidator> m_validator;
    RuntimeAsker m_ownAsker;
    RuntimeAsker *m_runtime = &m_ownAsker;
    std::chrono::milliseconds m_readyLimit = gateway_probes::readyLimit;
    bool m_startInFlight = false;
    bool m_watchingFetch = false;
    QProcessEnvironment m_launchedEnvironment;
    QString m_fetching;
    std::exception_ptr m_lastStartError;
};
