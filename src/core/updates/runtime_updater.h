#pragma once

#include "core/project/project_context_service.h"
#include "core/updates/update_server.h"

#include <QCoroTask>

// The OpenClaw runtime's update from a package of the download server, with one step back: the folders it
// replaces wait in update_backups/runtime/ until the next update.
class RuntimeUpdater
{
public:
    RuntimeUpdater(ProjectContextService &context, UpdateServer &server)
        : m_context(context), m_server(server)
    {}

    // The installed runtime's version, empty when none is installed.
    QCoro::Task<QString> installedVersion();
    QCoro::Task<bool> hasRollback();
    // `cancel` stops the download (see UpdateServer::download).
    QCoro::Task<> downloadAndInstall(PackageRef release, ProgressCallback onProgress,
                                     QPointer<Cancellation> cancel = {});
    QCoro::Task<> rollback(ProgressCallback onProgress);
    // What an update cut short (the app quit during a download) left in the folder.
    QCoro::Task<> clearLeftovers();

private:
    ProjectContextService &m_context;
    UpdateServer &m_server;
};
