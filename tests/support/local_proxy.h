#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <memory>

// A forward HTTP proxy on 127.0.0.1 for tests: CONNECT tunnels and plain requests in absolute form. Whatever
// host a client names, the proxy connects to 127.0.0.1 on the named port, so a test server can be reached
// under a name that only exists through the proxy ("model.test"): what arrives there has passed it. Every
// request is recorded. With credentials set, a request without them is answered 407.
class LocalProxy : public QObject
{
    Q_OBJECT
public:
    struct Passage
    {
        QByteArray method; // CONNECT, GET, POST, ...
        QString host;      // as the client named it
        int port = 0;
        QByteArray authorization; // the Proxy-Authorization header, "" when none
        bool admitted = false;    // passed on (not refused for its credentials)
    };

    LocalProxy();
    ~LocalProxy() override;
    int port() const;
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    void requireCredentials(const QString &username, const QString &password);
    // How many admitted requests named this host.
    int passagesTo(const QString &host) const;

    QList<Passage> passages;

private:
    void _serve(class QTcpSocket *client);
    std::unique_ptr<QTcpServer> m_server;
    QByteArray m_expected; // "Basic …", "" when anyone may pass
};
