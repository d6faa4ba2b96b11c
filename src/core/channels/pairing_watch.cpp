#include "core/channels/pairing_watch.h"

#include "core/runtime/gateway_client.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

using namespace std::chrono_literals;

PairingWatch::PairingWatch(GatewayClient &gateway, TelegramPairingRequestsNotifier &requests,
                           std::function<bool()> gatewayRunning, int intervalMs, QObject *parent)
    : QObject(parent), m_gateway(gateway), m_requests(requests), m_gatewayRunning(std::move(gatewayRunning))
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
    m_timer.start();
    // A rename shows as one or two changes of the folder: one look after they settle.
    m_storeSettle.setSingleShot(true);
    m_storeSettle.setInterval(200);
    connect(&m_storeSettle, &QTimer::timeout, this, [this] {
        _watchStoreFolder();
        poll();
    });
}

void PairingWatch::setStoreFile(const QString &path)
{
    m_storeFile = path;
    if (!m_storeWatcher) {
        m_storeWatcher = new QFileSystemWatcher(this);
        connect(m_storeWatcher, &QFileSystemWatcher::directoryChanged, this,
                [this] { m_storeSettle.start(); });
    }
}

void PairingWatch::_watchStoreFolder()
{
    if (!m_storeWatcher)
        return;
    QString folder = QFileInfo(m_storeFile).absolutePath();
    while (!QFileInfo(folder).isDir() && QFileInfo(folder).dir().absolutePath() != folder)
        folder = QFileInfo(folder).dir().absolutePath();
    if (m_storeWatcher->directories() == QStringList{folder})
        return;
    if (!m_storeWatcher->directories().isEmpty())
        m_storeWatcher->removePaths(m_storeWatcher->directories());
    m_storeWatcher->addPath(folder);
}

std::optional<QSet<QString>> PairingWatch::_sendersInStore() const
{
    if (m_storeFile.isEmpty() || !QFileInfo::exists(m_storeFile))
        return std::nullopt;
    try {
        const Json store = json_util::readObjectFile(m_storeFile);
        QSet<QString> senders;
        const auto requests = store.find("requests");
        if (requests != store.end() && requests->is_array())
            for (const Json &request : *requests)
                if (request.is_object())
                    senders.insert(json_util::optString(request, "id"));
        return senders;
    } catch (...) {
        // Caught in the middle of a write by another program: the next change is looked at.
        return std::nullopt;
    }
}

QCoro::Task<> PairingWatch::poll()
{
    if (m_polling || !m_gatewayRunning || !m_gatewayRunning())
        co_return;
    QPointer<PairingWatch> self(this);
    m_polling = true;
    QSet<QString> waiting;
    bool answered = false, lacksCall = false;
    const QString method = QStringLiteral("channels.pairing.list");
    const Json params{{"channel", "telegram"}};
    try {
        // The first call opens the connection, and a gateway loads its pairing store on first use.
        const Json answer = co_await m_gateway.call(method, params, 15s);
        answered = true;
        for (const Json &request : answer.value("requests", Json::array()))
            if (request.is_object())
                waiting.insert(json_util::optString(request, "senderId"));
    } catch (const GatewayCallError &error) {
        // An older release without the call says so; any other refusal ("unknown pairing channel" when
        // Telegram is not set up) tells nothing new.
        lacksCall = error.kind() == GatewayCallError::Kind::Failed &&
                    error.message().contains(QStringLiteral("unknown method"), Qt::CaseInsensitive);
    } catch (...) {
        // A gateway that does not answer (stopping, starting) tells nothing new.
    }
    if (!self)
        co_return;
    m_polling = false;
    if (!lacksCall) {
        // Only a runtime without the call is watched through its store's folder, where a current one keeps
        // other state too.
        if (m_storeWatcher && !m_storeWatcher->directories().isEmpty())
            m_storeWatcher->removePaths(m_storeWatcher->directories());
        if (!answered)
            co_return;
    } else {
        // A runtime without the call: its own store tells, and its folder is watched from now on.
        _watchStoreFolder();
        const std::optional<QSet<QString>> stored = _sendersInStore();
        if (!stored)
            co_return;
        waiting = *stored;
    }
    const QSet<QString> arrived = waiting - m_known;
    const bool first = !m_looked, changed = waiting != m_known;
    m_looked = true;
    m_known = waiting;
    if (first || arrived.isEmpty()) {
        // The first look, or a sender gone (approved elsewhere, expired): only the count is read again.
        if (first || changed)
            m_requests.refresh();
        co_return;
    }
    // The codes and names are the pairing service's: the list is read again, as the drawer reads it.
    m_requests.refresh();
    QList<PairingRequest> all;
    try {
        all = co_await m_requests.state().next();
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    QList<PairingRequest> fresh;
    for (const PairingRequest &request : all)
        if (arrived.contains(request.id))
            fresh << request;
    if (!fresh.isEmpty())
        emit newRequests(fresh);
}
