/*
 * Holds the fixed table of model providers, the ways to authenticate with each, and the models
 * suggested for them. modelCatalogProviders builds the provider list with the helpers choice and
 * knownEndpoint, and ModelCatalog::providers keeps the one copy that the lookups search.
 * providerById and authChoiceById fall back to a first entry, so neither list may be empty. The
 * suggestions are a second table, joined to the first only by id strings: a new choice needs its
 * id among the keys in suggestionRows, or it gets no suggestions.
 */
#include "core/config/models/model_catalog.h"

namespace {

// clang-format off
AuthChoiceDef choice(QString id, QString label, QString hint, QString mode, QString envVar, bool requiresApiKey,
                     bool apiKeyOptional, bool requiresBaseUrl, QString loginProviderId, QString interactiveFlow)
{
    // The values are passed by position, so they must keep the order AuthChoiceDef expects. Five
    // strings stand in a row, then three booleans, so two swapped arguments would still compile.
    // The closing empty string has no parameter here.
    return AuthChoiceDef{std::move(id), std::move(label), std::move(hint), std::move(mode), std::move(envVar), requiresApiKey,
                         apiKeyOptional, requiresBaseUrl, std::move(loginProviderId), std::move(interactiveFlow), QString()};
}

// An API key for an OpenAI-compatible service at a known address. The runtime ships these services as
// plugins fetched from npm on first use; as an endpoint of its own they need nothing beyond the key.
AuthChoiceDef knownEndpoint(QString id, QString hint, QString envVar, QString baseUrl)
{
    // The three booleans say that a key is required, is not optional, and that no base address is
    // asked of the user, because the caller supplies it. knownBaseUrl is set afterwards, as choice
    // has no parameter for it.
    AuthChoiceDef c = choice(std::move(id), QStringLiteral("API Key"), std::move(hint), QStringLiteral("api_key"), std::move(envVar), true, false, false, QString(), QString());
    c.knownBaseUrl = std::move(baseUrl);
    return c;
}

QList<ProviderDef> modelCatalogProviders()
{
    // Order matters in this list. The first provider is what providerById returns for an unknown
    // id, and the first choice of a provider is what authChoiceById returns when none matches.
    // Inserting an entry at the front changes those defaults; appending does not. Each provider
    // needs at least one choice, since first() must not be called on an empty list.
    QList<ProviderDef> list;
    // The flags read, in turn: key required, key optional, base address required. Here false,
    // true, true means the address must be given and the key may be left out, as the hint tells
    // the user.
    list.append(ProviderDef{QStringLiteral("vllm"), QStringLiteral("vllm"), {
        choice(QStringLiteral("vllm"), QStringLiteral("基础地址 + 模型"), QStringLiteral("需要填写基础地址，API Key 可选。"), QStringLiteral("custom_endpoint"), QStringLiteral("VLLM_API_KEY"), false, true, true, QString(), QString()),
    }});
    // Provider and choice share one id, as with vllm and ollama, so a single key in suggestionRows
    // serves both.
    list.append(ProviderDef{QStringLiteral("sglang"), QStringLiteral("SGLang"), {
        choice(QStringLiteral("sglang"), QStringLiteral("基础地址 + 模型"), QStringLiteral("需要 SGLang 服务地址，API Key 可选。"), QStringLiteral("custom_endpoint"), QStringLiteral("SGLANG_API_KEY"), false, true, true, QString(), QString()),
    }});
    // Here the provider id and the choice id differ, so suggestionRows lists both
    // "deepseek-api-key" and "deepseek" as keys of one row.
    list.append(ProviderDef{QStringLiteral("deepseek"), QStringLiteral("DeepSeek"), {
        knownEndpoint(QStringLiteral("deepseek-api-key"), QStringLiteral("使用 DeepSeek 开放平台的 API Key。"), QStringLiteral("DEEPSEEK_API_KEY"), QStringLiteral("https://api.deepseek.com")),
    }});
    list.append(ProviderDef{QStringLiteral("volcengine"), QStringLiteral("火山引擎 / 豆包"), {
        knownEndpoint(QStringLiteral("volcengine-api-key"), QStringLiteral("使用火山方舟（中国区）的 API Key。"), QStringLiteral("VOLCANO_ENGINE_API_KEY"), QStringLiteral("https://ark.cn-beijing.volces.com/api/v3")),
    }});
    list.append(ProviderDef{QStringLiteral("qianfan"), QStringLiteral("百度千帆"), {
        knownEndpoint(QStringLiteral("qianfan-api-key"), QStringLiteral("使用千帆控制台的 API Key（以 bce-v3/ 开头）。"), QStringLiteral("QIANFAN_API_KEY"), QStringLiteral("https://qianfan.baidubce.com/v2")),
    }});
    // The browser login requires no key and names no environment variable; it carries a login
    // provider id and the name of an interactive flow instead. As the first choice it is also the
    // default for this provider.
    list.append(ProviderDef{QStringLiteral("openai"), QStringLiteral("OpenAI"), {
        choice(QStringLiteral("openai-codex"), QStringLiteral("ChatGPT 登录"), QStringLiteral("通过浏览器登录 ChatGPT，适合不想手填 API Key 的用户。"), QStringLiteral("browser_auth"), QString(), false, false, false, QStringLiteral("openai-codex"), QStringLiteral("models-auth-login")),
        choice(QStringLiteral("openai-api-key"), QStringLiteral("API Key"), QStringLiteral("填写标准 OpenAI API Key。"), QStringLiteral("api_key"), QStringLiteral("OPENAI_API_KEY"), true, false, false, QString(), QString()),
    }});
    // The setup-token choice has a flow name but no login provider id. Ids such as "token" and
    // "apiKey" are also keys in suggestionRows, which does not know the provider, so another
    // provider with other models must not reuse them.
    list.append(ProviderDef{QStringLiteral("anthropic"), QStringLiteral("Anthropic"), {
        choice(QStringLiteral("token"), QStringLiteral("setup-token"), QStringLiteral("先运行 setup-token，再同步到这里。"), QStringLiteral("setup_token"), QString(), false, false, false, QString(), QStringLiteral("anthropic-setup-token")),
        choice(QStringLiteral("apiKey"), QStringLiteral("API Key"), QStringLiteral("填写标准 Anthropic API Key。"), QStringLiteral("api_key"), QStringLiteral("ANTHROPIC_API_KEY"), true, false, false, QString(), QString()),
    }});
    // The key comes before the login here, so the default is the key, the reverse of the openai
    // entry.
    list.append(ProviderDef{QStringLiteral("google"), QStringLiteral("Google"), {
        choice(QStringLiteral("gemini-api-key"), QStringLiteral("Gemini API Key"), QStringLiteral("使用标准 Gemini API Key。"), QStringLiteral("api_key"), QStringLiteral("GEMINI_API_KEY"), true, false, false, QString(), QString()),
        choice(QStringLiteral("google-gemini-cli"), QStringLiteral("Google 登录"), QStringLiteral("通过浏览器登录 Google 完成认证。"), QStringLiteral("browser_auth"), QString(), false, false, false, QStringLiteral("google-gemini-cli"), QStringLiteral("models-auth-login")),
    }});
    // Only a key is asked for. Unlike the entries made by knownEndpoint, no base address is set,
    // so knownBaseUrl gets no value from this table.
    list.append(ProviderDef{QStringLiteral("mistral"), QStringLiteral("Mistral"), {
        choice(QStringLiteral("mistral-api-key"), QStringLiteral("API Key"), QStringLiteral("使用标准 Mistral API Key。"), QStringLiteral("api_key"), QStringLiteral("MISTRAL_API_KEY"), true, false, false, QString(), QString()),
    }});
    // The hint names two environment variables, but a choice carries just one, and this is the one
    // stored.
    list.append(ProviderDef{QStringLiteral("huggingface"), QStringLiteral("Hugging Face"), {
        choice(QStringLiteral("huggingface-api-key"), QStringLiteral("API Key"), QStringLiteral("使用 HF_TOKEN 或 HUGGINGFACE_HUB_TOKEN。"), QStringLiteral("api_key"), QStringLiteral("HUGGINGFACE_HUB_TOKEN"), true, false, false, QString(), QString()),
    }});
    list.append(ProviderDef{QStringLiteral("zai"), QStringLiteral("Z.AI"), {
        choice(QStringLiteral("zai-api-key"), QStringLiteral("API Key"), QStringLiteral("使用标准 ZAI_API_KEY。"), QStringLiteral("api_key"), QStringLiteral("ZAI_API_KEY"), true, false, false, QString(), QString()),
    }});
    list.append(ProviderDef{QStringLiteral("vercel-ai-gateway"), QStringLiteral("Vercel AI Gateway"), {
        choice(QStringLiteral("ai-gateway-api-key"), QStringLiteral("API Key"), QStringLiteral("使用 AI_GATEWAY_API_KEY。"), QStringLiteral("api_key"), QStringLiteral("AI_GATEWAY_API_KEY"), true, false, false, QString(), QString()),
    }});
    // The one choice that requires both a key and an address. The mode "custom_endpoint" therefore
    // does not settle the flags: vllm has the key optional, litellm has it required, and
    // copilot-proxy has it neither required nor optional.
    list.append(ProviderDef{QStringLiteral("litellm"), QStringLiteral("LiteLLM"), {
        choice(QStringLiteral("litellm-api-key"), QStringLiteral("API Key"), QStringLiteral("需要 LiteLLM 网关地址和 API Key。"), QStringLiteral("custom_endpoint"), QStringLiteral("LITELLM_API_KEY"), true, false, true, QString(), QString()),
    }});
    // All three flags are false and there is no flow, so this choice asks for neither a key, an
    // address nor a login.
    list.append(ProviderDef{QStringLiteral("ollama"), QStringLiteral("Ollama"), {
        choice(QStringLiteral("ollama"), QStringLiteral("本地运行"), QStringLiteral("默认使用本地 Ollama 服务。"), QStringLiteral("local_runtime"), QString(), false, false, false, QString(), QString()),
    }});
    // Both key choices name the same environment variable, so only the choice id tells the China
    // one from the other. The same holds for moonshot and modelstudio.
    list.append(ProviderDef{QStringLiteral("minimax"), QStringLiteral("MiniMax"), {
        choice(QStringLiteral("minimax-portal"), QStringLiteral("Portal 登录"), QStringLiteral("通过浏览器登录 MiniMax Portal。"), QStringLiteral("browser_auth"), QString(), false, false, false, QStringLiteral("minimax-portal"), QStringLiteral("models-auth-login")),
        choice(QStringLiteral("minimax-api"), QStringLiteral("API Key"), QStringLiteral("使用标准 API Key。"), QStringLiteral("api_key"), QStringLiteral("MINIMAX_API_KEY"), true, false, false, QString(), QString()),
        choice(QStringLiteral("minimax-api-key-cn"), QStringLiteral("API Key（中国区）"), QStringLiteral("使用中国区 API Key。"), QStringLiteral("api_key"), QStringLiteral("MINIMAX_API_KEY"), true, false, false, QString(), QString()),
    }});
    // The Kimi Code choice has an environment variable of its own and also its own row of
    // suggestions, whose models start with "kimi-coding/" instead of "moonshot/".
    list.append(ProviderDef{QStringLiteral("moonshot"), QStringLiteral("Moonshot / Kimi"), {
        choice(QStringLiteral("moonshot-api-key"), QStringLiteral("API Key（全球）"), QStringLiteral("Kimi 全球站 API Key。"), QStringLiteral("api_key"), QStringLiteral("MOONSHOT_API_KEY"), true, false, false, QString(), QString()),
        choice(QStringLiteral("moonshot-api-key-cn"), QStringLiteral("API Key（中国区）"), QStringLiteral("Kimi 中国站 API Key。"), QStringLiteral("api_key"), QStringLiteral("MOONSHOT_API_KEY"), true, false, false, QString(), QString()),
        choice(QStringLiteral("kimi-code-api-key"), QStringLiteral("Kimi Code"), QStringLiteral("适合订阅版 Kimi Code。"), QStringLiteral("api_key"), QStringLiteral("KIMI_CODE_API_KEY"), true, false, false, QString(), QString()),
    }});
    list.append(ProviderDef{QStringLiteral("qwen"), QStringLiteral("通义千问"), {
        choice(QStringLiteral("qwen-portal"), QStringLiteral("Portal 登录"), QStringLiteral("通过浏览器登录通义千问。"), QStringLiteral("browser_auth"), QString(), false, false, false, QStringLiteral("qwen-portal"), QStringLiteral("models-auth-login")),
    }});
    // The China choice stands first and is the default, whereas moonshot lists its global one
    // first.
    list.append(ProviderDef{QStringLiteral("modelstudio"), QStringLiteral("阿里云百炼"), {
        choice(QStringLiteral("modelstudio-api-key-cn"), QStringLiteral("API Key（中国区）"), QStringLiteral("使用百炼中国区 API Key。"), QStringLiteral("api_key"), QStringLiteral("MODELSTUDIO_API_KEY"), true, false, false, QString(), QString()),
        choice(QStringLiteral("modelstudio-api-key"), QStringLiteral("API Key（全球）"), QStringLiteral("使用百炼全球站 API Key。"), QStringLiteral("api_key"), QStringLiteral("MODELSTUDIO_API_KEY"), true, false, false, QString(), QString()),
    }});
    list.append(ProviderDef{QStringLiteral("openrouter"), QStringLiteral("OpenRouter"), {
        choice(QStringLiteral("openrouter-api-key"), QStringLiteral("API Key"), QStringLiteral("使用标准 OpenRouter API Key。"), QStringLiteral("api_key"), QStringLiteral("OPENROUTER_API_KEY"), true, false, false, QString(), QString()),
    }});
    // This login has a flow of its own, where the other browser logins in the table use
    // "models-auth-login". The proxy choice needs an address but names no environment variable.
    list.append(ProviderDef{QStringLiteral("copilot"), QStringLiteral("Copilot"), {
        choice(QStringLiteral("github-copilot"), QStringLiteral("GitHub 登录"), QStringLiteral("通过 GitHub 设备码或网页登录。"), QStringLiteral("browser_auth"), QString(), false, false, false, QStringLiteral("github-copilot"), QStringLiteral("github-copilot-login")),
        choice(QStringLiteral("copilot-proxy"), QStringLiteral("本地代理"), QStringLiteral("适合已准备好本地代理地址的用户。"), QStringLiteral("custom_endpoint"), QString(), false, false, true, QString(), QString()),
    }});
    return list;
}

struct SuggestionRow
{
    // Choice ids and provider ids mixed. A key belongs in one row only, because the search stops
    // at the first row that contains it.
    QStringList keys;
    // Full references, with the part before the first slash as prefix. It need not equal a key:
    // "qwen" leads to "qwen-portal/coder-model". Later slashes belong to the model name, as in
    // "openrouter/anthropic/claude-sonnet-4-5".
    QStringList models;
};

const QList<SuggestionRow> &suggestionRows()
{
    // Built once, at the first call, and handed out by reference. Choices that offer the same
    // models share a row, such as the two moonshot keys; "kimi-code-api-key" stands alone, and the
    // provider id "moonshot" leads to the other row.
    static const QList<SuggestionRow> rows = {
        {{QStringLiteral("vllm")}, {QStringLiteral("vllm/gpt-5.4")}},
        {{QStringLiteral("sglang")}, {QStringLiteral("sglang/qwen3-coder")}},
        {{QStringLiteral("deepseek-api-key"), QStringLiteral("deepseek")}, {QStringLiteral("deepseek/deepseek-v4-flash"), QStringLiteral("deepseek/deepseek-v4-pro"), QStringLiteral("deepseek/deepseek-flash")}},
        {{QStringLiteral("volcengine-api-key"), QStringLiteral("volcengine")}, {QStringLiteral("volcengine/doubao-seed-2-1-pro-260628"), QStringLiteral("volcengine/doubao-seed-2-1-turbo-260628"), QStringLiteral("volcengine/deepseek-v4-pro-260425")}},
        {{QStringLiteral("qianfan-api-key"), QStringLiteral("qianfan")}, {QStringLiteral("qianfan/deepseek-v4-pro"), QStringLiteral("qianfan/ernie-5.1"), QStringLiteral("qianfan/ernie-5.0")}},
        {{QStringLiteral("openai-codex")}, {QStringLiteral("openai-codex/gpt-5.4"), QStringLiteral("openai-codex/gpt-5.3-codex"), QStringLiteral("openai-codex/gpt-5.3-codex-spark"), QStringLiteral("openai-codex/gpt-5.2-codex"), QStringLiteral("openai-codex/gpt-5.1-codex")}},
        {{QStringLiteral("openai-api-key"), QStringLiteral("openai")}, {QStringLiteral("openai/gpt-5.4"), QStringLiteral("openai/gpt-5.4-pro"), QStringLiteral("openai/gpt-5.2"), QStringLiteral("openai/gpt-5-mini"), QStringLiteral("openai/gpt-5.1-codex")}},
        {{QStringLiteral("token"), QStringLiteral("apiKey"), QStringLiteral("anthropic")}, {QStringLiteral("anthropic/claude-opus-4-6"), QStringLiteral("anthropic/claude-sonnet-4-5")}},
        {{QStringLiteral("gemini-api-key"), QStringLiteral("google-gemini-cli"), QStringLiteral("google")}, {QStringLiteral("google/gemini-3.1-pro-preview"), QStringLiteral("google/gemini-3-flash-preview")}},
        {{QStringLiteral("minimax-portal"), QStringLiteral("minimax-api"), QStringLiteral("minimax-api-key-cn"), QStringLiteral("minimax")}, {QStringLiteral("minimax/MiniMax-M2.5"), QStringLiteral("minimax/MiniMax-M2.5-highspeed")}},
        {{QStringLiteral("mistral-api-key"), QStringLiteral("mistral")}, {QStringLiteral("mistral/mistral-large-latest")}},
        {{QStringLiteral("huggingface-api-key"), QStringLiteral("huggingface")}, {QStringLiteral("huggingface/deepseek-ai/DeepSeek-R1"), QStringLiteral("huggingface/deepseek-ai/DeepSeek-V3.2"), QStringLiteral("huggingface/Qwen/Qwen3-8B"), QStringLiteral("huggingface/Qwen/Qwen2.5-7B-Instruct"), QStringLiteral("huggingface/Qwen/Qwen3-32B"), QStringLiteral("huggingface/zai-org/GLM-4.7"), QStringLiteral("huggingface/moonshotai/Kimi-K2.5")}},
        {{QStringLiteral("zai-api-key"), QStringLiteral("zai")}, {QStringLiteral("zai/glm-5")}},
        {{QStringLiteral("ai-gateway-api-key"), QStringLiteral("vercel-ai-gateway")}, {QStringLiteral("vercel-ai-gateway/anthropic/claude-opus-4.6"), QStringLiteral("vercel-ai-gateway/openai/gpt-5.4")}},
        {{QStringLiteral("litellm-api-key"), QStringLiteral("litellm")}, {QStringLiteral("litellm/claude-opus-4-6"), QStringLiteral("litellm/gpt-4o")}},
        {{QStringLiteral("moonshot-api-key"), QStringLiteral("moonshot-api-key-cn"), QStringLiteral("moonshot")}, {QStringLiteral("moonshot/kimi-k2.5"), QStringLiteral("moonshot/kimi-k2-0905-preview"), QStringLiteral("moonshot/kimi-k2-turbo-preview"), QStringLiteral("moonshot/kimi-k2-thinking"), QStringLiteral("moonshot/kimi-k2-thinking-turbo")}},
        {{QStringLiteral("kimi-code-api-key")}, {QStringLiteral("kimi-coding/k2p5")}},
        {{QStringLiteral("qwen-portal"), QStringLiteral("qwen")}, {QStringLiteral("qwen-portal/coder-model"), QStringLiteral("qwen-portal/vision-model")}},
        {{QStringLiteral("modelstudio-api-key"), QStringLiteral("modelstudio-api-key-cn"), QStringLiteral("modelstudio")}, {QStringLiteral("modelstudio/qwen3.5-plus"), QStringLiteral("modelstudio/qwen3-max-2026-01-23"), QStringLiteral("modelstudio/qwen3-coder-next"), QStringLiteral("modelstudio/qwen3-coder-plus")}},
        {{QStringLiteral("openrouter-api-key"), QStringLiteral("openrouter")}, {QStringLiteral("openrouter/anthropic/claude-sonnet-4-5")}},
        {{QStringLiteral("github-copilot"), QStringLiteral("copilot-proxy"), QStringLiteral("copilot")}, {QStringLiteral("github-copilot/gpt-4o")}},
        {{QStringLiteral("ollama")}, {QStringLiteral("ollama/glm-4.7-flash"), QStringLiteral("ollama/kimi-k2.5:cloud"), QStringLiteral("ollama/minimax-m2.5:cloud"), QStringLiteral("ollama/glm-5:cloud"), QStringLiteral("ollama/llama3.3"), QStringLiteral("ollama/qwen2.5-coder:32b")}},
    };
    return rows;
}
// clang-format on

} // namespace

