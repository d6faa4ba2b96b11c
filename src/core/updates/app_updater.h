#pragma once

#include "core/platform/platform.h"
#include "core/project/project_context_service.h"
#include "core/updates/update_server.h"

#include <QCoroTask>
#include <functional>
#include <optional>

// The running app as its own update sees it: the folder and executable to replace, the process a script
// waits for, and how the app ends itself.
struct RunningApp
{
    QString appDir; // the folder of the executable's resolved path
    QString executable;
    qint64 pid = 0;
    std::function<void()> exit;
    static RunningApp current();
};

// The application's own update from a package of the download server, and its rollback: a script written
// into the app folder finishes the work once the app has ended; the replaced files wait in
// update_backups/launcher/app/.
class AppUpdater
{
public:
    // `platform` and `app`: what the script is started with and what it replaces (the running app when none).
    AppUpdater(ProjectContextService &context, UpdateServer &server, Platform *platform = nullptr,
               std::optional<RunningApp> app = std::nullopt)
        : m_context(context), m_server(server), m_platform(platform), m_app(std::move(app))
    {}

    // The running executable's version (each build of the app a version of its own).
    QCoro::Task<QString> installedVersion();
    QCoro::Task<bool> hasRollback();
    // Both end the app once a script that finishes the work after its exit is started; they raise an error
    // when anything before that fails. `cancel` stops the download (see UpdateServer::download).
    QCoro::Task<> downloadAndInstall(PackageRef release, ProgressCallback onProgress,
                                     QPointer<Cancellation> cancel = {});
    QCoro::Task<> rollback(ProgressCallback onProgress);
    // Where a script that could not complete leaves its word for the next start.
    static QString unfinishedMarker(const QString &root);

    // Windows: the app folder's .exe and .dll files and its "data" folder.
    static void backupWindowsFiles(const QString &appDir, const QString &backupDir);
    // Linux: the executable and every other entry of the app folder that the package replaces, never the
    // runtime, the portable Node, the settings, the logs or the backups.
    static void backupPosixFiles(const QString &appDir, const QString &packageDir, const QString &backupDir);

private:
    // The folder of the package's executable (pelidor.exe in any letter case on Windows, pelidor elsewhere),
    // searched depth first; empty when there is none.
    static QString _findPackageFolder(const QString &extractDir, HostOs os);
    QCoro::Task<> _install(QString root, QString extractDir, QString appDir, ProgressCallback onProgress);
    // Writes the script into the app folder, starts it detached and ends the app. `restoreFrom`: the backup
    // an update goes back to when it cannot complete.
    void _handOverToScript(const QString &name, const QString &root, const QString &source,
                           const QString &removeDir, const QString &restoreFrom = QString());
    RunningApp _app() const;
    Platform &_platform() const;

    ProjectContextService &m_context;
    UpdateServer &m_server;
    Platform *m_platform;
    std::optional<RunningApp> m_app;
};
