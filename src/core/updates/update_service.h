#pragma once

#include "core/common/cancellation.h"
#include "core/net/http_fetch.h"
#include "core/net/proxy_settings.h"
#include "core/platform/platform.h"
#include "core/project/project_context_service.h"
#include "core/updates/update_manifest.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <functional>

// One saved copy of the settings files: config/backups/<time>/.
struct BackupEntry
{
    QString path;
    QDateTime modified;
    bool operator==(const BackupEntry &) const = default;
};

using ProgressCallback = std::function<void(const QString &)>;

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

// Updates of the app and the runtime, and the settings backups.
class UpdateService
{
public:
    virtual ~UpdateService() = default;
    virtual QCoro::Task<UpdateManifest> checkForUpdates() = 0;
    virtual QCoro::Task<QString> readLocalAppVersion() = 0;
    virtual QCoro::Task<QString> readLocalRuntimeVersion() = 0;
    virtual QCoro::Task<bool> hasRuntimeRollback() = 0;
    virtual QCoro::Task<bool> hasLauncherRollback() = 0;
    virtual QCoro::Task<> createConfigBackup() = 0;
    virtual QCoro::Task<QList<BackupEntry>> listConfigBackups() = 0;
    virtual QCoro::Task<> restoreConfigBackup(QString path) = 0;
    virtual QCoro::Task<> clearAllBackups() = 0;
    // `cancel` stops the download (CancelledError, nothing left behind) and is sealed once the download is
    // over: what follows is not cut short.
    virtual QCoro::Task<> downloadAndInstallRuntime(QString url, ProgressCallback onProgress,
                                                    QPointer<Cancellation> cancel = {}) = 0;
    virtual QCoro::Task<> rollbackRuntime(ProgressCallback onProgress) = 0;
    // What a runtime update cut short (the app quit during a download) left in the folder.
    virtual QCoro::Task<> clearLeftovers() = 0;
    // Both end the app once a script that finishes the work after its exit is started; they raise an error
    // when anything before that fails.
    virtual QCoro::Task<> downloadAndInstallLauncher(QString url, ProgressCallback onProgress,
                                                     QPointer<Cancellation> cancel = {}) = 0;
    virtual QCoro::Task<> rollbackLauncher(ProgressCallback onProgress) = 0;
};

class LocalUpdateService : public UpdateService
{
public:
    // `downloadBaseUrl`: the download server (manifest.json lies at its root). `tls`: whom HTTPS trusts, the
    // system's certificates when empty.
    // `platform` and `app`: what the app's own update starts its script with and replaces.
    LocalUpdateService(ProjectContextService &context, QString downloadBaseUrl,
                       std::optional<QSslConfiguration> tls = std::nullopt, Platform *platform = nullptr,
                       std::optional<RunningApp> app = std::nullopt)
        : m_context(context), m_baseUrl(std::move(downloadBaseUrl)), m_tls(std::move(tls)),
          m_platform(platform), m_app(std::move(app))
    {}
    // How long a download may go without a byte before it is given up (a minute in the app).
    void setStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }
    // The proxy settings the downloads follow, asked at each request; direct without them.
    void setProxySource(std::function<ProxySettings()> source) { m_proxySource = std::move(source); }

    QCoro::Task<UpdateManifest> checkForUpdates() override;
    QCoro::Task<QString> readLocalAppVersion() override;
    QCoro::Task<QString> readLocalRuntimeVersion() override;
    QCoro::Task<bool> hasRuntimeRollback() override;
    QCoro::Task<bool> hasLauncherRollback() override;
    QCoro::Task<> createConfigBackup() override;
    QCoro::Task<QList<BackupEntry>> listConfigBackups() override;
    QCoro::Task<> restoreConfigBackup(QString path) override;
    QCoro::Task<> clearAllBackups() override;
    QCoro::Task<> downloadAndInstallRuntime(QString url, ProgressCallback onProgress,
                                            QPointer<Cancellation> cancel = {}) override;
    QCoro::Task<> rollbackRuntime(ProgressCallback onProgress) override;
    QCoro::Task<> clearLeftovers() override;
    QCoro::Task<> downloadAndInstallLauncher(QString url, ProgressCallback onProgress,
                                             QPointer<Cancellation> cancel = {}) override;
    QCoro::Task<> rollbackLauncher(ProgressCallback onProgress) override;

    QString _resolveAppDir() const;
    // Windows: the app folder's .exe and .dll files and its "data" folder.
    static void _backupWindowsLauncherFiles(const QString &appDir, const QString &backupDir);
    // Linux: the executable and every other entry of the app folder that the package replaces, never the
    // runtime, the portable Node, the settings, the logs or the backups.
    static void _backupPosixLauncherFiles(const QString &appDir, const QString &packageDir,
                                          const QString &backupDir);
    // The folder of the package's executable (pelidor.exe in any letter case on Windows, pelidor elsewhere),
    // searched depth first; empty when there is none.
    static QString _findPackageFolder(const QString &extractDir, HostOs os);
    QCoro::Task<> _downloadFile(QString url, QString destinationPath, ProgressCallback onProgress,
                                QPointer<Cancellation> cancel = {});
    // With `onProgress`, "正在解压更新包..." followed by the entries done of the total, at most once a
    // percent.
    QCoro::Task<> _extractZip(QString zipPath, QString destinationDir, ProgressCallback onProgress = {});
    QCoro::Task<QString> _findExtractedRoot(QString dir);
    // With `onProgress`, "正在备份当前版本..." followed by the files done of the total.
    QCoro::Task<> _copyDirectory(QString source, QString target, ProgressCallback onProgress = {});
    QCoro::Task<> _moveDirectory(QString source, QString target);
    // "正在下载：3.50 / 12.25 MB (28%)"
    static QString downloadProgressText(qint64 received, qint64 announced);

    // The settings files a backup holds, in order.
    static QStringList backedUpFiles();
    // "2026-12-13T22-15-30": the local time, colons as dashes, no fraction, no zone.
    static QString backupName(const QDateTime &localTime);

private:
    QCoro::Task<> _installLauncher(QString root, QString extractDir, QString appDir,
                                   ProgressCallback onProgress);
    // Writes the script into the app folder, starts it detached and ends the app.
    void _handOverToScript(const QString &name, const QString &source, const QString &removeDir);
    RunningApp _app() const;
    Platform &_platform() const;
    QNetworkProxy _proxyFor(const QString &url) const;

    ProjectContextService &m_context;
    QString m_baseUrl;
    std::optional<QSslConfiguration> m_tls;
    std::function<ProxySettings()> m_proxySource;
    // A download that receives nothing for this long is given up.
    std::chrono::milliseconds m_stallLimit{60000};
    Platform *m_platform;
    std::optional<RunningApp> m_app;
};

// A step's text with files done of files total ("正在解压更新包... 120 / 49000"), and the two counts read
// back from such a text (for a determinate progress bar); nothing for a text without counts.
QString countedProgressText(const QString &step, qint64 done, qint64 total);
std::optional<std::pair<qint64, qint64>> progressCounts(const QString &text);

// The status lines of the Updates page for one release: what the manifest state and the local version say.
enum class ReleaseKind { Launcher, Runtime };
struct ManifestView
{
    bool loadingFirst = false; // no result yet
    bool failed = false;
    std::optional<QString> remoteVersion;
};
QString updateStatusLine(ReleaseKind kind, const ManifestView &manifest, const QString &localVersion);
// A release counts as an update exactly when its version text differs from the local one.
bool isUpdateAvailable(const QString &remoteVersion, const QString &localVersion);
