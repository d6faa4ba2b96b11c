#include "core/channels/telegram_pairing_service.h"

#include "core/channels/pairing_database.h"
#include "core/common/atomic_file.h"
#include "core/common/errors.h"
#include "core/common/worker.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/runtime_asker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using json_util::optString;
using json_util::utf8;

namespace {
const QString notFoundMessage = QStringLiteral("没有找到对应的待审核配对请求。");
const QString badShapeMessage = QStringLiteral("OpenClaw 给出的待审请求格式不正确。");
const QString noAnswerMessage = QStringLiteral("OpenClaw 没有给出结果。");
const QString task = QStringLiteral("处理配对请求");
constexpr std::chrono::milliseconds commandLimit{120000};
constexpr std::chrono::milliseconds gatewayLimit{15000};

// OpenClaw may rewrite the store between the app's read and its write (a new request): the write is then
// refused as stale and the whole change runs again on what the file holds now, so no request is lost.
template <typename Change> void retryWhenStale(Change change)
{
    // Two stale writes are tolerated and the third is passed on to the caller. The change runs
    // from its start each time, so it must read the file again and reset whatever it reported
    // before.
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
    // A wrong shape is raised rather than read as empty, so a damaged store is not mistaken for
    // one without requests.
    if (!it->is_array())
        throw TypeError(QStringLiteral("requests"), QStringLiteral("列表"));
    return *it;
}

// Trimmed because reject trims the code it looks for. An entry that is no object gives an empty
// code, which matches nothing: reject refuses an empty code before it gets here.
QString trimmedCode(const Json &request)
{
    return request.is_object() ? optString(request, "code").trimmed() : QString();
}
} // namespace

// With id 42 and a meta of {"username":"ann"} this gives "@ann (42)". An empty meta does not
// parse, so the catch leaves the username empty and "42" stands alone. An empty id is replaced by
// a fixed text for an unknown user.
QString PairingRequest::requester() const
{
    QString username;
    try {
        const Json about = json_util::parse(meta.toUtf8());
        username = json_util::optString(about, "username").trimmed();
    } catch (...) {
        // No readable metadata: the id alone.
    }
    const QString who = id.isEmpty() ? QStringLiteral("未知 Telegram 用户") : id;
    return username.isEmpty() ? who : QStringLiteral("@%1 (%2)").arg(username, who);
}

PairingRequest PairingRequest::fromRaw(const Json &raw)
{
    PairingRequest request;
    request.code = optString(raw, "code").trimmed();
    request.id = optString(raw, "id").trimmed();
    request.createdAt = optString(raw, "createdAt").trimmed();
    auto meta = raw.find("meta");
    // Kept as compact JSON text, which requester() parses again. The replace handler puts a
    // substitute character for invalid UTF-8, where the default of dump would throw and lose the
    // whole list over one odd name.
    if (meta != raw.end() && !meta->is_null())
        request.meta = QString::fromStdString(meta->dump(-1, ' ', false, Json::error_handler_t::replace));
    return request;
}

QString LocalTelegramPairingService::pairingStoreFile(const ProjectPaths &paths)
{
    return QDir(paths.credentialsDir()).filePath(QStringLiteral("telegram-pairing.json"));
}

QCoro::Task<ProcessResult> LocalTelegramPairingService::_run(QStringList arguments)
{
    const RuntimeAnswer answer = co_await m_runtime.command(arguments, commandLimit, task);
    co_return answer.result;
}

namespace {
// What the runtime said of its failure: its standard error (its standard output carries warnings and
// banners) without colour codes; standard output where standard error is empty.
QString failureText(const ProcessResult &result)
{
    const QString error = withoutAnsi(QString::fromUtf8(result.standardError)).trimmed();
    if (!error.isEmpty())
        return error;
    const QString output = withoutAnsi(QString::fromUtf8(result.standardOutput)).trimmed();
    return output.isEmpty() ? noAnswerMessage : output;
}

// The runtime's JSON answer, which may follow warning lines; a failed command or an answer without one
// is said in the runtime's words.
Json answerOf(const ProcessResult &result)
{
    // The exit code counts as much as the JSON: a failed command is an error even when it printed
    // a valid object, and so is a successful one that printed none.
    const std::optional<Json> answer = json_util::documentInOutput(result.standardOutput);
    if (result.exitCode != 0 || !answer || !answer->is_object())
        throw StateError(failureText(result));
    return *answer;
}

// Both streams are searched, whatever the case of the letters. The words could also occur in
// normal output, so callers ask only after a non-zero exit code.
bool saysNotFound(const ProcessResult &result)
{
    static const QRegularExpression notFound(QStringLiteral("no pending|not found|no longer exists"),
                                             QRegularExpression::CaseInsensitiveOption);
    return notFound.match(QString::fromUtf8(result.standardOutput + result.standardError)).hasMatch();
}

// The parameters that name this user's request to the gateway's pairing methods, from the gateway's own
// list: it names requests by an id of its own, so the one of this sender made then. Raises StateError when
// the list has it no longer.
Json gatewayRequest(const Json &listed, const PairingRequest &request)
{
    for (const Json &entry : requestsOf(listed))
        if (entry.is_object() && optString(entry, "senderId").trimmed() == request.id &&
            optString(entry, "createdAt").trimmed() == request.createdAt) {
            Json params = Json{{"channel", "telegram"}, {"requestId", utf8(optString(entry, "requestId"))}};
            if (entry.contains("accountId"))
                params["accountId"] = utf8(optString(entry, "accountId"));
            return params;
        }
    throw StateError(notFoundMessage);
}

// The gateway is not there to ask (not running, or not this address).
bool saysUnreachable(const ProcessResult &result)
{
    // The last alternative matches "timeout", "time out" and "timed out", so a gateway that
    // answers too late is reported like one that is not running.
    static const QRegularExpression unreachable(
        QStringLiteral("ECONNREFUSED|gateway closed|not reachable|unreachable|connect failed|timed? ?out"),
        QRegularExpression::CaseInsensitiveOption);
    return unreachable.match(QString::fromUtf8(result.standardOutput + result.standardError)).hasMatch();
}
} // namespace

