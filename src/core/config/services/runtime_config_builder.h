#pragma once

#include "build_settings.h"
#include "core/common/json_util.h"
#include "core/config/models/channel_config.h"
#include "core/config/models/model_config.h"
#include "core/project/project_paths.h"

#include <QCoroTask>
#include <optional>

// The app's settings that openclaw.json is generated from.
struct RuntimeSettings
{
    ModelConfig models;
    TelegramConfig telegram;
    FeishuConfig feishu;
    WeixinConfig weixin;
    bool weixinPluginInstalled = false;
    // plugins.allow; none written when empty (the runtime then loads what it finds).
    QStringList pluginAllow;
};

namespace runtime_keys {
// The secret provider under which openclaw.json names the keys of the models the app reaches at an address
// of their own, and the owner-only file it reads them from (JSON, one member per provider).
inline constexpr const char *secretProvider = "pelidor-keys";
QString file(const ProjectPaths &paths);
} // namespace runtime_keys

// Generates config/openclaw.json from the app's settings, merged into the existing file member by member:
// what the user added by hand stays, what the app wrote and no longer generates goes.
class OpenClawRuntimeConfigBuilder
{
public:
    explicit OpenClawRuntimeConfigBuilder(int gatewayPort = build_settings::gatewayPort)
        : m_gatewayPort(gatewayPort)
    {}

    QCoro::Task<> writeRuntimeFiles(RuntimeSettings settings, ProjectPaths paths) const;

    // The same work done synchronously; writeRuntimeFiles awaits nothing else. An existing file that could
    // not be read as a JSON object is kept beside the new one: the answer is that copy's path.
    std::optional<QString> writeRuntimeFilesNow(const RuntimeSettings &settings,
                                                const ProjectPaths &paths) const;

    struct ModelProviderBinding
    {
        QString envVar;
        bool browserLogin = false;
    };

    // The API keys the runtime takes from its environment: those of enabled models without a base address
    // (a model with one carries its key in openclaw.json), each under its sign-in choice's variable
    // (OPENAI_API_KEY, …). The first enabled model with a key decides a variable, as for a provider entry.
    static QList<std::pair<QString, QString>> apiKeyEnvironment(const ModelConfig &modelConfig);

    // Which provider entry and API a registered model is written under.
    static ModelProviderBinding resolveModelBinding(const RegisteredModelConfig &model);

private:
    // The keys file's content for the same settings; nothing when openclaw.json carries its keys itself.
    std::optional<Json> _buildKeysFile(const RuntimeSettings &settings, const ProjectPaths &paths) const;
    Json _buildConfigMap(const RuntimeSettings &settings, const ProjectPaths &paths) const;
    int m_gatewayPort;
};
