#include "core/config/services/runtime_config_builder.h"

#include "core/common/atomic_file.h"
#include "core/common/errors.h"
#include "core/config/models/model_catalog.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

using json_util::optBool;
using json_util::optString;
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

Json buildModelProvidersMap(const EnabledModels &enabled)
{
    QStringList providerOrder;
    QHash<QString, QList<RegisteredModelConfig>> groups;
    for (const QString &ref : enabled.refs) {
        const RegisteredModelConfig &model = enabled.byRef[ref];
        if (model.baseUrl.trimmed().isEmpty())
            continue;
        if (!groups.contains(model.provider))
            providerOrder << model.provider;
        groups[model.provider] << model;
    }
    Json providers = Json::object();
    for (const QString &providerId : providerOrder) {
        const QList<RegisteredModelConfig> &models = groups[providerId];
        const RegisteredModelConfig &first = models.first();
        const auto binding = OpenClawRuntimeConfigBuilder::_resolveModelBinding(first);
        Json entry = Json::object();
        entry["baseUrl"] = utf8(first.baseUrl.trimmed());
        if (binding.browserLogin)
            entry["auth"] = Json{{"mode", "browser"}};
        else if (!binding.envVar.isEmpty())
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

Json buildChannelsMap(const Json &telegramRaw, const Json &feishuRaw, bool weixinPluginInstalled,
                      const Json &weixinRaw)
{
    Json channels = Json::object();

    const QString botToken = optString(telegramRaw, "bot_token").trimmed();
    const QString telegramAdmin = optString(telegramRaw, "admin_id").trimmed();
    if (optBool(telegramRaw, "enabled", false) && !botToken.isEmpty()) {
        Json telegram = Json::object();
        telegram["enabled"] = true;
        telegram["botToken"] = utf8(botToken);
        telegram["dmPolicy"] = "pairing";
        telegram["groupPolicy"] = "allowlist";
        telegram["streaming"] = "partial";
        telegram["groups"] = Json{{"*", Json{{"requireMention", true}}}};
        if (!telegramAdmin.isEmpty())
            telegram["allowFrom"] = Json::array({utf8(telegramAdmin)});
        channels["telegram"] = telegram;
    }

    const QString appId = optString(feishuRaw, "app_id").trimmed();
    const QString appSecret = optString(feishuRaw, "app_secret").trimmed();
    const QString feishuAdmin = optString(feishuRaw, "admin_id").trimmed();
    if (optBool(feishuRaw, "enabled", false) && !appId.isEmpty() && !appSecret.isEmpty()) {
        Json feishu = Json::object();
        feishu["enabled"] = true;
        feishu["connectionMode"] = "websocket";
        feishu["defaultAccount"] = "default";
        feishu["accounts"] = Json{{"default", Json{{"appId", utf8(appId)}, {"appSecret", utf8(appSecret)}}}};
        if (!feishuAdmin.isEmpty())
            feishu["allowFrom"] = Json::array({utf8(feishuAdmin)});
        channels["feishu"] = feishu;
    }

    // OpenClaw refuses the whole file when this entry names a plugin that is not installed, so an enabled
    // but uninstalled WeChat must not keep every other channel from starting.
    const bool weixinEnabled = optBool(weixinRaw, "enabled", false);
    if (weixinPluginInstalled) {
        // Said either way: without "enabled": false the runtime takes a configured account as enabled.
        Json weixin = Json::object();
        weixin["enabled"] = weixinEnabled;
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

// A hand-edited file that does not parse (comments, JSON5) is kept beside the new one, so nothing the
// user wrote is lost when it is regenerated.
} // namespace

OpenClawRuntimeConfigBuilder::ModelProviderBinding
OpenClawRuntimeConfigBuilder::_resolveModelBinding(const RegisteredModelConfig &model)
{
    const ProviderDef &provider = ModelCatalog::providerById(model.provider);
    const AuthChoiceDef &choice = ModelCatalog::authChoiceById(provider.id, model.authChoice);
    const bool browserCapable =
        provider.id == QLatin1String("vllm") || provider.id == QLatin1String("copilot");
    return {choice.envVar, browserCapable && choice.signInMode() == SignInMode::Browser};
}

Json OpenClawRuntimeConfigBuilder::_buildConfigMap(const Json &feishuRaw, const ModelConfig &modelConfig,
                                                   const ProjectPaths &paths, const Json &telegramRaw,
                                                   bool weixinPluginInstalled, const Json &weixinRaw) const
{
    const EnabledModels enabled = collectEnabledModels(modelConfig);
    const QString primary = resolvePrimaryModelRef(modelConfig, enabled);
    const QStringList fallbacks = resolveFallbackModelRefs(modelConfig, enabled, primary);

    Json config = Json::object();
    Json gateway = Json::object();
    gateway["mode"] = "local";
    gateway["port"] = m_gatewayPort;
    // The gateway runs without authentication, so it must never listen beyond this machine.
    gateway["bind"] = "loopback";
    gateway["auth"] = Json{{"mode", "none"}};
    config["gateway"] = gateway;

    Json model = Json::object();
    model["primary"] = utf8(primary);
    if (!fallbacks.isEmpty()) {
        Json list = Json::array();
        for (const QString &ref : fallbacks)
            list.push_back(utf8(ref));
        model["fallbacks"] = list;
    }
    Json aliases = Json::object();
    for (const QString &ref : enabled.refs) {
        const QString alias = enabled.byRef[ref].alias.trimmed();
        aliases[utf8(ref)] = alias.isEmpty() ? Json::object() : Json{{"alias", utf8(alias)}};
    }
    Json defaults = Json::object();
    defaults["workspace"] = utf8(paths.workspaceDir());
    defaults["model"] = model;
    defaults["models"] = aliases;
    config["agents"] = Json{{"defaults", defaults}};

    const Json providers = buildModelProvidersMap(enabled);
    if (!providers.empty())
        config["models"] = Json{{"providers", providers}};

    config["channels"] = buildChannelsMap(telegramRaw, feishuRaw, weixinPluginInstalled, weixinRaw);
    return config;
}

std::optional<QString>
OpenClawRuntimeConfigBuilder::writeRuntimeFilesNow(const Json &feishuRaw, const ModelConfig &modelConfig,
                                                   const ProjectPaths &paths, const Json &telegramRaw,
                                                   bool weixinPluginInstalled, const Json &weixinRaw) const
{
    ensureDirectory(paths.configDir());
    ensureDirectory(paths.workspaceDir());
    const QString target = paths.openClawJson5();
    bool unreadable = false;
    Json merged = readExisting(target, unreadable);
    const Json generated =
        _buildConfigMap(feishuRaw, modelConfig, paths, telegramRaw, weixinPluginInstalled, weixinRaw);
    std::optional<QString> keptCopy;
    if (unreadable)
        keptCopy = keepUnreadableCopy(target);
    for (auto it = generated.begin(); it != generated.end(); ++it)
        merged[it.key()] = it.value(); // ordered_json keeps an existing member's position
    if (!weixinPluginInstalled)
        dropPluginEntries(merged, "openclaw-weixin");
    writeFileAtomically(target, json_util::dumpFile(merged), FileAccess::OwnerOnly);
    return keptCopy;
}

QCoro::Task<> OpenClawRuntimeConfigBuilder::writeRuntimeFiles(Json feishuRaw, ModelConfig modelConfig,
                                                              ProjectPaths paths, Json telegramRaw,
                                                              bool weixinPluginInstalled,
                                                              Json weixinRaw) const
{
    writeRuntimeFilesNow(feishuRaw, modelConfig, paths, telegramRaw, weixinPluginInstalled, weixinRaw);
    co_return;
}
