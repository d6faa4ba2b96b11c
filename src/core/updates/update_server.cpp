/*
 * Fetches the manifest and the packages over HTTPS and runs the blocking file work of an update
 * away from the UI thread. checkForUpdates and download each fill an HttpGet with the same trust
 * settings and a proxy looked up for that request, then await it. A downloaded file is measured
 * and hashed before download returns, so a caller that awaits it goes on only with a package that
 * matched what its PackageRef states. The package_tasks coroutines wrap the functions of
 * package_files for a worker thread and send their counts back through the application object's
 * event loop.
 */
#include "core/updates/update_server.h"

#include "core/common/atomic_file.h"
#include "core/common/errors.h"
#include "core/common/worker.h"
#include "core/net/http_fetch.h"
#include "core/updates/package_files.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <memory>

QNetworkProxy UpdateServer::_proxyFor(const QString &url) const
{
    // NoProxy is named outright because a default-constructed QNetworkProxy would follow the
    // application-wide proxy instead of connecting directly.
    if (!m_proxySource)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return proxy_settings::networkProxyFor(m_proxySource(), QUrl(url));
}

QCoro::Task<UpdateManifest> UpdateServer::checkForUpdates()
{
    HttpGet get;
    get.url = m_baseUrl + QStringLiteral("/manifest.json");
    get.httpsOnly = true;
    get.tls = m_tls;
    get.userAgent = QByteArray();
    get.proxy = _proxyFor(get.url);
    get.connectTimeout = std::chrono::seconds(15);
    get.idleTimeout = std::chrono::seconds(15);
    get.maxBytes = maxManifestBytes;
    const HttpResponse response = co_await httpGet(get);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError means something only after
    // this line. Stateless makes a character cut off at the end of the body count as an error too.
    const QString text = decoder.decode(response.body);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("manifest.json is not valid UTF-8"));
    // Tested after decoding because the error carries the body as text; a body that is not UTF-8
    // therefore raises FormatError whatever the status.
    if (response.status < 200 || response.status > 299)
        throw HttpError(response.status, text, get.url);
    const Json value = json_util::parse(response.body);
    if (!value.is_object())
        throw FormatError(QStringLiteral("manifest.json is not a valid JSON object"));
    co_return UpdateManifest::fromJson(value);
}

namespace {
// The file's SHA-256 in lower-case hex; blocking, for a worker thread.
QString sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("无法读取 %1：%2").arg(displayPath(path), file.errorString()),
                              path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the file piece by piece up to its end, so a large package is never held in memory
    // whole. False means that reading failed, and no digest of a partial file is returned.
    if (!hash.addData(&file))
        throw FileSystemError(QStringLiteral("无法读取 %1：%2").arg(displayPath(path), file.errorString()),
                              path);
    return QString::fromLatin1(hash.result().toHex());
}
} // namespace

QCoro::Task<> UpdateServer::download(PackageRef package, QString destinationPath, ProgressCallback onProgress,
                                     QPointer<Cancellation> cancel)
{
    HttpGet get;
    get.url = package.url;
    get.httpsOnly = true;
    get.tls = m_tls;
    get.proxy = _proxyFor(get.url);
    get.connectTimeout = m_stallLimit;
    get.idleTimeout = m_stallLimit;
    get.cancel = cancel;
    // A stated size is also the limit for the transfer; maxPackageBytes applies only when there is
    // none.
    get.maxBytes = package.size.value_or(maxPackageBytes);
    const std::function<void(qint64, qint64)> progress = [onProgress](qint64 received, qint64 announced) {
        // Without an announced length there is no total to measure against, so nothing is
        // reported.
        if (announced >= 1 && onProgress)
            onProgress({UpdateProgress::Step::Downloading, received, announced});
    };
    co_await httpDownload(get, destinationPath, progress);
    // The QPointer is tested again after the await: it is null when no Cancellation was passed or
    // when it was destroyed meanwhile.
    if (cancel)
        cancel->seal();
    // Checked before anything is unpacked or replaced.
    const qint64 received = QFileInfo(destinationPath).size();
    // The cheap comparison of sizes comes first and spares hashing a file that is already known to
    // be wrong.
    if (package.size && received != *package.size) {
        QFile::remove(destinationPath);
        throw StateError(
            QStringLiteral("下载的更新包大小不对（应为 %1 字节，实际 %2 字节），已丢弃，没有做任何更改。")
                .arg(*package.size)
                .arg(received));
    }
    if (!package.sha256.isEmpty()) {
        const auto digest = [destinationPath] { return sha256Of(destinationPath); };
        // Hashing reads the whole file, so it runs on a worker while the calling thread stays
        // free.
        const QString actual = co_await onWorker(digest);
        if (actual != package.sha256) {
            QFile::remove(destinationPath);
            throw StateError(QStringLiteral(
                "下载的更新包未通过校验（SHA-256 不一致），可能已损坏或被篡改，已丢弃，没有做任何更改。"));
        }
    }
}

