#pragma once

#include "core/project/project_context_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <functional>

// One saved copy of the settings files: config/backups/<time>/.
struct BackupEntry
{
    QString path;
    QDateTime modified;
    bool operator==(const BackupEntry &) const = default;
};

// The copies of the settings files in config/backups/: made, listed newest first, restored and cleared.
class SettingsBackups
{
public:
    explicit SettingsBackups(ProjectContextService &context) : m_context(context) {}

    QCoro::Task<> create();
    QCoro::Task<QList<BackupEntry>> list();
    // Copies the backup's files over the settings; `setRestored`'s callback hears of it afterwards, also
    // when only some files could be copied.
    QCoro::Task<> restore(QString path);
    void setRestored(std::function<void()> restored) { m_restored = std::move(restored); }
    QCoro::Task<> clearAll();

    // The settings files a backup holds, in order.
    static QStringList backedUpFiles();
    // "2026-12-13T22-15-30": the local time, colons as dashes, no fraction, no zone.
    static QString backupName(const QDateTime &localTime);

private:
    ProjectContextService &m_context;
    std::function<void()> m_restored;
};
