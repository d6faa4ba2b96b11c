#include "support/local_http_server.h"

#include "core/state/app_scope.h"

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
    QTemporaryDir dir;
    QByteArray certificate;
    QByteArray key;
    QString caFile;

    ThrowawayIdentity()
    {
        // Made beforehand by the same commands where the tests run without openssl (under Wine): the folder
        // holds ca.crt, leaf.crt and leaf.key.
        const QString made = qEnvironmentVariable("PELIDOR_TEST_IDENTITY");
        if (!made.isEmpty()) {
            caFile = made + QStringLiteral("/ca.crt");
            certificate = read(made + QStringLiteral("/leaf.crt"));
            key = read(made + QStringLiteral("/leaf.key"));
            if (certificate.isEmpty() || key.isEmpty())
                qFatal("PELIDOR_TEST_IDENTITY names no test identity");
            return;
        }
        const QString d = dir.path();
        caFile = d + QStringLiteral("/ca.crt");
        QFile extensions(d + QStringLiteral("/leaf.ext"));
        extensions.open(QIODevice::WriteOnly);
        extensions.write(
            "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:downloads.test\nbasicConstraints=CA:FALSE\n");
        extensions.close();
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        openssl(QStringList{"req", "-x509"} + ec +
                QStringList{"-keyout", d + "/ca.key", "-out", caFile, "-days", "2", "-subj",
                            "/CN=Pelidor throwaway test CA"});
        openssl(QStringList{"req"} + ec +
                QStringList{"-keyout", d + "/leaf.key", "-out", d + "/leaf.csr", "-subj", "/CN=127.0.0.1"});
        openssl({"x509", "-req", "-in", d + "/leaf.csr", "-CA", caFile, "-CAkey", d + "/ca.key",
                 "-CAcreateserial", "-out", d + "/leaf.crt", "-days", "2", "-extfile", d + "/leaf.ext"});
        certificate = read(d + QStringLiteral("/leaf.crt"));
        key = read(d + QStringLiteral("/leaf.key"));
        if (certificate.isEmpty() || key.isEmpty())
            qFatal("openssl did not make the test identity");
    }

    static void openssl(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("openssl"), arguments);
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            qFatal("openssl %s failed: %s", qPrintable(arguments.join(' ')), process.readAll().constData());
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
        tls.setPrivateKey(QSslKey(identity().key, QSsl::Ec));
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
