/*
 * Keeps one WebSocket connection to the gateway on this machine and lets coroutines send requests
 * over it; it is opened when a call first needs it. call() retries around _callOnce(), which has
 * _ensureReady() bring the connection to Ready, sends a frame under a fresh id and waits in
 * _awaitAnswer(). _onText() stores answers in m_answers under that id and emits wake, upon which
 * waiting coroutines look again at the answers, m_phase and their deadline. m_generation counts
 * connections, so a request can tell that the one it was sent on is gone. The client may be
 * destroyed while a coroutine is suspended; a QPointer tells it so afterwards.
 */
#include "core/runtime/gateway_client.h"

#include "core/common/json_lookup.h"
#include "core/common/signal_latch.h"
#include "core/platform/platform.h"

#include <QCoroTimer>
#include <QDebug>
#include <QFile>
#include <QNetworkProxy>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>

using json_lookup::text;
// A short name, because lookups are nested several levels deep, as in payload, server, version.
constexpr auto at = json_lookup::member;

namespace {

// Deadlines given here must be finite: Qt reports -1 for one that never expires, which the clamp
// would turn into no time left at all.
std::chrono::milliseconds left(const QDeadlineTimer &deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
}

// Whether the gateway closed a connection for a while only: it restarts (1012, "service restart") or is still
// starting (1013, "gateway starting"). Qt 6.4 does not know those codes and reports a protocol error of its
// own, "Invalid close code ... detected".
bool passingClose(const QWebSocket &socket)
{
    const QString reason = socket.closeReason();
    // The three texts count whatever the close code is. The "Invalid close code" prefix counts
    // only together with the protocol error code.
    return reason == QLatin1String("service restart") || reason == QLatin1String("gateway-shutdown") ||
           reason == QLatin1String("gateway starting") ||
           (socket.closeCode() == QWebSocketProtocol::CloseCodeProtocolError &&
            reason.startsWith(QLatin1String("Invalid close code")));
}

// Why the gateway closed a connection, in the user's words where it said why.
QString closeWords(const QWebSocket &socket)
{
    // Asked first, because for these closes the reason is a fixed English phrase or Qt's complaint
    // about the code, neither of which would help the user.
    if (passingClose(socket))
        return QStringLiteral("Gateway 正在启动或重启。");
    if (socket.closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        return QStringLiteral("端口上的程序发来的消息过大，已断开。");
    return socket.closeReason();
}

// Whether the gateway read `file` as it is: it shows the text it read (`raw`) with every secret replaced by a
// placeholder, which stands for any text here.
bool readAsItIs(const QByteArray &file, const std::string &raw)
{
    // Splitting leaves the text around the secrets. For example, `{"k":"__OPENCLAW_REDACTED__"}`
    // gives the two pieces `{"k":"` and `"}`; a single piece means that nothing was replaced, and
    // the bytes can be compared directly.
    const QStringList pieces = QString::fromStdString(raw).split(QStringLiteral("__OPENCLAW_REDACTED__"));
    if (pieces.size() == 1)
        return file == QByteArray::fromStdString(raw);
    // The pieces are escaped and joined with `.+?`, so each placeholder stands for at least one
    // character, line breaks included. The anchors make the pattern cover the whole file; with `$`
    // in place of `\z`, a trailing newline that the gateway did not report would go unnoticed.
    QString pattern = QStringLiteral("\\A");
    for (qsizetype i = 0; i < pieces.size(); ++i)
        pattern += (i > 0 ? QStringLiteral(".+?") : QString()) + QRegularExpression::escape(pieces[i]);
    pattern += QStringLiteral("\\z");
    return QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption)
        .match(QString::fromUtf8(file))
        .hasMatch();
}

// _awaitAnswer() throws a TimeoutError without text because it knows just the request id; its
// callers replace it with this one, which names the method.
TimeoutError noAnswer(const QString &method)
{
    return TimeoutError(QStringLiteral("Gateway 没有及时回答（%1）。").arg(method));
}

} // namespace

