/*
 * Plays the gateway's side of the WebSocket conversation for tests. The constructor's connection
 * handler numbers and greets each socket and passes its text frames to `_onFrame`, which records
 * every request, settles `connect` itself and answers other methods from the scripts. Counters and
 * lists set by the test (`m_starting`, `m_closingAtOnce`, `m_drop`) are used up one connection or
 * call at a time. Final answers marked `holdFinal` wait in `m_held` until `releaseHeld()`.
 */
#include "support/local_gateway.h"

#include "core/common/json_lookup.h"
#include "support/test_support.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>
#include <utility>

using json_lookup::text;
// Nested calls walk down a path from the inside out: `at(at(frame, "params"), "auth")` is
// `params.auth`.
constexpr auto at = json_lookup::member;

LocalGateway::LocalGateway(QString token, int port)
    : m_server(std::make_unique<QWebSocketServer>(QStringLiteral("stand-in gateway"),
                                                  QWebSocketServer::NonSecureMode)),
      m_token(std::move(token))
{
    // Port 0 lets the system pick a free port, so the real number is known only after this call
    // and is read back from the server.
    m_server->listen(QHostAddress::LocalHost, quint16(port));
    test_ports::opened(m_server->serverPort());
    connect(m_server.get(), &QWebSocketServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied until it
        // returns null.
        while (QWebSocket *socket = m_server->nextPendingConnection()) {
            // The number is captured by value below, so each socket keeps its own: the first is 1
            // and its nonce is `n-1`.
            const int connection = ++connections;
            m_sockets << socket;
            socket->setParent(this);
            connect(socket, &QWebSocket::textMessageReceived, this,
                    [this, socket, connection](const QString &text) { _onFrame(socket, connection, text); });
            connect(socket, &QWebSocket::disconnected, this, [this, socket] {
                // The list must forget the socket before it goes. Deletion is deferred because
                // this runs inside the socket's own signal.
                m_sockets.removeAll(socket);
                socket->deleteLater();
            });
            // Comes after the handlers are attached, so a connection closed here is still removed
            // and deleted like the others; `continue` skips its challenge.
            if (m_closingAtOnce > 0) {
                --m_closingAtOnce;
                socket->close(QWebSocketProtocol::CloseCode(1013),
                              QStringLiteral("startup-sidecars-pending"));
                continue;
            }
            if (!m_silent) {
                const Json challenge{{"type", "event"},
                                     {"event", "connect.challenge"},
                                     {"payload", {{"nonce", "n-" + std::to_string(connection)}, {"ts", 1}}}};
                socket->sendTextMessage(QString::fromStdString(challenge.dump()));
            }
        }
    });
}

LocalGateway::~LocalGateway()
{
    test_ports::closed(m_server->serverPort());
    // Cuts the sockets' signals to this object, so no handler runs on members that are being
    // destroyed.
    for (QWebSocket *socket : std::as_const(m_sockets))
        socket->disconnect(this);
}

int LocalGateway::port() const
{
    return m_server->serverPort();
}

void LocalGateway::closeAll()
{
    // A copy, because closing a socket can run the `disconnected` handler, which removes it from
    // `m_sockets` during the loop.
    const QList<QWebSocket *> open = m_sockets;
    for (QWebSocket *socket : open)
        socket->close();
}

