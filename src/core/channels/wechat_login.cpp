// The QR login half of LocalWechatPluginService: the iLink bot API's QR code, the long poll of its status,
// and the bot credentials stored where the WeChat plugin reads them.
#include "core/channels/wechat_plugin_service.h"

#include "core/common/errors.h"
#include "core/common/json_util.h"
#include "core/net/http_fetch.h"
#include "core/project/plugin_host_links.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

using detail::WechatActiveLogin;
using detail::WechatQrCodeResponse;
using detail::WechatQrStatusResponse;

namespace {
const QString incompleteMessage = QStringLiteral("微信登录结果不完整，请重试。");
// Also a marker: _fetchQrCode raises it and _isTransient recognises the error by this text, so
// both must keep using the same constant.
const QString qrTimeoutMessage = QStringLiteral("微信二维码拉取超时，正在稍后重试。");
const QString scanFailedPrefix = QStringLiteral("微信扫码失败：");

// The folder holds accounts.json, a list of account ids, and a subfolder accounts with the files
// of each id. An account has to be in both places, which is why the code below writes and removes
// them together.
QString accountsRoot(const ProjectPaths &paths)
{
    return paths.join(QStringLiteral("config/state/openclaw-weixin"));
}
QString accountsIndex(const ProjectPaths &paths)
{
    return accountsRoot(paths) + QStringLiteral("/accounts.json");
}
// The id goes into the path as it is, so callers pass only ids that _normalizeAccountId leaves
// unchanged or has just made. Id "bot-1" with ".sync.json" gives accounts/bot-1.sync.json.
QString accountFile(const ProjectPaths &paths, const QString &id,
                    const QString &suffix = QStringLiteral(".json"))
{
    return accountsRoot(paths) + QStringLiteral("/accounts/") + id + suffix;
}

// The text form of a member, trimmed; missing or empty gives nothing.
std::optional<QString> nullableText(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    const QString text = json_util::textForm(*it).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// For members where missing and blank mean the same to the caller, which then needs only one
// isEmpty() check.
QString textOrEmpty(const Json &object, const char *key)
{
    return nullableText(object, key).value_or(QString());
}

// Replaces the whole index, so the caller passes every id that is to remain, not just the changed
// one.
void writeIndex(const ProjectPaths &paths, const QStringList &ids)
{
    Json index = Json::array();
    for (const QString &id : ids)
        index.push_back(id.toStdString());
    writeFileAtomically(accountsIndex(paths), json_util::dumpFile(index), FileAccess::OwnerOnly);
}
} // namespace

WechatLoginOptions LocalWechatPluginService::defaultLoginOptions()
{
    WechatLoginOptions options;
    // Only the address is set here; the timeouts, pauses and limits keep the defaults of the
    // options type.
    options.baseUrl = QString::fromUtf8(build_settings::ilinkBaseUrl);
    return options;
}

QString LocalWechatPluginService::normalizeAccountId(const QString &raw)
{
    static const QRegularExpression disallowed(QStringLiteral("[^a-z0-9_-]+"));
    static const QRegularExpression leading(QStringLiteral("^-+"));
    static const QRegularExpression trailing(QStringLiteral("-+$"));
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("default");
    QString id = trimmed.toLower();
    id.replace(disallowed, QStringLiteral("-"));
    id.remove(leading);
    id.remove(trailing);
    if (id.isEmpty() || id == QLatin1String("__proto__") || id == QLatin1String("prototype") ||
        id == QLatin1String("constructor"))
        return QStringLiteral("default");
    return id.left(64);
}

QStringList LocalWechatPluginService::readIndexedAccountIds(const QString &indexFile)
{
    QFile file(indexFile);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    Json index;
    try {
        index = json_util::parse(file.readAll());
    } catch (...) {
        return {};
    }
    if (!index.is_array())
        return {};
    QStringList ids;
    for (const Json &entry : index) {
        const QString id = json_util::textForm(entry).trimmed();
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

std::optional<QString> LocalWechatPluginService::readRouteTag(const ProjectPaths &paths)
{
    // The key may stand quoted (the file is JSON) or bare (JSON5); the value quoted or not.
    static const QRegularExpression pattern(QStringLiteral(R"re(routeTag["']?\s*:\s*["']?([^,"'}\s]+))re"));
    QFile file(paths.openClawJson5());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(file.readAll()));
    if (!match.hasMatch())
        return std::nullopt;
    const QString tag = match.captured(1).trimmed();
    return tag.isEmpty() ? std::nullopt : std::optional<QString>(tag);
}

// Decides for both the QR code fetch and the status poll whether trying again makes sense. The
// error is thrown again only to sort it by type. Every HttpError counts as passing, whatever its
// status code.
bool LocalWechatPluginService::_isTransient(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutError &) {
        return true;
    } catch (const SocketError &) {
        return true;
    } catch (const HttpError &) {
        return true;
    } catch (const StateError &e) {
        // Among state errors only the QR timeout is worth another try; an incomplete answer, for
        // example, ends the attempt at once.
        return e.message().contains(qrTimeoutMessage);
    } catch (...) {
        return false;
    }
}

// The path must be relative, without a leading slash, or it would replace the path of the base
// address.
QString LocalWechatPluginService::_resolveWechatUri(const QString &path,
                                                    const QList<std::pair<QString, QString>> &query) const
{
    QString base = m_options.baseUrl;
    // Resolving a relative path drops whatever follows the last slash of the base. A base path of
    // /api would lose "api"; as /api/ it is kept.
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QUrl url = QUrl(base).resolved(QUrl(path));
    QUrlQuery items;
    for (const auto &[key, value] : query)
        items.addQueryItem(key, value);
    url.setQuery(items);
    return url.toString(QUrl::FullyEncoded);
}

namespace {
// Holds what the QR code and the status request have in common; each caller adds its own timeouts.
// The routing header is sent only when the configuration has a routeTag.
HttpGet ilinkRequest(const QString &url, const std::optional<QString> &routeTag,
                     const std::optional<QSslConfiguration> &tls)
{
    HttpGet request;
    request.url = url;
    request.userAgent.clear(); // no headers of the app's own
    request.tls = tls;
    if (routeTag)
        request.headers.append({QByteArrayLiteral("SKRouteTag"), routeTag->toUtf8()});
    return request;
}

// Text that is not JSON raises the parser's own error; valid JSON of another kind, such as a list,
// is reported as an incomplete login result.
Json decodeObject(const QByteArray &body)
{
    const Json value = json_util::parse(body);
    if (!value.is_object())
        throw StateError(incompleteMessage);
    return value;
}
} // namespace

WechatQrCodeResponse detail::parseQrCodeAnswer(const QByteArray &body)
{
    const Json answer = decodeObject(body);
    WechatQrCodeResponse code;
    code.qrcode = textOrEmpty(answer, "qrcode");
    code.qrUrl = textOrEmpty(answer, "qrcode_img_content");
    // Both are needed: qrcode is the key the status is polled with, qrUrl is what the user is
    // shown. With one of them missing the login could not go on.
    if (code.qrcode.isEmpty() || code.qrUrl.isEmpty())
        throw StateError(incompleteMessage);
    return code;
}

WechatQrStatusResponse detail::parseQrStatusAnswer(const QByteArray &body)
{
    const Json answer = decodeObject(body);
    WechatQrStatusResponse status;
    auto it = answer.find("status");
    // An answer without a status means nothing has happened yet, so polling goes on. A status that
    // is present but unknown is kept as it is and ends the login in _waitForLogin.
    status.status = it == answer.end() ? QStringLiteral("wait") : json_util::textForm(*it).trimmed();
    // These four stay optional because only a confirmed login needs them; _waitForLogin checks for
    // the token and bot id at that point.
    status.botToken = nullableText(answer, "bot_token");
    status.botId = nullableText(answer, "ilink_bot_id");
    status.baseUrl = nullableText(answer, "baseurl");
    status.userId = nullableText(answer, "ilink_user_id");
    return status;
}

QCoro::Task<WechatQrCodeResponse> LocalWechatPluginService::_fetchQrCode(ProjectPaths paths)
{
    const QString url = _resolveWechatUri(QStringLiteral("ilink/bot/get_bot_qrcode"),
                                          {{QStringLiteral("bot_type"), QStringLiteral("3")}});
    HttpGet request = ilinkRequest(url, readRouteTag(paths), m_options.tls);
    request.connectTimeout = m_options.qrTimeout;
    request.idleTimeout = m_options.qrTimeout;
    request.idleIsWholeBody = true;
    HttpResponse response;
    try {
        response = co_await httpGet(request);
    } catch (const TimeoutError &) {
        throw StateError(qrTimeoutMessage);
    }
    if (response.status < 200 || response.status > 299)
        throw HttpError(response.status, QString::fromUtf8(response.body), url);
    co_return detail::parseQrCodeAnswer(response.body);
}

QCoro::Task<WechatQrCodeResponse> LocalWechatPluginService::_fetchQrCodeWithRetry(ProjectPaths paths)
{
    const Lifetime::Watch alive = m_lifetime.watch();
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            const WechatQrCodeResponse code = co_await _fetchQrCode(paths);
            co_return code;
        } catch (...) {
            failure = std::current_exception();
        }
        if (attempt >= 3 || !_isTransient(failure))
            std::rethrow_exception(failure);
        const std::chrono::milliseconds pause = m_options.qrRetryStep * attempt;
        co_await QCoro::sleepFor(pause);
        if (alive.gone())
            std::rethrow_exception(failure);
    }
}

