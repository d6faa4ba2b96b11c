#include "core/updates/update_service.h"

#include "build_settings.h"
#include "core/common/atomic_file.h"
#include "core/common/errors.h"
#include "core/common/worker.h"
#include "core/runtime/runtime_process.h"
#include "core/updates/package_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>

QCoro::Task<UpdateManifest> LocalUpdateService::checkForUpdates()
{
    HttpGet get;
    get.url = m_baseUrl + QStringLiteral("/manifest.json");
    get.httpsOnly = true;
    get.tls = m_tls;
    get.userAgent = QByteArray();
    get.connectTimeout = std::chrono::seconds(15);
    get.idleTimeout = std::chrono::seconds(15);
    const HttpResponse response = co_await httpGet(get);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(response.body);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("manifest.json is not valid UTF-8"));
    if (response.status < 200 || response.status > 299)
        throw HttpError(response.status, text, get.url);
    const Json value = json_util::parse(response.body);
    if (!value.is_object())
        throw FormatError(QStringLiteral("manifest.json is not a valid JSON object"));
    co_return UpdateManifest::fromJson(value);
}

QCoro::Task<QString> LocalUpdateService::readLocalAppVersion()
{
    co_return QString::fromUtf8(build_settings::appVersion);
}

QCoro::Task<QString> LocalUpdateService::readLocalRuntimeVersion()
{
    const ProjectPaths paths = co_await m_context.resolve();
    co_return readOpenClawVersion(paths.openClawPackageJson());
}

QCoro::Task<bool> LocalUpdateService::hasRuntimeRollback()
{
    const ProjectPaths paths = co_await m_context.resolve();
    co_return QFileInfo(paths.rootDir() + QStringLiteral("/update_backups/runtime/openclaw")).isDir();
}

QCoro::Task<bool> LocalUpdateService::hasLauncherRollback()
{
    const ProjectPaths paths = co_await m_context.resolve();
    co_return QFileInfo(paths.rootDir() + QStringLiteral("/update_backups/launcher")).isDir();
}

// ---- settings backups -----------------------------------------------------------------------------------

QStringList LocalUpdateService::backedUpFiles()
{
    return {QStringLiteral("telegram.json"), QStringLiteral("weixin.json"), QStringLiteral("feishu.json"),
            QStringLiteral("model.json"), QStringLiteral("openclaw.json")};
}

