#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class Cancellation;

// One GET the way the app's downloads make it: redirects followed, a time limit for the answer to start and
// for every pause between two pieces of the body, no proxy unless one is given. With `postBody` it is a POST
// of that body (JSON) instead.
struct HttpGet
{
    QString url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray userAgent = "Mozilla/5.0 Pelidor/1.0";
    std::chrono::milliseconds connectTimeout{20000}; // until the answer's headers arrive
    std::chrono::milliseconds idleTimeout{20000};    // longest pause between two pieces of the body
    bool idleIsWholeBody = false;                    // the idle limit counts the whole body instead
    bool httpsOnly = false;                          // refuse any other scheme before sending anything
    std::optional<QSslConfiguration> tls;            // the system's trust when empty (tests add their own CA)
    QPointer<Cancellation> cancel;                   // when fired: the request is aborted, CancelledError
    std::optional<QByteArray> postBody;              // sent as a POST of application/json
    QNetworkProxy proxy{QNetworkProxy::NoProxy};     // the way out (loopback addresses always go direct)
    std::optional<qint64> maxBytes;                  // a longer body is cut off and fails
};

struct HttpResponse
{
    int status = 0;
    QByteArray body;
};

// The answer, whatever its status. A network or TLS failure fails with SocketError (ProxyError when the
// proxy refused, failed or asked for credentials); a time limit passed with TimeoutError; a non-HTTPS address
// with `httpsOnly` with StateError.
QCoro::Task<HttpResponse> httpGet(HttpGet request);

// The body of a 200 answer. Any other status fails with HttpError "Unexpected status code: <code>"; a
// network failure with SocketError; a time limit passed with TimeoutError.
QCoro::Task<QByteArray> httpGetBytes(HttpGet request);

// A body longer than `maxBytes` (as announced, or as it arrives) fails the request with StateError: the
// transfer is aborted and nothing of it is kept.
//
// Streams the body of a 2xx answer into `destination` (created or emptied) as it arrives, reporting the bytes
// received and the announced length (0 when the server announces none) after every piece. However long the
// download, a stall fails it with TimeoutError: no answer within `connectTimeout`, or no byte for
// `idleTimeout`; the partial file is removed then, as after a cancel (CancelledError "下载已取消。").
// Another status fails with HttpError "Download failed: HTTP <code>" before anything is written.
QCoro::Task<> httpDownload(HttpGet request, QString destination,
                           std::function<void(qint64 received, qint64 announced)> onProgress);
