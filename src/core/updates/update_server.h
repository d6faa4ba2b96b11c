#pragma once

#include "core/common/cancellation.h"
#include "core/net/proxy_settings.h"
#include "core/updates/update_manifest.h"
#include "core/updates/update_progress.h"

#include <QCoroTask>
#include <QPointer>
#include <QSslConfiguration>
#include <chrono>
#include <functional>
#include <optional>

// The download server: its manifest and the packages it serves, over HTTPS only.
class UpdateServer
{
public:
    // `baseUrl`: manifest.json lies at its root. `tls`: whom HTTPS trusts, the system's certificates when
    // empty.
    explicit UpdateServer(QString baseUrl, std::optional<QSslConfiguration> tls = std::nullopt)
        : m_baseUrl(std::move(baseUrl)), m_tls(std::move(tls))
    {}
    // How long a download may go without a byte before it is given up (a minute in the app).
    void setStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }
    // The proxy settings the requests follow, asked at each request; direct without them.
    void setProxySource(std::function<ProxySettings()> source) { m_proxySource = std::move(source); }

    QCoro::Task<UpdateManifest> checkForUpdates();
    // Writes the package to `destinationPath`, reporting Downloading with bytes received of the announced
    // length (nothing without a length). `cancel` stops the download (CancelledError, nothing left behind)
    // and is sealed once the download is over: what follows is not cut short. A package whose size or SHA-256
    // differs from what the manifest says, or that grows past its size (past `maxPackageBytes` when the
    // manifest gives none), is refused with StateError and removed.
    QCoro::Task<> download(PackageRef package, QString destinationPath, ProgressCallback onProgress,
                           QPointer<Cancellation> cancel = {});

    // What a manifest may weigh, and a package whose size the manifest does not give.
    static constexpr qint64 maxManifestBytes = 1024 * 1024;
    static constexpr qint64 maxPackageBytes = qint64(2) * 1024 * 1024 * 1024;

private:
    QNetworkProxy _proxyFor(const QString &url) const;

    QString m_baseUrl;
    std::optional<QSslConfiguration> m_tls;
    std::function<ProxySettings()> m_proxySource;
    std::chrono::milliseconds m_stallLimit{60000};
};

// The file work of the updates, run on a worker thread and awaited.
namespace package_tasks {

// With `onProgress`, the step with the entries (or files) done of the total, at most once a percent and the
// last one; all of them arrive before the awaiting code resumes.
QCoro::Task<> extractZip(QString zipPath, QString destinationDir, ProgressCallback onProgress = {});
QCoro::Task<> copyDirectory(QString source, QString target, ProgressCallback onProgress = {});
QCoro::Task<QString> findExtractedRoot(QString dir);
QCoro::Task<> moveDirectory(QString source, QString target);
QCoro::Task<> removeDirectory(QString path);

} // namespace package_tasks
