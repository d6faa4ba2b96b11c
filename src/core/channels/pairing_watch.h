#pragma once

#include "core/channels/telegram_pairing_service.h"

#include <QCoroTask>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>
#include <optional>

class GatewayClient;

// Notices Telegram pairing requests that arrive while the app runs, without running an OpenClaw command
// every few seconds: the running gateway is asked over its connection which senders wait
// (channels.pairing.list, a few milliseconds); only when a sender is new is the list with its codes read
// again through the pairing service, as the drawer reads it. What waits when the watch first looks is
// taken as known: the tray counts it, nothing is announced. A runtime without that call (2026.3.x) keeps
// its requests in a JSON file, replaced by rename: then the file's folder is watched and the file read.

class PairingWatch : public QObject
{
    Q_OBJECT
public:
    PairingWatch(GatewayClient &gateway, TelegramPairingRequestsNotifier &requests,
                 std::function<bool()> gatewayRunning, int intervalMs = 15000, QObject *parent = nullptr);

    // Looks now (and then every interval while the gateway runs).
    QCoro::Task<> poll();
    // The runtime's own pairing store (config/state/credentials/telegram-pairing.json), read when the
    // gateway does not answer the call; from then on its folder is watched, so a new request is seen at once.
    void setStoreFile(const QString &path);
    // Whether the gateway has answered a look yet (what waits then is known, not new).
    bool hasLooked() const { return m_looked; }

signals:
    // Requests that were not waiting before, all that one look found (one notification for them all).
    void newRequests(const QList<PairingRequest> &requests);

private:
    // The senders the store file lists; nothing when there is no readable file.
    std::optional<QSet<QString>> _sendersInStore() const;
    // Watches the store's folder, or the nearest folder above it that exists until the runtime makes it.
    void _watchStoreFolder();

    GatewayClient &m_gateway;
    TelegramPairingRequestsNotifier &m_requests;
    std::function<bool()> m_gatewayRunning;
    QTimer m_timer;
    QString m_storeFile;
    QFileSystemWatcher *m_storeWatcher = nullptr;
    QTimer m_storeSettle;
    QSet<QString> m_known;
    bool m_looked = false;
    bool m_polling = false;
};