QCoro::Task<WechatQrStatusResponse> LocalWechatPluginService::_pollQrStatus(ProjectPaths paths,
                                                                            QString qrcode)
{
    const QString url = _resolveWechatUri(QStringLiteral("ilink/bot/get_qrcode_status"),
                                          {{QStringLiteral("qrcode"), qrcode}});
    HttpGet request = ilinkRequest(url, readRouteTag(paths), m_options.tls);
    request.headers.append({QByteArrayLiteral("iLink-App-ClientVersion"), QByteArrayLiteral("1")});
    request.connectTimeout = m_options.statusTimeout;
    request.idleTimeout = std::chrono::hours(24); // once it answers, the body is read without a limit
    HttpResponse response;
    try {
        response = co_await httpGet(request);
    } catch (const TimeoutError &) {
        // The long poll ran out with nothing new: the code is still waiting to be scanned.
        co_return WechatQrStatusResponse{QStringLiteral("wait")};
    }
    if (response.status < 200 || response.status > 299)
        throw HttpError(response.status, QString::fromUtf8(response.body), url);
    co_return detail::parseQrStatusAnswer(response.body);
}

QCoro::Task<> LocalWechatPluginService::_persistConnectedAccount(ProjectPaths paths, QString rawAccountId,
                                                                 QString baseUrl, QString token,
                                                                 std::optional<QString> userId)
{
    const QString id = normalizeAccountId(rawAccountId);
    ensureDirectory(accountsRoot(paths) + QStringLiteral("/accounts"), FileAccess::OwnerOnly);
    Json account = Json::object();
    account["token"] = token.trimmed().toStdString();
    account["savedAt"] = m_options.now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
    account["baseUrl"] = baseUrl.trimmed().toStdString();
    const QString user = userId.value_or(QString()).trimmed();
    if (!user.isEmpty())
        account["userId"] = user.toStdString();
    // The account file holds the bot's token: owner-only, and replaced whole or not at all.
    writeFileAtomically(accountFile(paths, id), json_util::dumpFile(account), FileAccess::OwnerOnly);
    QStringList ids = readIndexedAccountIds(accountsIndex(paths));
    if (!ids.contains(id)) {
        ids << id;
        writeIndex(paths, ids);
    }
    if (!user.isEmpty())
        clearStaleAccountsForUserId(paths, id, user);
    co_await m_repository.syncRuntimeFiles();
}