// Counts in one pass without recursion, so the count itself can't run out of stack. Brackets
// inside strings are ignored: `{"a":["[",{}]}` goes 1 for the object, 2 for the array and 3 for
// the inner object, and returns 3. Text without brackets returns 0.
int gateway_client::nestingDepth(std::string_view text)
{
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is passed over whatever it is, so in `"a\"[b"` the
            // middle quote does not end the string and the bracket is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// The two identities differ in client id, mode and rights: Backend asks for the admin scope, the
// other one for reading and writing only.
Json gateway_client::connectParams(Identity identity, const QString &token, const QString &appVersion)
{
    const bool backend = identity == Identity::Backend;
    return Json{
        {"minProtocol", minProtocol},
        {"maxProtocol", maxProtocol},
        {"client",
         {{"id", backend ? "gateway-client" : "cli"},
          {"version", appVersion.toStdString()},
          {"platform", Platform::hostOsKey().toStdString()},
          {"mode", backend ? "backend" : "cli"}}},
        {"role", "operator"},
        {"scopes", backend ? Json::array({adminScope}) : Json::array({readScope, writeScope})},
        {"caps", Json::array()},
        {"auth", {{"token", token.toStdString()}}},
        {"locale", "zh-CN"},
        {"userAgent", ("pelidor/" + appVersion).toStdString()},
    };
}

// Nullopt means that the refusal is final. Otherwise the gateway's wish is kept between 100 and
// 5000 ms: 20 becomes 100, 60000 becomes 5000, and an answer without a number gives 500. The lower
// bound keeps the handshake loop from reconnecting without a break.
std::optional<std::chrono::milliseconds> gateway_client::retryDelay(const Json &error)
{
    // Compared with a JSON true, so a string "true" or a 1 does not count as retryable.
    if (at(error, "retryable") != Json(true))
        return std::nullopt;
    const Json &after = at(error, "retryAfterMs");
    const qint64 ms = after.is_number() ? after.get<qint64>() : 500;
    return std::chrono::milliseconds(std::clamp<qint64>(ms, 100, 5000));
}

QStringList gateway_client::healthWarnings(const Json &health)
{
    QStringList warnings;
    const Json &errors = at(at(health, "plugins"), "errors");
    if (!errors.is_array())
        return warnings;
    for (const Json &error : errors) {
        const QString id = text(at(error, "id"));
        const QString why = text(at(error, "error"));
        if (id.isEmpty() && why.isEmpty())
            continue;
        // Both texts go into one arg() call, which fills the places in a single pass; with two
        // chained calls, a "%2" inside a plugin's id would be taken for a place to fill.
        warnings << QStringLiteral("插件 %1 没有正常加载：%2")
                        .arg(id.isEmpty() ? QStringLiteral("（未命名）") : id,
                             why.isEmpty() ? QStringLiteral("原因未知") : why);
    }
    return warnings;
}

// Nothing is connected yet. The token is passed as a function because it is asked for again at
// each handshake, so a token changed in the meantime is used from the next connection on.
GatewayClient::GatewayClient(int port, std::function<QString()> token, QString appVersion,
                             gateway_client::Identity identity, QObject *parent)
    : QObject(parent), m_port(port), m_token(std::move(token)), m_appVersion(std::move(appVersion)),
      m_identity(identity)
{
    // The gateway refuses a handshake without a client version.
    if (m_appVersion.isEmpty())
        m_appVersion = QStringLiteral("0");
}

GatewayClient::~GatewayClient()
{
    // Calls still waiting are not woken: they belong to an app that is ending.
    if (m_socket) {
        // Disconnected before the abort; otherwise the socket's closing could reach _onClosed(),
        // whose wake would resume the waiting calls in the middle of the destruction.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void GatewayClient::disconnectNow()
{
    if (m_socket)
        m_socket->abort();
    // Needed as well when there is no socket or the abort reported nothing. If the abort already
    // led to _onClosed(), this second call changes nothing and the first reason stays.
    _onClosed(QStringLiteral("连接已关闭。"));
}

void GatewayClient::_open()
{
    if (m_socket) {
        // The old socket's signals are cut off first, so its late closing can't be taken for the
        // end of the new connection. deleteLater() lets it finish a signal it may still be
        // delivering.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    // Requests still waiting from the previous connection hold the old number. With their entries
    // cleared as well, they find the mismatch when they next look and end with _closedError().
    ++m_generation;
    m_answers.clear();
    m_closedBecause.clear();
    m_closedPassing = false;
    m_phase = Phase::Opening;
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // The gateway is on this machine: a proxy set for the outside world must not carry the connection.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setMaxAllowedIncomingMessageSize(quint64(gateway_client::maxFrameBytes));
    m_socket->setMaxAllowedIncomingFrameSize(quint64(gateway_client::maxFrameBytes));
    connect(m_socket, &QWebSocket::textMessageReceived, this, &GatewayClient::_onText);
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
        // Set before _onClosed(), whose wake lets waiting calls build their error from this flag.
        m_closedPassing = m_socket && passingClose(*m_socket);
        _onClosed(m_socket ? closeWords(*m_socket) : QString());
    });
    // qOverload picks the signal, since QWebSocket also has a getter named error(). A connection
    // that could not be made at all is reported here.
    connect(
        m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this](QAbstractSocket::SocketError) { _onClosed(m_socket ? m_socket->errorString() : QString()); });
    m_socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_port)));
}

