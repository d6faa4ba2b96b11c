#include "core/config/models/model_config.h"

#include "core/common/errors.h"

using json_util::optBool;
using json_util::optString;
using json_util::utf8;

QString ModelConfig::normalizeProvider(const QString &provider)
{
    const QString trimmed = provider.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("openai");
    if (trimmed == QLatin1String("custom"))
        return QStringLiteral("litellm");
    return trimmed;
}

QString ModelConfig::normalizeModelRef(const QString &ref)
{
    const QString trimmed = ref.trimmed();
    const int slash = trimmed.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return trimmed;
    return normalizeProvider(trimmed.left(slash)) + QLatin1Char('/') + trimmed.mid(slash + 1).trimmed();
}

QString ModelConfig::normalizeModel(const QString &model)
{
    const QString trimmed = model.trimmed();
    if (trimmed.startsWith(QLatin1String("custom/")))
        return QStringLiteral("litellm/") + trimmed.mid(7);
    return normalizeModelRef(trimmed);
}

QString ModelConfig::normalizeAuthChoice(const QString &provider, const QString &choice)
{
    const QString trimmed = choice.trimmed();
    if (provider == QLatin1String("litellm") && trimmed == QLatin1String("custom-api-key"))
        return QStringLiteral("litellm-api-key");
    return trimmed;
}

RegisteredModelConfig RegisteredModelConfig::fromRaw(const Json &raw)
{
    RegisteredModelConfig m;
    m.provider = ModelConfig::normalizeProvider(optString(raw, "provider"));
    m.model = ModelConfig::normalizeModel(optString(raw, "model"));
    m.authMode = optString(raw, "auth_mode");
    m.authChoice = ModelConfig::normalizeAuthChoice(m.provider, optString(raw, "auth_choice"));
    m.alias = optString(raw, "alias");
    m.apiKey = optString(raw, "api_key");
    m.baseUrl = optString(raw, "base_url");
    m.enabled = optBool(raw, "enabled", true);
    return m;
}

Json RegisteredModelConfig::toRaw() const
{
    Json raw = Json::object();
    raw["provider"] = utf8(provider);
    raw["auth_mode"] = utf8(authMode);
    raw["auth_choice"] = utf8(authChoice);
    raw["model"] = utf8(model);
    raw["alias"] = utf8(alias);
    raw["api_key"] = utf8(apiKey);
    raw["base_url"] = utf8(baseUrl);
    raw["enabled"] = enabled;
    return raw;
}

// A model text holding "/" wins over the provider field: provider "openai" with model "org/m"
// gives "org/m", while model "m" gives "openai/m". An empty result marks an unusable entry, which
// readers and enabledModels() skip.
QString RegisteredModelConfig::modelRef() const
{
    const QString m = model.trimmed();
    if (m.isEmpty())
        return {};
    if (m.contains(QLatin1Char('/')))
        return m;
    return provider.trimmed() + QLatin1Char('/') + m;
}

namespace {

QList<RegisteredModelConfig> readModels(const Json &raw)
{
    QList<RegisteredModelConfig> models;
    auto it = raw.find("models");
    // A missing or null member is an empty list, which sends ModelConfig::fromRaw on to the
    // single-model form.
    if (it == raw.end() || it->is_null())
        return models;
    // A "models" member of another shape would read as "no models", and the next save would replace them.
    if (!it->is_array())
        throw TypeError(QStringLiteral("models"), QStringLiteral("数组"));
    for (const Json &element : *it) {
        if (!element.is_object())
            throw TypeError(QStringLiteral("models"), QStringLiteral("由对象组成的数组"));
        RegisteredModelConfig model = RegisteredModelConfig::fromRaw(element);
        // Entries with a blank model are dropped, so a later save of this config no longer
        // contains them.
        if (!model.modelRef().isEmpty())
            models << model;
    }
    return models;
}

QStringList readFallbacks(const Json &raw)
{
    QStringList pieces;
    auto it = raw.find("fallback_models");
    if (it == raw.end())
        return {};
    if (it->is_array()) {
        for (const Json &element : *it)
            pieces << json_util::textForm(element);
    } else if (it->is_string()) {
        pieces = json_util::str(*it).split(QLatin1Char(','));
    } else if (!it->is_null()) {
        throw TypeError(QStringLiteral("fallback_models"), QStringLiteral("数组或文本"));
    }
    QStringList fallbacks;
    for (const QString &piece : pieces) {
        const QString ref = ModelConfig::normalizeModelRef(piece.trimmed());
        if (!ref.isEmpty())
            fallbacks << ref;
    }
    return fallbacks;
}

} // namespace

ModelConfig ModelConfig::fromRaw(const Json &raw)
{
    const QList<RegisteredModelConfig> models = readModels(raw);
    QString primary = normalizeModelRef(optString(raw, "primary_model").trimmed());
    const QStringList fallbacks = readFallbacks(raw);
    if (!models.isEmpty()) {
        if (primary.isEmpty())
            primary = models.first().modelRef();
        return ModelConfig{primary, fallbacks, models};
    }

    // Legacy single-model form: the model's members at the top level.
    RegisteredModelConfig legacy = RegisteredModelConfig::fromRaw(raw);
    legacy.alias = QStringLiteral("default");
    legacy.enabled = true;
    if (legacy.modelRef().isEmpty())
        return {};
    QStringList legacyFallbacks;
    for (const QString &fallback : fallbacks)
        legacyFallbacks << (fallback.contains(QLatin1Char('/'))
                                ? fallback
                                : legacy.provider + QLatin1Char('/') + fallback);
    return ModelConfig{legacy.modelRef(), legacyFallbacks, {legacy}};
}

Json ModelConfig::toRaw() const
{
    Json raw = Json::object();
    raw["primary_model"] = utf8(primaryModelRef);
    Json fallbacks = Json::array();
    for (const QString &ref : fallbackModelRefs)
        fallbacks.push_back(utf8(ref));
    raw["fallback_models"] = fallbacks;
    Json list = Json::array();
    for (const RegisteredModelConfig &model : models)
        list.push_back(model.toRaw());
    raw["models"] = list;
    return raw;
}

// An absent argument keeps the current value, whereas an empty text or list replaces it; passing
// an empty QStringList therefore clears the fallbacks.
ModelConfig ModelConfig::copyWith(std::optional<QString> primary, std::optional<QStringList> fallbacks,
                                  std::optional<QList<RegisteredModelConfig>> newModels) const
{
    return ModelConfig{primary.value_or(primaryModelRef), fallbacks.value_or(fallbackModelRefs),
                       newModels.value_or(models)};
}

QList<RegisteredModelConfig> ModelConfig::enabledModels() const
{
    QList<RegisteredModelConfig> result;
    for (const RegisteredModelConfig &model : models)
        if (model.enabled && !model.modelRef().isEmpty())
            result << model;
    return result;
}

// Disabled models are found too. When two entries share a reference, the earlier one hides the
// later.
std::optional<RegisteredModelConfig> ModelConfig::findModel(const QString &ref) const
{
    for (const RegisteredModelConfig &model : models)
        if (model.modelRef() == ref)
            return model;
    return std::nullopt;
}

QString displayModel(const RegisteredModelConfig &model)
{
    const QString alias = model.alias.trimmed();
    return alias.isEmpty() ? model.modelRef() : alias + QStringLiteral(" - ") + model.modelRef();
}

QString displayModelRef(const ModelConfig &config, const QString &ref)
{
    const auto model = config.findModel(ref);
    return model ? displayModel(*model) : ref;
}
