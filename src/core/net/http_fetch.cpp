/*
 * Fetches over HTTP with Qt Network as coroutines, either gathering the body in memory or
 * streaming it to a file. A call opens its own client and reply, then loops: wait for activity,
 * look at cancellation first, then at the timer, then go on with the data. One single-shot timer
 * serves as the connect limit and is restarted as the idle limit once the answer comes. Transport
 * failures, time-outs, cancellation and oversized bodies leave as exceptions. An HTTP error status
 * is returned by the plain fetch but thrown by the bytes and download variants.
 */
#include "core/net/http_fetch.h"

#include "core/common/cancellation.h"
#include "core/common/errors.h"
#include "core/common/signal_latch.h"

#include "core/common/atomic_file.h"

#include <QFile>
#include <QHostAddress>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace {
// The request as every fetch sends it; a non-HTTPS address is refused here when only HTTPS may be used.
QNetworkRequest buildRequest(const HttpGet &request)
{
    const QUrl url(request.url);
    if (request.httpsOnly && url.scheme() != QLatin1String("https"))
        throw StateError(QStringLiteral("只允许通过 HTTPS 下载：%1").arg(request.url));
    QNetworkRequest get{url};
    if (request.tls)
        get.setSslConfiguration(*request.tls);
    // Redirects may go from http to https but not from https to http, so the HTTPS-only rule,
    // tested above on the first address alone, also holds for the addresses that follow.
    get.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    get.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (!request.userAgent.isEmpty())
        get.setHeader(QNetworkRequest::UserAgentHeader, request.userAgent);
    // Set after the user agent, so a header of the same name given by the caller replaces it.
    for (const auto &[name, value] : request.headers)
        get.setRawHeader(name, value);
    return get;
}
// One GET in flight on a client of its own, both dropped when the call ends whatever its outcome.
struct OpenGet
{
    explicit OpenGet(const HttpGet &request)
    {
        const QHostAddress host(QUrl(request.url).host());
        const bool loopback =
            (!host.isNull() && host.isLoopback()) ||
            QUrl(request.url).host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
        client.setProxy(loopback ? QNetworkProxy(QNetworkProxy::NoProxy) : request.proxy);
        QNetworkRequest built = buildRequest(request);
        // A body that is present but empty still makes this a POST. The content type is set after
        // the caller's headers and wins over one given there.
        if (request.postBody) {
            built.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            reply.reset(client.post(built, *request.postBody));
        } else {
            reply.reset(client.get(built));
        }
        // Qt makes the client the reply's parent; clearing that leaves the unique_ptr as its only
        // owner.
        reply->setParent(nullptr);
    }
    QNetworkAccessManager client;
    std::unique_ptr<QNetworkReply> reply; // declared after the client: deleted first
};

// Waits until the reply has news (headers, data, its end), the limit fires or the request is cancelled.
QCoro::Task<> replyActivity(QNetworkReply *reply, QTimer *limit, const QPointer<Cancellation> &cancel)
{
    // The latch does not say what fired it: the caller finds out from the cancellation, the timer
    // and the reply. The connections end with the latch when this coroutine is done.
    SignalLatch latch;
    if (cancel) {
        QObject::connect(cancel, &Cancellation::cancelled, &latch, &SignalLatch::fire);
        // A cancellation made earlier has already emitted its signal, before this connection
        // existed; without the check the wait would go on until something else happened.
        if (cancel->isCancelled())
            latch.fire();
    }
    QObject::connect(reply, &QNetworkReply::readyRead, &latch, &SignalLatch::fire);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &latch, &SignalLatch::fire);
    QObject::connect(reply, &QNetworkReply::finished, &latch, &SignalLatch::fire);
    QObject::connect(limit, &QTimer::timeout, &latch, &SignalLatch::fire);
    co_await latch.wait();
}

