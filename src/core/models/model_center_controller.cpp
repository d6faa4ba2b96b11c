/*
 * Turns the stored model configuration into one editable ModelCenterState, and edits of it back
 * into a stored configuration. build() reads the settings with their stamp, and the start, change,
 * update and select methods then alter only the value in m_state, through _update. The saving
 * commands take a copy from _current, alter its draft and hand it to _persist, which writes first
 * and publishes the copy afterwards. Text typed in the editor stays outside the draft until
 * saveEditedModel has passed it through _validateEditor.
 */
#include "core/models/model_center_controller.h"

#include "core/common/errors.h"

namespace {
// The editor set up for a new model: first provider, its first choice, its first suggestion.
void resetForCreate(ModelCenterState &s)
{
    // first() has no answer for an empty list, so the catalog needs at least one provider and that
    // provider at least one choice.
    const ProviderDef &provider = ModelCatalog::providers().first();
    s.selectedProviderId = provider.id;
    s.selectedAuthChoiceId = provider.authChoices.first().id;
    s.alias.clear();
    // Reads the two ids set above, so it must come after them.
    s.model = ModelCenterController::suggestedModel(s.selectedProviderId, s.selectedAuthChoiceId);
    s.apiKey.clear();
    s.baseUrl.clear();
    // Without a ref the next save adds an entry instead of replacing one. The draft and the
    // selected primary model are left as they were.
    s.editingModelRef.reset();
}
} // namespace

// The lambda is how m_state loads its value. It reaches m_repository through build(), so that
// reference is declared, and therefore bound, before m_state.
ModelCenterController::ModelCenterController(ConfigRepository &repository, ModelAuthService &auth,
                                             QObject *parent)
    : QObject(parent), m_repository(repository), m_auth(auth), m_state([this] { return build(); }, this)
{}

QCoro::Task<ModelCenterState> ModelCenterController::build()
{
    FileStamp stamp;
    const ModelConfig config = co_await m_repository.loadModelConfig(&stamp);
    ModelCenterState state = _stateFromConfig(config);
    // Kept with the draft because _persist hands it back on saving, to detect a file that has
    // changed since this read.
    state.source = stamp;
    co_return state;
}

QString ModelCenterController::suggestedModel(const QString &providerId, const QString &authChoiceId)
{
    // With no suggestion the model field starts empty, and _validateEditor refuses it until
    // something is typed.
    const QStringList suggestions = ModelCatalog::suggestedModels(providerId, authChoiceId);
    return suggestions.isEmpty() ? QString() : suggestions.first();
}

ModelCenterState ModelCenterController::_stateFromConfig(const ModelConfig &config)
{
    ModelCenterState state;
    state.draft = config;
    state.selectedPrimaryRef = config.primaryModelRef;
    if (config.models.isEmpty()) {
        resetForCreate(state);
        return state;
    }
    // The primary ref may be empty or name no registered model; the editor then opens on the first
    // entry, while selectedPrimaryRef keeps what the configuration said.
    const auto shown = config.findModel(config.primaryModelRef);
    return _applyEditor(state, shown ? *shown : config.models.first());
}

ModelCenterState ModelCenterController::_applyEditor(ModelCenterState state,
                                                     const RegisteredModelConfig &model)
{
    state.selectedProviderId = model.provider;
    state.selectedAuthChoiceId = ModelCatalog::authChoiceById(model.provider, model.authChoice).id;
    // From here on the editor stands for an existing entry: saving replaces the one with this ref,
    // even if provider or model name are changed meanwhile.
    state.editingModelRef = model.modelRef();
    state.alias = model.alias;
    state.model = model.model;
    state.apiKey = model.apiKey;
    state.baseUrl = model.baseUrl;
    return state;
}

