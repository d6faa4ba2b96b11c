#pragma once

#include "core/common/async_state.h"
#include "core/common/json_util.h"
#include "core/common/lifetime.h"
#include "core/project/project_context_service.h"

#include <QCoroTask>
#include <QList>
#include <memory>
#include <optional>

// One pending request of OpenClaw's Telegram pairing store.
struct PairingRequest
{
    QString code;
    QString id;   // the Telegram user id
    QString meta; // compact JSON, "" when missing or null
    QString createdAt;

    // Raises TypeError when a member has the wrong type.
    static PairingRequest fromRaw(const Json &raw);
    // Who asks, as a person reads it: "@username (id)", else the id.
    QString requester() const;
    bool operator==(const PairingRequest &) const = default;
};

// The pending Telegram pairings that OpenClaw records, and their approval or rejection.
class TelegramPairingService
{
public:
    virtual ~TelegramPairingService() = default;
    virtual QCoro::Task<QList<PairingRequest>> listRequests() = 0;
    // Lets the request's user talk to the bot and removes the request.
    virtual QCoro::Task<> approve(QString code) = 0;
    // Removes the request with this code.
    virtual QCoro::Task<> reject(QString code) = 0;
};

class RuntimeAsker;

// Asks the runtime in use, whose pairing store changed its form between releases (JSON files, later a
// database): the requests are read from its database where it keeps one (the gateway's own list has no
// codes), else listed by `pairing list telegram --json`; while the gateway runs, its
// `channels.pairing.approve` and `channels.pairing.dismiss` over its connection, in milliseconds.
// Without the gateway, or with a release that lacks them, `pairing approve telegram CODE`; a runtime without
// a way to reject keeps its requests in config/state/credentials/telegram-pairing.json, and there the
// request is removed from that file.
class LocalTelegramPairingService : public TelegramPairingService
{
public:
    LocalTelegramPairingService(ProjectContextService &context, RuntimeAsker &runtime)
        : m_context(context), m_runtime(runtime)
    {}

    QCoro::Task<QList<PairingRequest>> listRequests() override;
    QCoro::Task<> approve(QString code) override;
    QCoro::Task<> reject(QString code) override;
    static QString pairingStoreFile(const ProjectPaths &paths);

private:
    QCoro::Task<struct ProcessResult> _run(QStringList arguments);
    QCoro::Task<QList<PairingRequest>> _list(ProjectPaths paths);
    QCoro::Task<Json> _listByCommand(); // `pairing list telegram --json`: its requests
    QCoro::Task<> _dismissThroughGateway(PairingRequest request);
    // How the running gateway's pairing methods name the request with this code, found in the gateway's own
    // list by sender and time (it names requests by an id of its own, and shows no codes). Nothing when the
    // gateway cannot be asked so (not running, not this folder's, a release without the methods) or the code
    // is not one the last list showed: the command line does it then.
    QCoro::Task<std::optional<Json>> _gatewayTarget(QString code);
    // Approves or dismisses over the gateway when `target` names the request there, else by `command`;
    // true when done, false when neither could be asked (the gateway runs and took no call, no command).
    QCoro::Task<bool> _change(QString method, std::optional<Json> target, QStringList command);
    // Removes the code from the early releases' store file; false when that file does not hold it.
    bool _rejectInStoreFile(const ProjectPaths &paths, const QString &code) const;

    ProjectContextService &m_context;
    RuntimeAsker &m_runtime;
    QList<PairingRequest> m_listed; // what the last list said
    // Expires with the service: a list still being read then does not touch it.
    Lifetime m_lifetime;
};

// The pending requests as the pages see them: an empty list at first, re-read on every refresh.
class TelegramPairingRequestsNotifier : public QObject
{
    Q_OBJECT
public:
    explicit TelegramPairingRequestsNotifier(TelegramPairingService &service, QObject *parent = nullptr);
    AsyncState<QList<PairingRequest>> &state() { return m_state; }

    void refresh() { m_state.invalidate(); }
    // Change the store; the request leaves the list at once and the list is read again behind. A failing
    // change is passed on and nothing is re-read.
    QCoro::Task<> approve(QString code);
    QCoro::Task<> reject(QString code);

private:
    void _changed(const QString &code);
    TelegramPairingService &m_service;
    AsyncState<QList<PairingRequest>> m_state;
};