// A failure of the proxy itself, said in Chinese; the underlying error otherwise.
[[noreturn]] void throwTransportFailure(const QNetworkReply *reply)
{
    using Kind = ProxyError::Kind;
    switch (reply->error()) {
    case QNetworkReply::ProxyConnectionRefusedError:
        throw ProxyError(Kind::Refused);
    case QNetworkReply::ProxyConnectionClosedError:
        throw ProxyError(Kind::Closed);
    case QNetworkReply::ProxyNotFoundError:
        throw ProxyError(Kind::NotFound);
    case QNetworkReply::ProxyTimeoutError:
        throw ProxyError(Kind::TimedOut);
    case QNetworkReply::ProxyAuthenticationRequiredError:
        throw ProxyError(Kind::CredentialsRequired);
    case QNetworkReply::UnknownProxyError:
        throw ProxyError(Kind::Other, reply->errorString());
    default:
        throw SocketError(reply->errorString());
    }
}

bool isCancelled(const HttpGet &request)
{
    return request.cancel && request.cancel->isCancelled();
}

// The limit itself is still allowed: with maxBytes 100, 100 bytes pass and 101 do not. Without a
// limit nothing is too long.
bool tooLong(const HttpGet &request, qint64 bytes)
{
    return request.maxBytes && bytes > *request.maxBytes;
}

// Reads maxBytes unchecked, so call it only after tooLong() returned true.
StateError tooLongError(const HttpGet &request)
{
    return StateError(QStringLiteral("下载的内容超过了 %1，已停止：服务器发来的不是预期的文件。")
                          .arg(QLocale::system().formattedDataSize(*request.maxBytes)));
}
} // namespace

// Takes the request by value so that the coroutine holds its own copy across awaits. A 404 comes
// back as a response with its body.
QCoro::Task<HttpResponse> httpGet(HttpGet request)
{
    const OpenGet get(request);
    QNetworkReply *reply = get.reply.get();

    QByteArray body;
    bool headersArrived = false;
    bool bodyLimitStarted = false;
    bool timedOut = false;
    // With an idle limit of 30 s started at the headers, a piece arriving at 25 s moves the
    // deadline to 55 s; with idleIsWholeBody it stays at 30 s.
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(request.connectTimeout);
    while (!reply->isFinished()) {
        co_await replyActivity(reply, &limit, request.cancel);
        if (isCancelled(request)) {
            reply->abort();
            throw CancelledError(QStringLiteral("已取消。"));
        }
        // An inactive single-shot timer has fired. A reply that finished in the same moment is
        // kept.
        if (!limit.isActive() && !reply->isFinished()) {
            // abort() finishes the reply with an error of its own; the flag lets the time-out be
            // reported instead of that error.
            timedOut = true;
            reply->abort();
            break;
        }
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            headersArrived = true;
        body += reply->readAll();
        if (tooLong(request, body.size())) {
            reply->abort();
            throw tooLongError(request);
        }
        // From the headers on, each piece of the body restarts the idle limit (or, for a limit on the whole
        // body, only the first).
        if (headersArrived && !(request.idleIsWholeBody && bodyLimitStarted)) {
            limit.start(request.idleTimeout);
            bodyLimitStarted = true;
        }
    }
    if (timedOut)
        throw TimeoutError(headersArrived
                               ? QStringLiteral("Timed out waiting for data from %1").arg(request.url)
                               : QStringLiteral("Timed out waiting for %1").arg(request.url));
    // Takes what the loop did not read, which is the whole body if the reply had finished before
    // the loop began.
    body += reply->readAll();
    if (tooLong(request, body.size()))
        throw tooLongError(request);
    // Qt numbers connection and proxy errors below ContentAccessDenied (201). A 404 carries error
    // 203 and is returned, while a 200 whose connection was closed midway carries error 2 and
    // throws.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status: the connection failed (refused, TLS, closed early). A status with a transport error after
    // it (the body cut short) is a failure too.
    if (!status.isValid() ||
        (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied))
        throwTransportFailure(reply);
    HttpResponse response;
    response.status = status.toInt();
    response.body = body;
    co_return response;
}

