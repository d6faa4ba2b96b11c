#pragma once

#include "core/common/json_util.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One registered model of model.json.
class RegisteredModelConfig
{
public:
    QString provider;
    QString authMode;
    QString authChoice;
    QString model;
    QString alias;
    QString apiKey;
    QString baseUrl;
    bool enabled = true;

    static RegisteredModelConfig fromRaw(const Json &raw);
    Json toRaw() const;
    // "provider/model"; the model text itself when it already holds a "/"; "" for a blank model.
    QString modelRef() const;

    bool operator==(const RegisteredModelConfig &) const = default;
};

// The user's model settings: registered models, the default and the ordered fallbacks.
class ModelConfig
{
public:
    QString primaryModelRef;
    QStringList fallbackModelRefs;
    QList<RegisteredModelConfig> models;

    // Lenient read, also of the legacy single-model form; a member of the wrong JSON type raises TypeError.
    static ModelConfig fromRaw(const Json &raw);
    Json toRaw() const;
    ModelConfig copyWith(std::optional<QString> primaryModelRef = std::nullopt,
                         std::optional<QStringList> fallbackModelRefs = std::nullopt,
                         std::optional<QList<RegisteredModelConfig>> models = std::nullopt) const;
    QList<RegisteredModelConfig> enabledModels() const;
    // First model whose reference equals `ref` exactly.
    std::optional<RegisteredModelConfig> findModel(const QString &ref) const;

    bool operator==(const ModelConfig &) const = default;

    static QString normalizeProvider(const QString &provider);
    static QString normalizeModelRef(const QString &ref);
    static QString normalizeModel(const QString &model);
    static QString normalizeAuthChoice(const QString &provider, const QString &choice);
};

// "alias - provider/model" when the alias is not blank, else the reference alone.
QString displayModel(const RegisteredModelConfig &model);
// A bare reference shown through its registered model, or as itself when none matches.
QString displayModelRef(const ModelConfig &config, const QString &ref);
