#include "core/config/services/runtime_config_builder.h"

#include "core/common/atomic_file.h"
#include "core/common/errors.h"
#include "core/config/app_settings.h"
#include "core/config/models/channel_config.h"
#include "core/config/models/model_catalog.h"
#include "core/project/runtime_version.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using json_util::utf8;

namespace {

// Reference -> model, in order of first appearance; a later model with the same reference wins.
struct EnabledModels
{
    QStringList refs;
    QHash<QString, RegisteredModelConfig> byRef;
};

EnabledModels collectEnabledModels(const ModelConfig &config)
{
    EnabledModels enabled;
    for (const RegisteredModelConfig &model : config.enabledModels()) {
        const QString ref = model.modelRef();
        if (!enabled.byRef.contains(ref))
            enabled.refs << ref;
        enabled.byRef.insert(ref, model);
    }
    return enabled;
}

QString resolvePrimaryModelRef(const ModelConfig &config, const EnabledModels &enabled)
{
    if (enabled.byRef.contains(config.primaryModelRef))
        return config.primaryModelRef;
    if (enabled.refs.isEmpty())
        return QStringLiteral("openai/gpt-4o");
    return enabled.refs.first();
}

QStringList resolveFallbackModelRefs(const ModelConfig &config, const EnabledModels &enabled,
                                     const QString &primary)
{
    QStringList fallbacks;
    for (const QString &ref : config.fallbackModelRefs)
        if (enabled.byRef.contains(ref) && ref != primary)
            fallbacks << ref;
    return fallbacks;
}

QString providerModelId(const RegisteredModelConfig &model)
{
    const QString id = model.model.trimmed();
    if (!id.contains(QLatin1Char('/')))
        return id;
    return id.split(QLatin1Char('/')).last().trimmed();
}

// The address of a model's OpenAI-compatible endpoint: its own, else the one its service is known at;
// "" for a model of one of the runtime's built-in providers.
QString endpointOf(const RegisteredModelConfig &model)
{
    const QString own = model.baseUrl.trimmed();
    return own.isEmpty() ? ModelCatalog::authChoiceById(model.provider, model.authChoice).knownBaseUrl : own;
}

Json modelEntry(const RegisteredModelConfig &model)
{
    const std::string id = utf8(providerModelId(model));
    Json entry = Json::object();
    entry["id"] = id;
    entry["name"] = id;
    entry["reasoning"] = false;
    entry["input"] = Json::array({"text"});
    entry["cost"] = Json{{"input", 0}, {"output", 0}, {"cacheRead", 0}, {"cacheWrite", 0}};
    entry["contextWindow"] = 128000;
    entry["maxTokens"] = 8192;
    return entry;
}

// From 2026.9 on a key written into openclaw.json is copied into the agent's own models.json at the first
// turn and that copy wins over a later change of the file: a running gateway keeps answering with the old
// key. A key named by reference is read anew whenever the runtime reloads its secrets, so a key saved while
// the gateway runs is the one its next turn uses.
bool keysByReference(const ProjectPaths &paths)
{
    return runtimeIsAtLeast(paths, {2026, 9});
}

// RFC 6901: a provider id as one segment of a JSON pointer.
std::string pointerSegment(const QString &id)
{
    QString segment = id;
    segment.replace(QLatin1Char('~'), QStringLiteral("~0")).replace(QLatin1Char('/'), QStringLiteral("~1"));
    return utf8(QLatin1Char('/') + segment);
}

Json buildModelProvidersMap(const EnabledModels &enabled, bool byReference, Json *keys)
{
    QStringList providerOrder;
    QHash<QString, QList<RegisteredModelConfig>> groups;
    for (const QString &ref : enabled.refs) {
        const RegisteredModelConfig &model = enabled.byRef[ref];
        if (endpointOf(model).isEmpty())
            continue;
        if (!groups.contains(model.provider))
            providerOrder << model.provider;
        groups[model.provider] << model;
    }
    Json providers = Json::object();
    for (const QString &providerId : providerOrder) {
        const QList<RegisteredModelConfig> &models = groups[providerId];
        const RegisteredModelConfig &first = models.first();
        const auto binding = OpenClawRuntimeConfigBuilder::resolveModelBinding(first);
        Json entry = Json::object();
        entry["baseUrl"] = utf8(endpointOf(first));
        if (binding.browserLogin)
            entry["auth"] = Json{{"mode", "browser"}};
        else if (!binding.envVar.isEmpty() && byReference && !first.apiKey.trimmed().isEmpty()) {
            (*keys)[utf8(providerId)] = utf8(first.apiKey.trimmed());
            entry["apiKey"] = Json{{"source", "file"},
                                   {"provider", runtime_keys::secretProvider},
                                   {"id", pointerSegment(providerId)}};
        } else if (!binding.envVar.isEmpty())
            entry["apiKey"] = utf8(first.apiKey.trimmed());
        entry["api"] = "openai-completions";
        Json list = Json::array();
        for (const RegisteredModelConfig &model : models)
            list.push_back(modelEntry(model));
        entry["models"] = list;
        providers[utf8(providerId)] = entry;
    }
    return providers;
}

Json buildChannelsMap(const RuntimeSettings &settings)
{
    Json channels = Json::object();

    const TelegramConfig &tg = settings.telegram;
    if (tg.runsBot()) {
        Json telegram = Json::object();
        telegram["enabled"] = true;
        telegram["botToken"] = utf8(tg.botToken);
        telegram["dmPolicy"] = "pairing";
        telegram["groupPolicy"] = "allowlist";
        // Replies stream as one message edited in place ("partial"): every release's default, written
        // as a text by early ones and as an object by later ones, so it is left to the default.
        telegram["groups"] = Json{{"*", Json{{"requireMention", true}}}};
        if (!tg.adminId.isEmpty())
            telegram["allowFrom"] = Json::array({utf8(tg.adminId)});
        channels["telegram"] = telegram;
    }

    const FeishuConfig &fs = settings.feishu;
    if (fs.enabled && !fs.appId.isEmpty() && !fs.appSecret.isEmpty()) {
        Json feishu = Json::object();
        feishu["enabled"] = true;
        feishu["connectionMode"] = "websocket";
        feishu["defaultAccount"] = "default";
        feishu["accounts"] =
            Json{{"default", Json{{"appId", utf8(fs.appId)}, {"appSecret", utf8(fs.appSecret)}}}};
        if (!fs.adminId.isEmpty())
            feishu["allowFrom"] = Json::array({utf8(fs.adminId)});
        channels["feishu"] = feishu;
    }

    // OpenClaw refuses the whole file when this entry names a plugin that is not installed, so an enabled
    // but uninstalled WeChat must not keep every other channel from starting.
    if (settings.weixinPluginInstalled) {
        // Said either way: without "enabled": false the runtime takes a configured account as enabled.
        Json weixin = Json::object();
        weixin["enabled"] = settings.weixin.enabled;
        weixin["accounts"] = Json::object();
        channels["openclaw-weixin"] = weixin;
    }
    return channels;
}

// OpenClaw refuses a file whose plugin entries name a plugin that is not installed (a failed install
// leaves one behind): they go, and everything else under "plugins" stays.
void dropPluginEntries(Json &config, const std::string &id)
{
    if (!config.contains("plugins") || !config["plugins"].is_object())
        return;
    Json &plugins = config["plugins"];
    for (const char *map : {"entries", "installs"})
        if (plugins.contains(map) && plugins[map].is_object())
            plugins[map].erase(id);
    if (plugins.contains("allow") && plugins["allow"].is_array()) {
        Json &allow = plugins["allow"];
        allow.erase(std::remove(allow.begin(), allow.end(), Json(id)), allow.end());
    }
}

// Lenient read of the existing file; also reports whether there were bytes that did not parse.
Json readExisting(const QString &path, bool &unreadable)
{
    unreadable = false;
    QFile file(path);
    if (!file.exists())
        return Json::object();
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    const QByteArray bytes = file.readAll();
    try {
        Json value = json_util::parse(bytes);
        if (value.is_object())
            return value;
        unreadable = true; // a top-level array or text the user wrote is kept like a file that does not parse
        return Json::object();
    } catch (const AppError &) {
        unreadable = !bytes.trimmed().isEmpty();
        return Json::object();
    }
}

QString ownedKeysRecord(const ProjectPaths &paths)
{
    return paths.configDir() + QStringLiteral("/openclaw.app-keys.json");
}

// ---- keeping what the user wrote ------------------------------------------------------------------------
//
// openclaw.json is shared with its owner: the app writes its own members and the user may add any other
// (a proxy for Telegram, a provider of their own, a channel the app does not manage). A save merges the
// generated members into the file at every level and removes only members the app wrote before and no
// longer generates. What the app wrote is remembered beside the file as a skeleton of the generated
// members (objects, with `true` for each value: no keys or tokens in it).

// Skeleton of a generated tree: objects stay objects, every other value becomes true.
Json skeletonOf(const Json &generated)
{
    if (!generated.is_object())
        return true;
    Json skeleton = Json::object();
    for (auto it = generated.begin(); it != generated.end(); ++it)
        skeleton[it.key()] = skeletonOf(it.value());
    return skeleton;
}

// Both skeletons in one: written before the file itself, so that a crash between the two writes leaves a
// record that claims too much rather than too little.
Json unionOf(Json a, const Json &b)
{
    if (!a.is_object() || !b.is_object())
        return b.is_object() ? b : a;
    for (auto it = b.begin(); it != b.end(); ++it)
        a[it.key()] = a.contains(it.key()) ? unionOf(a[it.key()], it.value()) : it.value();
    return a;
}

// The members an earlier version of the app wrote into a file it has no record of. Such a version
// replaced these members whole on every save, so what is there under the names it generated came from
// it; every other member is the user's.
Json legacyOwned(const Json &existing)
{
    const auto named = [](const Json &from, std::initializer_list<const char *> keys) {
        Json skeleton = Json::object();
        if (from.is_object())
            for (const char *key : keys)
                if (from.contains(key))
                    skeleton[key] = skeletonOf(from.at(key));
        return skeleton;
    };
    const auto at = [](const Json &from, const char *key) {
        return from.is_object() && from.contains(key) ? from.at(key) : Json();
    };
    Json owned = Json::object();
    owned["gateway"] = named(at(existing, "gateway"), {"mode", "port", "bind", "auth"});
    const Json defaults = at(at(existing, "agents"), "defaults");
    owned["agents"] = Json{{"defaults", named(defaults, {"workspace", "model", "models"})}};
    Json providers = Json::object();
    const Json existingProviders = at(at(existing, "models"), "providers");
    if (existingProviders.is_object())
        for (auto it = existingProviders.begin(); it != existingProviders.end(); ++it) {
            Json provider = named(it.value(), {"baseUrl", "auth", "apiKey", "api", "models"});
            if (!provider.empty()) // one with none of these was never written by the app
                providers[it.key()] = std::move(provider);
        }
    owned["models"] = Json{{"providers", providers}};
    const Json channels = at(existing, "channels");
    owned["channels"] =
        Json{{"telegram", named(at(channels, "telegram"), {"enabled", "botToken", "dmPolicy", "groupPolicy",
                                                           "streaming", "groups", "allowFrom"})},
             {"feishu", named(at(channels, "feishu"),
                              {"enabled", "connectionMode", "defaultAccount", "accounts", "allowFrom"})},
             {"openclaw-weixin", named(at(channels, "openclaw-weixin"), {"enabled", "accounts"})}};
    return owned;
}

// Removes from `into` what the app wrote before (`owned`) and does not generate now; an object of the
// app's that is left empty goes too.
void dropUngenerated(Json &into, const Json &owned, const Json &generated)
{
    if (!into.is_object() || !owned.is_object())
        return;
    for (auto it = owned.begin(); it != owned.end(); ++it) {
        const std::string &key = it.key();
        if (!into.contains(key))
            continue;
        const bool stillGenerated = generated.is_object() && generated.contains(key);
        if (stillGenerated && !generated.at(key).is_object())
            continue; // replaced below
        if (it.value().is_object() && into[key].is_object()) {
            dropUngenerated(into[key], it.value(), stillGenerated ? generated.at(key) : Json());
            if (!stillGenerated && into[key].empty())
                into.erase(key);
        } else if (!stillGenerated) {
            into.erase(key);
        }
    }
}

// Generated members replace what stands under their names, except that two objects are merged member by
// member; ordered_json keeps an existing member's position.
void mergeGenerated(Json &into, const Json &generated)
{
    for (auto it = generated.begin(); it != generated.end(); ++it) {
        Json &target = into[it.key()];
        if (it.value().is_object() && target.is_object())
            mergeGenerated(target, it.value());
        else
            target = it.value();
    }
}

// A channel the app wrote and the user turned off, under which keys of the user's own are left, stays
// switched off: the runtime would otherwise take it as configured.
void switchOffLeftChannels(Json &merged, const Json &generated, const Json &previouslyOwned, Json &owned)
{
    if (!merged.contains("channels") || !merged["channels"].is_object())
        return;
    Json &channels = merged["channels"];
    const Json none = Json::object();
    const Json &before = previouslyOwned.value("channels", none);
    for (const char *id : {"telegram", "feishu", "openclaw-weixin"}) {
        const bool wroteIt =
            before.is_object() && before.contains(id) && before.at(id).is_object() && !before.at(id).empty();
        if (!wroteIt || !channels.contains(id) || !channels[id].is_object() ||
            generated.at("channels").contains(id))
            continue;
        channels[id]["enabled"] = false;
        owned["channels"][id]["enabled"] = true;
    }
}

} // namespace

