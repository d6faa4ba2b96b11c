/*
 * Prepares an update or a rollback of the app's own files and leaves the copying to a detached
 * script that works after the app has ended. An update downloads and unpacks into a working
 * folder, finds the package in it, backs up what will be replaced and hands over; a rollback hands
 * over the backup itself. Both meet in _handOverToScript, which must come last because it ends the
 * app. The folders under the project root tie the steps together: the backup written by one run is
 * the source of a later rollback.
 */
#include "core/updates/app_updater.h"

#include "core/common/atomic_file.h"
#include "core/common/errors.h"
#include "core/common/worker.h"
#include "core/updates/app_update_scripts.h"
#include "core/updates/package_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using Step = UpdateProgress::Step;

RunningApp RunningApp::current()
{
    RunningApp app;
    const QFileInfo executable(QCoreApplication::applicationFilePath());
    // The canonical path follows symbolic links, so an app started through a link is replaced
    // where its files really lie. It is empty when the file cannot be resolved, and the absolute
    // path serves then.
    app.executable = executable.canonicalFilePath().isEmpty() ? executable.absoluteFilePath()
                                                              : executable.canonicalFilePath();
    app.appDir = QFileInfo(app.executable).absolutePath();
    app.pid = QCoreApplication::applicationPid();
    // QCoreApplication::exit only tells the event loop to end and then returns, so code after this
    // call still runs.
    app.exit = [] { QCoreApplication::exit(0); };
    return app;
}

QCoro::Task<QString> AppUpdater::installedVersion()
{
    co_return QCoreApplication::applicationVersion();
}

QCoro::Task<bool> AppUpdater::hasRollback()
{
    const ProjectPaths paths = co_await m_context.resolve();
    co_return QFileInfo(paths.rootDir() + QStringLiteral("/update_backups/launcher")).isDir();
}

RunningApp AppUpdater::_app() const
{
    return m_app ? *m_app : RunningApp::current();
}

Platform &AppUpdater::_platform() const
{
    // Without a platform there is nothing to start the script with; raising here keeps the callers
    // from dereferencing null.
    if (!m_platform)
        throw StateError(QStringLiteral("当前环境无法重启应用。"));
    return *m_platform;
}

namespace {
void copyFileReplacing(const QFileInfo &entry, const QString &target)
{
    // QFile::copy refuses to overwrite, so an older file of that name has to go first.
    QFile::remove(target);
    if (!QFile::copy(entry.absoluteFilePath(), target))
        throw FileSystemError(QStringLiteral("无法备份 %1").arg(displayPath(entry.absoluteFilePath())),
                              entry.absoluteFilePath());
}
} // namespace

// Looks only at the top level of the folder. Suffixes are compared in lower case, so "Tool.DLL" is
// saved, while "notes.txt" or a folder other than "data" is not.
void AppUpdater::backupWindowsFiles(const QString &appDir, const QString &backupDir)
{
    const QFileInfoList entries =
        QDir(appDir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        const QString suffix = entry.suffix().toLower();
        if (entry.isFile() && (suffix == QLatin1String("exe") || suffix == QLatin1String("dll")))
            copyFileReplacing(entry, backupDir + QLatin1Char('/') + entry.fileName());
        else if (entry.isDir() && entry.fileName() == QLatin1String("data"))
            package_files::copyDirectory(entry.absoluteFilePath(), backupDir + QStringLiteral("/data"));
    }
}

