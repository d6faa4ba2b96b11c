#include "core/platform/single_instance.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalSocket>

namespace {
const QByteArray activateMessage = QByteArrayLiteral("activate\n");
}

SingleInstance::SingleInstance(QString projectRoot, QObject *parent)
    : QObject(parent), m_name(serverName(projectRoot))
{
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(activateMessage.trimmed()))
                    emit activationRequested();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString SingleInstance::serverName(const QString &projectRoot)
{
    const QFileInfo root(projectRoot);
    const QString canonical =
        root.canonicalFilePath().isEmpty() ? root.absoluteFilePath() : root.canonicalFilePath();
    return QStringLiteral("pelidor-") +
           QString::fromLatin1(
               QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

bool SingleInstance::claim()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A local socket connects or is refused at once; the short waits only bound a hung peer.
        QLocalSocket peer;
        peer.connectToServer(m_name);
        if (peer.waitForConnected(1000)) {
            peer.write(activateMessage);
            peer.waitForBytesWritten(1000);
            peer.disconnectFromServer();
            return false;
        }
        // Nobody answers: whatever socket file is left belongs to a run that has ended.
        QLocalServer::removeServer(m_name);
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        if (m_server.listen(m_name))
            return true;
        // Another start claimed it in between: ask that one instead.
    }
    return false;
}