OpenClawRuntimeConfigBuilder::ModelProviderBinding
OpenClawRuntimeConfigBuilder::resolveModelBinding(const RegisteredModelConfig &model)
{
    const ProviderDef &provider = ModelCatalog::providerById(model.provider);
    const AuthChoiceDef &choice = ModelCatalog::authChoiceById(provider.id, model.authChoice);
    const bool browserCapable =
        provider.id == QLatin1String("vllm") || provider.id == QLatin1String("copilot");
    return {choice.envVar, browserCapable && choice.signInMode() == SignInMode::Browser};
}

QList<std::pair<QString, QString>>
OpenClawRuntimeConfigBuilder::apiKeyEnvironment(const ModelConfig &modelConfig)
{
    QList<std::pair<QString, QString>> variables;
    QSet<QString> named;
    const EnabledModels enabled = collectEnabledModels(modelConfig);
    for (const QString &ref : enabled.refs) {
        const RegisteredModelConfig &model = enabled.byRef[ref];
        const ModelProviderBinding binding = resolveModelBinding(model);
        const QString key = model.apiKey.trimmed();
        if (!endpointOf(model).isEmpty() || binding.browserLogin || binding.envVar.isEmpty() ||
            key.isEmpty() || named.contains(binding.envVar))
            continue;
        named.insert(binding.envVar);
        variables.append({binding.envVar, key});
    }
    return variables;
}