QString LocalUpdateService::backupName(const QDateTime &localTime)
{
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

QCoro::Task<> LocalUpdateService::createConfigBackup()
{
    const ProjectPaths paths = co_await m_context.resolve();
    const QString folder =
        paths.configDir() + QStringLiteral("/backups/") + backupName(QDateTime::currentDateTime());
    const auto work = [paths, folder] {
        ensureDirectory(folder);
        for (const QString &name : backedUpFiles()) {
            const QString source = paths.configDir() + QLatin1Char('/') + name;
            if (QFileInfo(source).isFile())
                copyFileAtomically(source, folder + QLatin1Char('/') + name);
        }
    };
    co_await onWorker(work);
}

QCoro::Task<QList<BackupEntry>> LocalUpdateService::listConfigBackups()
{
    const ProjectPaths paths = co_await m_context.resolve();
    const QString root = paths.configDir() + QStringLiteral("/backups");
    QList<BackupEntry> entries;
    for (const QFileInfo &info : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        entries << BackupEntry{info.absoluteFilePath(), info.lastModified()};
    std::stable_sort(entries.begin(), entries.end(),
                     [](const BackupEntry &a, const BackupEntry &b) { return a.modified > b.modified; });
    co_return entries;
}

QCoro::Task<> LocalUpdateService::restoreConfigBackup(QString path)
{
    const ProjectPaths paths = co_await m_context.resolve();
    if (!QFileInfo(path).isDir())
        throw StateError(QStringLiteral("Backup not found: ") + path);
    const auto work = [paths, path] {
        for (const QFileInfo &file : QDir(path).entryInfoList(QDir::Files | QDir::Hidden))
            copyFileAtomically(file.absoluteFilePath(),
                               paths.configDir() + QLatin1Char('/') + file.fileName());
    };
    co_await onWorker(work);
}

QCoro::Task<> LocalUpdateService::clearAllBackups()
{
    const ProjectPaths paths = co_await m_context.resolve();
    const QString root = paths.configDir() + QStringLiteral("/backups");
    const auto work = [root] {
        QDir backups(root);
        if (backups.exists() && !backups.removeRecursively())
            throw FileSystemError(QStringLiteral("无法删除 %1").arg(displayPath(root)), root);
    };
    co_await onWorker(work);
}

// ---- status lines ---------------------------------------------------------------------------------------

bool isUpdateAvailable(const QString &remoteVersion, const QString &localVersion)
{
    return remoteVersion != localVersion;
}

QString updateStatusLine(ReleaseKind kind, const ManifestView &manifest, const QString &localVersion)
{
    const QString checking = QStringLiteral("正在检查...");
    if (manifest.loadingFirst)
        return checking;
    if (manifest.failed || !manifest.remoteVersion)
        return kind == ReleaseKind::Launcher ? QStringLiteral("检查更新失败，请检查网络连接。")
                                             : QStringLiteral("已是最新版本");
    if (localVersion.isEmpty())
        return kind == ReleaseKind::Launcher ? checking : QStringLiteral("--");
    if (*manifest.remoteVersion == localVersion)
        return QStringLiteral("已是最新版本");
    return QStringLiteral("发现新版本: ") + *manifest.remoteVersion;
}

// ---- downloads and the runtime update ------------------------------------------------------------------

QString LocalUpdateService::downloadProgressText(qint64 received, qint64 announced)
{
    const qint64 percent = std::clamp<qint64>(received * 100 / announced, 0, 100);
    const auto megabytes = [](qint64 bytes) { return QString::number(double(bytes) / 1024 / 1024, 'f', 2); };
    return QStringLiteral("正在下载：%1 / %2 MB (%3%)")
        .arg(megabytes(received), megabytes(announced))
        .arg(percent);
}

QCoro::Task<> LocalUpdateService::_downloadFile(QString url, QString destinationPath,
                                                ProgressCallback onProgress)
{
    HttpGet get;
    get.url = url;
    get.httpsOnly = true;
    get.tls = m_tls;
    const std::function<void(qint64, qint64)> progress = [onProgress](qint64 received, qint64 announced) {
        if (announced >= 1 && onProgress)
            onProgress(downloadProgressText(received, announced));
    };
    co_await httpDownload(get, destinationPath, progress);
}

QCoro::Task<> LocalUpdateService::_extractZip(QString zipPath, QString destinationDir)
{
    const auto work = [zipPath, destinationDir] { package_files::extractZip(zipPath, destinationDir); };
    co_await onWorker(work);
}

QCoro::Task<QString> LocalUpdateService::_findExtractedRoot(QString dir)
{
    const auto work = [dir] { return package_files::findExtractedRoot(dir); };
    const QString root = co_await onWorker(work);
    co_return root;
}

QCoro::Task<> LocalUpdateService::_copyDirectory(QString source, QString target)
{
    const auto work = [source, target] { package_files::copyDirectory(source, target); };
    co_await onWorker(work);
}

QCoro::Task<> LocalUpdateService::_moveDirectory(QString source, QString target)
{
    const auto work = [source, target] { package_files::moveDirectory(source, target); };
    co_await onWorker(work);
}

namespace {
QCoro::Task<> removeOnWorker(QString path)
{
    const auto work = [path] { package_files::removeDirectory(path); };
    co_await onWorker(work);
}
} // namespace

QCoro::Task<> LocalUpdateService::downloadAndInstallRuntime(QString url, ProgressCallback onProgress)
{
    const ProjectPaths paths = co_await m_context.resolve();
    const QString root = paths.rootDir();
    const QString work = root + QStringLiteral("/.update_temp");
    const QString package = work + QStringLiteral("/runtime_update.zip");
    const QString backup = root + QStringLiteral("/update_backups/runtime");
    const QString backupRuntime = backup + QStringLiteral("/openclaw");
    const QString backupPlugin = backup + QStringLiteral("/openclaw-weixin");
    const QString runtime = paths.openClawDir();
    const QString plugin = paths.weixinPluginDir();
    const auto report = [&onProgress](const QString &text) {
        if (onProgress)
            onProgress(text);
    };
    // Named arguments only: g++ 12 destroys temporaries of a co_await expression twice.
    co_await removeOnWorker(work);
    ensureDirectory(work);
    std::exception_ptr failure;
    try {
        co_await _downloadFile(url, package, onProgress);
        report(QStringLiteral("正在解压更新包..."));
        co_await _extractZip(package, work);
        const QString source = co_await _findExtractedRoot(work);
        const QString newRuntime = source + QStringLiteral("/openclaw");
        const QString newPlugin = source + QStringLiteral("/openclaw-weixin");
        report(QStringLiteral("正在备份当前版本..."));
        ensureDirectory(backup);
        co_await removeOnWorker(backupRuntime);
        co_await removeOnWorker(backupPlugin);
        if (QFileInfo(runtime).isDir())
            co_await _copyDirectory(runtime, backupRuntime);
        if (QFileInfo(plugin).isDir())
            co_await _copyDirectory(plugin, backupPlugin);
        report(QStringLiteral("正在替换运行时..."));
        if (QFileInfo(newRuntime).isDir()) {
            co_await removeOnWorker(runtime);
            co_await _moveDirectory(newRuntime, runtime);
        }
        report(QStringLiteral("正在更新微信插件..."));
        if (QFileInfo(newPlugin).isDir()) {
            co_await removeOnWorker(plugin);
            ensureDirectory(QFileInfo(plugin).absolutePath());
            co_await _moveDirectory(newPlugin, plugin);
        }
        report(QStringLiteral("正在清理临时文件..."));
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await removeOnWorker(work);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> LocalUpdateService::rollbackRuntime(ProgressCallback onProgress)
{
    const ProjectPaths paths = co_await m_context.resolve();
    const QString backup = paths.rootDir() + QStringLiteral("/update_backups/runtime");
    const QString backupRuntime = backup + QStringLiteral("/openclaw");
    const QString backupPlugin = backup + QStringLiteral("/openclaw-weixin");
    const QString runtime = paths.openClawDir();
    const QString plugin = paths.weixinPluginDir();
    if (!QFileInfo(backupRuntime).isDir())
        throw StateError(QStringLiteral("没有找到可回滚的备份。"));
    const auto report = [&onProgress](const QString &text) {
        if (onProgress)
            onProgress(text);
    };
    report(QStringLiteral("正在替换运行时..."));
    co_await removeOnWorker(runtime);
    co_await _moveDirectory(backupRuntime, runtime);
    if (QFileInfo(backupPlugin).isDir()) {
        report(QStringLiteral("正在更新微信插件..."));
        co_await removeOnWorker(plugin);
        ensureDirectory(QFileInfo(plugin).absolutePath());
        co_await _moveDirectory(backupPlugin, plugin);
    }
    report(QStringLiteral("正在清理临时文件..."));
    co_await removeOnWorker(backup);
}