// Accepts exactly 200: a 204 or 206 throws as well.
QCoro::Task<QByteArray> httpGetBytes(HttpGet request)
{
    const HttpResponse response = co_await httpGet(request);
    if (response.status != 200)
        throw HttpError(QStringLiteral("Unexpected status code: %1").arg(response.status), request.url);
    const QByteArray body = response.body;
    co_return body;
}

// The destination is opened, and truncated, only on a 2xx status, so a refused connection or a 404
// leaves a file already there untouched.
QCoro::Task<> httpDownload(HttpGet request, QString destination,
                           std::function<void(qint64 received, qint64 announced)> onProgress)
{
    const OpenGet get(request);
    QNetworkReply *reply = get.reply.get();

    QFile file(destination);
    qint64 received = 0;
    qint64 announced = 0;
    bool opened = false;
    // A server that stops sending would keep the download waiting for ever: the answer must start within
    // the connect limit and each piece follow the last within the idle limit.
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(request.connectTimeout);
    while (true) {
        // Sampled before the data is read, so the pass that ends the loop has first drained the
        // finished reply.
        const bool finished = reply->isFinished();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && !opened) {
            const int code = status.toInt();
            // Redirects are followed by the client; only the final answer's status counts.
            const bool redirect = code >= 300 && code < 400 && !finished;
            if (!redirect) {
                // A 3xx on a finished reply, such as a 304, ends up here as a failure too.
                if (code < 200 || code > 299)
                    throw HttpError(QStringLiteral("Download failed: HTTP %1").arg(code), request.url);
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    throw FileSystemError(
                        QStringLiteral("无法写入 %1：%2").arg(displayPath(destination), file.errorString()),
                        destination);
                opened = true;
                // Without a Content-Length this is 0, which passes the check below and reaches
                // onProgress as 0; the count of received bytes then enforces the limit. With a
                // limit of 1000, an announced 5000 is refused before a byte is written.
                announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                if (tooLong(request, announced)) {
                    reply->abort();
                    file.close();
                    file.remove();
                    throw tooLongError(request);
                }
            }
        }
        if (opened) {
            const QByteArray chunk = reply->readAll();
            // Only data restarts the limit; waking for headers alone leaves it running.
            if (!chunk.isEmpty()) {
                limit.start(request.idleTimeout);
                if (file.write(chunk) != chunk.size())
                    throw FileSystemError(
                        QStringLiteral("无法写入 %1：%2").arg(displayPath(destination), file.errorString()),
                        destination);
                received += chunk.size();
                if (tooLong(request, received)) {
                    reply->abort();
                    file.close();
                    file.remove();
                    throw tooLongError(request);
                }
                if (onProgress)
                    onProgress(received, announced);
            }
        }
        if (finished)
            break;
        co_await replyActivity(reply, &limit, request.cancel);
        if (isCancelled(request)) {
            reply->abort();
            // Unless this call opened the file, whatever lies at the destination is not its own
            // and must stay.
            if (opened) {
                file.close();
                file.remove();
            }
            throw CancelledError(QStringLiteral("下载已取消。"));
        }
        if (!limit.isActive() && !reply->isFinished()) {
            reply->abort();
            if (opened) {
                file.close();
                file.remove();
            }
            const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                       opened ? request.idleTimeout : request.connectTimeout)
                                       .count();
            throw TimeoutError(
                QStringLiteral("下载已停止：%1 秒内没有收到数据，请检查网络后重试。").arg(seconds));
        }
    }
    // Before the file is open any error counts; after that only connection and proxy errors do.
    if (reply->error() != QNetworkReply::NoError &&
        (!opened || reply->error() < QNetworkReply::ContentAccessDenied))
        throwTransportFailure(reply);
    if (!opened)
        throw SocketError(reply->errorString());
    // QFile buffers its writes, so a full disk may show only here; close() returns no result to
    // check.
    if (!file.flush())
        throw FileSystemError(
            QStringLiteral("无法写入 %1：%2").arg(displayPath(destination), file.errorString()), destination);
    file.close();
}