Json OpenClawRuntimeConfigBuilder::_buildConfigMap(const RuntimeSettings &settings,
                                                   const ProjectPaths &paths) const
{
    const ModelConfig &modelConfig = settings.models;
    const EnabledModels enabled = collectEnabledModels(modelConfig);
    const QString primary = resolvePrimaryModelRef(modelConfig, enabled);
    const QStringList fallbacks = resolveFallbackModelRefs(modelConfig, enabled, primary);

    Json config = Json::object();
    Json gateway = Json::object();
    gateway["mode"] = "local";
    gateway["port"] = m_gatewayPort;
    // Loopback only, and locked: the token itself reaches the gateway and the commands through their
    // environment (OPENCLAW_GATEWAY_TOKEN), so this file never holds it.
    gateway["bind"] = "loopback";
    gateway["auth"] = Json{{"mode", "token"}};
    config["gateway"] = gateway;

    Json model = Json::object();
    model["primary"] = utf8(primary);
    if (!fallbacks.isEmpty()) {
        Json list = Json::array();
        for (const QString &ref : fallbacks)
            list.push_back(utf8(ref));
        model["fallbacks"] = list;
    }
    // From 2026.9 on the runtime fetches plugins from npm at every start for what the configuration seems to
    // need, and waits on the registry (75-96 s where it cannot be reached) though none of these is needed:
    // an OpenAI model with its API key would run on the Codex harness (a 340 MB download, and for 2026.9.6
    // a version npm does not have), so it stays on the runtime's own agent, as the runtime documents with
    // `agentRuntime.id: "openclaw"`; a service the app reaches as an OpenAI-compatible endpoint (DeepSeek,
    // 火山引擎, 千帆) has a provider plugin of the same name, which is switched off. Earlier releases know
    // neither and refuse the key.
    const bool fetchesAtStart = runtimeIsAtLeast(paths, {2026, 9});
    Json aliases = Json::object();
    Json unneededPlugins = Json::object();
    for (const QString &ref : enabled.refs) {
        const RegisteredModelConfig &registered = enabled.byRef[ref];
        const QString alias = registered.alias.trimmed();
        Json entry = alias.isEmpty() ? Json::object() : Json{{"alias", utf8(alias)}};
        if (fetchesAtStart) {
            const AuthChoiceDef &choice =
                ModelCatalog::authChoiceById(registered.provider, registered.authChoice);
            if (registered.provider == QLatin1String("openai") && choice.signInMode() == SignInMode::None &&
                endpointOf(registered).isEmpty())
                entry["agentRuntime"] = Json{{"id", "openclaw"}};
            if (!choice.knownBaseUrl.isEmpty())
                unneededPlugins[utf8(registered.provider)] = Json{{"enabled", false}};
        }
        aliases[utf8(ref)] = entry;
    }
    Json defaults = Json::object();
    defaults["workspace"] = utf8(paths.workspaceDir());
    defaults["model"] = model;
    defaults["models"] = aliases;
    config["agents"] = Json{{"defaults", defaults}};

    Json keys = Json::object();
    const bool byReference = keysByReference(paths);
    const Json providers = buildModelProvidersMap(enabled, byReference, &keys);
    if (!providers.empty())
        config["models"] = Json{{"providers", providers}};
    if (!keys.empty())
        config["secrets"] = Json{
            {"providers",
             Json{{runtime_keys::secretProvider,
                   Json{{"source", "file"}, {"path", utf8(runtime_keys::file(paths))}, {"mode", "json"}}}}}};

    config["channels"] = buildChannelsMap(settings);
    if (!settings.pluginAllow.isEmpty()) {
        Json allow = Json::array();
        for (const QString &id : settings.pluginAllow)
            if (id != QLatin1String("openclaw-weixin") || settings.weixinPluginInstalled)
                allow.push_back(utf8(id));
        config["plugins"] = Json{{"allow", allow}};
    }
    if (!unneededPlugins.empty())
        config["plugins"]["entries"] = unneededPlugins;
    // A proxy typed into the settings carries the Bot API too (and lets Telegram's media downloads resolve
    // their hosts through it); the system's proxy reaches the runtime through its environment.
    const QString proxy = proxy_settings::runtimeUrl(AppSettingsStore(paths.appSettings()).load().proxy);
    if (config["channels"].contains("telegram") && !proxy.isEmpty())
        config["channels"]["telegram"]["proxy"] = utf8(proxy);

    // The Telegram administrator owns the agent's privileged commands. Without an owner named here,
    // the runtime makes the first user whose pairing is approved the owner.
    const QString telegramAdmin = settings.telegram.adminId;
    if (config["channels"].contains("telegram") && !telegramAdmin.isEmpty())
        config["commands"] = Json{
            {"ownerAllowFrom",
             Json::array({utf8(QStringLiteral("telegram:") + TelegramConfig::adminUserId(telegramAdmin))})}};
    return config;
}

