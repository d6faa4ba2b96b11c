#pragma once

#include "core/project/project_context_service.h"
#include "core/updates/update_server.h"

#include <QCoroTask>
#include <functional>

// The OpenClaw runtime's update from a package of the download server, with one step back: the folders it
// replaces wait in update_backups/runtime/ until the next update.
class RuntimeUpdater
{
public:
    // What an update does around the folder's gateway, and whom it tells that the runtime changed.
    struct Hooks
    {
        // Whether the folder's gateway runs: it is then stopped first and started again afterwards.
        std::function<bool()> gatewayRuns;
        std::function<QCoro::Task<>()> stopGateway;
        std::function<QCoro::Task<>()> startGateway;
        // The runtime in the folder is another one now (installed or rolled back).
        std::function<void()> changed;
        // What the new runtime (its openclaw.mjs, unpacked, not yet in place) says of the saved
        // configuration: why it would refuse it, "" when it takes it or does not say. An update it would
        // refuse is not made.
        std::function<QCoro::Task<QString>(QString openClawEntry)> refusesConfig;
    };

    RuntimeUpdater(ProjectContextService &context, UpdateServer &server, Hooks hooks = {})
        : m_context(context), m_server(server), m_hooks(std::move(hooks))
    {}

    // The installed runtime's version, empty when none is installed.
    QCoro::Task<QString> installedVersion();
    QCoro::Task<bool> hasRollback();
    // Both stop a running gateway first and start it again afterwards, whether the change succeeded or not:
    // the answer is why it did not start again ("" when it did, or did not run before). `cancel` stops the
    // download (see UpdateServer::download).
    QCoro::Task<QString> downloadAndInstall(PackageRef release, ProgressCallback onProgress,
                                            QPointer<Cancellation> cancel = {});
    QCoro::Task<QString> rollback(ProgressCallback onProgress);
    // What an update cut short (the app quit during a download) left in the folder.
    QCoro::Task<> clearLeftovers();

private:
    QCoro::Task<> _install(PackageRef release, ProgressCallback onProgress, QPointer<Cancellation> cancel);
    QCoro::Task<> _rollback(ProgressCallback onProgress);
    // Runs the change with the gateway stopped, and starts it again if it ran.
    QCoro::Task<QString> _withGatewayStopped(ProgressCallback onProgress,
                                             std::function<QCoro::Task<>()> change);

    ProjectContextService &m_context;
    UpdateServer &m_server;
    Hooks m_hooks;
};
