#pragma once

#include "core/common/json_util.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class QWebSocket;
class QWebSocketServer;

// A stand-in for the gateway's WebSocket protocol on 127.0.0.1: it greets each connection with a
// `connect.challenge`, lets in a `connect` carrying its token, and answers each method from a script.
// Every request frame is recorded.
class LocalGateway : public QObject
{
    Q_OBJECT
public:
    struct Answer
    {
        Json payload = Json::object();
        QString errorCode;          // set: the method fails with this code
        QString errorMessage;       // and this message
        bool hang = false;          // never answer
        bool acceptedFirst = false; // answer {"status": "accepted"} first, as the gateway does for a turn
        QList<Json> agentEvents;    // then send these as `agent` events (a turn's streamed text)
        bool holdFinal = false;     // and keep the final answer until releaseHeld()
        QByteArray rawPayload;      // set: the payload as this text, verbatim (no gateway sends such)
        int unsolicited = 0;        // answers to requests nobody made, sent first
    };
    static Answer ok(Json payload)
    {
        Answer answer;
        answer.payload = std::move(payload);
        return answer;
    }
    static Answer failure(QString code, QString message)
    {
        Answer answer;
        answer.errorCode = std::move(code);
        answer.errorMessage = std::move(message);
        return answer;
    }

    explicit LocalGateway(QString token, int port = 0);
    ~LocalGateway() override;
    int port() const;
    void script(const QString &method, Answer answer) { m_scripts[method] = {std::move(answer)}; }
    // Answers in turn, the last one again once they are used up. `config.get` answers, unless scripted, that
    // the saved configuration is the one applied.
    void script(const QString &method, QList<Answer> answers) { m_scripts[method] = std::move(answers); }
    void setToken(QString token) { m_token = std::move(token); }
    // Greets new connections without a challenge (a gateway that never speaks).
    void setSilent(bool silent) { m_silent = silent; }
    // Turns the next `count` handshakes away as a gateway still starting does (retryable, after 50 ms).
    void setStarting(int count) { m_starting = count; }
    // Closes the next `count` connections at once with 1013 ("try again later"), before any word: a
    // gateway whose channels are still starting.
    void setClosingAtOnce(int count) { m_closingAtOnce = count; }
    // Ends every open connection, as a gateway that stops does.
    void closeAll();
    // Closes the connection instead of answering the next call of this method (a gateway restarting itself).
    void dropNext(const QString &method) { m_drop << method; }
    // Sends the final answers kept back by `holdFinal`.
    void releaseHeld();

    struct Request
    {
        int connection = 0; // which connection it came over, from 1
        QString method;
        Json params;
    };
    QList<Request> requests;
    int connections = 0;

private:
    void _onFrame(QWebSocket *socket, int connection, const QString &text);

    std::unique_ptr<QWebSocketServer> m_server;
    QString m_token;
    bool m_silent = false;
    int m_starting = 0;
    int m_closingAtOnce = 0;
    QStringList m_drop;
    QMap<QString, QList<Answer>> m_scripts;
    QList<QWebSocket *> m_sockets;
    QList<std::pair<QPointer<QWebSocket>, QString>> m_held;
};
