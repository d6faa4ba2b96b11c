#pragma once

#include "core/channels/channel_check.h"
#include "core/channels/pairing_watch.h"
#include "core/channels/telegram_pairing_service.h"
#include "core/channels/wechat_login_controller.h"
#include "core/channels/wechat_plugin_service.h"
#include "core/commands/quick_command_service.h"
#include "core/common/async_state.h"
#include "core/common/theme_mode.h"
#include "core/config/app_settings.h"
#include "core/config/services/config_repository.h"
#include "core/models/agent_chat.h"
#include "core/models/model_auth_service.h"
#include "core/models/model_center_controller.h"
#include "core/models/model_test.h"
#include "core/platform/platform.h"
#include "core/project/project_context_service.h"
#include "core/runtime/config_validator.h"
#include "core/runtime/gateway_client.h"
#include "core/runtime/gateway_keeper.h"
#include "core/runtime/runtime_controller.h"
#include "core/runtime/runtime_status_notifier.h"
#include "core/runtime/usage_report.h"
#include "core/state/runtime_repair.h"
#include "core/updates/app_updater.h"
#include "core/updates/runtime_updater.h"
#include "core/updates/settings_backups.h"
#include "core/updates/update_server.h"
#include "core/updates/update_watch.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

struct AppScopeOptions
{
    std::optional<QString> projectRoot; // skip the folder search (tests)
    std::shared_ptr<Platform> platform; // the native platform when empty
    int gatewayPort = build_settings::gatewayPort;
    QString downloadBaseUrl = QString::fromUtf8(build_settings::downloadBaseUrl); // a local server in tests
    std::optional<QSslConfiguration> downloadTls = std::nullopt;  // the system's trust when empty
    std::optional<WechatLoginOptions> wechatLogin = std::nullopt; // the real iLink API when empty
    std::optional<RunningApp> runningApp = std::nullopt;          // this process when empty
    QString proxyCheckUrl =
        QStringLiteral("https://api.telegram.org/"); // what 检查代理 asks through the proxy
    GatewayKeeper::Options gatewayKeeper;            // shorter waits in tests
    int pairingWatchIntervalMs = 15000;
    UpdateWatch::Options updateWatch;
};

// The options the app runs with: the built-in addresses, unless the environment names others.
// PELIDOR_DOWNLOAD_BASE_URL: the download server (a mirror); PELIDOR_ILINK_BASE_URL: the WeChat iLink bot
// API; PELIDOR_PROXY_CHECK_URL: what the proxy check asks; PELIDOR_CA_BUNDLE: a PEM file of certificates
// trusted besides the system's, for all of them. Problems with them are written to `warnings`.
AppScopeOptions appScopeOptionsFromEnvironment(QStringList *warnings = nullptr);
// The system's trust plus the certificates of a PEM file; nothing when the file holds none.
std::optional<QSslConfiguration> trustingExtraCertificates(const QString &pemFile);

// The step of an update or rollback under way; none while there is none.
using ProgressState = std::optional<UpdateProgress>;

// The one container of shared objects: every service and every state holder that more than one page needs,
// each created on first access and kept until the app ends.
class AppScope : public QObject
{
    Q_OBJECT
public:
    explicit AppScope(AppScopeOptions options = {}, QObject *parent = nullptr);
    ~AppScope() override;

    Platform &platform() const { return *m_platform; }
    int gatewayPort() const { return m_options.gatewayPort; }
    const QString &downloadBaseUrl() const { return m_options.downloadBaseUrl; }
    const std::optional<QSslConfiguration> &downloadTls() const { return m_options.downloadTls; }
    const QString &proxyCheckUrl() const { return m_options.proxyCheckUrl; }

