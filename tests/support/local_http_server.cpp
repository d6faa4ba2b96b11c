#include "support/local_http_server.h"

#include <QFile>
#include <QPointer>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
QByteArray fixtureBytes(const QString &name)
{
    QFile file(QStringLiteral(PELIDOR_FIXTURES_DIR "/tls/") + name);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}
} // namespace

QSslConfiguration LocalHttpServer::testTls()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({QSslCertificate(fixtureBytes(QStringLiteral("localhost.crt")))});
    return tls;
}

LocalHttpServer::LocalHttpServer(Scheme scheme) : m_scheme(scheme)
{
    m_clock.start();
    if (scheme == Scheme::Https) {
        auto *server = new QSslServer;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(fixtureBytes(QStringLiteral("localhost.crt"))));
        tls.setPrivateKey(QSslKey(fixtureBytes(QStringLiteral("localhost.key")), QSsl::Rsa));
        server->setSslConfiguration(tls);
        m_server.reset(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString LocalHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_scheme == Scheme::Https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_server->serverPort());
}

void LocalHttpServer::script(const QString &path, QList<Reply> replies)
{
    m_scripts[path] = std::move(replies);
}

int LocalHttpServer::hits(const QString &path) const
{
    int count = 0;
    for (const Request &request : requests)
        count += request.path == path ? 1 : 0;
    return count;
}

void LocalHttpServer::_serve(QTcpSocket *socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = QString::fromUtf8(first.value(1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() - headEnd - 4 < length) {
        socket->setProperty("buffer", buffer);
        return;
    }
    request.body = buffer.mid(headEnd + 4, length);
    request.atMs = m_clock.elapsed();
    socket->setProperty("buffer", QByteArray());
    requests << request;

    QList<Reply> &replies = m_scripts[request.path];
    Reply reply;
    if (replies.isEmpty())
        reply.status = 404;
    else
        reply = replies.size() > 1 ? replies.takeFirst() : replies.first();
    if (reply.hang)
        return;
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
        if (guard)
            _answer(guard, reply);
    });
}

void LocalHttpServer::_answer(QTcpSocket *socket, const Reply &reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    if (!reply.noLength)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    const qsizetype half = reply.bodyPauseMs > 0 ? reply.body.size() / 2 : reply.body.size();
    socket->write(head + reply.body.left(half));
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(reply.bodyPauseMs, this, [guard, reply, half] {
        if (!guard)
            return;
        guard->write(reply.body.mid(half));
        guard->disconnectFromHost();
    });
}