void LocalWechatPluginService::clearStaleAccountsForUserId(const ProjectPaths &paths, const QString &keepId,
                                                           const QString &userId)
{
    const QStringList ids = readIndexedAccountIds(accountsIndex(paths));
    QStringList stale;
    for (const QString &id : ids) {
        // The plugin names its files by normalised ids; any other entry of the index could name a path
        // outside the accounts folder and is left alone.
        if (id == keepId || normalizeAccountId(id) != id)
            continue;
        QFile file(accountFile(paths, id));
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            continue;
        try {
            const Json account = json_util::parse(file.readAll());
            if (account.is_object() && textOrEmpty(account, "userId") == userId)
                stale << id;
        } catch (...) {
            // A file that cannot be read is not counted as stale.
        }
    }
    if (stale.isEmpty())
        return;
    for (const QString &id : stale)
        for (const QString &suffix :
             {QStringLiteral(".json"), QStringLiteral(".sync.json"), QStringLiteral(".context-tokens.json")})
            QFile::remove(accountFile(paths, id, suffix));
    QStringList kept;
    for (const QString &id : ids)
        if (!stale.contains(id))
            kept << id;
    writeIndex(paths, kept);
}

bool LocalWechatPluginService::_isLoginFresh(const WechatActiveLogin &login) const
{
    // The limit itself is already too old: with a freshness of 60000 ms a code is shown at 59999
    // ms and no longer at 60000 ms.
    return login.issuedAt.msecsTo(m_options.now()) < m_options.qrFreshness.count();
}