    Value<ThemeMode> &themeModeProvider();
    ProjectContextService &projectContextServiceProvider();
    ConfigRepository &configRepositoryProvider();
    AsyncState<AppConfigSnapshot> &configSnapshotProvider();
    RuntimeController &runtimeControllerProvider();
    // The app's own choices (config/app.json), read once at first use.
    Value<AppSettings> &appSettingsProvider();
    // Why app.json could not be read at start-up; "" when it could.
    const QString &appSettingsProblem() const { return m_appSettingsProblem; }
    // Changes the choices as on disk now, writes app.json and publishes them; raises FileSystemError.
    void updateAppSettings(const std::function<void(AppSettings &)> &change);
    // The runtime's own check of openclaw.json, run after every write of it.
    ConfigValidator &configValidatorProvider();
    RuntimeStatusNotifier &runtimeStatusNotifier();
    AsyncState<RuntimeStatus> &runtimeStatusProvider() { return runtimeStatusNotifier().state(); }
    Value<PendingAction> &runtimePendingActionProvider();
    // Brings back a gateway that ended on its own when the settings ask for it; made with the status.
    GatewayKeeper &gatewayKeeper();
    WechatPluginService &wechatPluginServiceProvider();
    // The messaging platform whose card the Channels page shows open ("telegram", "wechat", "" for none):
    // kept for the app's run, since the page is built anew at every visit.
    Value<QString> &expandedChannelProvider();
    AsyncState<WechatPluginStatus> &wechatPluginStatusProvider();
    WechatLoginController &wechatLoginControllerProvider();
    ModelAuthService &modelAuthServiceProvider();
    ModelCenterController &modelCenterControllerProvider();
    // Tests of registered models through the runtime, and their last results.
    ModelTestService &modelTestServiceProvider();
    // 试一试: messages to the running agent.
    AgentChatService &agentChatServiceProvider();
    // The running gateway's check of the channels (the Telegram bot, the WeChat accounts).
    ChannelCheckService &channelCheckServiceProvider();
    // The connection to the running gateway's own protocol, shared by the services that ask it.
    // How every part of the app asks the runtime: over the gateway's connections, else the command line.
    RuntimeAsker &runtimeAskerProvider();
    UsageService &usageServiceProvider();
    RuntimeRepair &runtimeRepairProvider();
    GatewayClient &gatewayClientProvider();
    // The same as the local backend helper, for what only it may do (an agent turn of a chosen model).
    GatewayClient &gatewayAdminClientProvider();
    TelegramPairingService &telegramPairingServiceProvider();
    TelegramPairingRequestsNotifier &telegramPairingRequestsNotifier();
    // New pairing requests while the gateway runs (made at first use, then looking every interval).
    PairingWatch &pairingWatch();
    AsyncState<QList<PairingRequest>> &telegramPairingRequestsProvider()
    {
        return telegramPairingRequestsNotifier().state();
    }
    AsyncState<TelegramSettings> &telegramConfigProvider();
    UpdateServer &updateServerProvider();
    SettingsBackups &settingsBackupsProvider();
    RuntimeUpdater &runtimeUpdaterProvider();
    AppUpdater &appUpdaterProvider();
    AsyncState<UpdateManifest> &updateManifestProvider();
    // Newer releases told of once per version (made at first use, then reading the manifest every few hours).
    UpdateWatch &updateWatch();
    AsyncState<QString> &localAppVersionProvider();
    AsyncState<QString> &localRuntimeVersionProvider();
    AsyncState<bool> &hasRuntimeRollbackProvider();
    AsyncState<bool> &hasAppRollbackProvider();
    Value<ProgressState> &runtimeUpdateProgressProvider();
    Value<ProgressState> &appUpdateProgressProvider();
    // The 取消 of the download under way of each kind; null or sealed while none can be cancelled.
    QPointer<Cancellation> &runtimeDownloadCancellation() { return m_runtimeDownload; }
    QPointer<Cancellation> &appDownloadCancellation() { return m_appDownload; }
    QuickCommandService &quickCommandServiceProvider();
    AsyncState<QList<QuickCommand>> &quickCommandsProvider();

signals:
    // Something the user must be told that no page asked for (a hand-edited openclaw.json kept aside).
    void configNotice(const QString &message);

private:
    std::unique_ptr<GatewayClient> _makeGatewayClient(gateway_client::Identity identity);
    // A settings file changed on disk: the shared values read from it are read again.
    void _settingsChanged(SettingsFile file);