// Applies the blank-field tests of _validateEditor to a stored model. Text of spaces alone counts
// as missing, and a key or address matters only where the sign-in choice requires it.
bool ModelCenterController::isModelReady(const RegisteredModelConfig &model)
{
    const AuthChoiceDef &choice = ModelCatalog::authChoiceById(model.provider, model.authChoice);
    if (model.model.trimmed().isEmpty())
        return false;
    if (choice.requiresBaseUrl && model.baseUrl.trimmed().isEmpty())
        return false;
    if (choice.requiresApiKey && model.apiKey.trimmed().isEmpty())
        return false;
    return true;
}

std::optional<ModelCenterState> ModelCenterController::_current() const
{
    // Callers get a copy, so a command can alter it freely and nothing shows until it is put back
    // with setValue.
    if (m_state.isLoading() || m_state.hasError() || !m_state.hasValue())
        return std::nullopt;
    return m_state.value();
}

void ModelCenterController::_update(const std::function<void(ModelCenterState &)> &change)
{
    // Edits made while there is no usable value are dropped silently.
    std::optional<ModelCenterState> next = _current();
    if (!next)
        return;
    change(*next);
    m_state.setValue(std::move(*next));
}

void ModelCenterController::startCreateModel()
{
    _update(resetForCreate);
}

void ModelCenterController::startEditModel(const QString &ref)
{
    _update([&ref](ModelCenterState &s) {
        // An unknown ref leaves the editor as it is.
        if (const auto model = s.draft.findModel(ref))
            s = _applyEditor(s, *model);
    });
}

void ModelCenterController::changeProvider(const QString &providerId)
{
    _update([&providerId](ModelCenterState &s) {
        const AuthChoiceDef &choice = ModelCatalog::providerById(providerId).authChoices.first();
        s.selectedProviderId = providerId;
        s.selectedAuthChoiceId = choice.id;
        // Key and address belong to the previous provider and must not be saved under the new one.
        // The alias and editingModelRef stay, so an edited entry is still replaced.
        s.apiKey.clear();
        s.baseUrl.clear();
        s.model = suggestedModel(providerId, choice.id);
    });
}

void ModelCenterController::changeAuthChoice(const QString &authChoiceId)
{
    _update([&authChoiceId](ModelCenterState &s) {
        s.selectedAuthChoiceId = authChoiceId;
        s.apiKey.clear();
        s.baseUrl.clear();
        s.model = suggestedModel(s.selectedProviderId, authChoiceId);
    });
}

void ModelCenterController::updateModel(const QString &text)
{
    // Stored as typed; candidateOf trims it on saving, so spaces don't vanish under the user's
    // cursor.
    _update([&text](ModelCenterState &s) { s.model = text; });
}

void ModelCenterController::updateAlias(const QString &text)
{
    _update([&text](ModelCenterState &s) { s.alias = text; });
}

void ModelCenterController::updateApiKey(const QString &text)
{
    _update([&text](ModelCenterState &s) { s.apiKey = text; });
}

void ModelCenterController::updateBaseUrl(const QString &text)
{
    _update([&text](ModelCenterState &s) { s.baseUrl = text; });
}

void ModelCenterController::selectPrimary(const QString &ref)
{
    // Marks a choice only; the draft's primary model changes in savePrimaryModel.
    _update([&ref](ModelCenterState &s) { s.selectedPrimaryRef = ref; });
}

namespace {
RegisteredModelConfig candidateOf(const ModelCenterState &s, const AuthChoiceDef &choice)
{
    RegisteredModelConfig m;
    m.provider = s.selectedProviderId;
    // Mode and id come from the same catalog choice, so the two cannot disagree in the saved
    // entry.
    m.authMode = choice.mode;
    m.authChoice = choice.id;
    m.model = s.model.trimmed();
    m.alias = s.alias.trimmed();
    m.apiKey = s.apiKey.trimmed();
    m.baseUrl = s.baseUrl.trimmed();
    m.enabled = true;
    return m;
}
} // namespace

