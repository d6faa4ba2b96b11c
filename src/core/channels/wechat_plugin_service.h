#pragma once

#include "core/channels/wechat_login_event.h"
#include "core/common/cancellation.h"
#include "core/common/lifetime.h"
#include "core/config/services/config_repository.h"
#include "core/platform/platform.h"
#include "core/project/project_context_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QSslConfiguration>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct WechatPluginStatus
{
    bool installed = false;
    bool enabled = false;
    bool connected = false;
    bool operator==(const WechatPluginStatus &) const = default;
};

// Everything WeChat-related outside the pages: the OpenClaw WeChat plugin's state, its enabled flag, its
// installation through the OpenClaw command line, and the QR login against the iLink bot API whose result
// (the bot's credentials) the plugin reads from the state folder.
class WechatPluginService
{
public:
    virtual ~WechatPluginService() = default;
    virtual QCoro::Task<WechatPluginStatus> detectStatus() = 0;
    virtual QCoro::Task<> setEnabled(bool enabled) = 0;
    // `onLine`: the runtime's output lines as they come. `cancel` ends the install with everything it
    // started (CancelledError); a plugin that was not there before is then removed again.
    virtual QCoro::Task<> installPlugin(std::function<void(const QString &line)> onLine = {},
                                        QPointer<Cancellation> cancel = {}) = 0;
    // Returns once the first QR code is there and `started` is emitted; the polling goes on by itself.
    virtual QCoro::Task<WechatLoginStartResult> launchLogin() = 0;
    virtual WechatLoginEventStream &watchLoginEvents() = 0;
    // The running login's QR link while that code is less than five minutes old.
    virtual QCoro::Task<std::optional<QString>> readLatestLoginQrUrl() = 0;
};

// Where the QR login talks to and how long it waits; tests shorten the times and name a local server.
struct WechatLoginOptions
{
    QString baseUrl;                                     // the iLink bot API
    std::optional<QSslConfiguration> tls = std::nullopt; // the system's trust when empty
    std::chrono::milliseconds qrTimeout{12000};          // for the answer to start, and again for its body
    std::chrono::milliseconds statusTimeout{35000};      // the long poll: silence this long counts as "wait"
    std::chrono::milliseconds qrRetryStep{500};          // pause after failed QR attempt n: n steps
    std::chrono::milliseconds pollRetryPause{900};       // pause after a transient polling failure
    std::chrono::milliseconds loginDeadline{480000};     // a login gives up after this long
    std::chrono::milliseconds qrFreshness{300000};       // a QR code older than this is not restored
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

namespace detail {
struct WechatActiveLogin
{
    QString sessionKey;
    QString baseUrl;
    QString qrcode;
    QString qrUrl;
    QDateTime issuedAt;
    qint64 attempt = 1;
};
struct WechatQrCodeResponse
{
    QString qrcode;
    QString qrUrl;
};
struct WechatQrStatusResponse
{
    QString status;
    std::optional<QString> botToken = std::nullopt;
    std::optional<QString> botId = std::nullopt;
    std::optional<QString> baseUrl = std::nullopt;
    std::optional<QString> userId = std::nullopt;
};
// iLink's answers; raise StateError for one that is incomplete, FormatError for one that is not JSON.
WechatQrCodeResponse parseQrCodeAnswer(const QByteArray &body);
WechatQrStatusResponse parseQrStatusAnswer(const QByteArray &body);
} // namespace detail

class LocalWechatPluginService : public WechatPluginService
{
public:
    LocalWechatPluginService(ProjectContextService &context, ConfigRepository &repository, Platform &platform,
                             WechatLoginOptions options = defaultLoginOptions());
    ~LocalWechatPluginService() override;
    static WechatLoginOptions defaultLoginOptions();

    QCoro::Task<WechatPluginStatus> detectStatus() override;
    QCoro::Task<> setEnabled(bool enabled) override;
    QCoro::Task<> installPlugin(std::function<void(const QString &line)> onLine = {},
                                QPointer<Cancellation> cancel = {}) override;
    QCoro::Task<WechatLoginStartResult> launchLogin() override;
    WechatLoginEventStream &watchLoginEvents() override { return *m_events; }
    QCoro::Task<std::optional<QString>> readLatestLoginQrUrl() override;

    // The plugin package to install into a runtime of that version ("" when unknown), with its version:
    // 2.4.x needs OpenClaw 2026.5.12 or later, 2.1.6 runs on earlier ones.
    static QString fittingPluginPackage(const QString &runtimeVersion);
    static bool hasConnectedAccounts(const ProjectPaths &paths);
    // The login's files as the plugin keeps them.
    static QString normalizeAccountId(const QString &raw);
    static QStringList readIndexedAccountIds(const QString &indexFile);
    static std::optional<QString> readRouteTag(const ProjectPaths &paths);
    static void clearStaleAccountsForUserId(const ProjectPaths &paths, const QString &keepId,
                                            const QString &userId);

private:
    static bool _isInstalled(const ProjectPaths &paths);
    static bool _isEnabled(const ProjectPaths &paths);
    static void _assertNodeReady(const ProjectPaths &paths);
    // `onLine` and `cancel` as for installPlugin.
    QCoro::Task<ProcessResult> _runOpenClaw(ProjectPaths paths, QStringList arguments,
                                            bool throwOnError = true,
                                            std::function<void(const QString &line)> onLine = {},
                                            QPointer<Cancellation> cancel = {});
    QCoro::Task<> _enablePlugin(ProjectPaths paths);
    static QString _formatProcessError(const ProcessResult &result,
                                       const std::optional<ProcessResult> &second = {});

    // The login half.
    static bool _isTransient(const std::exception_ptr &error);
    QString _resolveWechatUri(const QString &path, const QList<std::pair<QString, QString>> &query) const;
    QCoro::Task<detail::WechatQrCodeResponse> _fetchQrCode(ProjectPaths paths);
    QCoro::Task<detail::WechatQrCodeResponse> _fetchQrCodeWithRetry(ProjectPaths paths);
    QCoro::Task<detail::WechatQrStatusResponse> _pollQrStatus(ProjectPaths paths, QString qrcode);
    QCoro::Task<> _persistConnectedAccount(ProjectPaths paths, QString rawAccountId, QString baseUrl,
                                           QString token, std::optional<QString> userId);
    bool _isLoginFresh(const detail::WechatActiveLogin &login) const;
    QCoro::Task<> _waitForLogin(ProjectPaths paths, std::shared_ptr<detail::WechatActiveLogin> login);
    void _clearActiveLogin(const std::shared_ptr<detail::WechatActiveLogin> &login);
    void _emitLoginEvent(const WechatLoginEvent &event);
    QString _buildSessionKey() const;

    ProjectContextService &m_context;
    ConfigRepository &m_repository;
    Platform &m_platform;
    WechatLoginOptions m_options;
    std::unique_ptr<WechatLoginEventStream> m_events;
    std::shared_ptr<detail::WechatActiveLogin> m_activeLogin;
    // Gone with the service: a polling loop still waiting on the network stops when it wakes.
    Lifetime m_lifetime;
};
