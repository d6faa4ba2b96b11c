#pragma once

#include "core/common/async_state.h"
#include "core/common/cancellation.h"
#include "core/updates/update_manifest.h"
#include "core/updates/update_progress.h"

#include <QPointer>
#include <optional>

class AppUpdater;
class RuntimeUpdater;
class SettingsBackups;
class UpdateServer;
class UpdateWatch;

// The step of an update or rollback under way; none while there is none.
using ProgressState = std::optional<UpdateProgress>;

// What a page may use of updates and backups: the download server, the app's and the runtime's releases
// here and there, updates and rollbacks with their progress, and the settings' backups. The scope
// implements it.
class UpdatesHandle
{
public:
    virtual const QString &downloadBaseUrl() const = 0;
    virtual UpdateServer &updateServerProvider() = 0;
    virtual SettingsBackups &settingsBackupsProvider() = 0;
    virtual RuntimeUpdater &runtimeUpdaterProvider() = 0;
    virtual AppUpdater &appUpdaterProvider() = 0;
    virtual AsyncState<UpdateManifest> &updateManifestProvider() = 0;
    // Newer releases told of once per version (made at first use, then reading the manifest every few hours).
    virtual UpdateWatch &updateWatch() = 0;
    virtual AsyncState<QString> &localAppVersionProvider() = 0;
    virtual AsyncState<QString> &localRuntimeVersionProvider() = 0;
    virtual AsyncState<bool> &hasRuntimeRollbackProvider() = 0;
    virtual AsyncState<bool> &hasAppRollbackProvider() = 0;
    virtual Value<ProgressState> &runtimeUpdateProgressProvider() = 0;
    virtual Value<ProgressState> &appUpdateProgressProvider() = 0;
    // The 取消 of the download under way of each kind; null while none can be cancelled.
    virtual QPointer<Cancellation> &runtimeDownloadCancellation() = 0;
    virtual QPointer<Cancellation> &appDownloadCancellation() = 0;

protected:
    ~UpdatesHandle() = default;
};