const QList<ProviderDef> &ModelCatalog::providers()
{
    // Initialised once, even when several threads make the first call, and never changed
    // afterwards. The references that providerById and authChoiceById return point into this list
    // and rely on that.
    static const QList<ProviderDef> list = modelCatalogProviders();
    return list;
}

const ProviderDef &ModelCatalog::providerById(const QString &providerId)
{
    // The comparison is exact, including case: "OpenAI" does not match "openai" and gets the
    // fallback.
    for (const ProviderDef &provider : providers())
        if (provider.id == providerId)
            return provider;
    // The caller cannot tell an unknown id from a request for the first provider, vllm, except by
    // comparing the id of the result.
    return providers().first();
}

const AuthChoiceDef &ModelCatalog::authChoiceById(const QString &providerId, const QString &authChoiceId)
{
    // An unknown provider is replaced first, so the choice is then searched among those of vllm.
    const ProviderDef &provider = providerById(providerId);
    // Trimming serves only to detect a blank id; the comparison uses the id as given, so " token"
    // finds nothing and gets the default.
    if (!authChoiceId.trimmed().isEmpty())
        for (const AuthChoiceDef &choice : provider.authChoices)
            if (choice.id == authChoiceId)
                return choice;
    // Also reached for a choice of another provider: "anthropic" with "gemini-api-key" gives
    // "token".
    return provider.authChoices.first();
}

QStringList ModelCatalog::suggestedModels(const QString &providerId, const QString &authChoiceId)
{
    // A blank choice looks up the provider id, not the provider's default choice. For openai that
    // finds the row of the API key, while authChoiceById returns the login; pass the id of the
    // choice in use to get its own models.
    return suggestedModelsForKey(authChoiceId.trimmed().isEmpty() ? providerId : authChoiceId);
}

QStringList ModelCatalog::suggestedModelsForKey(const QString &key)
{
    for (const SuggestionRow &row : suggestionRows())
        if (row.keys.contains(key))
            return row.models;
    // There is no fallback row, unlike in the lookups above: an unknown key gives an empty list,
    // which callers must be ready for.
    return {};
}