QString LocalWechatPluginService::_buildSessionKey() const
{
    // The clock is read in milliseconds and only scaled, so the last three digits are zeros. The
    // random number from 0 to 1048575 is what tells apart two keys made in the same millisecond.
    const qint64 micros = m_options.now().toMSecsSinceEpoch() * 1000;
    return QStringLiteral("wechat-%1-%2").arg(micros).arg(QRandomGenerator::global()->bounded(1048576));
}

void LocalWechatPluginService::_clearActiveLogin(const std::shared_ptr<WechatActiveLogin> &login)
{
    // Compares the pointers, so a login that ends late cannot clear a newer one that has taken its
    // place.
    if (m_activeLogin == login)
        m_activeLogin.reset();
}

void LocalWechatPluginService::_emitLoginEvent(const WechatLoginEvent &event)
{
    if (m_events)
        m_events->post(event);
}

QCoro::Task<std::optional<QString>> LocalWechatPluginService::readLatestLoginQrUrl()
{
    // A refreshed code is written into the same login object, so this gives the newest address.
    // Once the code is too old nothing is returned, although the login itself may still be
    // waiting.
    if (m_activeLogin && _isLoginFresh(*m_activeLogin))
        co_return std::optional<QString>(m_activeLogin->qrUrl);
    co_return std::nullopt;
}

QCoro::Task<WechatLoginStartResult> LocalWechatPluginService::launchLogin()
{
    const Lifetime::Watch alive = m_lifetime.watch();
    const ProjectPaths paths = co_await m_context.resolve();
    _assertNodeReady(paths);
    co_await ensurePortablePluginHostLinks(paths, m_platform);
    // The channel is switched on only once there is a QR code to scan: a login that cannot start changes
    // nothing on disk.
    const WechatQrCodeResponse code = co_await _fetchQrCodeWithRetry(paths);
    if (alive.gone())
        throw StateError(QStringLiteral("微信登录已取消。"));
    if (!_isEnabled(paths)) {
        FileStamp stamp;
        const WeixinConfig config = co_await m_repository.loadWeixinConfig(&stamp);
        const WeixinConfig enabled = config.copyWith(true);
        co_await m_repository.saveWeixinConfig(enabled, stamp);
        if (alive.gone())
            throw StateError(QStringLiteral("微信登录已取消。"));
    }
    auto login = std::make_shared<WechatActiveLogin>();
    login->sessionKey = _buildSessionKey();
    login->baseUrl = m_options.baseUrl;
    login->qrcode = code.qrcode;
    login->qrUrl = code.qrUrl;
    login->issuedAt = m_options.now();
    login->attempt = 1;
    m_activeLogin = login;
    _emitLoginEvent(WechatLoginEvent::started(login->qrUrl));
    _waitForLogin(paths, login);
    co_return WechatLoginStartResult{};
}

