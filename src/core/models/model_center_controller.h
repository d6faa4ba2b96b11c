#pragma once

#include "core/common/async_state.h"
#include "core/config/services/config_repository.h"
#include "core/models/model_auth_service.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

using OptionalMessage = std::optional<QString>;

// What saving the editor did: whether the model was written, and the message to show (none when nothing
// could be done, for example while model.json is still being read).
struct ModelSaveOutcome
{
    bool saved = false;
    OptionalMessage message;
};

// What the Models page shows and edits.
struct ModelCenterState
{
    ModelConfig draft;
    QString selectedProviderId;
    QString selectedAuthChoiceId;
    QString selectedPrimaryRef;
    std::optional<QString> editingModelRef;
    QString alias;
    QString model;
    QString apiKey;
    QString baseUrl;
    // What model.json held when the draft was read or last saved; a save from an older state is refused.
    FileStamp source;

    bool operator==(const ModelCenterState &) const = default;
};

// The rules of the model editor and the commands of the Models page. Every change that must last is
// written at once through the configuration store.
class ModelCenterController : public QObject
{
    Q_OBJECT
public:
    ModelCenterController(ConfigRepository &repository, ModelAuthService &auth, QObject *parent = nullptr);

    AsyncState<ModelCenterState> &state() { return m_state; }
    // Drops the value and reads model.json again; commands do nothing until the read is done.
    void reload() { m_state.reset(); }

    QCoro::Task<ModelCenterState> build();
    static bool isModelReady(const RegisteredModelConfig &model);

    void startCreateModel();
    void startEditModel(const QString &ref);
    void changeProvider(const QString &providerId);
    void changeAuthChoice(const QString &authChoiceId);
    void updateModel(const QString &text);
    void updateAlias(const QString &text);
    void updateApiKey(const QString &text);
    void updateBaseUrl(const QString &text);
    void selectPrimary(const QString &ref);

    QCoro::Task<ModelSaveOutcome> saveEditedModel();
    QCoro::Task<OptionalMessage> savePrimaryModel();
    QCoro::Task<OptionalMessage> deleteModel(QString ref);
    QCoro::Task<OptionalMessage> setPrimaryModel(QString ref);
    QCoro::Task<OptionalMessage> toggleFallback(QString ref);
    QCoro::Task<QString> launchAuth();

    // The model a new entry of that provider and sign-in starts with.
    static QString suggestedModel(const QString &providerId, const QString &authChoiceId);

private:
    static OptionalMessage _validateEditor(const ModelCenterState &state, const AuthChoiceDef &choice);
    static ModelCenterState _applyEditor(ModelCenterState state, const RegisteredModelConfig &model);
    static ModelCenterState _stateFromConfig(const ModelConfig &config);
    // The state commands work on: none while loading or after a failed read.
    std::optional<ModelCenterState> _current() const;
    void _update(const std::function<void(ModelCenterState &)> &change);
    QCoro::Task<> _persist(ModelCenterState state);

    ConfigRepository &m_repository;
    ModelAuthService &m_auth;
    AsyncState<ModelCenterState> m_state;
};
