/*
 * Reads the head of a client's request, records where it wanted to go, and either refuses it or
 * joins the client to a server on this machine. _serve holds the whole exchange as signal handlers
 * on two sockets: a first reader collects the head and then removes itself, and after that bytes
 * are passed both ways until one side closes. Credentials set through requireCredentials apply to
 * heads read from then on.
 */
#include "support/local_proxy.h"

#include <QTcpSocket>
#include <QUrl>

LocalProxy::LocalProxy() : m_server(std::make_unique<QTcpServer>())
{
    connect(m_server.get(), &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *client = m_server->nextPendingConnection())
            _serve(client);
    });
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("the test proxy could not listen on 127.0.0.1");
}

LocalProxy::~LocalProxy() = default;

int LocalProxy::port() const
{
    return m_server->serverPort();
}

// Stores the exact header value a client has to send, so the check is a plain byte comparison:
// "user" and "pass" give "Basic dXNlcjpwYXNz".
void LocalProxy::requireCredentials(const QString &username, const QString &password)
{
    m_expected = "Basic " + (username + QLatin1Char(':') + password).toUtf8().toBase64();
}

// Refused requests are in passages too, so they are left out here. The name has to match as
// recorded, without a port.
int LocalProxy::passagesTo(const QString &host) const
{
    int count = 0;
    for (const Passage &passage : passages)
        if (passage.admitted && passage.host == host)
            ++count;
    return count;
}

void LocalProxy::_serve(QTcpSocket *client)
{
    client->setParent(this);
    // Shared with the handler because the head may arrive in several pieces, over several
    // readyRead signals.
    auto head = std::make_shared<QByteArray>();
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    // The request head first; once it is read the connection becomes a plain pipe to the server.
    auto reader = std::make_shared<QMetaObject::Connection>();
    *reader = connect(client, &QTcpSocket::readyRead, this, [this, client, head, reader] {
        *head += client->readAll();
        const qsizetype end = head->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Later bytes belong to the body or the tunnel. If this reader stayed connected, it would
        // take them before the forwarding handler and treat them as another request.
        disconnect(*reader);
        const QList<QByteArray> lines = head->left(end).split('\n');
        const QByteArray rest = head->mid(end + 4);
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Passage passage;
        passage.method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        QList<QByteArray> headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            // Headers meant for the proxy itself stop here, and so does Connection, which is
            // replaced by "close" below. The others, Host among them, go on unchanged.
            if (name == "proxy-authorization")
                passage.authorization = line.mid(colon + 1).trimmed();
            else if (!name.startsWith("proxy-") && name != "connection" && !line.isEmpty())
                headers << line;
        }
        QByteArray forwarded;
        if (passage.method == "CONNECT") {
            // Splits at the last colon, so "model.test:8443" gives the host "model.test" and port
            // 8443.
            const qsizetype colon = target.lastIndexOf(':');
            passage.host = QString::fromLatin1(target.left(colon));
            passage.port = target.mid(colon + 1).toInt();
        } else {
            const QUrl url(QString::fromLatin1(target));
            passage.host = url.host();
            passage.port = url.port(80);
            // The request goes on in origin form, one per connection.
            forwarded = passage.method + ' ' + url.path(QUrl::FullyEncoded).toLatin1() +
                        (url.hasQuery() ? '?' + url.query(QUrl::FullyEncoded).toLatin1() : QByteArray()) +
                        " HTTP/1.1\r\n" + headers.join("\r\n") + "\r\nConnection: close\r\n\r\n" + rest;
        }
        passage.admitted = m_expected.isEmpty() || passage.authorization == m_expected;
        // Recorded before the refusal, so a test can also see requests that were turned away.
        passages << passage;
        if (!passage.admitted) {
            client->write("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                          "realm=\"test\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            client->disconnectFromHost();
            return;
        }
        // The client owns the server socket, so both go together. Each handler below has one of
        // the two sockets as its context and ends with it.
        auto *server = new QTcpSocket(client);
        // A CONNECT is answered 200 only once the server is reached, which leaves room for the 503
        // below when it is not.
        connect(server, &QTcpSocket::connected, client, [client, server, passage, forwarded, rest] {
            if (passage.method == "CONNECT") {
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                if (!rest.isEmpty())
                    server->write(rest);
            } else {
                server->write(forwarded);
            }
            // Client bytes that came while the server was still connecting were left unread by the
            // handler below; this sends them on. Without it they would wait until the client sent
            // more.
            server->write(client->readAll());
        });
        // Passes on what the server had already sent before closing the client. The 503 is for a
        // tunnel whose server is not connected, and only if nothing is waiting to go to the
        // client, so it does not land in the middle of other data.
        connect(server, &QTcpSocket::errorOccurred, client, [client, server, passage] {
            client->write(server->readAll());
            if (server->state() != QAbstractSocket::ConnectedState && passage.method == "CONNECT" &&
                client->bytesToWrite() == 0)
                client->write(
                    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            client->disconnectFromHost();
        });
        connect(server, &QTcpSocket::readyRead, client,
                [client, server] { client->write(server->readAll()); });
        connect(client, &QTcpSocket::readyRead, server, [client, server] {
            if (server->state() == QAbstractSocket::ConnectedState)
                server->write(client->readAll());
        });
        connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, server, [server] { server->disconnectFromHost(); });
        // The host name is recorded but not looked up; only the port decides which local server is
        // reached.
        server->connectToHost(QHostAddress::LocalHost, quint16(passage.port));
    });
}