OptionalMessage ModelCenterController::_validateEditor(const ModelCenterState &s, const AuthChoiceDef &choice)
{
    if (s.model.trimmed().isEmpty())
        return QStringLiteral("请先填写主模型。");
    if (choice.requiresBaseUrl && s.baseUrl.trimmed().isEmpty())
        return QStringLiteral("当前连接方式需要填写基础地址。");
    if (choice.requiresApiKey && s.apiKey.trimmed().isEmpty())
        return QStringLiteral("当前连接方式需要填写 API Key。");
    const RegisteredModelConfig candidate = candidateOf(s, choice);
    const QString candidateRef = candidate.modelRef();
    for (const RegisteredModelConfig &other : s.draft.models) {
        // The entry being edited would otherwise collide with its own alias and ref.
        if (s.editingModelRef && other.modelRef() == *s.editingModelRef)
            continue;
        const QString alias = s.alias.trimmed();
        // Blank aliases are not compared, so several models may go without one.
        if (!alias.isEmpty() && alias == other.alias.trimmed())
            return QStringLiteral("模型别名不能重复。");
        if (other.modelRef() == candidateRef)
            return QStringLiteral("同一个 provider/model 只能登记一次。");
        // Models of one provider must share choice, key and address. If another entry of the
        // provider has key k1, entering k2 is refused; a provider's sole entry can change its key,
        // as it was skipped above.
        if (other.provider == s.selectedProviderId &&
            (other.authChoice != s.selectedAuthChoiceId || other.apiKey.trimmed() != s.apiKey.trimmed() ||
             other.baseUrl.trimmed() != s.baseUrl.trimmed()))
            return QStringLiteral("同一服务当前只支持一套连接配置，请保持相同的连接方式、Key 和地址。");
    }
    return std::nullopt;
}

QCoro::Task<> ModelCenterController::_persist(ModelCenterState state)
{
    // The controller may be destroyed while the write is awaited, so members are touched
    // afterwards only if this is still set.
    QPointer<ModelCenterController> self(this);
    try {
        // The old stamp goes in and the new one replaces it, so the next save compares against the
        // file just written.
        state.source = co_await m_repository.saveModelConfig(state.draft, state.source);
    } catch (const StaleFileError &) {
        // Another window or a hand edit changed model.json: show what is there now instead of the old draft.
        if (self)
            reload();
        // Rethrown so that the awaiting command doesn't go on to report success.
        throw;
    }
    if (self)
        m_state.setValue(std::move(state));
}

QCoro::Task<ModelSaveOutcome> ModelCenterController::saveEditedModel()
{
    const std::optional<ModelCenterState> current = _current();
    if (!current)
        co_return ModelSaveOutcome{};
    ModelCenterState s = *current;
    const AuthChoiceDef choice = ModelCatalog::authChoiceById(s.selectedProviderId, s.selectedAuthChoiceId);
    if (const OptionalMessage invalid = _validateEditor(s, choice))
        co_return ModelSaveOutcome{false, invalid};
    const RegisteredModelConfig model = candidateOf(s, choice);
    const QString newRef = model.modelRef();
    const QString editing = s.editingModelRef.value_or(QString());

    QList<RegisteredModelConfig> models;
    // Drops the edited entry, or nothing for a new one. The result is appended, so editing A into
    // D turns [A, B, C] into [B, C, D].
    for (const RegisteredModelConfig &m : s.draft.models)
        if (m.modelRef() != editing || !s.editingModelRef)
            models << m;
    models << model;
    QStringList fallbacks;
    // Fallbacks follow a rename in place and lose duplicates: with A renamed to D, [A, B] becomes
    // [D, B].
    for (const QString &ref : s.draft.fallbackModelRefs) {
        const QString renamed = ref == editing ? newRef : ref;
        if (!fallbacks.contains(renamed))
            fallbacks << renamed;
    }
    // The first model saved becomes primary when none is set, and a renamed primary keeps its role
    // under the new ref.
    const QString primary = s.draft.primaryModelRef.isEmpty() || s.draft.primaryModelRef == editing
                                ? newRef
                                : s.draft.primaryModelRef;
    s.draft = ModelConfig{primary, fallbacks, models};
    s.selectedPrimaryRef = primary;
    // Reloading the editor from the saved entry sets editingModelRef, so saving again replaces it
    // instead of failing as a duplicate.
    co_await _persist(_applyEditor(s, model));
    co_return ModelSaveOutcome{true, QStringLiteral("模型已保存。")};
}

