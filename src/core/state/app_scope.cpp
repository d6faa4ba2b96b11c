/*
 * Builds the application's shared objects on demand and wires them together. Each provider tests
 * its own member pointer, constructs the object on first call and returns the same one afterwards;
 * asking for one object pulls in those it is built from. Dependencies needed only later are passed
 * as lambdas that call a provider when run, which keeps construction from looping. Changes flow
 * back the same way: a written settings file, a restored backup or an updated runtime invalidates
 * the shared values read from it. Creation takes no lock, so first accesses must stay on one
 * thread.
 */
#include "core/state/app_scope.h"

#include "build_settings.h"
#include "core/common/errors.h"
#include "core/runtime/gateway_token.h"

#include <QDebug>
#include <QFile>
#include <QSslCertificate>

// Builds a separate configuration and leaves Qt's default one alone, so only connections given the
// result trust the extra certificates. A file that cannot be opened and a file without a PEM
// certificate both give nullopt; callers cannot tell the two apart.
std::optional<QSslConfiguration> trustingExtraCertificates(const QString &pemFile)
{
    QFile file(pemFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QSslCertificate> extra = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (extra.isEmpty())
        return std::nullopt;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // setCaCertificates replaces the list, so the existing authorities are joined in; passing
    // `extra` alone would drop trust in ordinary servers.
    configuration.setCaCertificates(configuration.caCertificates() + extra);
    return configuration;
}

// Starts from the built-in defaults and overrides only what is set. Values are trimmed first, so a
// variable holding nothing but blanks counts as unset.
AppScopeOptions appScopeOptionsFromEnvironment(QStringList *warnings)
{
    // The caller may pass no list; the text is then dropped instead of dereferencing null.
    const auto warn = [warnings](const QString &text) {
        if (warnings)
            *warnings << text;
    };
    AppScopeOptions options;
    const QString downloads = qEnvironmentVariable("PELIDOR_DOWNLOAD_BASE_URL").trimmed();
    if (!downloads.isEmpty())
        options.downloadBaseUrl = downloads;
    const QString proxyCheck = qEnvironmentVariable("PELIDOR_PROXY_CHECK_URL").trimmed();
    if (!proxyCheck.isEmpty())
        options.proxyCheckUrl = proxyCheck;
    const QString ilink = qEnvironmentVariable("PELIDOR_ILINK_BASE_URL").trimmed();
    const QString bundle = qEnvironmentVariable("PELIDOR_CA_BUNDLE").trimmed();
    std::optional<QSslConfiguration> tls;
    if (!bundle.isEmpty()) {
        // An unusable bundle does not stop the start: `tls` stays empty, a warning is added and
        // the later steps go on as if no bundle had been named.
        tls = trustingExtraCertificates(bundle);
        if (!tls)
            warn(QStringLiteral("PELIDOR_CA_BUNDLE：%1 中没有可用的 PEM 证书，已忽略。").arg(bundle));
    }
    options.downloadTls = tls;
    // Login options are filled only when something differs from the defaults. With a bundle but no
    // iLink address, the default address is kept and only the trust changes; with neither,
    // wechatLogin stays empty and wechatPluginServiceProvider() falls back to the defaults itself.
    if (!ilink.isEmpty() || tls) {
        WechatLoginOptions login = LocalWechatPluginService::defaultLoginOptions();
        if (!ilink.isEmpty())
            login.baseUrl = ilink;
        login.tls = tls;
        options.wechatLogin = login;
    }
    return options;
}

AppScope::AppScope(AppScopeOptions options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    // Read from m_options, not from the parameter: `options` was moved from in the initializer
    // list, so its platform pointer can no longer be relied on.
    m_platform = m_options.platform
                     ? m_options.platform
                     : std::shared_ptr<Platform>(Platform::createNative(std::make_shared<QtProcessRunner>()));
}

// Members are destroyed in reverse order of declaration, so the update watch, the pairing watch
// and the gateway keeper go first. A new member that refers to another one belongs below it in the
// class.
AppScope::~AppScope() = default;

// Starts dark on each run; nothing here reads the mode from the stored settings.
Value<ThemeMode> &AppScope::themeModeProvider()
{
    if (!m_themeMode)
        m_themeMode = std::make_unique<Value<ThemeMode>>(ThemeMode::Dark);
    return *m_themeMode;
}

// Root of most other providers, which take their paths from it. An empty projectRoot option is
// handed on as it is.
ProjectContextService &AppScope::projectContextServiceProvider()
{
    if (!m_projectContext)
        m_projectContext = std::make_unique<ProjectContextService>(m_options.projectRoot);
    return *m_projectContext;
}

// Besides loading and saving, the repository is the source of two announcements: runtime files
// written leads to a new validation request, and a changed settings file leads to
// _settingsChanged().
ConfigRepository &AppScope::configRepositoryProvider()
{
    if (!m_configRepository) {
        m_configRepository = std::make_unique<FileConfigRepository>(
            projectContextServiceProvider(), OpenClawRuntimeConfigBuilder(m_options.gatewayPort),
            [this](const QString &notice) { emit configNotice(notice); });
        // The validator is looked up when the callback runs, so creating the repository does not
        // create the validator.
        m_configRepository->setRuntimeFilesWritten([this] { configValidatorProvider().request(); });
        m_configRepository->setSettingsChanged([this](SettingsFile file) { _settingsChanged(file); });
    }
    return *m_configRepository;
}

// The config snapshot depends on all the settings files, so it is reread whatever the file; the
// other two values follow only their own. A Telegram change touches the snapshot and
// telegramConfig, a Model change the snapshot alone.
void AppScope::_settingsChanged(SettingsFile file)
{
    // Only values something has read: one nobody asked for is read when first wanted.
    const auto reread = [](AsyncStateBase *state) {
        // The member pointers are passed directly, not through their providers, because a provider
        // would create the missing state. Null means no one has asked for that value yet.
        if (state && state->hasStarted())
            state->invalidate();
    };
    reread(m_configSnapshot.get());
    if (file == SettingsFile::Telegram)
        reread(m_telegramConfig.get());
    if (file == SettingsFile::Weixin)
        reread(m_wechatPluginStatus.get());
}

AsyncState<AppConfigSnapshot> &AppScope::configSnapshotProvider()
{
    if (!m_configSnapshot) {
        m_configSnapshot = std::make_unique<AsyncState<AppConfigSnapshot>>(
            [this] { return configRepositoryProvider().loadSnapshot(); });
    }
    return *m_configSnapshot;
}

// The validator and the asker are handed over as raw pointers. Both are declared before the
// controller in the class, so they outlive it.
RuntimeController &AppScope::runtimeControllerProvider()
{
    if (!m_runtimeController) {
        m_runtimeController = std::make_unique<RuntimeControllerImpl>(
            projectContextServiceProvider(), configRepositoryProvider(), *m_platform, m_options.gatewayPort);
        m_runtimeController->setValidator(&configValidatorProvider());
        m_runtimeController->setRuntimeAsker(&runtimeAskerProvider());
    }
    return *m_runtimeController;
}

// The store and the value are created together, and the store keeps its place for later updates.
// Any load problem is written to m_appSettingsProblem, so appSettingsProblem() says nothing until
// this has run once.
Value<AppSettings> &AppScope::appSettingsProvider()
{
    if (!m_appSettings) {
        m_appSettingsStore =
            std::make_unique<AppSettingsStore>(projectContextServiceProvider().paths().appSettings());
        m_appSettings = std::make_unique<Value<AppSettings>>(m_appSettingsStore->load(&m_appSettingsProblem));
    }
    return *m_appSettings;
}

void AppScope::updateAppSettings(const std::function<void(AppSettings &)> &change)
{
    // This call must come first: it is what creates m_appSettingsStore, used on the next line.
    Value<AppSettings> &value = appSettingsProvider();
    // If the store's update throws, set() is not reached, so the shared value keeps its old
    // content and the exception goes to the caller.
    value.set(m_appSettingsStore->update(change));
}

ConfigValidator &AppScope::configValidatorProvider()
{
    if (!m_configValidator)
        m_configValidator = std::make_unique<ConfigValidator>(projectContextServiceProvider());
    return *m_configValidator;
}

Value<QString> &AppScope::expandedChannelProvider()
{
    if (!m_expandedChannel)
        m_expandedChannel = std::make_unique<Value<QString>>(QString());
    return *m_expandedChannel;
}

// Starts as nullopt, meaning no action is pending. The status notifier and the gateway keeper
// share this one value, so both see the same pending action.
Value<PendingAction> &AppScope::runtimePendingActionProvider()
{
    if (!m_pendingAction)
        m_pendingAction = std::make_unique<Value<PendingAction>>(std::nullopt);
    return *m_pendingAction;
}

// Creates the keeper along with the notifier, so whoever first asks for the status also gets the
// automatic restart logic. The notifier is stored before the keeper is built from it.
RuntimeStatusNotifier &AppScope::runtimeStatusNotifier()
{
    if (!m_runtimeStatus) {
        m_runtimeStatus = std::make_unique<RuntimeStatusNotifier>(runtimeControllerProvider(),
                                                                  runtimePendingActionProvider());
        GatewayKeeper::Hooks hooks;
        // Looked up at each call, so switching the setting takes effect without rebuilding the
        // keeper.
        hooks.enabled = [this] { return appSettingsProvider().get().autoRestartGateway; };
        // A runtime update stops and starts the gateway itself. While its progress has a value the
        // user counts as busy, and busyChanges gives the keeper the same value to watch.
        hooks.userBusy = [this] { return runtimeUpdateProgressProvider().get().has_value(); };
        hooks.busyChanges = {&runtimeUpdateProgressProvider()};
        m_gatewayKeeper = std::make_unique<GatewayKeeper>(*m_runtimeStatus, runtimePendingActionProvider(),
                                                          std::move(hooks), m_options.gatewayKeeper);
    }
    return *m_runtimeStatus;
}

GatewayKeeper &AppScope::gatewayKeeper()
{
    // Called for its side effect: m_gatewayKeeper is only made inside it, so dereferencing the
    // pointer without this call could hit null.
    runtimeStatusNotifier();
    return *m_gatewayKeeper;
}

// Uses the login options prepared from the environment when there are any, otherwise the service's
// own defaults.
WechatPluginService &AppScope::wechatPluginServiceProvider()
{
    if (!m_wechatPluginService)
        m_wechatPluginService = std::make_unique<LocalWechatPluginService>(
            projectContextServiceProvider(), configRepositoryProvider(), *m_platform,
            m_options.wechatLogin.value_or(LocalWechatPluginService::defaultLoginOptions()));
    return *m_wechatPluginService;
}

AsyncState<WechatPluginStatus> &AppScope::wechatPluginStatusProvider()
{
    if (!m_wechatPluginStatus) {
        m_wechatPluginStatus = std::make_unique<AsyncState<WechatPluginStatus>>(
            [this] { return wechatPluginServiceProvider().detectStatus(); });
    }
    return *m_wechatPluginStatus;
}

// Shares the status object returned by wechatPluginStatusProvider(), so pages and the login
// controller look at one and the same status.
WechatLoginController &AppScope::wechatLoginControllerProvider()
{
    if (!m_wechatLoginController)
        m_wechatLoginController = std::make_unique<WechatLoginController>(wechatPluginServiceProvider(),
                                                                          wechatPluginStatusProvider());
    return *m_wechatLoginController;
}

ModelAuthService &AppScope::modelAuthServiceProvider()
{
    if (!m_modelAuthService)
        m_modelAuthService =
            std::make_unique<LocalModelAuthService>(projectContextServiceProvider(), *m_platform);
    return *m_modelAuthService;
}

ModelCenterController &AppScope::modelCenterControllerProvider()
{
    if (!m_modelCenterController)
        m_modelCenterController =
            std::make_unique<ModelCenterController>(configRepositoryProvider(), modelAuthServiceProvider());
    return *m_modelCenterController;
}

// Needs the environment the gateway was launched with, which only the runtime controller can
// answer through launchedWith(); the question is passed on by a callback.
ModelCheckService &AppScope::modelCheckServiceProvider()
{
    if (!m_modelCheckService) {
        m_modelCheckService =
            std::make_unique<ModelCheckService>(runtimeAskerProvider(), configRepositoryProvider());
        // Makes sure the controller exists, since the callback below reads the member directly and
        // would otherwise answer nullopt for each variable.
        runtimeControllerProvider();
        m_modelCheckService->setGatewayEnvironment([this](const QString &variable) -> std::optional<QString> {
            return m_runtimeController ? m_runtimeController->launchedWith(variable) : std::nullopt;
        });
    }
    return *m_modelCheckService;
}

AgentChatService &AppScope::agentChatServiceProvider()
{
    if (!m_agentChat) {
        m_agentChat = std::make_unique<AgentChatService>(runtimeAskerProvider(), configRepositoryProvider());
    }
    return *m_agentChat;
}

ChannelCheckService &AppScope::channelCheckServiceProvider()
{
    if (!m_channelCheck) {
        m_channelCheck = std::make_unique<ChannelCheckService>(runtimeAskerProvider());
    }
    return *m_channelCheck;
}

// Both gateway connections are made here and differ only in identity. The token and the trust
// check are passed as lambdas, so they are evaluated when the client asks and not fixed at
// creation.
std::unique_ptr<GatewayClient> AppScope::_makeGatewayClient(gateway_client::Identity identity)
{
    // The token is read for each handshake: a folder whose token was renewed is asked with the new one.
    auto token = [this] { return gateway_token::ensure(projectContextServiceProvider().paths()); };
    auto client = std::make_unique<GatewayClient>(m_options.gatewayPort, token,
                                                  QCoreApplication::applicationVersion(), identity);
    // ... and only to this folder's own gateway, proved anew for each connection.
    client->setTrust([this]() -> QCoro::Task<bool> {
        // Asks the platform whether the process holding the port belongs to this project folder. A
        // gateway of another folder on the same port thus does not pass as ours.
        return m_platform->portHeldByProject(m_options.gatewayPort,
                                             projectContextServiceProvider().paths().rootDir());
    });
    return client;
}

// Gets both connections, the operator one first and the backend one second; the order of the
// arguments decides which role each plays.
RuntimeAsker &AppScope::runtimeAskerProvider()
{
    if (!m_runtimeAsker) {
        m_runtimeAsker = std::make_unique<RuntimeAsker>(projectContextServiceProvider(), *m_platform,
                                                        m_options.gatewayPort);
        m_runtimeAsker->setGatewayClients(&gatewayClientProvider(), &gatewayAdminClientProvider());
    }
    return *m_runtimeAsker;
}

UsageService &AppScope::usageServiceProvider()
{
    if (!m_usageService)
        m_usageService = std::make_unique<UsageService>(runtimeAskerProvider());
    return *m_usageService;
}

// Joins the backups, the gateway status and the asker. Building it therefore also brings the
// gateway keeper to life, through runtimeStatusNotifier().
RuntimeRepair &AppScope::runtimeRepairProvider()
{
    if (!m_runtimeRepair)
        m_runtimeRepair = std::make_unique<RuntimeRepair>(settingsBackupsProvider(), runtimeStatusNotifier(),
                                                          runtimeAskerProvider());
    return *m_runtimeRepair;
}

GatewayClient &AppScope::gatewayClientProvider()
{
    if (!m_gatewayClient)
        m_gatewayClient = _makeGatewayClient(gateway_client::Identity::Operator);
    return *m_gatewayClient;
}

GatewayClient &AppScope::gatewayAdminClientProvider()
{
    if (!m_gatewayAdminClient)
        m_gatewayAdminClient = _makeGatewayClient(gateway_client::Identity::Backend);
    return *m_gatewayAdminClient;
}

TelegramPairingService &AppScope::telegramPairingServiceProvider()
{
    if (!m_pairingService) {
        m_pairingService = std::make_unique<LocalTelegramPairingService>(projectContextServiceProvider(),
                                                                         runtimeAskerProvider());
    }
    return *m_pairingService;
}

TelegramPairingRequestsNotifier &AppScope::telegramPairingRequestsNotifier()
{
    if (!m_pairingRequests)
        m_pairingRequests =
            std::make_unique<TelegramPairingRequestsNotifier>(telegramPairingServiceProvider());
    return *m_pairingRequests;
}

// Connects the backend connection, the list of pairing requests and a running check. The first
// call creates the watch; later calls return it unchanged.
PairingWatch &AppScope::pairingWatch()
{
    if (!m_pairingWatch) {
        // The gateway lists pairing requests to the operator.pairing scope, which the admin connection
        // holds; the command line's read and write do not.
        m_pairingWatch = std::make_unique<PairingWatch>(
            gatewayAdminClientProvider(), telegramPairingRequestsNotifier(),
            [this] {
                // A status that has not been read yet counts as not running.
                const auto &status = runtimeStatusProvider().valueOrNull();
                return status && status->running;
            },
            m_options.pairingWatchIntervalMs);
        // The path is derived from the project folder, the same source the pairing service is
        // built on.
        m_pairingWatch->setStoreFile(
            LocalTelegramPairingService::pairingStoreFile(projectContextServiceProvider().paths()));
    }
    return *m_pairingWatch;
}

// Compares published with installed versions, and keeps in the app settings which version was
// announced last, separately for the app and the runtime.
UpdateWatch &AppScope::updateWatch()
{
    if (!m_updateWatch) {
        UpdateWatch::Hooks hooks;
        hooks.announced = [this](ReleaseKind kind) {
            const AppSettings &settings = appSettingsProvider().get();
            return kind == ReleaseKind::App ? settings.announcedAppUpdate : settings.announcedRuntimeUpdate;
        };
        // Stores the version under its own kind: for ReleaseKind::App only announcedAppUpdate
        // changes, and the runtime's entry stays as it was. A failed save is caught here, so it
        // does not spread into the watch.
        hooks.remember = [this](ReleaseKind kind, const QString &version) {
            try {
                updateAppSettings([kind, version](AppSettings &s) {
                    (kind == ReleaseKind::App ? s.announcedAppUpdate : s.announcedRuntimeUpdate) = version;
                });
            } catch (...) {
                // Told again at the next start: not worth a message.
                qWarning().noquote() << errorMessage(std::current_exception());
            }
        };
        // One running update of either kind is enough: with the app idle and a runtime download
        // under way, this is true.
        hooks.busy = [this] {
            return runtimeUpdateProgressProvider().get().has_value() ||
                   appUpdateProgressProvider().get().has_value();
        };
        m_updateWatch = std::make_unique<UpdateWatch>(updateManifestProvider(), localAppVersionProvider(),
                                                      localRuntimeVersionProvider(), std::move(hooks),
                                                      m_options.updateWatch);
    }
    return *m_updateWatch;
}

// Loads the Telegram config and its stamp as one value, so readers do not get a config paired with
// the stamp of another load.
AsyncState<TelegramSettings> &AppScope::telegramConfigProvider()
{
    if (!m_telegramConfig) {
        m_telegramConfig =
            std::make_unique<AsyncState<TelegramSettings>>([this]() -> QCoro::Task<TelegramSettings> {
                TelegramSettings settings;
                // `settings` lives in the coroutine frame, so the pointer to its stamp stays valid
                // while the load is suspended.
                settings.config = co_await configRepositoryProvider().loadTelegramConfig(&settings.stamp);
                co_return settings;
            });
    }
    return *m_telegramConfig;
}

QuickCommandService &AppScope::quickCommandServiceProvider()
{
    if (!m_quickCommandService)
        m_quickCommandService = std::make_unique<LocalQuickCommandService>(
            projectContextServiceProvider(), *m_platform, m_options.gatewayPort);
    return *m_quickCommandService;
}

AsyncState<QList<QuickCommand>> &AppScope::quickCommandsProvider()
{
    if (!m_quickCommands)
        m_quickCommands = std::make_unique<AsyncState<QList<QuickCommand>>>(
            [this] { return quickCommandServiceProvider().listCommands(); });
    return *m_quickCommands;
}

// Serves both updaters and the manifest, so address, TLS trust and proxy are set in one place.
UpdateServer &AppScope::updateServerProvider()
{
    if (!m_updateServer) {
        m_updateServer = std::make_unique<UpdateServer>(m_options.downloadBaseUrl, m_options.downloadTls);
        // Reads the current settings at each call, so a changed proxy applies without making a new
        // server.
        m_updateServer->setProxySource([this] { return appSettingsProvider().get().proxy; });
    }
    return *m_updateServer;
}

SettingsBackups &AppScope::settingsBackupsProvider()
{
    if (!m_settingsBackups) {
        m_settingsBackups = std::make_unique<SettingsBackups>(projectContextServiceProvider());
        // A restored backup replaces every settings file at once: everything read from them is read again.
        m_settingsBackups->setRestored([this] {
            // Snapshot and per-platform values are reached through the ordinary change path, one
            // call per kind of file. A new SettingsFile value with its own shared state must be
            // added to this list too.
            for (SettingsFile file : {SettingsFile::Model, SettingsFile::Telegram, SettingsFile::Weixin})
                _settingsChanged(file);
            // The controller holds its own loaded data, which _settingsChanged() does not reach.
            // One that does not exist yet is not created, as it has nothing to refresh.
            if (m_modelCenterController)
                m_modelCenterController->reload();
        });
    }
    return *m_settingsBackups;
}

// The updater knows the gateway, the validator and the shared values only through these hooks.
// They look up providers when called, so making the updater does not start the gateway's objects.
RuntimeUpdater &AppScope::runtimeUpdaterProvider()
{
    if (!m_runtimeUpdater) {
        // An update stops the gateway, installs and starts it again itself; what the app knows of the
        // runtime is read afresh once it changed, as a save announces itself.
        RuntimeUpdater::Hooks hooks;
        // Unknown status counts as stopped, as in pairingWatch().
        hooks.gatewayRuns = [this] {
            const auto &status = runtimeStatusProvider().valueOrNull();
            return status && status->running;
        };
        hooks.stopGateway = [this] { return runtimeStatusNotifier().stop(); };
        hooks.startGateway = [this] { return runtimeStatusNotifier().startQuietly(); };
        // Answers with an empty string when the config is accepted, and with the report when it is
        // refused. `entry` is taken by value so the coroutine owns it across the co_await.
        hooks.refusesConfig = [this](QString entry) -> QCoro::Task<QString> {
            const std::optional<ConfigValidation> judged =
                co_await configValidatorProvider().validateWith(entry);
            // No judgement at all also gives the empty string: a validator that could not decide
            // does not block the update.
            co_return judged && !judged->valid() ? config_validation::report(*judged) : QString();
        };
        // The validator is told first, then the cached values are dropped. Unlike
        // _settingsChanged(), this goes through the providers, so states that do not exist yet are
        // created here.
        hooks.changed = [this] {
            configValidatorProvider().runtimeChanged();
            localRuntimeVersionProvider().invalidate();
            runtimeStatusProvider().invalidate();
            hasRuntimeRollbackProvider().invalidate();
            updateManifestProvider().invalidate();
        };
        m_runtimeUpdater = std::make_unique<RuntimeUpdater>(projectContextServiceProvider(),
                                                            updateServerProvider(), std::move(hooks));
    }
    return *m_runtimeUpdater;
}

// The platform goes in as a raw pointer; the scope's shared_ptr keeps it alive, and it is declared
// before the updater.
AppUpdater &AppScope::appUpdaterProvider()
{
    if (!m_appUpdater)
        m_appUpdater = std::make_unique<AppUpdater>(projectContextServiceProvider(), updateServerProvider(),
                                                    m_platform.get(), m_options.runningApp);
    return *m_appUpdater;
}

namespace {
// Fills the slot only when it is empty. On later calls the freshly made `make` is simply discarded
// and the existing state returned, so all callers share one result and one invalidation.
template <typename T, typename Make> AsyncState<T> &lazyState(std::unique_ptr<AsyncState<T>> &slot, Make make)
{
    if (!slot)
        slot = std::make_unique<AsyncState<T>>(std::move(make));
    return *slot;
}
} // namespace

// One shared answer of the update server: the update watch reads it too, and a runtime update
// invalidates it.
AsyncState<UpdateManifest> &AppScope::updateManifestProvider()
{
    return lazyState(m_updateManifest, [this] { return updateServerProvider().checkForUpdates(); });
}

AsyncState<QString> &AppScope::localAppVersionProvider()
{
    return lazyState(m_localAppVersion, [this] { return appUpdaterProvider().installedVersion(); });
}

AsyncState<QString> &AppScope::localRuntimeVersionProvider()
{
    // Also invalidated by the updater's own `changed` hook. The two refer to each other only
    // through lambdas, so neither creation triggers the other endlessly.
    return lazyState(m_localRuntimeVersion, [this] { return runtimeUpdaterProvider().installedVersion(); });
}

AsyncState<bool> &AppScope::hasRuntimeRollbackProvider()
{
    return lazyState(m_hasRuntimeRollback, [this] { return runtimeUpdaterProvider().hasRollback(); });
}

AsyncState<bool> &AppScope::hasAppRollbackProvider()
{
    return lazyState(m_hasAppRollback, [this] { return appUpdaterProvider().hasRollback(); });
}

// nullopt means no runtime update is under way. The gateway keeper and the update watch both take
// a value here as busy, so it must be cleared when an update ends, including after a failure.
Value<ProgressState> &AppScope::runtimeUpdateProgressProvider()
{
    if (!m_runtimeUpdateProgress)
        m_runtimeUpdateProgress = std::make_unique<Value<ProgressState>>(std::nullopt);
    return *m_runtimeUpdateProgress;
}

// Separate from the runtime's progress: it holds back the update watch but not the gateway keeper,
// which looks only at the runtime's value.
Value<ProgressState> &AppScope::appUpdateProgressProvider()
{
    if (!m_appUpdateProgress)
        m_appUpdateProgress = std::make_unique<Value<ProgressState>>(std::nullopt);
    return *m_appUpdateProgress;
}
