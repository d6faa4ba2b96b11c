#pragma once

#include "core/common/errors.h"
#include "core/common/json_util.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QObject>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class QWebSocket;

// A call the running gateway did not take: nobody answered on its port, it refused the app's token or the
// protocol, it closed the connection, or the method itself failed. The caller can ask the command line
// instead; the message is for the log (and for the user where there is no other way).
class GatewayCallError : public AppError
{
public:
    enum class Kind {
        Unavailable, // no WebSocket on the port, or it closed before answering
        Refused,     // the handshake was refused (token, protocol version, scopes)
        Failed,      // the method answered with an error
    };
    GatewayCallError(Kind kind, QString message, QString code = QString(), bool accepted = false)
        : AppError(std::move(message)), m_kind(kind), m_code(std::move(code)), m_accepted(accepted)
    {}
    Kind kind() const { return m_kind; }
    // The gateway's error code ("UNAVAILABLE", "FORBIDDEN", ...), when it gave one.
    const QString &code() const { return m_code; }
    // The gateway had accepted the work before it failed (an agent turn that ran): not to be sent again.
    bool accepted() const { return m_accepted; }

private:
    Kind m_kind;
    QString m_code;
    bool m_accepted;
};

namespace gateway_client {
// The protocol versions the app speaks: frames, handshake and the methods it calls are the same in both.
inline constexpr int minProtocol = 3;
inline constexpr int maxProtocol = 4;
// What the app asks of the gateway: reading its state and running agent turns; nothing of its setup.
inline constexpr const char *readScope = "operator.read";
inline constexpr const char *writeScope = "operator.write";
inline constexpr const char *adminScope = "operator.admin";
// How long a check or a turn waits for a just-saved configuration to be taken up, and how often it asks.
inline constexpr std::chrono::milliseconds settleLimit{15000};
inline constexpr std::chrono::milliseconds settlePause{250};
// What a peer on the port may cost: a frame larger than this, or nested deeper, closes the connection (the
// gateway's largest answers, a configuration or a status, are a few hundred kilobytes and a dozen levels).
inline constexpr qint64 maxFrameBytes = 4 * 1024 * 1024;
inline constexpr int maxNesting = 64;
// Answers kept for one request before the caller takes them (a turn answers twice: accepted, then final).
inline constexpr std::size_t maxAnswersPerRequest = 4;
// The depth of the deepest array or object in a JSON text (brackets inside strings do not count).
int nestingDepth(std::string_view text);
// The code of a call that failed because the gateway closed the connection as it restarts or is still
// starting: it takes connections again in a moment.
inline constexpr const char *startingCode = "GATEWAY_STARTING";
// A call the gateway dropped by closing the connection is asked again, this often, after this pause.
inline constexpr int attempts = 3;
inline constexpr std::chrono::milliseconds reconnectPause{500};

// Who the app says it is, chosen as the runtime's own command line chooses for the same work; on loopback
// with the folder's token the gateway takes either without a device identity.
enum class Identity {
    Operator, // the command line (`cli`): reading state, agent turns of the configured model
    Backend,  // the local backend helper (`gateway-client`, admin): agent turns of a chosen model, and
              // the pairing requests waiting (operator.pairing)
};
// The `connect` request's parameters.
Json connectParams(Identity identity, const QString &token, const QString &appVersion);
// How long to wait before connecting again when the gateway answers a handshake with a retryable error
// (it is still starting); nothing when the error is final.
std::optional<std::chrono::milliseconds> retryDelay(const Json &error);
// What a `health` answer reports as wrong, one Chinese line each: plugins that failed to load or whose
// service failed.
QStringList healthWarnings(const Json &health);
} // namespace gateway_client

// One WebSocket connection to the folder's running gateway, opened at the first call and kept for the
// next ones (a call costs milliseconds where the same OpenClaw command costs seconds of Node start-up).
// A closed connection is opened again at the next call; the token is read anew for each handshake.
class GatewayClient : public QObject
{
    Q_OBJECT
public:
    GatewayClient(int port, std::function<QString()> token, QString appVersion,
                  gateway_client::Identity identity = gateway_client::Identity::Operator,
                  QObject *parent = nullptr);
    ~GatewayClient() override;