QCoro::Task<OptionalMessage> ModelCenterController::deleteModel(QString ref)
{
    const std::optional<ModelCenterState> current = _current();
    if (!current)
        co_return std::nullopt;
    ModelCenterState s = *current;
    QList<RegisteredModelConfig> models;
    for (const RegisteredModelConfig &m : s.draft.models)
        if (m.modelRef() != ref)
            models << m;
    QStringList fallbacks = s.draft.fallbackModelRefs;
    fallbacks.removeAll(ref);
    QString primary = s.draft.primaryModelRef;
    // The first remaining model takes over: deleting primary A from [A, B, C] makes B primary.
    // With none left the ref is empty.
    if (primary == ref)
        primary = models.isEmpty() ? QString() : models.first().modelRef();
    s.draft = ModelConfig{primary, fallbacks, models};
    s.selectedPrimaryRef = primary;
    // Unsaved text for another model survives, since the editor is refilled only when its own
    // entry is deleted.
    if (s.editingModelRef == ref) {
        if (!models.isEmpty())
            s = _applyEditor(s, models.first());
        else
            resetForCreate(s);
    }
    co_await _persist(s);
    co_return QStringLiteral("模型已删除。");
}

QCoro::Task<OptionalMessage> ModelCenterController::savePrimaryModel()
{
    const std::optional<ModelCenterState> current = _current();
    if (!current)
        co_return std::nullopt;
    ModelCenterState s = *current;
    if (s.selectedPrimaryRef.trimmed().isEmpty())
        co_return QStringLiteral("请先选择默认模型。");
    s.draft = s.draft.copyWith(s.selectedPrimaryRef);
    co_await _persist(s);
    co_return QStringLiteral("默认模型已保存。");
}

QCoro::Task<OptionalMessage> ModelCenterController::setPrimaryModel(QString ref)
{
    if (!_current())
        co_return std::nullopt;
    // Must come before savePrimaryModel, which reads the choice back from m_state.
    selectPrimary(ref);
    co_return co_await savePrimaryModel();
}

QCoro::Task<OptionalMessage> ModelCenterController::toggleFallback(QString ref)
{
    const std::optional<ModelCenterState> current = _current();
    if (!current)
        co_return std::nullopt;
    ModelCenterState s = *current;
    if (ref == s.draft.primaryModelRef)
        co_return QStringLiteral("默认模型不需要再加入回退。");
    QStringList fallbacks = s.draft.fallbackModelRefs;
    // Adding appends, so order can change: switching A off and on again turns [A, B] into [B, A].
    if (fallbacks.contains(ref))
        fallbacks.removeAt(fallbacks.indexOf(ref));
    else
        fallbacks << ref;
    s.draft = s.draft.copyWith(std::nullopt, fallbacks);
    co_await _persist(s);
    co_return QStringLiteral("回退模型已更新。");
}

QCoro::Task<QString> ModelCenterController::launchAuth()
{
    const std::optional<ModelCenterState> current = _current();
    // The plain QString result has no empty form like the other commands' optional, so a missing
    // state is thrown to the awaiting caller.
    if (!current)
        throw StateError(QStringLiteral("模型配置尚未读取完成"));
    const ModelCenterState s = *current;
    // Held by value because it is read again after the await.
    const AuthChoiceDef choice = ModelCatalog::authChoiceById(s.selectedProviderId, s.selectedAuthChoiceId);
    try {
        // Uses the editor's current selection, saved or not. A failure to launch becomes the
        // returned message rather than an exception.
        co_await m_auth.launchAuthFlow(choice.id, s.selectedProviderId);
    } catch (...) {
        co_return QStringLiteral("启动认证流程失败：") + errorTextForm(std::current_exception());
    }
    co_return choice.signInMode() == SignInMode::SetupToken ? QStringLiteral("已打开令牌准备流程。")
                                                            : QStringLiteral("已打开认证登录流程。");
}
