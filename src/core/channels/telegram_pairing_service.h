#pragma once

#include "core/common/async_state.h"
#include "core/common/json_util.h"
#include "core/project/project_context_service.h"

#include <QCoroTask>
#include <QList>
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

class Platform;

// Asks the runtime in use, whose pairing store changed its form between releases (JSON files, later a
// database): `pairing list telegram --json` and `pairing approve telegram CODE`. A rejection goes through
// the running gateway (`channels.pairing.dismiss`); a runtime that has no such method keeps its requests
// in config/state/credentials/telegram-pairing.json, and there the request is removed from that file.
class LocalTelegramPairingService : public TelegramPairingService
{
public:
    LocalTelegramPairingService(ProjectContextService &context, Platform &platform)
        : m_context(context), m_platform(platform)
    {}

    QCoro::Task<QList<PairingRequest>> listRequests() override;
    QCoro::Task<> approve(QString code) override;
    QCoro::Task<> reject(QString code) override;

    static QString _pairingStoreFile(const ProjectPaths &paths);

private:
    QCoro::Task<struct ProcessResult> _run(ProjectPaths paths, QStringList arguments);
    QCoro::Task<QList<PairingRequest>> _list(ProjectPaths paths);
    QCoro::Task<> _dismissThroughGateway(ProjectPaths paths, PairingRequest request);
    // Removes the code from the early releases' store file; false when that file does not hold it.
    bool _rejectInStoreFile(const ProjectPaths &paths, const QString &code) const;

    ProjectContextService &m_context;
    Platform &m_platform;
};

// The pending requests as the pages see them: an empty list at first, re-read on every refresh.
class TelegramPairingRequestsNotifier : public QObject
{
    Q_OBJECT
public:
    explicit TelegramPairingRequestsNotifier(TelegramPairingService &service, QObject *parent = nullptr);
    AsyncState<QList<PairingRequest>> &state() { return m_state; }

    void refresh() { m_state.invalidate(); }
    // Change the store, then re-read the list; a failing change is passed on and nothing is re-read.
    QCoro::Task<> approve(QString code);
    QCoro::Task<> reject(QString code);

private:
    QCoro::Task<> _refreshed();
    TelegramPairingService &m_service;
    AsyncState<QList<PairingRequest>> m_state;
};
