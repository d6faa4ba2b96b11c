/*
 * Checks a proxy in two steps, so that a failure can be blamed on the right side. A plain TCP
 * connection to the proxy's own address comes first, then a full request through it to the target
 * by httpGet. Failures of either step are thrown inside one try block and turned by its handlers
 * into an outcome and a message. Settings that yield no proxy, or a bad typed address, return
 * before any connection is made.
 */
#include "core/net/proxy_check.h"

#include "core/common/errors.h"
#include "core/common/network_words.h"
#include "core/common/signal_latch.h"
#include "core/net/http_fetch.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

QCoro::Task<ProxyCheckResult> proxy_check::check(ProxySettings settings, QString target,
                                                 std::optional<QSslConfiguration> tls)
{
    using Outcome = ProxyCheckResult::Outcome;
    ProxyCheckResult result;
    if (settings.mode == ProxyMode::Manual) {
        const QString problem = proxy_settings::addressProblem(settings.address);
        if (!problem.isEmpty()) {
            result.outcome = Outcome::BadAddress;
            result.message = problem;
            co_return result;
        }
    }
    const QUrl url(target);
    const QString host = url.host();
    HttpGet get;
    get.url = target;
    get.tls = tls;
    get.proxy = proxy_settings::networkProxyFor(settings, url);
    // The limit applies to each stage, not to the whole check: 10 s to reach the proxy and 10 s
    // until the answer's headers both pass a limit of 15 s.
    get.connectTimeout = limit;
    get.idleTimeout = limit;
    // The outcome keeps its initial value, NoProxy, and the elapsed time stays 0.
    if (get.proxy.type() == QNetworkProxy::NoProxy || get.proxy.type() == QNetworkProxy::DefaultProxy) {
        result.message = settings.mode == ProxyMode::Off ? QStringLiteral("没有使用代理：直接连接。")
                                                         : QStringLiteral("系统没有设置代理：将直接连接。");
        co_return result;
    }
    QElapsedTimer clock;
    clock.start();
    try {
        // First whether anyone answers at the proxy's own address: a failure there is the proxy's.
        QTcpSocket socket;
        // The probe must go straight to the proxy's address, not through a proxy set for the
        // application.
        socket.setProxy(QNetworkProxy::NoProxy);
        SignalLatch settled;
        QTimer connectLimit;
        connectLimit.setSingleShot(true);
        QObject::connect(&socket, &QTcpSocket::connected, &settled, &SignalLatch::fire);
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &settled, &SignalLatch::fire);
        QObject::connect(&connectLimit, &QTimer::timeout, &settled, &SignalLatch::fire);
        connectLimit.start(limit);
        socket.connectToHost(get.proxy.hostName(), get.proxy.port());
        co_await settled.wait();
        // All three signals fire the same latch, so the socket's state tells whether it connected.
        const bool reached = socket.state() == QAbstractSocket::ConnectedState;
        if (!reached) {
            using Kind = ProxyError::Kind;
            switch (socket.error()) {
            case QAbstractSocket::ConnectionRefusedError:
                throw ProxyError(Kind::Refused);
            case QAbstractSocket::HostNotFoundError:
                throw ProxyError(Kind::NotFound);
            case QAbstractSocket::UnknownSocketError: // the wait ran out
            case QAbstractSocket::SocketTimeoutError:
                throw ProxyError(Kind::TimedOut);
            default:
                throw ProxyError(Kind::Other, socket.errorString());
            }
        }
        // The probe has served its purpose; httpGet opens a connection of its own.
        socket.abort();
        // The response is dropped on purpose: httpGet returns normally for any HTTP status, so
        // even a 404 from the target proves the way through.
        co_await httpGet(get);
        result.outcome = Outcome::Works;
        // Set here because the message below uses it: 1234 ms reads as 1.2 seconds.
        result.elapsedMs = clock.elapsed();
        result.message = QStringLiteral("代理可用：经代理连上了 %1，用时 %2 秒。")
                             .arg(host, QString::number(double(result.elapsedMs) / 1000.0, 'f', 1));
    } catch (const ProxyError &error) {
        // Reached from the probe and also from httpGet, for instance when the proxy accepts the
        // connection but then asks for credentials.
        result.outcome = Outcome::ProxyFailed;
        result.message = error.message();
    } catch (const TimeoutError &) {
        // A probe that runs out of time throws ProxyError, so a TimeoutError can only come from
        // httpGet, after the proxy was reached.
        result.outcome = Outcome::TargetFailed;
        result.message =
            QStringLiteral("经代理连接 %1 超时（%2 秒）：代理可能连不出去。").arg(host).arg(limit.count());
    } catch (...) {
        // Whatever else httpGet throws, such as a SocketError, ends here; the original text is
        // shown when networkFailureWords has none for it.
        const QString said = errorMessage(std::current_exception());
        const QString words = networkFailureWords(said);
        result.outcome = Outcome::TargetFailed;
        result.message =
            QStringLiteral("代理连上了，但经它到达 %1 失败：%2").arg(host, words.isEmpty() ? said : words);
    }
    // Covers the failed outcomes as well, with the probe and the request counted together.
    result.elapsedMs = clock.elapsed();
    co_return result;
}