// The package's top-level names decide what is saved. With pelidor, lib and config in the package,
// and pelidor and config in the app folder, only pelidor is backed up: lib has nothing to save yet
// and config is protected.
void AppUpdater::backupPosixFiles(const QString &appDir, const QString &packageDir, const QString &backupDir)
{
    QStringList names{QStringLiteral("pelidor")};
    for (const QFileInfo &entry :
         QDir(packageDir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (!names.contains(entry.fileName()))
            names << entry.fileName();
    const QStringList kept = app_update_scripts::protectedEntries();
    for (const QString &name : names) {
        const QFileInfo entry(appDir + QLatin1Char('/') + name);
        if (kept.contains(name) || !entry.exists())
            continue;
        const QString target = backupDir + QLatin1Char('/') + name;
        if (entry.isDir())
            package_files::copyDirectory(entry.absoluteFilePath(), target);
        else
            copyFileReplacing(entry, target);
    }
}

// The first match wins, at whatever depth, so a package wrapped in a folder works too: a match at
// extractDir/app/pelidor gives extractDir/app, whose content is then copied.
QString AppUpdater::_findPackageFolder(const QString &extractDir, HostOs os)
{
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

QString AppUpdater::unfinishedMarker(const QString &root)
{
    return root + QStringLiteral("/update_backups/launcher/unfinished.txt");
}

void AppUpdater::_handOverToScript(const QString &name, const QString &root, const QString &source,
                                   const QString &removeDir, const QString &restoreFrom)
{
    Platform &platform = _platform();
    const RunningApp app = _app();
    const bool windows = platform.os() == HostOs::Windows;
    const QString script =
        app.appDir + QLatin1Char('/') + name + (windows ? QStringLiteral(".bat") : QStringLiteral(".sh"));
    app_update_scripts::Plan plan;
    plan.source = source;
    plan.appDir = app.appDir;
    plan.executable = windows ? app.appDir + QStringLiteral("/pelidor.exe") : app.executable;
    plan.removeDir = removeDir;
    plan.restoreFrom = restoreFrom;
    plan.marker = unfinishedMarker(root);
    // A marker from an earlier run must not outlive this one, or the next start would report a
    // failure that this script did not have.
    QFile::remove(plan.marker);
    const QByteArray text =
        windows ? app_update_scripts::windowsScript(plan) : app_update_scripts::posixScript(plan, app.pid);
    // The script has to be complete on disk before it is started, and started before the app is
    // asked to end.
    writeFileAtomically(script, text);
    ProcessSpec launch;
    launch.program = windows ? QStringLiteral("cmd") : QStringLiteral("/bin/sh");
    launch.arguments = windows ? QStringList{QStringLiteral("/c"), script} : QStringList{script};
    launch.workingDirectory = app.appDir;
    platform.runner().startDetached(launch);
    if (app.exit)
        app.exit();
}

// Strings are taken by value because the coroutine still uses them after its suspensions, when a
// caller's temporaries could be gone.
QCoro::Task<> AppUpdater::_install(QString root, QString extractDir, QString appDir,
                                   ProgressCallback onProgress)
{
    const HostOs os = _platform().os();
    const auto find = [extractDir, os] { return _findPackageFolder(extractDir, os); };
    const QString package = co_await onWorker(find);
    if (package.isEmpty())
        throw StateError(QStringLiteral("更新包中未找到应用文件。"));
    reportStep(onProgress, Step::BackingUp);
    const QString backup = root + QStringLiteral("/update_backups/launcher/app");
    const auto backUp = [=] {
        // Only one backup is kept: the previous one is dropped first, so files of an older version
        // cannot mix with it.
        package_files::removeDirectory(backup);
        ensureDirectory(backup);
        if (os == HostOs::Windows) {
            backupWindowsFiles(appDir, backup);
        } else {
            backupPosixFiles(appDir, package, backup);
            // Whatever a package might hold of these, the copy never reaches them.
            for (const QString &name : app_update_scripts::protectedEntries()) {
                // isDir() follows links, so a link to a folder is removed as a link and its target
                // stays untouched. exists() is false for a dangling link, hence the separate
                // isSymLink() test.
                const QFileInfo entry(package + QLatin1Char('/') + name);
                if (entry.isDir() && !entry.isSymLink())
                    package_files::removeDirectory(entry.absoluteFilePath());
                else if (entry.exists() || entry.isSymLink())
                    QFile::remove(entry.absoluteFilePath());
            }
        }
    };
    co_await onWorker(backUp);
    reportStep(onProgress, Step::Cleaning);
    // When the package's files lie at the top of the archive, the package folder is extractDir
    // itself, and the script would copy the archive into the app folder too.
    QFile::remove(extractDir + QStringLiteral("/launcher_update.zip"));
    reportStep(onProgress, Step::Restarting);
    // The whole working folder is handed over as the one to delete, not just the package folder
    // inside it; the backup stays for a later rollback.
    _handOverToScript(QStringLiteral("_update_launcher"), root, package, extractDir, backup);
}

QCoro::Task<> AppUpdater::downloadAndInstall(PackageRef release, ProgressCallback onProgress,
                                             QPointer<Cancellation> cancel)
{
    const ProjectPaths paths = co_await m_context.resolve();
    const QString root = paths.rootDir();
    const QString work = root + QStringLiteral("/.update_temp_launcher");
    const QString package = work + QStringLiteral("/launcher_update.zip");
    const QString appDir = _app().appDir;
    // Leftovers of an interrupted update could otherwise be found as the package.
    co_await package_tasks::removeDirectory(work);
    ensureDirectory(work);
    std::exception_ptr failure;
    try {
        co_await m_server.download(release, package, onProgress, cancel);
        reportStep(onProgress, Step::Extracting);
        co_await package_tasks::extractZip(package, work, onProgress);
        co_await _install(root, work, appDir, onProgress);
    } catch (...) {
        failure = std::current_exception();
    }
    // On success the working folder must stay: the script still copies from it and deletes it
    // afterwards.
    if (!failure)
        co_return;
    // The clean-up sits outside the catch block above because it is awaited. Its own error is
    // dropped so that the caller gets the one that stopped the update.
    try {
        co_await package_tasks::removeDirectory(work);
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> AppUpdater::rollback(ProgressCallback onProgress)
{
    const ProjectPaths paths = co_await m_context.resolve();
    const QString backupRoot = paths.rootDir() + QStringLiteral("/update_backups/launcher");
    const QString backup = backupRoot + QStringLiteral("/app");
    if (!QFileInfo(backup).isDir())
        throw StateError(QStringLiteral("没有找到可回滚的备份。"));
    reportStep(onProgress, Step::Restarting);
    // The backup root is also the folder to delete, so a completed rollback uses up its backup and
    // cannot be repeated. No folder to restore from is given, which makes the script a rollback
    // one.
    _handOverToScript(QStringLiteral("_rollback_launcher"), paths.rootDir(), backup, backupRoot);
}
