#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>
#include <memory>
#include <utility>

// A scripted HTTP/1.1 server on 127.0.0.1 for tests. Each path answers its scripted replies in order (the
// last one again once the list is used up; 404 for a path without a script). Every request is recorded.
class LocalHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        int delayMs = 0;       // before the answer's head
        int bodyPauseMs = 0;   // between the first half of the body and the rest
        bool hang = false;     // never answer
        bool noLength = false; // no Content-Length: the body ends when the connection closes
        bool endless = false;  // the body never ends (no length; up to 256 MB, until the client hangs up)
    };
    static Reply answer(int status, QByteArray body = {})
    {
        Reply reply;
        reply.status = status;
        reply.body = std::move(body);
        return reply;
    }
    struct Request
    {
        QByteArray method;
        QString path;
        QHash<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
        qint64 atMs = 0; // when it arrived, from the server's start
    };

    enum class Scheme {
        Http,
        Https // an identity signed by a CA made for this run; clients trust it through testTls()
    };
    explicit LocalHttpServer(Scheme scheme = Scheme::Http);
    // A client configuration that trusts the system and the throwaway CA, built the way PELIDOR_CA_BUNDLE is.
    static QSslConfiguration testTls();
    // The throwaway CA as a PEM file, for PELIDOR_CA_BUNDLE.
    static QString testCaFile();
    QString baseUrl() const;
    QString url(const QString &path) const { return baseUrl() + path; }
    void script(const QString &path, QList<Reply> replies);
    int hits(const QString &path) const;

    QList<Request> requests;

private:
    void _serve(class QTcpSocket *socket);
    void _answer(QTcpSocket *socket, const Reply &reply);
    std::unique_ptr<QTcpServer> m_server;
    Scheme m_scheme;
    QElapsedTimer m_clock;
    QHash<QString, QList<Reply>> m_scripts;
};