// Unavailable is the kind that call() may try again. The starting code is added when the close was
// a passing one, so the caller can tell a restart from a lost connection.
GatewayCallError GatewayClient::_closedError(const QString &prefix) const
{
    return GatewayCallError(GatewayCallError::Kind::Unavailable, prefix + m_closedBecause,
                            m_closedPassing ? QString::fromLatin1(gateway_client::startingCode) : QString());
}

void GatewayClient::_onClosed(const QString &why)
{
    // A socket may report both an error and a disconnect. The first report sets the phase to
    // Closed; the next one stops here, so it neither overwrites the reason nor wakes the callers
    // again.
    if (m_phase == Phase::Closed || m_phase == Phase::Pausing)
        return;
    m_phase = Phase::Closed;
    m_closedBecause = why.trimmed().isEmpty() ? QStringLiteral("连接已关闭。") : why.trimmed();
    emit wake();
}

void GatewayClient::_refuseFrame(const QString &why)
{
    qWarning().noquote() << "gateway connection:" << why;
    if (m_socket) {
        // Signals are cut before the abort so that the reason recorded is the one given here and
        // not the socket's own text.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    _onClosed(why);
}

void GatewayClient::_onText(const QString &message)
{
    const std::string body = message.toStdString();
    // Copying or ending a deeply nested value recurses once per level: a peer never gets that far.
    if (gateway_client::nestingDepth(body) > gateway_client::maxNesting) {
        _refuseFrame(QStringLiteral("端口上的程序发来的消息嵌套过深，不像 OpenClaw，已断开。"));
        return;
    }
    Json frame;
    try {
        frame = Json::parse(body);
    } catch (const Json::exception &) {
        return; // not a frame of the protocol: nothing waits on it
    }
    const QString type = text(at(frame, "type"));
    if (type == QLatin1String("event")) {
        const QString event = text(at(frame, "event"));
        // The challenge counts only while the connection is being opened. Until the phase is
        // Ready, other events are dropped; after that they go out through eventArrived.
        if (m_phase == Phase::Opening && event == QLatin1String("connect.challenge")) {
            m_phase = Phase::Challenged;
            emit wake();
        } else if (m_phase == Phase::Ready) {
            emit eventArrived(event, at(frame, "payload"));
        }
        return;
    }
    if (type != QLatin1String("res"))
        return;
    // Only a request under way is answered; anything else is dropped at once, and a request answered more
    // often than any method does keeps its first answers.
    const auto waiting = m_answers.find(text(at(frame, "id")).toStdString());
    if (waiting == m_answers.end() || waiting->second.size() >= gateway_client::maxAnswersPerRequest)
        return;
    waiting->second.push_back(std::move(frame));
    emit wake();
}

// Counts answers that were stored but not yet taken, not requests: one request with two stored
// answers and another still waiting with none make 2.
std::size_t GatewayClient::keptAnswers() const
{
    std::size_t kept = 0;
    for (const auto &[id, answers] : m_answers)
        kept += answers.size();
    return kept;
}

// Removing the entry is what makes _onText() drop further answers to this id. After a reconnect
// _open() has already emptied the map, so an older generation has nothing to remove.
void GatewayClient::_forget(const std::string &id, quint64 generation)
{
    if (m_generation == generation)
        m_answers.erase(id);
}

// Returns after a wake or after `longest`, without saying which, and a wake may have been meant
// for another call. Callers therefore wait in a loop and check their own condition again.
QCoro::Task<> GatewayClient::_waitForWake(std::chrono::milliseconds longest)
{
    // A latch fires once however often the client wakes; awaiting the signal itself would queue a
    // resumption for every emission.
    SignalLatch latch;
    connect(this, &GatewayClient::wake, &latch, &SignalLatch::fire);
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &latch, &SignalLatch::fire);
    // This timer does not belong to the client, so it still ends the wait when the client is
    // destroyed and no wake comes any more.
    timer.start(longest);
    co_await latch.wait();
}

