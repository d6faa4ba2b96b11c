#include "core/updates/runtime_updater.h"

#include "core/common/atomic_file.h"
#include "core/common/errors.h"
#include "core/common/worker.h"
#include "core/project/plugin_allow_list.h"
#include "core/runtime/runtime_process.h"
#include "core/updates/package_files.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

using Step = UpdateProgress::Step;

QCoro::Task<QString> RuntimeUpdater::installedVersion()
{
    const ProjectPaths paths = co_await m_context.resolve();
    co_return readOpenClawVersion(paths.openClawPackageJson());
}

QCoro::Task<bool> RuntimeUpdater::hasRollback()
{
    const ProjectPaths paths = co_await m_context.resolve();
    // Looks at the same folder that rollback() requires; a backup of the plugin alone does not
    // count.
    co_return QFileInfo(paths.rootDir() + QStringLiteral("/update_backups/runtime/openclaw")).isDir();
}

QCoro::Task<> RuntimeUpdater::clearLeftovers()
{
    const ProjectPaths paths = co_await m_context.resolve();
    // Only the runtime's working folder: the application's is still read by its update script while the
    // new app starts.
    co_await package_tasks::removeDirectory(paths.rootDir() + QStringLiteral("/.update_temp"));
}

QCoro::Task<QString> RuntimeUpdater::_withGatewayStopped(ProgressCallback onProgress,
                                                         std::function<QCoro::Task<>()> change)
{
    const bool wasRunning = m_hooks.gatewayRuns && m_hooks.stopGateway && m_hooks.gatewayRuns();
    const auto report = [&onProgress](UpdateProgress::Step step) {
        if (onProgress)
            onProgress(UpdateProgress{step});
    };
    if (wasRunning) {
        report(UpdateProgress::Step::StoppingRuntime);
        co_await m_hooks.stopGateway();
    }
    std::exception_ptr failed;
    try {
        co_await change();
    } catch (...) {
        failed = std::current_exception();
    }
    // A runtime that changed is read afresh by the app (one that failed or was cancelled was put back as it
    // was); what ran before runs again on whichever is in place.
    if (!failed && m_hooks.changed)
        m_hooks.changed();
    QString notResumed;
    if (wasRunning && m_hooks.startGateway) {
        report(UpdateProgress::Step::ResumingRuntime);
        try {
            co_await m_hooks.startGateway();
        } catch (...) {
            notResumed = errorMessage(std::current_exception());
        }
    }
    if (failed)
        std::rethrow_exception(failed);
    co_return notResumed;
}

QCoro::Task<QString> RuntimeUpdater::downloadAndInstall(PackageRef release, ProgressCallback onProgress,
                                                        QPointer<Cancellation> cancel)
{
    const auto change = [this, release, onProgress, cancel]() {
        return _install(release, onProgress, cancel);
    };
    co_return co_await _withGatewayStopped(onProgress, change);
}

QCoro::Task<QString> RuntimeUpdater::rollback(ProgressCallback onProgress)
{
    const auto change = [this, onProgress]() { return _rollback(onProgress); };
    co_return co_await _withGatewayStopped(onProgress, change);
}

