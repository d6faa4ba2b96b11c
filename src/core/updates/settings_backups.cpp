/*
 * Keeps copies of the settings files in timestamped folders under the config folder's "backups"
 * and copies them back on request. Creating, restoring and clearing hand their file work to a
 * worker as a lambda that holds its paths by value. A restore takes whatever files the chosen
 * folder holds, not the fixed list used for creating, and then calls the m_restored callback.
 */
#include "core/updates/settings_backups.h"

#include "core/common/atomic_file.h"
#include "core/common/errors.h"
#include "core/common/worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

QStringList SettingsBackups::backedUpFiles()
{
    return {QStringLiteral("telegram.json"), QStringLiteral("weixin.json"),
            QStringLiteral("feishu.json"),   QStringLiteral("model.json"),
            QStringLiteral("openclaw.json"), QStringLiteral("openclaw.app-keys.json")};
}

QString SettingsBackups::backupName(const QDateTime &localTime)
{
    // Hyphens stand in the time because Windows forbids colons in file names: 14:07:09 becomes
    // 14-07-09. The padded fields make names sort by time. Two calls within one second give the
    // same name.
    return localTime.toString(QStringLiteral("yyyy-MM-dd'T'HH-mm-ss"));
}

namespace {
// A whole-file copy written atomically and owner-only: the settings hold keys and tokens.
void copyFileAtomically(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("无法读取 %1：%2").arg(displayPath(from), source.errorString()),
                              from);
    writeFileAtomically(to, source.readAll(), FileAccess::OwnerOnly);
}
} // namespace

QCoro::Task<> SettingsBackups::create()
{
    const ProjectPaths paths = co_await m_context.resolve();
    const QString folder =
        paths.configDir() + QStringLiteral("/backups/") + backupName(QDateTime::currentDateTime());
    const auto work = [paths, folder] {
        ensureDirectory(folder, FileAccess::OwnerOnly); // copies of keys and tokens
        for (const QString &name : backedUpFiles()) {
            const QString source = paths.configDir() + QLatin1Char('/') + name;
            // A settings file that does not exist is skipped, so restoring this backup later
            // leaves the current file of that name untouched.
            if (QFileInfo(source).isFile())
                copyFileAtomically(source, folder + QLatin1Char('/') + name);
        }
    };
    co_await onWorker(work);
}

QCoro::Task<QList<BackupEntry>> SettingsBackups::list()
{
    const ProjectPaths paths = co_await m_context.resolve();
    const QString root = paths.configDir() + QStringLiteral("/backups");
    QList<BackupEntry> entries;
    // Every subfolder counts as a backup; its time comes from the file system, not from its name.
    for (const QFileInfo &info : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        entries << BackupEntry{info.absoluteFilePath(), info.lastModified()};
    // Newest first; the stable sort leaves folders with equal times in the name order that QDir
    // returned.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const BackupEntry &a, const BackupEntry &b) { return a.modified > b.modified; });
    co_return entries;
}

QCoro::Task<> SettingsBackups::restore(QString path)
{
    const ProjectPaths paths = co_await m_context.resolve();
    if (!QFileInfo(path).isDir())
        throw StateError(QStringLiteral("没有找到这个备份：%1").arg(displayPath(path)));
    const auto work = [paths, path] {
        // Only files directly in the folder are restored, and settings files absent from the
        // backup are not removed.
        for (const QFileInfo &file : QDir(path).entryInfoList(QDir::Files | QDir::Hidden))
            copyFileAtomically(file.absoluteFilePath(),
                               paths.configDir() + QLatin1Char('/') + file.fileName());
    };
    std::exception_ptr failure;
    try {
        co_await onWorker(work);
    } catch (...) {
        failure = std::current_exception();
    }
    // Called after a failure too, because some files may already have been replaced before the
    // error; the error is rethrown afterwards.
    if (m_restored)
        m_restored();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> SettingsBackups::clearAll()
{
    const ProjectPaths paths = co_await m_context.resolve();
    const QString root = paths.configDir() + QStringLiteral("/backups");
    const auto work = [root] {
        QDir backups(root);
        // Having no backups folder counts as success.
        if (backups.exists() && !backups.removeRecursively())
            throw FileSystemError(QStringLiteral("无法删除 %1").arg(displayPath(root)), root);
    };
    co_await onWorker(work);
}