// Needs an open socket, so it is called in the Handshaking and Ready phases. The map entry has to
// exist before an answer arrives, because _onText() drops answers to ids it does not find.
std::string GatewayClient::_send(const QString &method, const Json &params)
{
    const std::string id = "pelidor-" + std::to_string(++m_nextId);
    const Json frame{{"type", "req"}, {"id", id}, {"method", method.toStdString()}, {"params", params}};
    m_answers[id]; // awaited from now on
    m_socket->sendTextMessage(QString::fromStdString(frame.dump()));
    return id;
}

// Takes the oldest stored answer and leaves the entry in place, so a second wait on the same id
// gets the next one; _callOnce() relies on this for "accepted" followed by the final answer.
// Answers are looked at before the connection and the deadline, so one that arrived just in time
// is not lost. The id is taken by value because a reference might not survive the suspension.
QCoro::Task<Json> GatewayClient::_awaitAnswer(std::string id, QDeadlineTimer deadline, quint64 generation)
{
    QPointer<GatewayClient> self(this);
    while (true) {
        // An answer that came is taken even when the connection closed right behind it: a starting gateway
        // answers "retry shortly" and closes in the same breath.
        if (auto found = m_answers.find(id);
            m_generation == generation && found != m_answers.end() && !found->second.empty()) {
            Json frame = std::move(found->second.front());
            found->second.pop_front();
            co_return frame;
        }
        if (m_generation != generation || m_phase == Phase::Closed)
            throw _closedError(QStringLiteral("与 Gateway 的连接已断开："));
        if (deadline.hasExpired())
            throw TimeoutError(QString());
        co_await _waitForWake(left(deadline));
        if (!self)
            throw GatewayCallError(GatewayCallError::Kind::Unavailable, QStringLiteral("已取消。"));
    }
}

// Of several calls arriving together, the one that finds the phase Closed does the handshake and
// the others wait for it.
QCoro::Task<> GatewayClient::_ensureReady(QDeadlineTimer deadline)
{
    QPointer<GatewayClient> self(this);
    const auto cancelled = [] {
        return GatewayCallError(GatewayCallError::Kind::Unavailable, QStringLiteral("已取消。"));
    };
    while (m_phase != Phase::Ready) {
        if (m_phase != Phase::Closed) {
            // Another call is opening the connection: its outcome is this one's.
            if (deadline.hasExpired())
                throw noAnswer(QStringLiteral("connect"));
            co_await _waitForWake(left(deadline));
            if (!self)
                throw cancelled();
            continue;
        }
        // _handshake() moves the phase to Opening before it first suspends. Without that, a second
        // call could also find Closed and open a rival connection.
        const std::optional<std::chrono::milliseconds> pause = co_await _handshake(deadline);
        if (!self)
            throw cancelled();
        if (!pause)
            co_return;
        if (left(deadline) <= *pause) {
            _onClosed(QStringLiteral("Gateway 仍在启动。"));
            throw noAnswer(QStringLiteral("connect"));
        }
        // During this sleep the phase is Pausing, not Closed, so other calls go on waiting instead
        // of connecting on their own.
        co_await QCoro::sleepFor(*pause);
        if (!self)
            throw cancelled();
        // No wake is needed: the loop goes straight into the next handshake.
        m_phase = Phase::Closed;
    }
}