namespace package_tasks {
namespace {
// Hands counts from a worker thread to the UI thread, at most once per percent (and the last one). They are
// queued before the work finishes, so all of them arrive before the awaiting code resumes.
package_files::CountProgress countedReporter(UpdateProgress::Step step, const ProgressCallback &onProgress)
{
    // An empty callback stays an empty function, so no events are queued for a caller that wants
    // no progress.
    if (!onProgress)
        return {};
    auto callback = std::make_shared<ProgressCallback>(onProgress);
    // Shared because the returned function is copied into the worker's lambda, and every copy must
    // see the same last value. Starting at -1 lets the first report through even at 0 percent.
    auto lastPercent = std::make_shared<int>(-1);
    QObject *ui = QCoreApplication::instance();
    return [step, callback, lastPercent, ui](qint64 done, qint64 total) {
        // Whole-number division gives the steps: of 49000 entries, 1 to 489 stay at 0 percent and
        // entry 490 is the first at 1. A total of 0 counts as 0 percent instead of dividing by
        // zero.
        const int percent = total > 0 ? int(done * 100 / total) : 0;
        if (percent == *lastPercent && done != total)
            return;
        *lastPercent = percent;
        const UpdateProgress progress{step, done, total};
        // Queued on the application object, so the callback runs in that object's thread and the
        // worker does not wait for it. The captures are copies that outlive this call.
        QMetaObject::invokeMethod(
            ui, [callback, progress] { (*callback)(progress); }, Qt::QueuedConnection);
    };
}
} // namespace

QCoro::Task<> extractZip(QString zipPath, QString destinationDir, ProgressCallback onProgress)
{
    const package_files::CountProgress counted =
        countedReporter(UpdateProgress::Step::Extracting, onProgress);
    // The lambda owns copies of both paths and of the reporter, so the worker refers to nothing in
    // the caller. The lambdas below do the same.
    const auto work = [zipPath, destinationDir, counted] {
        package_files::extractZip(zipPath, destinationDir, counted);
    };
    co_await onWorker(work);
}

QCoro::Task<> copyDirectory(QString source, QString target, ProgressCallback onProgress)
{
    // Copying is reported as BackingUp whatever the folders are, so a caller that passes a
    // callback should be making a backup.
    const package_files::CountProgress counted = countedReporter(UpdateProgress::Step::BackingUp, onProgress);
    const auto work = [source, target, counted] { package_files::copyDirectory(source, target, counted); };
    co_await onWorker(work);
}

QCoro::Task<QString> findExtractedRoot(QString dir)
{
    const auto work = [dir] { return package_files::findExtractedRoot(dir); };
    const QString root = co_await onWorker(work);
    co_return root;
}

QCoro::Task<> moveDirectory(QString source, QString target)
{
    const auto work = [source, target] { package_files::moveDirectory(source, target); };
    co_await onWorker(work);
}

QCoro::Task<> removeDirectory(QString path)
{
    const auto work = [path] { package_files::removeDirectory(path); };
    co_await onWorker(work);
}

} // namespace package_tasks