QCoro::Task<> LocalWechatPluginService::_waitForLogin(ProjectPaths paths,
                                                      std::shared_ptr<WechatActiveLogin> login)
{
    const Lifetime::Watch alive = m_lifetime.watch();
    const QDateTime deadline = m_options.now().addMSecs(m_options.loginDeadline.count());
    int failures = 0;
    bool scanReported = false;
    const auto finish = [&](const WechatLoginEvent &event) {
        _clearActiveLogin(login);
        _emitLoginEvent(event);
    };
    // A newer login silences this one, except for a confirmation: the user may confirm the code they
    // scanned first, and that account is saved (and the newer login ended) rather than lost.
    while (!alive.gone() && m_options.now() < deadline && (m_activeLogin == login || scanReported)) {
        std::exception_ptr failure;
        try {
            const QString qrcode = login->qrcode;
            const WechatQrStatusResponse answer = co_await _pollQrStatus(paths, qrcode);
            if (alive.gone())
                co_return;
            const QString &status = answer.status;
            if (m_activeLogin != login && status != QLatin1String("confirmed") &&
                status != QLatin1String("scaned") && status != QLatin1String("wait"))
                co_return;
            if (m_activeLogin != login && status == QLatin1String("confirmed")) {
                if (!answer.botId || !answer.botToken)
                    co_return;
                co_await _persistConnectedAccount(paths, *answer.botId,
                                                  answer.baseUrl.value_or(m_options.baseUrl),
                                                  *answer.botToken, answer.userId);
                if (alive.gone())
                    co_return;
                m_activeLogin.reset(); // the newer login ends quietly
                _emitLoginEvent(WechatLoginEvent::connected());
                co_return;
            }
            if (m_activeLogin != login) {
                if (status == QLatin1String("scaned"))
                    scanReported = true;
                continue;
            }
            if (status == QLatin1String("wait")) {
                failures = 0;
            } else if (status == QLatin1String("scaned")) {
                failures = 0;
                if (!scanReported) {
                    scanReported = true;
                    _emitLoginEvent(WechatLoginEvent::scanned());
                }
            } else if (status == QLatin1String("expired")) {
                if (login->attempt >= 3) {
                    finish(WechatLoginEvent::failed(QStringLiteral("微信二维码多次过期，请重新开始扫码。")));
                    co_return;
                }
                const WechatQrCodeResponse code = co_await _fetchQrCodeWithRetry(paths);
                if (alive.gone() || m_activeLogin != login)
                    co_return;
                login->qrcode = code.qrcode;
                login->qrUrl = code.qrUrl;
                login->issuedAt = m_options.now();
                login->attempt += 1;
                _emitLoginEvent(WechatLoginEvent::qrUpdated(login->qrUrl));
                failures = 0;
                scanReported = false;
            } else if (status == QLatin1String("confirmed")) {
                if (!answer.botId || !answer.botToken) {
                    finish(WechatLoginEvent::failed(incompleteMessage));
                    co_return;
                }
                const QString botId = *answer.botId;
                const QString baseUrl = answer.baseUrl.value_or(m_options.baseUrl);
                const QString token = *answer.botToken;
                const std::optional<QString> userId = answer.userId;
                co_await _persistConnectedAccount(paths, botId, baseUrl, token, userId);
                if (alive.gone())
                    co_return;
                finish(WechatLoginEvent::connected());
                co_return;
            } else {
                finish(WechatLoginEvent::failed(QStringLiteral("微信登录状态异常，请重试。")));
                co_return;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        if (alive.gone())
            co_return;
        if (m_activeLogin != login) {
            if (_isTransient(failure) && ++failures < 4) {
                co_await QCoro::sleepFor(m_options.pollRetryPause);
                continue;
            }
            co_return;
        }
        if (_isTransient(failure) && ++failures < 4) {
            const std::chrono::milliseconds pause = m_options.pollRetryPause;
            co_await QCoro::sleepFor(pause);
            continue;
        }
        finish(WechatLoginEvent::failed(scanFailedPrefix + errorTextForm(failure)));
        co_return;
    }
    if (!alive.gone() && m_activeLogin == login)
        finish(WechatLoginEvent::failed(QStringLiteral("微信扫码超时，请重试。")));
}
