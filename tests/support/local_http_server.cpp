/*
 * Runs a small HTTP or HTTPS server inside the test's own event loop. The constructor binds a
 * loopback port and connects accepted sockets to _serve, which gathers bytes over several
 * readyRead signals until a whole request is there, records it, picks the path's next reply and
 * hands it to _answer through a timer. The scripts, the recorded requests and the clock are
 * members used from that event loop, so a test that blocks without running it gets no answer.
 */
#include "support/local_http_server.h"

#include "core/state/app_scope.h"
#include "support/test_support.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace {
// A CA made for this test run alone, and the server identity it signed for 127.0.0.1 (and for
// "downloads.test", a name reached only through the test proxy): nothing outside the run ever trusts either.
struct ThrowawayIdentity
{
    // Belongs to the one static instance, so the files in it stay readable until the process ends.
    QTemporaryDir dir;
    QByteArray certificate;
    QByteArray key;
    QString caFile;

    ThrowawayIdentity()
    {
        // Made beforehand where the tests run without openssl (under Wine): the folder PELIDOR_TEST_IDENTITY
        // names; here otherwise.
        QString made = qEnvironmentVariable("PELIDOR_TEST_IDENTITY");
        // An unset variable and an empty one both read as an empty string, and both make a fresh
        // identity.
        if (made.isEmpty()) {
            made = dir.path();
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(QStringLiteral("sh"),
                          {buildLocation(QStringLiteral("test_identity_script")), made});
            // waitForFinished is also false when sh could not start or 30 seconds have passed, so
            // it is asked before the exit code. The merged channels put the script's error output
            // into the message.
            if (!process.waitForFinished(30000) || process.exitCode() != 0)
                qFatal("the test identity was not made: %s", process.readAll().constData());
        }
        caFile = made + QStringLiteral("/ca.crt");
        certificate = read(made + QStringLiteral("/leaf.crt"));
        key = read(made + QStringLiteral("/leaf.key"));
        if (certificate.isEmpty() || key.isEmpty())
            qFatal("no test identity in %s", qPrintable(made));
    }

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
};

const ThrowawayIdentity &identity()
{
    // Made on the first call, so a run that uses plain HTTP only never starts the script.
    static const ThrowawayIdentity made;
    return made;
}
} // namespace

QString LocalHttpServer::testCaFile()
{
    return identity().caFile;
}

QSslConfiguration LocalHttpServer::testTls()
{
    // Trusted the way a user trusts a mirror's CA: through the app's CA bundle setting.
    const std::optional<QSslConfiguration> tls = trustingExtraCertificates(testCaFile());
    if (!tls)
        qFatal("the throwaway CA could not be read");
    return *tls;
}

LocalHttpServer::LocalHttpServer(Scheme scheme) : m_scheme(scheme)
{
    m_clock.start();
    if (scheme == Scheme::Https) {
        auto *server = new QSslServer;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(identity().certificate));
        tls.setPrivateKey(QSslKey(identity().key, QSsl::Rsa));
        server->setSslConfiguration(tls);
        m_server.reset(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // Port 0 lets the system pick a free port, so several servers can run at once; baseUrl reads
    // the number back.
    m_server->listen(QHostAddress::LocalHost, 0);
    // A TLS connection is queued only after its handshake, later than newConnection, so the signal
    // for the queue is used.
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
    // Replaces what is left of an earlier script for the path.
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
    // Called for each piece that arrives. The bytes so far are kept as a property of the socket,
    // so connections do not mix and the buffer goes away with its socket.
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
    // The 4 is the blank line's "\r\n\r\n". With headEnd 100 and a length of 10, a buffer of 110
    // bytes holds 6 of the body and waits; 114 is enough.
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
    // The socket deletes itself once disconnected, which can happen during the delay; the guard is
    // null then.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
        if (guard)
            _answer(guard, reply);
    });
}

void LocalHttpServer::_answer(QTcpSocket *socket, const Reply &reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    if (reply.endless) {
        // A body that goes on: a piece whenever the last one has left, until the client hangs up.
        socket->write(head + "Connection: close\r\n\r\n" + reply.body);
        auto sent = std::make_shared<qint64>(0);
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket, sent](qint64 bytes) {
            *sent += bytes;
            if (socket->bytesToWrite() == 0 && *sent < qint64(256) * 1024 * 1024)
                socket->write(QByteArray(64 * 1024, ' '));
        });
        return;
    }
    if (!reply.noLength)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    // Without a pause the first write carries the whole body and the timer below only closes. With
    // one, 7 bytes go out as 3 and 4.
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