void LocalGateway::_onFrame(QWebSocket *socket, int connection, const QString &message)
{
    // With exceptions turned off, malformed text yields a discarded value instead of throwing.
    const Json frame = Json::parse(message.toStdString(), nullptr, false);
    if (text(at(frame, "type")) != QLatin1String("req"))
        return;
    const QString method = text(at(frame, "method"));
    // Recorded before anything is decided, so refused handshakes, dropped calls and calls left
    // hanging are listed too.
    requests << Request{connection, method, at(frame, "params")};
    // Echoes the caller's id, which pairs the answer with its request; the branches below add `ok`
    // and either `payload` or `error`.
    Json answer{{"type", "res"}, {"id", at(frame, "id")}};
    if (method == QLatin1String("connect")) {
        // Kept from before the countdown: with `m_starting` at 1 the counter is already 0 when the
        // close after the answer is decided. This test comes first, so a starting gateway turns a
        // client away whatever its version or token.
        const bool turnedAway = m_starting > 0;
        if (turnedAway) {
            --m_starting;
            answer["ok"] = false;
            answer["error"] = {{"code", "UNAVAILABLE"},
                               {"message", "gateway starting; retry shortly"},
                               {"retryable", true},
                               {"retryAfterMs", 50},
                               {"details", {{"reason", "startup-sidecars"}}}};
        } else if (text(at(at(at(frame, "params"), "client"), "version")).isEmpty()) {
            answer["ok"] = false;
            answer["error"] = {{"code", "INVALID_REQUEST"},
                               {"message",
                                "invalid connect params: at /client/version: must not have fewer than "
                                "1 characters"}};
        } else if (text(at(at(at(frame, "params"), "auth"), "token")) != m_token) {
            answer["ok"] = false;
            answer["error"] = {{"code", "INVALID_REQUEST"},
                               {"message", "unauthorized: gateway token mismatch"},
                               {"details", {{"code", "AUTH_TOKEN_MISMATCH"}}}};
        } else {
            answer["ok"] = true;
            answer["payload"] = {
                {"type", "hello-ok"},
                {"protocol", 4},
                {"server", {{"version", "stand-in"}, {"connId", std::to_string(connection)}}},
                {"auth", {{"role", "operator"}, {"scopes", at(at(frame, "params"), "scopes")}}}};
        }
        socket->sendTextMessage(QString::fromStdString(answer.dump()));
        // A starting gateway closes right behind its answer ("try again later").
        if (turnedAway)
            socket->close(QWebSocketProtocol::CloseCode(1013), QStringLiteral("gateway starting"));
        return;
    }
    // Removes one entry per call, so a method listed twice is dropped twice and then answered
    // again.
    if (m_drop.removeOne(method)) {
        // What the gateway sends its clients when it restarts.
        socket->close(QWebSocketProtocol::CloseCode(1012), QStringLiteral("service restart"));
        return;
    }
    auto found = m_scripts.find(method);
    // Stored as an ordinary script with two equal hashes; a later `script()` call for the method
    // replaces it.
    if (found == m_scripts.end() && method == QLatin1String("config.get"))
        found = m_scripts.insert(method, {ok({{"configRevisionHash", "h1"}, {"appliedConfigHash", "h1"}})});
    // An empty list of answers counts as no script at all.
    if (found == m_scripts.end() || found->isEmpty()) {
        answer["ok"] = false;
        answer["error"] = {{"code", "INVALID_REQUEST"},
                           {"message", "unknown method: " + method.toStdString()}};
        socket->sendTextMessage(QString::fromStdString(answer.dump()));
        return;
    }
    // Answers are taken off until one is left, which then repeats: a script of A, B gives A, B, B.
    const Answer next = found->size() > 1 ? found->takeFirst() : found->first();
    const Answer *scripted = &next;
    if (scripted->hang)
        return;
    if (scripted->acceptedFirst) {
        // A run is named by the caller's idempotency key, as the gateway names it.
        const Json runId = at(at(frame, "params"), "idempotencyKey");
        // Copied from `answer`, so the acceptance and the final answer carry the same request id.
        Json accepted = answer;
        accepted["ok"] = true;
        accepted["payload"] = {{"status", "accepted"}, {"runId", runId}};
        socket->sendTextMessage(QString::fromStdString(accepted.dump()));
        for (Json payload : scripted->agentEvents) {
            // `payload` is the loop's own copy, so the script keeps its events without a run id.
            payload["runId"] = runId;
            const Json event{{"type", "event"}, {"event", "agent"}, {"payload", payload}};
            socket->sendTextMessage(QString::fromStdString(event.dump()));
        }
    }
    for (int i = 0; i < scripted->unsolicited; ++i)
        socket->sendTextMessage(
            QStringLiteral(R"({"type":"res","id":"x-%1","ok":true,"payload":{}})").arg(i));
    // A null placeholder is swapped for the raw bytes after serialising, so the payload need not
    // be valid JSON. The match relies on `dump()` writing no spaces. This path returns early, so
    // `errorCode` and `holdFinal` have no effect on it.
    if (!scripted->rawPayload.isEmpty()) {
        answer["ok"] = true;
        answer["payload"] = nullptr;
        QByteArray text = QByteArray::fromStdString(answer.dump());
        text.replace(QByteArrayLiteral("\"payload\":null"), "\"payload\":" + scripted->rawPayload);
        socket->sendTextMessage(QString::fromUtf8(text));
        return;
    }
    if (!scripted->errorCode.isEmpty()) {
        answer["ok"] = false;
        answer["error"] = {{"code", scripted->errorCode.toStdString()},
                           {"message", scripted->errorMessage.toStdString()}};
    } else {
        answer["ok"] = true;
        answer["payload"] = scripted->payload;
    }
    const QString final = QString::fromStdString(answer.dump());
    // The QPointer turns null if the socket is deleted before the release.
    if (scripted->holdFinal)
        m_held << std::pair(QPointer<QWebSocket>(socket), final);
    else
        socket->sendTextMessage(final);
}

void LocalGateway::releaseHeld()
{
    // Empties `m_held` before sending, so a second release repeats nothing and answers held later
    // wait for the next one.
    const auto held = std::exchange(m_held, {});
    for (const auto &[socket, final] : held)
        if (socket)
            socket->sendTextMessage(final);
}
