/*
 * Updates and rolls back the runtime and the application within a project folder, and also keeps
 * the settings backups and words the status texts. An update downloads into a temporary folder
 * under the project root, unpacks there, puts the current files into update_backups and then
 * brings in the new ones. The runtime's folders are swapped by this process itself, while the
 * application's files are left to a script that is started just before the app exits. A rollback
 * needs the backup an earlier update made. Long file work goes through onWorker, and errors reach
 * the awaiting caller as exceptions.
 */
#include "core/updates/update_service.h"

#include "build_settings.h"
#include "core/common/atomic_file.h"
#include "core/common/errors.h"
#include "core/common/worker.h"
#include "core/runtime/runtime_process.h"
#include "core/updates/launcher_scripts.h"
#include "core/updates/package_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>

QNetworkProxy LocalUpdateService::_proxyFor(const QString &url) const
{
    // The source is called for each request, so changed proxy settings apply to the next one
    // without setting up the service again.
    if (!m_proxySource)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return proxy_settings::networkProxyFor(m_proxySource(), QUrl(url));
}

QCoro::Task<UpdateManifest> LocalUpdateService::checkForUpdates()
{
    HttpGet get;
    get.url = m_baseUrl + QStringLiteral("/manifest.json");
    get.httpsOnly = true;
    get.tls = m_tls;
    get.userAgent = QByteArray();
    get.proxy = _proxyFor(get.url);
    get.connectTimeout = std::chrono::seconds(15);
    get.idleTimeout = std::chrono::seconds(15);
    const HttpResponse response = co_await httpGet(get);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(response.body);
    // The checks run from the bytes to the meaning: encoding, status, JSON, object. An error page
    // with status 404 thus ends as an HttpError with its text and not as a JSON error, provided
    // that it is valid UTF-8.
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
    // The executable names its own version (each build of the app a version of its own).
    co_return QCoreApplication::applicationVersion();
}

QCoro::Task<QString> LocalUpdateService::readLocalRuntimeVersion()
{
    const ProjectPaths paths = co_await m_context.resolve();
    co_return readOpenClawVersion(paths.openClawPackageJson());
}

QCoro::Task<bool> LocalUpdateService::hasRuntimeRollback()
{
    const ProjectPaths paths = co_await m_context.resolve();
    // Looks for the very folder rollbackRuntime insists on. A saved plugin alone does not make a
    // rollback possible.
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
    // Only createConfigBackup goes by this list. restoreConfigBackup copies back whatever files
    // the backup folder holds, so a name dropped here is still restored from older backups.
    return {QStringLiteral("telegram.json"), QStringLiteral("weixin.json"),
            QStringLiteral("feishu.json"),   QStringLiteral("model.json"),
            QStringLiteral("openclaw.json"), QStringLiteral("openclaw.app-keys.json")};
}

QString LocalUpdateService::backupName(const QDateTime &localTime)
{
    // The quotes keep the T from being read as part of the format, and the dashes stand in for
    // colons, which Windows does not allow in file names. The name is exact to the second: two
    // backups within one second share a folder.
    return localTime.toString(QStringLiteral("yyyy-MM-dd'T'HH-mm-ss"));
}