QCoro::Task<Json> LocalTelegramPairingService::_listByCommand()
{
    // Named arguments only: g++ 12 destroys temporaries of a co_await expression twice.
    const QStringList command{QStringLiteral("pairing"), QStringLiteral("list"), QStringLiteral("telegram"),
                              QStringLiteral("--json")};
    const ProcessResult result = co_await _run(command);
    co_return requestsOf(answerOf(result));
}

QCoro::Task<QList<PairingRequest>> LocalTelegramPairingService::_list(ProjectPaths paths)
{
    // The runtime's database where it has one (milliseconds, no Node); its command otherwise (seconds).
    const auto readDatabase = [paths] {
        return pairing_database::waitingRequests(pairing_database::fileOf(paths), QStringLiteral("telegram"),
                                                 QDateTime::currentDateTimeUtc());
    };
    const Lifetime::Watch alive = m_lifetime.watch();
    std::optional<Json> requests = co_await onWorker(readDatabase);
    if (alive.gone())
        co_return {}; // the service went while the database was read
    if (!requests)
        requests = co_await _listByCommand();
    QList<PairingRequest> list;
    for (const Json &entry : *requests) {
        if (!entry.is_object())
            throw StateError(badShapeMessage);
        list << PairingRequest::fromRaw(entry);
    }
    co_return list;
}

QCoro::Task<QList<PairingRequest>> LocalTelegramPairingService::listRequests()
{
    const ProjectPaths paths = co_await m_context.resolve();
    const Lifetime::Watch alive = m_lifetime.watch();
    QList<PairingRequest> list = co_await _list(paths);
    if (!alive.gone())
        m_listed = list;
    co_return list;
}

QCoro::Task<std::optional<Json>> LocalTelegramPairingService::_gatewayTarget(QString code)
{
    std::optional<PairingRequest> request;
    for (const PairingRequest &listed : m_listed)
        if (listed.code == code)
            request = listed;
    if (!request)
        co_return std::nullopt;
    RuntimeQuestion list;
    list.gateway = runtime_ask::GatewayCall{.method = QStringLiteral("channels.pairing.list"),
                                            .params = Json{{"channel", "telegram"}},
                                            .limit = gatewayLimit,
                                            .admin = true};
    list.task = task;
    try {
        const RuntimeAnswer listed = co_await m_runtime.ask(list);
        if (listed.route != RuntimeAnswer::Route::Gateway)
            co_return std::nullopt;
        co_return gatewayRequest(listed.payload, *request);
    } catch (const GatewayCallError &e) {
        throw StateError(e.message());
    } catch (const TimeoutError &) {
        // Asked through the command line: a request that was dealt with meanwhile is not found there.
        co_return std::nullopt;
    }
}

QCoro::Task<bool> LocalTelegramPairingService::_change(QString method, std::optional<Json> target,
                                                       QStringList command)
{
    RuntimeQuestion change;
    if (target)
        change.gateway = runtime_ask::GatewayCall{
            .method = method, .params = *target, .limit = gatewayLimit, .admin = true};
    change.whileRunning = command;
    change.whileStopped = command;
    change.commandLimit = commandLimit;
    change.task = task;
    RuntimeAnswer answer;
    try {
        answer = co_await m_runtime.ask(change);
    } catch (const GatewayCallError &e) {
        if (e.message().contains(QStringLiteral("no longer exists"), Qt::CaseInsensitive))
            throw StateError(notFoundMessage);
        throw StateError(e.message());
    }
    if (answer.route == RuntimeAnswer::Route::Gateway)
        co_return true;
    if (answer.route != RuntimeAnswer::Route::CommandLine)
        co_return false;
    if (answer.result.exitCode == 0)
        co_return true;
    if (saysNotFound(answer.result))
        throw StateError(notFoundMessage);
    throw StateError(failureText(answer.result));
}