QString runtime_keys::file(const ProjectPaths &paths)
{
    return paths.configDir() + QStringLiteral("/model-keys.json");
}

std::optional<Json> OpenClawRuntimeConfigBuilder::_buildKeysFile(const RuntimeSettings &settings,
                                                                 const ProjectPaths &paths) const
{
    Json keys = Json::object();
    buildModelProvidersMap(collectEnabledModels(settings.models), keysByReference(paths), &keys);
    if (keys.empty())
        return std::nullopt;
    return keys;
}

std::optional<QString> OpenClawRuntimeConfigBuilder::writeRuntimeFilesNow(const RuntimeSettings &settings,
                                                                          const ProjectPaths &paths) const
{
    ensureDirectory(paths.configDir(), FileAccess::OwnerOnly);
    ensureDirectory(paths.workspaceDir(), FileAccess::OwnerOnly);
    const QString target = paths.openClawJson5();
    const QString recordPath = ownedKeysRecord(paths);
    bool unreadable = false;
    Json merged = readExisting(target, unreadable);
    const Json generated = _buildConfigMap(settings, paths);
    // A hand-edited file that does not parse (comments, JSON5) is kept beside the new one, so nothing the
    // user wrote is lost when it is regenerated.
    std::optional<QString> keptCopy;
    if (unreadable)
        keptCopy = keepUnreadableCopy(target);
    bool noRecord = false;
    Json previouslyOwned = readExisting(recordPath, noRecord);
    if (!QFileInfo::exists(recordPath) || noRecord)
        previouslyOwned = legacyOwned(merged);
    Json owned = skeletonOf(generated);
    dropUngenerated(merged, previouslyOwned, generated);
    mergeGenerated(merged, generated);
    switchOffLeftChannels(merged, generated, previouslyOwned, owned);
    if (!settings.weixinPluginInstalled) {
        // Nor may a channel entry: keys of the user's own under it go with it, or no channel starts.
        dropPluginEntries(merged, "openclaw-weixin");
        if (merged.contains("channels") && merged["channels"].is_object())
            merged["channels"].erase("openclaw-weixin");
    }
    // The keys first: a configuration that names a key is never on disk before the key it names.
    const std::optional<Json> keys = _buildKeysFile(settings, paths);
    if (keys)
        writeFileAtomically(runtime_keys::file(paths), json_util::dumpFile(*keys), FileAccess::OwnerOnly);
    const Json claimed = unionOf(previouslyOwned, owned);
    if (claimed != previouslyOwned)
        writeFileAtomically(recordPath, json_util::dumpFile(claimed), FileAccess::OwnerOnly);
    writeFileAtomically(target, json_util::dumpFile(merged), FileAccess::OwnerOnly);
    if (owned != claimed)
        writeFileAtomically(recordPath, json_util::dumpFile(owned), FileAccess::OwnerOnly);
    // ... and a key no model needs any more leaves the disk once nothing names it.
    if (!keys)
        QFile::remove(runtime_keys::file(paths));
    return keptCopy;
}

QCoro::Task<> OpenClawRuntimeConfigBuilder::writeRuntimeFiles(RuntimeSettings settings,
                                                              ProjectPaths paths) const
{
    writeRuntimeFilesNow(settings, paths);
    co_return;
}
