#include "core/channels/telegram_pairing_service.h"

#include "core/common/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

using json_util::optString;
using json_util::utf8;

namespace {
const QString notFoundMessage = QStringLiteral("没有找到对应的待审核配对请求。");
const QString badShapeMessage = QStringLiteral("Telegram 配对存储文件格式不正确。");

// OpenClaw may rewrite the store between the app's read and its write (a new request): the write is then
// refused as stale and the whole change runs again on what the file holds now, so no request is lost.
template <typename Change> void retryWhenStale(Change change)
{
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        try {
            change();
            return;
        } catch (const StaleFileError &) {
            if (attempt == attempts)
                throw;
        }
    }
}

// `requests` of the store: missing or null is empty; anything but a list is a type error.
Json requestsOf(const Json &store)
{
    auto it = store.find("requests");
    if (it == store.end() || it->is_null())
        return Json::array();
    if (!it->is_array())
        throw TypeError(QStringLiteral("requests"), QStringLiteral("列表"));
    return *it;
}

QString trimmedCode(const Json &request)
{
    return request.is_object() ? optString(request, "code").trimmed() : QString();
}
} // namespace

PairingRequest PairingRequest::fromRaw(const Json &raw)
{
    PairingRequest request;
    request.code = optString(raw, "code").trimmed();
    request.id = optString(raw, "id").trimmed();
    request.createdAt = optString(raw, "createdAt").trimmed();
    auto meta = raw.find("meta");
    if (meta != raw.end() && !meta->is_null())
        request.meta = QString::fromStdString(meta->dump(-1, ' ', false, Json::error_handler_t::replace));
    return request;
}

QString LocalTelegramPairingService::_pairingStoreFile(const ProjectPaths &paths)
{
    return QDir(paths.credentialsDir()).filePath(QStringLiteral("telegram-pairing.json"));
}

QString LocalTelegramPairingService::accountKey(const QString &accountId)
{
    QString key = accountId.toLower();
    key.replace(QStringLiteral(".."), QStringLiteral("_"));
    for (const QChar c : QStringLiteral("\\/:*?\"<>|"))
        key.replace(c, QLatin1Char('_'));
    return key;
}

QString LocalTelegramPairingService::allowListFile(const ProjectPaths &paths, const QString &accountId)
{
    return QDir(paths.credentialsDir())
        .filePath(QStringLiteral("telegram-%1-allowFrom.json").arg(accountKey(accountId)));
}

Json LocalTelegramPairingService::_readJsonMap(const QString &path, const std::optional<Json> &fallback,
                                               FileStamp *stamp)
{
    if (!QFileInfo(path).isFile()) {
        if (!fallback)
            throw StateError(pairingStoreMissingMessage);
        if (stamp)
            *stamp = FileStamp::absent();
        return *fallback;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("无法读取 %1：%2").arg(displayPath(path), file.errorString()),
                              path);
    const QByteArray bytes = file.readAll();
    if (stamp)
        *stamp = FileStamp::of(bytes);
    Json value;
    try {
        value = json_util::parse(bytes);
    } catch (const FormatError &e) {
        throw FormatError(QStringLiteral("%1 %2").arg(displayPath(path), e.message()));
    }
    if (!value.is_object())
        throw StateError(badShapeMessage);
    return value;
}

FileStamp LocalTelegramPairingService::_writeJsonMap(const QString &path, const Json &map,
                                                     const FileStamp &base)
{
    // Owner-only and replaced whole, as OpenClaw writes these files itself.
    return writeFileAtomically(path, json_util::dumpFile(map), FileAccess::OwnerOnly, base);
}

Json LocalTelegramPairingService::_readPairingStore(const ProjectPaths &paths, FileStamp *stamp) const
{
    return _readJsonMap(_pairingStoreFile(paths), std::nullopt, stamp);
}

QCoro::Task<QList<PairingRequest>> LocalTelegramPairingService::listRequests()
{
    const ProjectPaths paths = co_await m_context.resolve();
    // OpenClaw makes its store at the first private message: until then there is simply nothing waiting.
    if (!QFileInfo(_pairingStoreFile(paths)).isFile())
        co_return QList<PairingRequest>();
    const Json requests = requestsOf(_readPairingStore(paths, nullptr));
    QList<PairingRequest> list;
    for (const Json &entry : requests) {
        if (!entry.is_object())
            throw StateError(badShapeMessage);
        list << PairingRequest::fromRaw(entry);
    }
    co_return list;
}