// Returns nullopt once the connection is Ready, or the pause to make before another try when the
// gateway says it is still starting. Other outcomes are thrown.
QCoro::Task<std::optional<std::chrono::milliseconds>> GatewayClient::_handshake(QDeadlineTimer deadline)
{
    QPointer<GatewayClient> self(this);
    if (m_trust) {
        // The token goes to this folder's gateway alone; the other calls wait for this answer.
        m_phase = Phase::Opening;
        const bool ours = co_await m_trust();
        if (!self)
            throw GatewayCallError(GatewayCallError::Kind::Unavailable, QStringLiteral("已取消。"));
        if (!ours) {
            const QString why =
                QStringLiteral("端口 %1 上的程序不是这个文件夹的 OpenClaw，没有连接。").arg(m_port);
            m_phase = Phase::Closed;
            m_closedBecause = why;
            emit wake();
            // Refused is not tried again by call(), so a stranger on the port is reported at once.
            throw GatewayCallError(GatewayCallError::Kind::Refused, why, QStringLiteral("NOT_THIS_FOLDER"));
        }
    }
    _open();
    // Taken after _open(), which has just raised it. If the number differs after a wait, another
    // connection has replaced this one.
    const quint64 generation = m_generation;
    // The gateway speaks first, with the nonce a device would sign.
    while (m_phase == Phase::Opening) {
        if (deadline.hasExpired()) {
            // Leaves the phase Closed and wakes the others, so a waiting call with a later
            // deadline can make its own attempt.
            disconnectNow();
            throw noAnswer(QStringLiteral("connect.challenge"));
        }
        co_await _waitForWake(left(deadline));
        if (!self)
            throw GatewayCallError(GatewayCallError::Kind::Unavailable, QStringLiteral("已取消。"));
    }
    if (m_phase == Phase::Closed || m_generation != generation)
        throw _closedError(QStringLiteral("连不上 Gateway："));
    // Set before sending, so the check after the answer can tell whether the connection was closed
    // while it was on its way.
    m_phase = Phase::Handshaking;
    const Json params = gateway_client::connectParams(m_identity, m_token(), m_appVersion);
    const std::string id = _send(QStringLiteral("connect"), params);
    Json answer;
    try {
        answer = co_await _awaitAnswer(id, deadline, generation);
    } catch (const TimeoutError &) {
        if (self)
            disconnectNow();
        throw noAnswer(QStringLiteral("connect"));
    }
    if (!self)
        throw GatewayCallError(GatewayCallError::Kind::Unavailable, QStringLiteral("已取消。"));
    _forget(id, generation);
    if (at(answer, "ok") != Json(true)) {
        const Json &error = at(answer, "error");
        if (const auto pause = gateway_client::retryDelay(error)) {
            // Still starting: this connection is done with, and the callers keep waiting for the next.
            m_phase = Phase::Pausing;
            m_socket->disconnect(this);
            m_socket->abort();
            co_return pause;
        }
        const GatewayCallError refused(GatewayCallError::Kind::Refused,
                                       QStringLiteral("Gateway 拒绝了连接：") + text(at(error, "message")),
                                       text(at(error, "code")));
        // Back to Closed, so that a later call starts over with a new handshake.
        disconnectNow();
        throw refused;
    }
    if (m_phase != Phase::Handshaking) // let in, but the connection closed right after
        throw _closedError(QStringLiteral("连不上 Gateway："));
    // Stored before the phase changes and the wake goes out, so calls resumed by it find the
    // version in place.
    m_serverVersion = text(at(at(at(answer, "payload"), "server"), "version"));
    m_phase = Phase::Ready;
    emit wake();
    co_return std::nullopt;
}

// Asks config.get repeatedly until the gateway runs on its current configuration. False means that
// the time ran out or the client is gone; a GatewayCallError from call() is passed on to the
// caller.
QCoro::Task<bool> GatewayClient::waitForAppliedConfig(std::chrono::milliseconds limit, QString configFile)
{
    QPointer<GatewayClient> self(this);
    const QDeadlineTimer deadline(limit);
    const QString method = QStringLiteral("config.get");
    const Json none = Json::object();
    while (true) {
        Json config;
        try {
            // Each question gets the time still left, not the full limit again, so the whole wait
            // stays within `limit`.
            config = co_await call(method, none, left(deadline));
        } catch (const TimeoutError &) {
            co_return false;
        }
        if (!self)
            co_return false;
        const QString onDisk = text(at(config, "configRevisionHash"));
        const QString applied = text(at(config, "appliedConfigHash"));
        const Json &raw = at(config, "raw");
        bool current = true;
        // Equal hashes alone could still describe the text from before the last save, so the file
        // is compared with what the gateway read. If the file can't be opened, the comparison is
        // skipped and the hashes decide.
        if (!configFile.isEmpty() && raw.is_string()) {
            QFile file(configFile);
            current = !file.open(QIODevice::ReadOnly) || readAsItIs(file.readAll(), raw.get<std::string>());
        }
        // A missing hash counts as applied, since there is nothing to wait for. With "a1" on disk
        // and "9f" applied it asks again; once both are "a1" it returns true.
        if (current && (onDisk.isEmpty() || applied.isEmpty() || onDisk == applied))
            co_return true;
        // Gives up now if the pause would use up the remaining time, as no further question could
        // follow it.
        if (left(deadline) <= gateway_client::settlePause)
            co_return false;
        co_await QCoro::sleepFor(gateway_client::settlePause);
        if (!self)
            co_return false;
    }
}