    // Asked before every handshake: whether what listens on the port is this folder's own gateway. A
    // listener it does not vouch for is handed no token and asked nothing (the call fails as Refused).
    // Without it every listener is taken (for tests that talk to a stand-in of their own).
    void setTrust(std::function<QCoro::Task<bool>()> trust) { m_trust = std::move(trust); }

    // Calls a method and returns its payload. Raises GatewayCallError when the gateway does not take the
    // call and TimeoutError when no answer comes within `limit` (connecting included). With `expectFinal`,
    // a method that first answers that it accepted the work (an agent turn) is waited on to its final answer.
    QCoro::Task<Json> call(QString method, Json params, std::chrono::milliseconds limit,
                           bool expectFinal = false);
    // Waits until the gateway runs with the configuration saved on disk (it takes up a saved file within a
    // second or so): a check or a turn asked right after a save must see the new settings. True once it
    // does, or when the gateway does not tell; false when `limit` passed first. Raises as call() does when
    // the gateway does not take the question.
    // With `configFile`, the gateway must first have read that file as it is now (it notices a save through
    // a file watcher, a moment later).
    QCoro::Task<bool> waitForAppliedConfig(std::chrono::milliseconds limit, QString configFile = QString());
    // Closes the connection now; calls under way fail as Unavailable.
    void disconnectNow();
    bool isReady() const { return m_phase == Phase::Ready; }
    // Why the last call that failed was not taken, for the log and for tests; "" when none failed.
    const QString &lastProblem() const { return m_lastProblem; }
    // Answers received and not yet taken by a caller (what a peer's flood could pile up).
    std::size_t keptAnswers() const;
    // The gateway's own version, as its greeting said; "" before the first handshake.
    const QString &serverVersion() const { return m_serverVersion; }

signals:
    // Something a waiting call may look at happened: a frame arrived, or the connection changed.
    void wake();
    // An event the gateway sent after the handshake (an agent run's streamed text, health, ...).
    void eventArrived(const QString &event, const Json &payload);

private:
    // Pausing: between a handshake the starting gateway turned away and the next one.
    enum class Phase { Closed, Opening, Challenged, Handshaking, Pausing, Ready };

    QCoro::Task<Json> _callOnce(QString method, Json params, QDeadlineTimer deadline, bool expectFinal);
    QCoro::Task<> _ensureReady(QDeadlineTimer deadline);
    // One handshake on a new connection; how long to pause before the next when the gateway is starting.
    QCoro::Task<std::optional<std::chrono::milliseconds>> _handshake(QDeadlineTimer deadline);
    QCoro::Task<Json> _awaitAnswer(std::string id, QDeadlineTimer deadline, quint64 generation);
    // Until the client wakes or `longest` has passed.
    QCoro::Task<> _waitForWake(std::chrono::milliseconds longest);
    std::string _send(const QString &method, const Json &params);
    void _onText(const QString &text);
    // A call failed as the connection closed, with the gateway's reason.
    GatewayCallError _closedError(const QString &prefix) const;
    void _onClosed(const QString &why);
    // Closes the connection over a frame no gateway sends.
    void _refuseFrame(const QString &why);
    void _forget(const std::string &id, quint64 generation);
    void _open();

    int m_port;
    std::function<QString()> m_token;
    std::function<QCoro::Task<bool>()> m_trust;
    QString m_appVersion;
    gateway_client::Identity m_identity;
    QWebSocket *m_socket = nullptr;
    Phase m_phase = Phase::Closed;
    // Each connection has its own number: a call waits only on the connection it was sent over.
    quint64 m_generation = 0;
    quint64 m_nextId = 0;
    // The requests under way on this connection, by id, with their answers not yet taken in the order they
    // came; an answer to any other id is dropped.
    std::map<std::string, std::deque<Json>> m_answers;
    QString m_closedBecause;
    bool m_closedPassing = false; // the gateway closed it as it restarts or starts
    QString m_serverVersion;
    QString m_lastProblem;
};