QCoro::Task<> LocalTelegramPairingService::approve(QString code)
{
    const QString wanted = code.trimmed();
    if (wanted.isEmpty())
        throw StateError(QStringLiteral("批准配对前，请先选择一个待审核请求。"));
    const ProjectPaths paths = co_await m_context.resolve();
    retryWhenStale([&] { _approveNow(paths, wanted); });
}

void LocalTelegramPairingService::_approveNow(const ProjectPaths &paths, const QString &code) const
{
    FileStamp storeStamp;
    Json store = _readPairingStore(paths, &storeStamp);
    Json remaining = Json::array();
    std::optional<Json> matched;
    for (const Json &entry : requestsOf(store)) {
        if (entry.is_object() && trimmedCode(entry) == code)
            matched = entry; // several matches all go; the last one counts
        else
            remaining.push_back(entry);
    }
    if (!matched)
        throw StateError(notFoundMessage);
    QString account = QStringLiteral("default");
    auto meta = matched->find("meta");
    if (meta != matched->end() && meta->is_object())
        account = optString(*meta, "accountId", QStringLiteral("default")).trimmed();
    if (account.isEmpty())
        account = QStringLiteral("default");
    const QString user = optString(*matched, "id").trimmed();
    if (user.isEmpty())
        throw StateError(notFoundMessage);

    const QString allowPath = allowListFile(paths, account);
    FileStamp allowStamp;
    Json allow = _readJsonMap(allowPath, Json{{"version", 1}, {"allowFrom", Json::array()}}, &allowStamp);
    Json ids = Json::array();
    auto from = allow.find("allowFrom");
    if (from != allow.end() && !from->is_null()) {
        if (!from->is_array())
            throw TypeError(QStringLiteral("allowFrom"), QStringLiteral("列表"));
        for (const Json &value : *from) {
            const QString id = json_util::textForm(value).trimmed();
            if (!id.isEmpty())
                ids.push_back(utf8(id));
        }
    }
    if (std::find(ids.begin(), ids.end(), Json(utf8(user))) == ids.end())
        ids.push_back(utf8(user));
    if (!allow.contains("version") || allow["version"].is_null())
        allow["version"] = 1;
    allow["allowFrom"] = ids;
    _writeJsonMap(allowPath, allow, allowStamp);
    store["requests"] = remaining;
    _writeJsonMap(_pairingStoreFile(paths), store, storeStamp);
}

QCoro::Task<> LocalTelegramPairingService::reject(QString code)
{
    const QString wanted = code.trimmed();
    if (wanted.isEmpty())
        throw StateError(QStringLiteral("拒绝配对前，请先选择一个待审核请求。"));
    const ProjectPaths paths = co_await m_context.resolve();
    retryWhenStale([&] { _rejectNow(paths, wanted); });
}

void LocalTelegramPairingService::_rejectNow(const ProjectPaths &paths, const QString &code) const
{
    FileStamp storeStamp;
    Json store = _readPairingStore(paths, &storeStamp);
    const Json requests = requestsOf(store);
    Json remaining = Json::array();
    for (const Json &entry : requests)
        if (!entry.is_object() || trimmedCode(entry) != code)
            remaining.push_back(entry);
    if (remaining.size() == requests.size())
        throw StateError(notFoundMessage);
    store["requests"] = remaining;
    _writeJsonMap(_pairingStoreFile(paths), store, storeStamp);
}

TelegramPairingRequestsNotifier::TelegramPairingRequestsNotifier(TelegramPairingService &service,
                                                                 QObject *parent)
    : QObject(parent), m_service(service), m_state([this] { return m_service.listRequests(); })
{
    m_state.setValue({});
}

QCoro::Task<> TelegramPairingRequestsNotifier::approve(QString code)
{
    co_await m_service.approve(code);
    co_await _refreshed();
}

QCoro::Task<> TelegramPairingRequestsNotifier::reject(QString code)
{
    co_await m_service.reject(code);
    co_await _refreshed();
}

QCoro::Task<> TelegramPairingRequestsNotifier::_refreshed()
{
    // The change is done; a list that cannot be read shows in the list's own state.
    m_state.invalidate();
    try {
        co_await m_state.next();
    } catch (...) {
    }
}