// One deadline covers all attempts and the pauses between them. `method` and `params` are kept
// here by value because each attempt sends them again, under a new id.
QCoro::Task<Json> GatewayClient::call(QString method, Json params, std::chrono::milliseconds limit,
                                      bool expectFinal)
{
    QPointer<GatewayClient> self(this);
    const QDeadlineTimer deadline(limit);
    for (int attempt = 1;; ++attempt) {
        try {
            co_return co_await _callOnce(method, params, deadline, expectFinal);
        } catch (const GatewayCallError &e) {
            // Recorded for each failed attempt, including one that is followed by a successful
            // retry.
            if (self)
                m_lastProblem = e.message();
            // A gateway that restarts itself (once its plugins are loaded, or for a change that needs it)
            // closes its connections: the question is asked again on a new one, unless the work was taken
            // up already.
            const bool again = self && e.kind() == GatewayCallError::Kind::Unavailable && !e.accepted() &&
                               attempt < gateway_client::attempts &&
                               left(deadline) > 2 * gateway_client::reconnectPause;
            if (!again)
                throw;
        }
        // The time check above asked for more than two of these pauses, so after this one more
        // than another remains for the new attempt.
        co_await QCoro::sleepFor(gateway_client::reconnectPause);
        if (!self)
            throw GatewayCallError(GatewayCallError::Kind::Unavailable, QStringLiteral("已取消。"));
    }
}

QCoro::Task<Json> GatewayClient::_callOnce(QString method, Json params, QDeadlineTimer deadline,
                                           bool expectFinal)
{
    QPointer<GatewayClient> self(this);
    co_await _ensureReady(deadline);
    if (!self || m_phase != Phase::Ready)
        throw _closedError(QStringLiteral("连不上 Gateway："));
    const quint64 generation = m_generation;
    const std::string id = _send(method, params);
    // Runs however the call ends, by result, error or timeout, so no entry stays behind to collect
    // late answers. It holds the QPointer because the client may be gone by then.
    const auto forget = qScopeGuard([self, id, generation] {
        if (self)
            self->_forget(id, generation);
    });
    Json answer;
    bool accepted = false;
    try {
        answer = co_await _awaitAnswer(id, deadline, generation);
        // With expectFinal, "accepted" is just a receipt and the real answer follows under the
        // same id. Without it, the receipt itself is returned as the result.
        while (expectFinal && at(answer, "ok") == Json(true) &&
               text(at(at(answer, "payload"), "status")) == QLatin1String("accepted")) {
            accepted = true;
            answer = co_await _awaitAnswer(id, deadline, generation);
        }
    } catch (const TimeoutError &) {
        throw noAnswer(method);
    } catch (const GatewayCallError &e) {
        // The error is built anew to carry `accepted`: call() must not send work again that the
        // gateway has already taken up.
        throw GatewayCallError(e.kind(), e.message(), e.code(), accepted);
    }
    // The gateway did answer, so this is Failed and call() does not repeat it. Its own message is
    // preferred; the general sentence stands in when that is empty.
    if (at(answer, "ok") != Json(true)) {
        const Json &error = at(answer, "error");
        const QString message = text(at(error, "message"));
        throw GatewayCallError(GatewayCallError::Kind::Failed,
                               message.isEmpty() ? QStringLiteral("Gateway 没有完成请求（%1）。").arg(method)
                                                 : message,
                               text(at(error, "code")), accepted);
    }
    co_return at(answer, "payload");
}
