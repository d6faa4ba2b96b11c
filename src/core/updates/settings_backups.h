#pragma once

#include "core/project/project_context_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QStringList>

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
    QCoro::Task<> restore(QString path);
    QCoro::Task<> clearAll();

    // The settings files a backup holds, in order.
    static QStringList backedUpFiles();
    // "2026-12-13T22-15-30": the local time, colons as dashes, no fraction, no zone.
    static QString backupName(const QDateTime &localTime);

private:
    ProjectContextService &m_context;
};
