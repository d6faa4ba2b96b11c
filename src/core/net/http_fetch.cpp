#include "core/net/http_fetch.h"

#include "core/common/errors.h"
#include "core/common/signal_latch.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

QCoro::Task<QByteArray> httpGetBytes(HttpGet request)
{
    // A fresh client each time, dropped when the call ends whatever its outcome.
    QNetworkAccessManager client;
    client.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest get{QUrl(request.url)};
    get.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    get.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    get.setHeader(QNetworkRequest::UserAgentHeader, request.userAgent);
    for (const auto &[name, value] : request.headers)
        get.setRawHeader(name, value);
    QNetworkReply *reply = client.get(get);
    reply->setParent(nullptr);
    std::unique_ptr<QNetworkReply> owner(reply);

    QByteArray body;
    bool headersArrived = false;
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(request.connectTimeout);
    while (!reply->isFinished()) {
        SignalLatch latch;
        QObject::connect(reply, &QNetworkReply::readyRead, &latch, &SignalLatch::fire);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &latch, &SignalLatch::fire);
        QObject::connect(reply, &QNetworkReply::finished, &latch, &SignalLatch::fire);
        QObject::connect(&limit, &QTimer::timeout, &latch, &SignalLatch::fire);
        co_await latch.wait();
        if (!limit.isActive() && !reply->isFinished()) {
            timedOut = true;
            reply->abort();
            break;
        }
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            headersArrived = true;
        body += reply->readAll();
        // From the headers on, each piece of the body restarts the idle limit.
        if (headersArrived)
            limit.start(request.idleTimeout);
    }
    if (timedOut)
        throw TimeoutError(headersArrived
                               ? QStringLiteral("Timed out waiting for data from %1").arg(request.url)
                               : QStringLiteral("Timed out waiting for %1").arg(request.url));
    body += reply->readAll();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw SocketError(reply->errorString());
    if (status.toInt() != 200)
        throw HttpError(QStringLiteral("Unexpected status code: %1").arg(status.toInt()), request.url);
    co_return body;
}