QCoro::Task<> LocalTelegramPairingService::approve(QString code)
{
    const QString wanted = code.trimmed();
    if (wanted.isEmpty())
        throw StateError(QStringLiteral("批准配对前，请先选择一个待审核请求。"));
    const std::optional<Json> target = co_await _gatewayTarget(wanted);
    const QStringList command{QStringLiteral("pairing"), QStringLiteral("approve"),
                              QStringLiteral("telegram"), wanted};
    co_await _change(QStringLiteral("channels.pairing.approve"), target, command);
}

QCoro::Task<> LocalTelegramPairingService::reject(QString code)
{
    const QString wanted = code.trimmed();
    if (wanted.isEmpty())
        throw StateError(QStringLiteral("拒绝配对前，请先选择一个待审核请求。"));
    const ProjectPaths paths = co_await m_context.resolve();
    if (_rejectInStoreFile(paths, wanted))
        co_return;
    // The command line has no rejection of its own: without the gateway's connection, its method is called
    // through `gateway call`.
    const std::optional<Json> target = co_await _gatewayTarget(wanted);
    if (target && co_await _change(QStringLiteral("channels.pairing.dismiss"), target, {}))
        co_return;
    std::optional<PairingRequest> request;
    for (const PairingRequest &listed : co_await _list(paths))
        if (listed.code == wanted)
            request = listed;
    if (!request)
        throw StateError(notFoundMessage);
    co_await _dismissThroughGateway(*request);
}

QCoro::Task<> LocalTelegramPairingService::_dismissThroughGateway(PairingRequest request)
{
    const auto call = [this](const char *method, const Json &params) {
        const QStringList command{QStringLiteral("gateway"),
                                  QStringLiteral("call"),
                                  QString::fromUtf8(method),
                                  QStringLiteral("--params"),
                                  QString::fromStdString(params.dump()),
                                  QStringLiteral("--json")};
        return _run(command);
    };
    const auto failed = [](const ProcessResult &result) {
        if (saysUnreachable(result))
            return StateError(QStringLiteral("OpenClaw 未运行，暂时无法拒绝配对请求。启动 OpenClaw "
                                             "后再试；未处理的请求会在一小时后自动失效。"));
        return StateError(failureText(result));
    };
    const Json listParams{{"channel", "telegram"}};
    const ProcessResult listed = co_await call("channels.pairing.list", listParams);
    if (listed.exitCode != 0)
        throw failed(listed);
    const Json params = gatewayRequest(answerOf(listed), request);
    const ProcessResult dismissed = co_await call("channels.pairing.dismiss", params);
    if (dismissed.exitCode == 0)
        co_return;
    if (saysNotFound(dismissed))
        throw StateError(notFoundMessage);
    throw failed(dismissed);
}

bool LocalTelegramPairingService::_rejectInStoreFile(const ProjectPaths &paths, const QString &code) const
{
    const QString path = pairingStoreFile(paths);
    bool removed = false;
    retryWhenStale([&] {
        removed = false;
        QFile file(path);
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = file.readAll();
        file.close();
        Json store;
        try {
            store = json_util::parse(bytes);
        } catch (const AppError &) {
            return; // not the store this runtime reads
        }
        if (!store.is_object())
            return;
        const Json requests = requestsOf(store);
        Json remaining = Json::array();
        for (const Json &entry : requests)
            if (!entry.is_object() || trimmedCode(entry) != code)
                remaining.push_back(entry);
        if (remaining.size() == requests.size())
            return;
        store["requests"] = remaining;
        // Owner-only and replaced whole, as OpenClaw writes it itself; refused when it changed meanwhile.
        writeFileAtomically(path, json_util::dumpFile(store), FileAccess::OwnerOnly, FileStamp::of(bytes));
        removed = true;
    });
    return removed;
}

TelegramPairingRequestsNotifier::TelegramPairingRequestsNotifier(TelegramPairingService &service,
                                                                 QObject *parent)
    : QObject(parent), m_service(service), m_state([this] { return m_service.listRequests(); })
{
    // Gives the pages an empty list to show before the first read.
    m_state.setValue({});
}

QCoro::Task<> TelegramPairingRequestsNotifier::approve(QString code)
{
    co_await m_service.approve(code);
    _changed(code);
}

QCoro::Task<> TelegramPairingRequestsNotifier::reject(QString code)
{
    co_await m_service.reject(code);
    _changed(code);
}

void TelegramPairingRequestsNotifier::_changed(const QString &code)
{
    // The change is done, and said at once: the request goes from the list shown, which is then read again
    // in the background (from the runtime's database, or its command line where it has none); a list that
    // cannot be read shows in its state.
    if (m_state.hasValue() && !m_state.hasError()) {
        QList<PairingRequest> left = m_state.value();
        left.removeIf([&code](const PairingRequest &request) { return request.code == code.trimmed(); });
        m_state.setValue(left);
    }
    m_state.invalidate();
}
