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
#include "core/models/model_check.h"
#include "core/platform/platform.h"
#include "core/project/project_context_service.h"
#include "core/runtime/config_validator.h"
#include "core/runtime/gateway_client.h"
#include "core/runtime/gateway_keeper.h"
#include "core/runtime/runtime_controller.h"
#include "core/runtime/runtime_status_notifier.h"
#include "core/runtime/usage_report.h"
#include "core/state/handles/channels_handle.h"
#include "core/state/handles/commands_handle.h"
#include "core/state/handles/models_handle.h"
#include "core/state/handles/runtime_handle.h"
#include "core/state/handles/settings_handle.h"
#include "core/state/handles/updates_handle.h"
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

// The one container of shared objects: every service and every state holder that more than one page needs,
// each created on first access and kept until the app ends. Pages see it only through the handles of the
// domains they use; the application object and the tests see all of it.
class AppScope : public QObject,
                 public RuntimeHandle,
                 public SettingsHandle,
                 public ChannelsHandle,
                 public ModelsHandle,
                 public UpdatesHandle,
                 public CommandsHandle
{
    Q_OBJECT
public:
    explicit AppScope(AppScopeOptions options = {}, QObject *parent = nullptr);
    ~AppScope() override;

    RuntimeHandle &runtime() { return *this; }
    SettingsHandle &settings() { return *this; }
    ChannelsHandle &channels() { return *this; }
    ModelsHandle &models() { return *this; }
    UpdatesHandle &updates() { return *this; }
    CommandsHandle &commands() { return *this; }

    // The machine and the runtime.
    Platform &platform() const override { return *m_platform; }
    int gatewayPort() const override { return m_options.gatewayPort; }
    ProjectContextService &projectContextServiceProvider() override;
    RuntimeController &runtimeControllerProvider() override;
    RuntimeStatusNotifier &runtimeStatusNotifier() override;
    Value<PendingAction> &runtimePendingActionProvider() override;
    GatewayKeeper &gatewayKeeper() override;
    RuntimeRepair &runtimeRepairProvider() override;
    RuntimeAsker &runtimeAskerProvider() override;
    ConfigValidator &configValidatorProvider() override;
    UsageService &usageServiceProvider() override;
    // The connection to the running gateway's own protocol, shared by the services that ask it.
    GatewayClient &gatewayClientProvider();
    // The same as the local backend helper, for what only it may do (an agent turn of a chosen model).
    GatewayClient &gatewayAdminClientProvider();

    // The settings.
    ConfigRepository &configRepositoryProvider() override;
    AsyncState<AppConfigSnapshot> &configSnapshotProvider() override;
    Value<AppSettings> &appSettingsProvider() override;
    const QString &appSettingsProblem() const override { return m_appSettingsProblem; }
    void updateAppSettings(const std::function<void(AppSettings &)> &change) override;
    Value<ThemeMode> &themeModeProvider() override;
    const QString &proxyCheckUrl() const override { return m_options.proxyCheckUrl; }
    const std::optional<QSslConfiguration> &downloadTls() const override { return m_options.downloadTls; }

    // The messaging platforms.
    WechatPluginService &wechatPluginServiceProvider() override;
    AsyncState<WechatPluginStatus> &wechatPluginStatusProvider() override;
    WechatLoginController &wechatLoginControllerProvider() override;
    ChannelCheckService &channelCheckServiceProvider() override;
    AsyncState<TelegramSettings> &telegramConfigProvider() override;
    Value<QString> &expandedChannelProvider() override;
    TelegramPairingService &telegramPairingServiceProvider() override;
    TelegramPairingRequestsNotifier &telegramPairingRequestsNotifier() override;
    PairingWatch &pairingWatch() override;

    // The models.
    ModelAuthService &modelAuthServiceProvider() override;
    ModelCenterController &modelCenterControllerProvider() override;
    ModelCheckService &modelCheckServiceProvider() override;
    AgentChatService &agentChatServiceProvider() override;

    // Updates and backups.
    const QString &downloadBaseUrl() const override { return m_options.downloadBaseUrl; }
    UpdateServer &updateServerProvider() override;
    SettingsBackups &settingsBackupsProvider() override;
    RuntimeUpdater &runtimeUpdaterProvider() override;
    AppUpdater &appUpdaterProvider() override;
    AsyncState<UpdateManifest> &updateManifestProvider() override;
    UpdateWatch &updateWatch() override;
    AsyncState<QString> &localAppVersionProvider() override;
    AsyncState<QString> &localRuntimeVersionProvider() override;
    AsyncState<bool> &hasRuntimeRollbackProvider() override;
    AsyncState<bool> &hasAppRollbackProvider() override;
    Value<ProgressState> &runtimeUpdateProgressProvider() override;
    Value<ProgressState> &appUpdateProgressProvider() override;
    QPointer<Cancellation> &runtimeDownloadCancellation() override { return m_runtimeDownload; }
    QPointer<Cancellation> &appDownloadCancellation() override { return m_appDownload; }

    // The quick commands.
    QuickCommandService &quickCommandServiceProvider() override;
    AsyncState<QList<QuickCommand>> &quickCommandsProvider() override;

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
    std::unique_ptr<ModelCheckService> m_modelCheckService;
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
