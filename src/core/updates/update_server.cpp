/*
 * Fetches the manifest and the packages, and runs the file work of an update off the UI thread.
 * UpdateServer builds each request from its base address, TLS settings and proxy source, so a
 * changed setter takes effect with the next request. The package_tasks functions hand one blocking
 * package_files call each to onWorker and await it; countedReporter brings the counts back through
 * the event loop.
 */
#include "core/updates/update_server.h"

#include "core/common/errors.h"
#include "core/common/worker.h"
#include "core/net/http_fetch.h"
#include "core/updates/package_files.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <memory>

QNetworkProxy UpdateServer::_proxyFor(const QString &url) const
{
    // NoProxy has to be explicit: a default-constructed QNetworkProxy would follow the
    // application-wide proxy.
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
    const HttpResponse response = co_await httpGet(get);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result is turned into a QString, so with `auto` here
    // hasError() would be asked too early. The status is judged afterwards because HttpError
    // carries the text.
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

QCoro::Task<> UpdateServer::download(QString url, QString destinationPath, ProgressCallback onProgress,
                                     QPointer<Cancellation> cancel)
{
    HttpGet get;
    get.url = url;
    get.httpsOnly = true;
    get.tls = m_tls;
    get.proxy = _proxyFor(get.url);
    get.connectTimeout = m_stallLimit;
    get.idleTimeout = m_stallLimit;
    get.cancel = cancel;
    const std::function<void(qint64, qint64)> progress = [onProgress](qint64 received, qint64 announced) {
        if (announced >= 1 && onProgress)
            onProgress({UpdateProgress::Step::Downloading, received, announced});
    };
    co_await httpDownload(get, destinationPath, progress);
    // Reached only when the download succeeded, as an error leaves by exception. The pointer is
    // tested after the await since the object may have gone meanwhile.
    if (cancel)
        cancel->seal();
}

namespace package_tasks {
namespace {
// Hands counts from a worker thread to the UI thread, at most once per percent (and the last one). They are
// queued before the work finishes, so all of them arrive before the awaiting code resumes.
package_files::CountProgress countedReporter(UpdateProgress::Step step, const ProgressCallback &onProgress)
{
    if (!onProgress)
        return {};
    // Shared, because the reporter is copied into the work: all copies then agree on the last
    // percent, and a queued call keeps the callback alive after the reporter is gone.
    auto callback = std::make_shared<ProgressCallback>(onProgress);
    auto lastPercent = std::make_shared<int>(-1);
    QObject *ui = QCoreApplication::instance();
    return [step, callback, lastPercent, ui](qint64 done, qint64 total) {
        // Of 400 entries, 1 is reported (0 differs from the initial -1), 2 and 3 are skipped, 4 is
        // reported as the first of 1 percent. A total of 0 counts as 0 percent.
        const int percent = total > 0 ? int(done * 100 / total) : 0;
        if (percent == *lastPercent && done != total)
            return;
        *lastPercent = percent;
        const UpdateProgress progress{step, done, total};
        QMetaObject::invokeMethod(
            ui, [callback, progress] { (*callback)(progress); }, Qt::QueuedConnection);
    };
}
} // namespace

QCoro::Task<> extractZip(QString zipPath, QString destinationDir, ProgressCallback onProgress)
{
    const package_files::CountProgress counted =
        countedReporter(UpdateProgress::Step::Extracting, onProgress);
    const auto work = [zipPath, destinationDir, counted] {
        package_files::extractZip(zipPath, destinationDir, counted);
    };
    co_await onWorker(work);
}

QCoro::Task<> copyDirectory(QString source, QString target, ProgressCallback onProgress)
{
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