    AppScopeOptions m_options;
    std::shared_ptr<Platform> m_platform;
    std::unique_ptr<Value<ThemeMode>> m_themeMode;
    std::unique_ptr<ProjectContextService> m_projectContext;
    std::unique_ptr<FileConfigRepository> m_configRepository;
    std::unique_ptr<AsyncState<AppConfigSnapshot>> m_configSnapshot;
    std::unique_ptr<ConfigValidator> m_configValidator;
    std::unique_ptr<AppSettingsStore> m_appSettingsStore;
    std::unique_ptr<Value<AppSettings>> m_appSettings;
    QString m_appSettingsProblem;
    std::unique_ptr<GatewayClient> m_gatewayClient;
    std::unique_ptr<GatewayClient> m_gatewayAdminClient;
    std::unique_ptr<RuntimeAsker> m_runtimeAsker;
    std::unique_ptr<UsageService> m_usageService;
    std::unique_ptr<RuntimeRepair> m_runtimeRepair;
    std::unique_ptr<RuntimeControllerImpl> m_runtimeController;
    std::unique_ptr<Value<PendingAction>> m_pendingAction;
    std::unique_ptr<Value<QString>> m_expandedChannel;
    std::unique_ptr<RuntimeStatusNotifier> m_runtimeStatus;
    std::unique_ptr<LocalWechatPluginService> m_wechatPluginService;
    std::unique_ptr<AsyncState<WechatPluginStatus>> m_wechatPluginStatus;
    std::unique_ptr<WechatLoginController> m_wechatLoginController;
    std::unique_ptr<LocalModelAuthService> m_modelAuthService;
    std::unique_ptr<ModelCenterController> m_modelCenterController;
    std::unique_ptr<ModelTestService> m_modelTestService;
    std::unique_ptr<AgentChatService> m_agentChat;
    std::unique_ptr<ChannelCheckService> m_channelCheck;
    std::unique_ptr<LocalTelegramPairingService> m_pairingService;
    std::unique_ptr<TelegramPairingRequestsNotifier> m_pairingRequests;
    std::unique_ptr<AsyncState<TelegramSettings>> m_telegramConfig;
    std::unique_ptr<UpdateServer> m_updateServer;
    std::unique_ptr<SettingsBackups> m_settingsBackups;
    std::unique_ptr<RuntimeUpdater> m_runtimeUpdater;
    std::unique_ptr<AppUpdater> m_appUpdater;
    std::unique_ptr<AsyncState<UpdateManifest>> m_updateManifest;
    std::unique_ptr<AsyncState<QString>> m_localAppVersion;
    std::unique_ptr<AsyncState<QString>> m_localRuntimeVersion;
    std::unique_ptr<AsyncState<bool>> m_hasRuntimeRollback;
    std::unique_ptr<AsyncState<bool>> m_hasAppRollback;
    std::unique_ptr<Value<ProgressState>> m_runtimeUpdateProgress;
    std::unique_ptr<Value<ProgressState>> m_appUpdateProgress;
    QPointer<Cancellation> m_runtimeDownload;
    QPointer<Cancellation> m_appDownload;
    std::unique_ptr<LocalQuickCommandService> m_quickCommandService;
    std::unique_ptr<AsyncState<QList<QuickCommand>>> m_quickCommands;
    // Last: they hold on to the status, the pending action, the progress values and the requests above.
    std::unique_ptr<GatewayKeeper> m_gatewayKeeper;
    std::unique_ptr<PairingWatch> m_pairingWatch;
    std::unique_ptr<UpdateWatch> m_updateWatch;
};
