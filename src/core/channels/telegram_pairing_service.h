#pragma once

#include "core/common/async_state.h"
#include "core/common/atomic_file.h"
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
    bool operator==(const PairingRequest &) const = default;
};

inline const QString pairingStoreMissingMessage =
    QStringLiteral("未找到 Telegram 配对存储文件，先让用户私聊机器人后再查询。");

// The pending Telegram pairings that OpenClaw records, and their approval or rejection. Both work on
// OpenClaw's own files in config/state/credentials/; members the app does not know are kept as they were.
class TelegramPairingService
{
public:
    virtual ~TelegramPairingService() = default;
    virtual QCoro::Task<QList<PairingRequest>> listRequests() = 0;
    // Adds the request's user to its bot account's allow list and removes the request.
    virtual QCoro::Task<> approve(QString code) = 0;
    // Removes every request with this code.
    virtual QCoro::Task<> reject(QString code) = 0;
};

class LocalTelegramPairingService : public TelegramPairingService
{
public:
    explicit LocalTelegramPairingService(ProjectContextService &context) : m_context(context) {}

    QCoro::Task<QList<PairingRequest>> listRequests() override;
    QCoro::Task<> approve(QString code) override;
    QCoro::Task<> reject(QString code) override;

    static QString _pairingStoreFile(const ProjectPaths &paths);
    // The allow list OpenClaw reads for a bot account: the id lower-cased, with each of \ / : * ? " < > |
    // and each ".." replaced by "_", so no account id names a path outside the credentials folder.
    static QString allowListFile(const ProjectPaths &paths, const QString &accountId);
    static QString accountKey(const QString &accountId);
    // An object file; without a fallback a missing file is an error. Raises FormatError for text that is not
    // JSON, StateError for JSON that is not an object.
    static Json _readJsonMap(const QString &path, const std::optional<Json> &fallback, FileStamp *stamp);
    static FileStamp _writeJsonMap(const QString &path, const Json &map, const FileStamp &base);

private:
    Json _readPairingStore(const ProjectPaths &paths, FileStamp *stamp) const;
    void _approveNow(const ProjectPaths &paths, const QString &code) const;
    void _rejectNow(const ProjectPaths &paths, const QString &code) const;

    ProjectContextService &m_context;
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
