#pragma once

#include "core/state/handles/updates_handle.h"
#include "core/updates/update_manifest.h"
#include "features/shared/page_context.h"
#include "features/updates/update_texts.h"

#include <QCoroTask>
#include <QWidget>
#include <optional>

class MaintenanceActionCard;

// Settings backups, and updates and rollbacks of the app and of the OpenClaw runtime.
class UpdatesPage : public QWidget
{
    Q_OBJECT
public:
    explicit UpdatesPage(PageContext &context, UpdatesHandle &updates, QWidget *parent = nullptr);

private:
    void render();
    QCoro::Task<> _loadBackupInfo();
    QCoro::Task<> _createBackup();
    void _showBackupDrawer();
    QCoro::Task<std::optional<UpdateManifest>> _refreshAndGetManifest();
    // Refreshes the facts, shows what a check found and answers the manifest when the user chose to update.
    QCoro::Task<std::optional<UpdateManifest>> _offerRelease(ReleaseKind kind);
    QCoro::Task<> _checkRuntimeUpdate();
    QCoro::Task<> _checkAppUpdate();
    QCoro::Task<> _doAppUpdate(PackageRef package);
    QCoro::Task<> _rollbackApp();
    QCoro::Task<> _doRuntimeUpdate(UpdateManifest manifest);
    QCoro::Task<> _rollbackRuntime();

    PageContext &m_context;
    UpdatesHandle &m_updates;
    bool m_backupBusy = false;
    std::optional<QString> m_backupProgress;
    std::optional<QString> m_latestBackup;
    MaintenanceActionCard *m_backup;
    MaintenanceActionCard *m_appCard;
    MaintenanceActionCard *m_runtimeCard;
};