QCoro::Task<> RuntimeUpdater::_install(PackageRef release, ProgressCallback onProgress,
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
    // Where the runtime keeps the plugin now (releases differ); a package's plugin for a folder without one
    // goes to the place every release reads.
    const QString plugin = plugin_allow::weixinPluginRoot(paths).value_or(paths.weixinPluginDir());
    const auto report = [&onProgress](Step step) { reportStep(onProgress, step); };
    // Named arguments only: g++ 12 destroys temporaries of a co_await expression twice.
    co_await package_tasks::removeDirectory(work);
    ensureDirectory(work);
    // What has moved so far, so that a failure half-way puts it back: the old runtime whole where it was,
    // never neither the old nor the new one.
    bool runtimeInBackup = false, pluginInBackup = false, runtimeCopied = false, pluginCopied = false;
    bool backingUp = false;
    const QString previousRuntime = work + QStringLiteral("/previous-openclaw");
    const QString previousPlugin = work + QStringLiteral("/previous-openclaw-weixin");
    std::exception_ptr failure;
    try {
        co_await m_server.download(release, package, onProgress, cancel);
        report(Step::Extracting);
        co_await package_tasks::extractZip(package, work, onProgress);
        const QString source = co_await package_tasks::findExtractedRoot(work);
        const QString newRuntime = source + QStringLiteral("/openclaw");
        const QString newPlugin = source + QStringLiteral("/openclaw-weixin");
        // The saved settings as the new runtime reads them, before anything of the folder changes: a gateway
        // that would not start after the update is found out here.
        if (m_hooks.refusesConfig && QFileInfo(newRuntime + QStringLiteral("/openclaw.mjs")).isFile()) {
            const QString entry = newRuntime + QStringLiteral("/openclaw.mjs");
            const QString refused = co_await m_hooks.refusesConfig(entry);
            if (!refused.isEmpty())
                throw StateError(QStringLiteral("新版本的 OpenClaw 不接受现在的配置，没有更新：") + refused);
        }
        report(Step::BackingUp);
        backingUp = true;
        // The previous backup waits in the working folder until the new runtime is in place. A folder the
        // package replaces goes into the backup by a rename (the same bytes, without copying some 49,000
        // files); one it does not replace is copied, as it stays in use.
        ensureDirectory(backup);
        if (QFileInfo(backupRuntime).isDir())
            co_await package_tasks::moveDirectory(backupRuntime, previousRuntime);
        if (QFileInfo(backupPlugin).isDir())
            co_await package_tasks::moveDirectory(backupPlugin, previousPlugin);
        const bool replacesRuntime = QFileInfo(newRuntime).isDir();
        const bool replacesPlugin = QFileInfo(newPlugin).isDir();
        if (QFileInfo(runtime).isDir()) {
            if (replacesRuntime) {
                co_await package_tasks::moveDirectory(runtime, backupRuntime);
                runtimeInBackup = true;
            } else {
                runtimeCopied = true;
                co_await package_tasks::copyDirectory(runtime, backupRuntime, onProgress);
            }
        }
        if (QFileInfo(plugin).isDir()) {
            if (replacesPlugin) {
                co_await package_tasks::moveDirectory(plugin, backupPlugin);
                pluginInBackup = true;
            } else {
                pluginCopied = true;
                co_await package_tasks::copyDirectory(plugin, backupPlugin);
            }
        }
        report(Step::ReplacingRuntime);
        if (replacesRuntime) {
            co_await package_tasks::removeDirectory(runtime);
            co_await package_tasks::moveDirectory(newRuntime, runtime);
        }
        report(Step::UpdatingPlugin);
        if (replacesPlugin) {
            co_await package_tasks::removeDirectory(plugin);
            ensureDirectory(QFileInfo(plugin).absolutePath());
            co_await package_tasks::moveDirectory(newPlugin, plugin);
        }
        report(Step::Cleaning);
    } catch (...) {
        failure = std::current_exception();
    }
    bool restored = true;
    if (failure && backingUp) {
        const auto putBack = [=] {
            const auto back = [](const QString &from, const QString &to) {
                // Whatever took the place (half a copy, anything else) makes way.
                if (const QFileInfo there(to); there.isFile() || there.isSymLink())
                    QFile::remove(to);
                package_files::removeDirectory(to);
                package_files::moveDirectory(from, to);
            };
            if (runtimeInBackup)
                back(backupRuntime, runtime);
            else if (runtimeCopied)
                package_files::removeDirectory(backupRuntime);
            if (pluginInBackup)
                back(backupPlugin, plugin);
            else if (pluginCopied)
                package_files::removeDirectory(backupPlugin);
            // The backup made now goes; the one from before comes back.
            if (QFileInfo(previousRuntime).isDir())
                back(previousRuntime, backupRuntime);
            if (QFileInfo(previousPlugin).isDir())
                back(previousPlugin, backupPlugin);
        };
        try {
            co_await onWorker(putBack);
        } catch (...) {
            // The working folder may still hold the earlier backup: it stays for the user to find.
            restored = false;
            qWarning().noquote() << "runtime update, putting the old runtime back:"
                                 << errorMessage(std::current_exception());
        }
    }
    if (restored) {
        try {
            co_await package_tasks::removeDirectory(work);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> RuntimeUpdater::_rollback(ProgressCallback onProgress)
{
    const ProjectPaths paths = co_await m_context.resolve();
    const QString backup = paths.rootDir() + QStringLiteral("/update_backups/runtime");
    const QString backupRuntime = backup + QStringLiteral("/openclaw");
    const QString backupPlugin = backup + QStringLiteral("/openclaw-weixin");
    const QString runtime = paths.openClawDir();
    const QString plugin = plugin_allow::weixinPluginRoot(paths).value_or(paths.weixinPluginDir());
    if (!QFileInfo(backupRuntime).isDir())
        throw StateError(QStringLiteral("没有找到可回滚的备份。"));
    const auto report = [&onProgress](Step step) { reportStep(onProgress, step); };
    report(Step::ReplacingRuntime);
    co_await package_tasks::removeDirectory(runtime);
    co_await package_tasks::moveDirectory(backupRuntime, runtime);
    if (QFileInfo(backupPlugin).isDir()) {
        report(Step::UpdatingPlugin);
        co_await package_tasks::removeDirectory(plugin);
        ensureDirectory(QFileInfo(plugin).absolutePath());
        co_await package_tasks::moveDirectory(backupPlugin, plugin);
    }
    report(Step::Cleaning);
    co_await package_tasks::removeDirectory(backup);
}