namespace {
// A whole-file copy written atomically and owner-only: the settings hold keys and tokens.
void copyFileAtomically(const QString &from, const QString &to)
{
    // The content is held in memory as a whole, which suits small files. If the source cannot be
    // opened, this raises before the target is touched.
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
        ensureDirectory(folder, FileAccess::OwnerOnly); // copies of keys and tokens
        for (const QString &name : backedUpFiles()) {
            const QString source = paths.configDir() + QLatin1Char('/') + name;
            // A settings file that does not exist is skipped without an error, so a backup may
            // hold fewer files than the list names, or none at all; its folder is made and listed
            // even then.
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
    // Without a backups folder the listing is empty, and so is the result.
    for (const QFileInfo &info : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        entries << BackupEntry{info.absoluteFilePath(), info.lastModified()};
    // The folder's modification time decides, not its name. A stable sort keeps folders with the
    // same time in the order of the directory listing.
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
        // Each file is replaced atomically, but the set is not: if the third copy fails, the first
        // two stay restored. Settings files the backup lacks keep their present content, and
        // subfolders of the backup are ignored.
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
        // A missing folder counts as cleared. removeRecursively carries on past an entry it cannot
        // delete, so when this raises, other backups may already be gone.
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

// The cases go from knowing least to knowing most, and their order matters: a failure wins over a
// remote version that is also set, and the version is dereferenced only once it is known to exist.
// The two kinds differ in the middle cases: without a remote version the launcher's line reports a
// failed check, the runtime's says it is current.
QString updateStatusLine(ReleaseKind kind, const ManifestView &manifest, const QString &localVersion)
{
    const QString checking = QStringLiteral("正在检查...");
    if (manifest.loadingFirst)
        return checking;
    // A failed check makes no claim about being current.
    if (manifest.failed)
        return kind == ReleaseKind::Launcher ? QStringLiteral("检查更新失败，请检查网络连接。")
                                             : QStringLiteral("检查失败");
    if (!manifest.remoteVersion)
        return kind == ReleaseKind::Launcher ? QStringLiteral("检查更新失败，请检查网络连接。")
                                             : QStringLiteral("已是最新版本");
    // Without this case an empty local version would differ from the remote one and be announced
    // as an update.
    if (localVersion.isEmpty())
        return kind == ReleaseKind::Launcher ? checking : QStringLiteral("--");
    if (*manifest.remoteVersion == localVersion)
        return QStringLiteral("已是最新版本");
    return QStringLiteral("发现新版本: ") + *manifest.remoteVersion;
}

// ---- downloads and the runtime update ------------------------------------------------------------------

QString LocalUpdateService::downloadProgressText(qint64 received, qint64 announced)
{
    // `announced` must not be 0, as it is the divisor; _downloadFile passes on only lengths from 1
    // up. The clamp holds the figure at 100 when more arrives than was announced. 3145728 of
    // 12582912 bytes read "3.00 / 12.00 MB (25%)".
    const qint64 percent = std::clamp<qint64>(received * 100 / announced, 0, 100);
    const auto megabytes = [](qint64 bytes) { return QString::number(double(bytes) / 1024 / 1024, 'f', 2); };
    return QStringLiteral("正在下载：%1 / %2 MB (%3%)")
        .arg(megabytes(received), megabytes(announced))
        .arg(percent);
}

QCoro::Task<> LocalUpdateService::_downloadFile(QString url, QString destinationPath,
                                                ProgressCallback onProgress, QPointer<Cancellation> cancel)
{
    HttpGet get;
    get.url = url;
    get.httpsOnly = true;
    get.tls = m_tls;
    get.proxy = _proxyFor(get.url);
    // One limit serves both waits, for the connection and for the next bytes; it does not bound
    // the whole download, so a slow but steady one may take longer.
    get.connectTimeout = m_stallLimit;
    get.idleTimeout = m_stallLimit;
    get.cancel = cancel;
    const std::function<void(qint64, qint64)> progress = [onProgress](qint64 received, qint64 announced) {
        if (announced >= 1 && onProgress)
            onProgress(downloadProgressText(received, announced));
    };
    co_await httpDownload(get, destinationPath, progress);
    // From here on the callers unpack and replace files, and a cancellation in the middle of that
    // would leave the work half done. A failed download raises above and is not sealed.
    if (cancel)
        cancel->seal();
}

namespace {
// Hands counts from a worker thread to the UI thread as texts, at most once per percent (and the last one).
// The texts are queued before the work finishes, so all of them arrive before the awaiting code resumes.
package_files::CountProgress countedReporter(const QString &step, const ProgressCallback &onProgress)
{
    if (!onProgress)
        return {};
    auto callback = std::make_shared<ProgressCallback>(onProgress);
    auto lastPercent = std::make_shared<int>(-1);
    QObject *ui = QCoreApplication::instance();
    // This runs on the worker thread and the queued call on the thread of the application object.
    // The last percent is touched only by the former and the callback run only by the latter, so
    // neither needs a lock.
    return [step, callback, lastPercent, ui](qint64 done, qint64 total) {
        const int percent = total > 0 ? int(done * 100 / total) : 0;
        if (percent == *lastPercent && done != total)
            return;
        *lastPercent = percent;
        const QString text = countedProgressText(step, done, total);
        QMetaObject::invokeMethod(
            ui, [callback, text] { (*callback)(text); }, Qt::QueuedConnection);
    };
}
} // namespace

QString countedProgressText(const QString &step, qint64 done, qint64 total)
{
    // The arguments are filled in one after the other, so `step` must not itself contain a marker
    // such as %2: the next call would fill that too. progressCounts reads this format back, so the
    // two have to change together.
    return QStringLiteral("%1 %2 / %3").arg(step).arg(done).arg(total);
}

std::optional<std::pair<qint64, qint64>> progressCounts(const QString &text)
{
    // Anchored at the end, so that only texts of countedProgressText match: one ending in " 3 /
    // 10" gives the pair 3 and 10. The download text ends in a percentage in brackets and gives
    // none.
    static const QRegularExpression counts(QStringLiteral(" (\\d+) / (\\d+)$"));
    const QRegularExpressionMatch match = counts.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return std::pair<qint64, qint64>(match.captured(1).toLongLong(), match.captured(2).toLongLong());
}

QCoro::Task<> LocalUpdateService::_extractZip(QString zipPath, QString destinationDir,
                                              ProgressCallback onProgress)
{
    const package_files::CountProgress counted =
        countedReporter(QStringLiteral("正在解压更新包..."), onProgress);
    const auto work = [zipPath, destinationDir, counted] {
        package_files::extractZip(zipPath, destinationDir, counted);
    };
    co_await onWorker(work);
}

QCoro::Task<QString> LocalUpdateService::_findExtractedRoot(QString dir)
{
    const auto work = [dir] { return package_files::findExtractedRoot(dir); };
    const QString root = co_await onWorker(work);
    co_return root;
}

QCoro::Task<> LocalUpdateService::_copyDirectory(QString source, QString target, ProgressCallback onProgress)
{
    const package_files::CountProgress counted =
        countedReporter(QStringLiteral("正在备份当前版本..."), onProgress);
    const auto work = [source, target, counted] { package_files::copyDirectory(source, target, counted); };
    co_await onWorker(work);
}

QCoro::Task<> LocalUpdateService::_moveDirectory(QString source, QString target)
{
    const auto work = [source, target] { package_files::moveDirectory(source, target); };
    co_await onWorker(work);
}

namespace {
// The path is taken by value, since a reference in a coroutine may dangle once it is suspended.
// Callers also pass folders that may not exist, such as a working folder before the first update.
QCoro::Task<> removeOnWorker(QString path)
{
    const auto work = [path] { package_files::removeDirectory(path); };
    co_await onWorker(work);
}
} // namespace

QCoro::Task<> LocalUpdateService::clearLeftovers()
{
    const ProjectPaths paths = co_await m_context.resolve();
    // Only the runtime's working folder: the application's is still read by its update script while the
    // new app starts.
    co_await removeOnWorker(paths.rootDir() + QStringLiteral("/.update_temp"));
}

// Up to the end of the unpacking only the working folder changes, so a cancelled or failed
// download leaves the installed runtime and its backup as they were. After that the old backup is
// set aside, the current folders go into the backup and the new ones take their place. An error at
// any point is kept until the working folder has been removed and is then raised to the caller.
QCoro::Task<> LocalUpdateService::downloadAndInstallRuntime(QString url, ProgressCallback onProgress,
                                                            QPointer<Cancellation> cancel)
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
    // Starting from an empty folder matters, because _findExtractedRoot searches it: remains of an
    // interrupted run could be mistaken for the new package.
    ensureDirectory(work);
    // C++ does not allow co_await inside a catch block, so the error is stored there and the
    // cleanup awaited after it.
    std::exception_ptr failure;
    try {
        co_await _downloadFile(url, package, onProgress, cancel);
        report(QStringLiteral("正在解压更新包..."));
        co_await _extractZip(package, work, onProgress);
        const QString source = co_await _findExtractedRoot(work);
        const QString newRuntime = source + QStringLiteral("/openclaw");
        const QString newPlugin = source + QStringLiteral("/openclaw-weixin");
        report(QStringLiteral("正在备份当前版本..."));
        // The previous backup waits in the working folder until the new runtime is in place. A folder the
        // package replaces goes into the backup by a rename (the same bytes, without copying some 49,000
        // files); one it does not replace is copied, as it stays in use.
        ensureDirectory(backup);
        // Moving the old backup out frees its place for the current folders. What is parked here
        // goes with the working folder at the end, so a single generation of backup remains.
        const QString previousRuntime = work + QStringLiteral("/previous-openclaw");
        const QString previousPlugin = work + QStringLiteral("/previous-openclaw-weixin");
        if (QFileInfo(backupRuntime).isDir())
            co_await _moveDirectory(backupRuntime, previousRuntime);
        if (QFileInfo(backupPlugin).isDir())
            co_await _moveDirectory(backupPlugin, previousPlugin);
        // A package may bring the runtime, the plugin or both. Both answers are needed before the
        // backup, since they decide between moving and copying, and again for the replacement,
        // where a folder the package lacks is left alone.
        const bool replacesRuntime = QFileInfo(newRuntime).isDir();
        const bool replacesPlugin = QFileInfo(newPlugin).isDir();
        if (QFileInfo(runtime).isDir()) {
            if (replacesRuntime)
                co_await _moveDirectory(runtime, backupRuntime);
            else
                co_await _copyDirectory(runtime, backupRuntime, onProgress);
        }
        if (QFileInfo(plugin).isDir()) {
            if (replacesPlugin)
                co_await _moveDirectory(plugin, backupPlugin);
            else
                co_await _copyDirectory(plugin, backupPlugin);
        }
        report(QStringLiteral("正在替换运行时..."));
        if (replacesRuntime) {
            // After the move into the backup there is normally nothing left here; the removal
            // makes sure that the place is free for the new folder.
            co_await removeOnWorker(runtime);
            co_await _moveDirectory(newRuntime, runtime);
        }
        report(QStringLiteral("正在更新微信插件..."));
        if (replacesPlugin) {
            co_await removeOnWorker(plugin);
            // When no plugin was installed before, its parent folder may be missing too.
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
        // An error of the cleanup must not hide the one that stopped the update. If the update
        // itself went well, the cleanup's error is raised, although the new files are in place by
        // then.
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
    // Checked before anything is deleted, because the next steps remove the current runtime for
    // good: it is not saved anywhere.
    if (!QFileInfo(backupRuntime).isDir())
        throw StateError(QStringLiteral("没有找到可回滚的备份。"));
    const auto report = [&onProgress](const QString &text) {
        if (onProgress)
            onProgress(text);
    };
    report(QStringLiteral("正在替换运行时..."));
    co_await removeOnWorker(runtime);
    co_await _moveDirectory(backupRuntime, runtime);
    // The plugin is optional: if the update found none to save, the one now installed stays.
    if (QFileInfo(backupPlugin).isDir()) {
        report(QStringLiteral("正在更新微信插件..."));
        co_await removeOnWorker(plugin);
        ensureDirectory(QFileInfo(plugin).absolutePath());
        co_await _moveDirectory(backupPlugin, plugin);
    }
    report(QStringLiteral("正在清理临时文件..."));
    // The backup has been moved, not copied, so it serves for one rollback; afterwards
    // hasRuntimeRollback answers false until the next update.
    co_await removeOnWorker(backup);
}

RunningApp RunningApp::current()
{
    RunningApp app;
    const QFileInfo executable(QCoreApplication::applicationFilePath());
    // The canonical path resolves links, so that appDir is the folder where the program really
    // lies and not the one of a link to it. It is empty when the file cannot be found, hence the
    // absolute path as a fallback.
    app.executable = executable.canonicalFilePath().isEmpty() ? executable.absoluteFilePath()
                                                              : executable.canonicalFilePath();
    app.appDir = QFileInfo(app.executable).absolutePath();
    app.pid = QCoreApplication::applicationPid();
    // exit() only tells the event loop to end and then returns, so the code after a call to it
    // still runs.
    app.exit = [] { QCoreApplication::exit(0); };
    return app;
}

RunningApp LocalUpdateService::_app() const
{
    // A value that was set takes precedence; otherwise the running process is asked anew at each
    // call.
    return m_app ? *m_app : RunningApp::current();
}

Platform &LocalUpdateService::_platform() const
{
    if (!m_platform)
        throw StateError(QStringLiteral("当前环境无法重启应用。"));
    return *m_platform;
}

QString LocalUpdateService::_resolveAppDir() const
{
    return _app().appDir;
}

// Saves the .exe and .dll files at the top of the application folder, whatever the case of their
// suffix, and the `data` folder with its content. Other entries are passed over and so are not in
// the backup. It blocks and is meant for the worker thread.
void LocalUpdateService::_backupWindowsLauncherFiles(const QString &appDir, const QString &backupDir)
{
    const QFileInfoList entries =
        QDir(appDir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        const QString suffix = entry.suffix().toLower();
        if (entry.isFile() && (suffix == QLatin1String("exe") || suffix == QLatin1String("dll"))) {
            const QString target = backupDir + QLatin1Char('/') + entry.fileName();
            // QFile::copy does not overwrite, so an existing target has to go first. The result of
            // the removal needs no check: a target that stays makes the copy fail.
            QFile::remove(target);
            if (!QFile::copy(entry.absoluteFilePath(), target))
                throw FileSystemError(
                    QStringLiteral("无法备份 %1").arg(displayPath(entry.absoluteFilePath())),
                    entry.absoluteFilePath());
        } else if (entry.isDir() && entry.fileName() == QLatin1String("data")) {
            package_files::copyDirectory(entry.absoluteFilePath(), backupDir + QStringLiteral("/data"));
        }
    }
}

void LocalUpdateService::_backupPosixLauncherFiles(const QString &appDir, const QString &packageDir,
                                                   const QString &backupDir)
{
    // The names to save are the program's own and those at the top of the package, as these are
    // what the update may overwrite. If the package holds `pelidor`, `lib` and `new`, and the
    // application folder `pelidor`, `lib` and `notes`, then `pelidor` and `lib` are saved: `new`
    // does not exist yet and `notes` is not replaced.
    QStringList names{QStringLiteral("pelidor")};
    for (const QFileInfo &entry :
         QDir(packageDir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (!names.contains(entry.fileName()))
            names << entry.fileName();
    const QStringList kept = launcher_scripts::protectedEntries();
    for (const QString &name : names) {
        const QFileInfo entry(appDir + QLatin1Char('/') + name);
        if (kept.contains(name) || !entry.exists())
            continue;
        const QString target = backupDir + QLatin1Char('/') + name;
        if (entry.isDir()) {
            package_files::copyDirectory(entry.absoluteFilePath(), target);
        } else {
            QFile::remove(target);
            if (!QFile::copy(entry.absoluteFilePath(), target))
                throw FileSystemError(
                    QStringLiteral("无法备份 %1").arg(displayPath(entry.absoluteFilePath())),
                    entry.absoluteFilePath());
        }
    }
}

QString LocalUpdateService::_findPackageFolder(const QString &extractDir, HostOs os)
{
    // Looks for the executable at any depth and returns the folder around it: for `x/y/pelidor`
    // below extractDir that is `x/y`. Listing files only keeps a folder of the same name from
    // matching. The first hit ends the search; without one the result is empty, which the caller
    // turns into an error.
    QDirIterator it(extractDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        const bool match = os == HostOs::Windows ? file.fileName().toLower() == QLatin1String("pelidor.exe")
                                                 : file.fileName() == QLatin1String("pelidor");
        if (match)
            return file.absolutePath();
    }
    return {};
}

void LocalUpdateService::_handOverToScript(const QString &name, const QString &source,
                                           const QString &removeDir)
{
    // Fetched first, so that without a platform this raises before a script is written or the app
    // told to exit.
    Platform &platform = _platform();
    const RunningApp app = _app();
    const bool windows = platform.os() == HostOs::Windows;
    const QString script =
        app.appDir + QLatin1Char('/') + name + (windows ? QStringLiteral(".bat") : QStringLiteral(".sh"));
    const QByteArray text =
        windows ? launcher_scripts::windowsScript(source, app.appDir,
                                                  app.appDir + QStringLiteral("/pelidor.exe"), removeDir)
                : launcher_scripts::posixScript(source, app.appDir, app.executable, removeDir, app.pid);
    // The order counts: the script must be complete on disk before it is started, and started
    // before the app ends. It is detached because it has to outlive this process, whose files it
    // replaces.
    writeFileAtomically(script, text);
    ProcessSpec launch;
    launch.program = windows ? QStringLiteral("cmd") : QStringLiteral("/bin/sh");
    launch.arguments = windows ? QStringList{QStringLiteral("/c"), script} : QStringList{script};
    launch.workingDirectory = app.appDir;
    platform.runner().startDetached(launch);
    if (app.exit)
        app.exit();
}

QCoro::Task<> LocalUpdateService::_installLauncher(QString root, QString extractDir, QString appDir,
                                                   ProgressCallback onProgress)
{
    const auto report = [&onProgress](const QString &text) {
        if (onProgress)
            onProgress(text);
    };
    // Asking for the platform at the start means that, without one, this raises while the old
    // backup is still untouched.
    const HostOs os = _platform().os();
    const auto find = [extractDir, os] { return _findPackageFolder(extractDir, os); };
    const QString package = co_await onWorker(find);
    if (package.isEmpty())
        throw StateError(QStringLiteral("更新包中未找到应用文件。"));
    report(QStringLiteral("正在备份当前版本..."));
    const QString backup = root + QStringLiteral("/update_backups/launcher/app");
    const auto backUp = [=] {
        // The backup is rebuilt from nothing, so that files of an earlier version do not mix with
        // the current ones.
        package_files::removeDirectory(backup);
        ensureDirectory(backup);
        if (os == HostOs::Windows) {
            _backupWindowsLauncherFiles(appDir, backup);
        } else {
            _backupPosixLauncherFiles(appDir, package, backup);
            // Whatever a package might hold of these, the copy never reaches them.
            for (const QString &name : launcher_scripts::protectedEntries()) {
                const QFileInfo entry(package + QLatin1Char('/') + name);
                // isDir() follows links, so a link to a folder is sorted out here and only the
                // link itself is deleted, not what it points to. exists() is false for a link
                // whose target is missing, which is why isSymLink() is asked again below.
                if (entry.isDir() && !entry.isSymLink())
                    package_files::removeDirectory(entry.absoluteFilePath());
                else if (entry.exists() || entry.isSymLink())
                    QFile::remove(entry.absoluteFilePath());
            }
        }
    };
    co_await onWorker(backUp);
    report(QStringLiteral("正在清理临时文件..."));
    // If the program lies at the top of the archive, `package` is the working folder itself, and
    // the archive would be among the files handed to the script.
    QFile::remove(extractDir + QStringLiteral("/launcher_update.zip"));
    report(QStringLiteral("正在重启应用..."));
    _handOverToScript(QStringLiteral("_update_launcher"), package, extractDir);
}

QCoro::Task<> LocalUpdateService::downloadAndInstallLauncher(QString url, ProgressCallback onProgress,
                                                             QPointer<Cancellation> cancel)
{
    const ProjectPaths paths = co_await m_context.resolve();
    const QString root = paths.rootDir();
    const QString work = root + QStringLiteral("/.update_temp_launcher");
    const QString package = work + QStringLiteral("/launcher_update.zip");
    const QString appDir = _resolveAppDir();
    co_await removeOnWorker(work);
    ensureDirectory(work);
    std::exception_ptr failure;
    try {
        co_await _downloadFile(url, package, onProgress, cancel);
        if (onProgress)
            onProgress(QStringLiteral("正在解压更新包..."));
        co_await _extractZip(package, work, onProgress);
        co_await _installLauncher(root, work, appDir, onProgress);
    } catch (...) {
        failure = std::current_exception();
    }
    // On success the working folder has to stay: the script that was just started still takes the
    // new files from it.
    if (!failure)
        co_return;
    // An error while cleaning up is dropped in favour of the one that stopped the update; whatever
    // remains is removed at the start of the next attempt.
    try {
        co_await removeOnWorker(work);
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> LocalUpdateService::rollbackLauncher(ProgressCallback onProgress)
{
    const ProjectPaths paths = co_await m_context.resolve();
    const QString backupRoot = paths.rootDir() + QStringLiteral("/update_backups/launcher");
    const QString backup = backupRoot + QStringLiteral("/app");
    // Only the presence of the backup is checked here. Putting the files back is left to the
    // script, which gets the saved `app` folder as its source and the folder above it as the one
    // to remove.
    if (!QFileInfo(backup).isDir())
        throw StateError(QStringLiteral("没有找到可回滚的备份。"));
    if (onProgress)
        onProgress(QStringLiteral("正在重启应用..."));
    _handOverToScript(QStringLiteral("_rollback_launcher"), backup, backupRoot);
}
