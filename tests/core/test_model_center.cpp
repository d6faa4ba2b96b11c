/*
 * Runs ModelCenterController against a config file in a fixture project, with a fake in place of
 * the login launcher. The synchronous calls change an editor draft, while the save, delete,
 * default and fallback calls are coroutines that return a message for the user. Tests compare that
 * message, then reread config/model.json to see what was stored and look at the controller state
 * to see where the editor went. Tests that use the controller must call load first, because init
 * rebuilds the fixture but creates no controller.
 */
#include "core/models/model_center_controller.h"
#include "support/project_fixture.h"
#include "support/test_support.h"

#include <QFile>

namespace {
// A launcher whose outcome the test chooses.
class FakeAuthService : public ModelAuthService
{
public:
    // The co_return makes this a coroutine, so a StateError thrown in the body is held by the task
    // and reaches whoever awaits it. The parameters are taken by value and therefore live in the
    // coroutine frame.
    QCoro::Task<AuthLaunchResult> launchAuthFlow(QString choice, QString provider) override
    {
        // Recorded before the failure check, so a launch that fails is logged as well.
        calls << choice + QLatin1Char('|') + provider;
        if (!failure.isEmpty())
            throw StateError(failure);
        co_return AuthLaunchResult{};
    }
    // One entry per launch, written as choice|provider, for example "token|anthropic".
    QStringList calls;
    // Empty means the launch succeeds; other text becomes the message of the thrown error.
    QString failure;
};
} // namespace

class TestModelCenter : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<ProjectFixture> m_f;
    FakeAuthService m_auth;
    // Counts change notices for the model file; notices for other settings files add zero.
    int m_modelChanges = 0;
    // Declared last and so destroyed first, because the controller is built on the repository in
    // m_f and on m_auth.
    std::unique_ptr<ModelCenterController> m_controller;

    // Returns a copy, so a state held by a test does not follow later edits.
    ModelCenterState state() { return m_controller->state().value(); }
    ModelConfig saved()
    {
        // Parses the file again on each call, so the checks see what reached the disk and not the
        // controller's memory.
        return ModelConfig::fromRaw(json_util::parse(m_f->project.read(QStringLiteral("config/model.json"))));
    }
    QString run(QCoro::Task<OptionalMessage> task)
    {
        return drive(std::move(task)).value_or(QStringLiteral("<none>"));
    }
    QString run(QCoro::Task<ModelSaveOutcome> task)
    {
        // The check that follows sits in a lambda because QCOMPARE returns without a value on
        // failure, which a function returning QString cannot do.
        const ModelSaveOutcome outcome = drive(std::move(task));
        // Saved exactly when the model was written.
        [&] { QCOMPARE(outcome.saved, outcome.message == QStringLiteral("模型已保存。")); }();
        return outcome.message.value_or(QStringLiteral("<none>"));
    }
    void load(const QByteArray &modelJson)
    {
        // A null array means that no file is written, which stands for a fresh project. An empty
        // but non-null array would write an empty file.
        if (!modelJson.isNull())
            m_f->project.write(QStringLiteral("config/model.json"), modelJson);
        // The comparison is evaluated before the addition, so the counter grows by one or zero.
        m_f->repository.setSettingsChanged(
            [this](SettingsFile file) { m_modelChanges += file == SettingsFile::Model; });
        m_controller = std::make_unique<ModelCenterController>(m_f->repository, m_auth);
        // Waits for the controller's first state; state() and the edit calls depend on it being
        // there.
        drive(m_controller->state().next());
    }
    // The order of calls matters. Changing the provider or choice replaces the model and clears
    // the key, and changing the provider clears the address too, so the typed fields have to come
    // last.
    void create(const QString &provider, const QString &choice, const QString &model, const QString &key = {},
                const QString &alias = {}, const QString &baseUrl = {})
    {
        m_controller->startCreateModel();
        m_controller->changeProvider(provider);
        // An empty choice leaves the default that changeProvider selected.
        if (!choice.isEmpty())
            m_controller->changeAuthChoice(choice);
        m_controller->updateModel(model);
        m_controller->updateApiKey(key);
        m_controller->updateAlias(alias);
        m_controller->updateBaseUrl(baseUrl);
    }

private slots:
    void init()
    {
        // QTest calls init before each test function and each data row, so no row sees files
        // written by another.
        m_f = std::make_unique<ProjectFixture>();
        m_auth = FakeAuthService();
        m_modelChanges = 0;
    }

    void emptyStartState()
    {
        load(QByteArray());
        const ModelCenterState s = state();
        QCOMPARE(s.selectedProviderId, QStringLiteral("vllm"));
        QCOMPARE(s.selectedAuthChoiceId, QStringLiteral("vllm"));
        // The draft starts with the first suggestion for the default choice.
        QCOMPARE(s.model, QStringLiteral("vllm/gpt-5.4"));
        // No reference means that the editor is creating a model, not changing a stored one.
        QVERIFY(!s.editingModelRef);
        QCOMPARE(s.selectedPrimaryRef, QString());
    }

    void startStateShowsTheDefaultModel()
    {
        // The second entry's model already contains a slash, so its reference is "b/two" and not
        // "nope/b/two". The first entry has a plain name and becomes "a/one".
        load(
            R"({"primary_model":"b/two","models":[{"provider":"a","model":"one"},{"provider":"nope","auth_choice":"x","model":"b/two","alias":"B"}]})");
        const ModelCenterState s = state();
        // The editor opens on the default model, although it is second in the list.
        QCOMPARE(s.editingModelRef, std::optional<QString>(QStringLiteral("b/two")));
        QCOMPARE(s.selectedProviderId, QStringLiteral("nope"));   // kept as stored
        QCOMPARE(s.selectedAuthChoiceId, QStringLiteral("vllm")); // an unknown provider falls back to vllm
        QCOMPARE(s.alias, QStringLiteral("B"));
    }

    void firstSaveBecomesDefaultAndEditingRenamesEverywhere()
    {
        load(QByteArray());
        create(QStringLiteral("openai"), QStringLiteral("openai-api-key"), QStringLiteral("gpt-5.2"),
               QStringLiteral("sk"));
        QCOMPARE(run(m_controller->saveEditedModel()), QStringLiteral("模型已保存。"));
        // The bare name "gpt-5.2" was typed; the provider prefix is added, and the first stored
        // model becomes the default without a separate call.
        QCOMPARE(saved().primaryModelRef, QStringLiteral("openai/gpt-5.2"));
        // The draft helper sets no mode, so this value comes from the chosen login method.
        QCOMPARE(saved().models[0].authMode, QStringLiteral("api_key"));
        QCOMPARE(m_modelChanges, 1);
        // After saving, the editor has moved from creating to editing the stored model.
        QCOMPARE(state().editingModelRef, std::optional<QString>(QStringLiteral("openai/gpt-5.2")));

        create(QStringLiteral("anthropic"), QStringLiteral("apiKey"), QStringLiteral("claude"),
               QStringLiteral("ak"));
        QCOMPARE(run(m_controller->saveEditedModel()), QStringLiteral("模型已保存。"));
        // This succeeds because the second save left the default on openai/gpt-5.2; the default
        // itself would be refused as a fallback.
        QCOMPARE(run(m_controller->toggleFallback(QStringLiteral("anthropic/claude"))),
                 QStringLiteral("回退模型已更新。"));
        // Making a model the default does not remove its fallback entry, as the list checked
        // further down still contains it.
        QCOMPARE(run(m_controller->setPrimaryModel(QStringLiteral("anthropic/claude"))),
                 QStringLiteral("默认模型已保存。"));
        // Allowed now that the OpenAI model is no longer the default.
        QCOMPARE(run(m_controller->toggleFallback(QStringLiteral("openai/gpt-5.2"))),
                 QStringLiteral("回退模型已更新。"));

        // Rename the OpenAI model: it moves to the end, and its fallback entry follows.
        m_controller->startEditModel(QStringLiteral("openai/gpt-5.2"));
        m_controller->updateModel(QStringLiteral("gpt-5.4"));
        QCOMPARE(run(m_controller->saveEditedModel()), QStringLiteral("模型已保存。"));
        const ModelConfig config = saved();
        QCOMPARE(config.models.last().modelRef(), QStringLiteral("openai/gpt-5.4"));
        QCOMPARE(config.models.size(), 2);
        // The renamed model moved within the model list, but its fallback entry keeps its second
        // place, so the order in which fallbacks are tried is unchanged.
        QCOMPARE(config.fallbackModelRefs, (QStringList{"anthropic/claude", "openai/gpt-5.4"}));
        QCOMPARE(config.primaryModelRef, QStringLiteral("anthropic/claude"));

        // Renaming the default keeps it the default.
        m_controller->startEditModel(QStringLiteral("anthropic/claude"));
        m_controller->updateModel(QStringLiteral("claude-2"));
        run(m_controller->saveEditedModel());
        QCOMPARE(saved().primaryModelRef, QStringLiteral("anthropic/claude-2"));
        // The default was also listed as a fallback, so one rename has to update both places.
        QCOMPARE(saved().fallbackModelRefs, (QStringList{"anthropic/claude-2", "openai/gpt-5.4"}));
    }

    void validation_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("expected");
        // Registered already: openai/gpt-4o with key "sk", alias "主力".
        QTest::newRow("blank model") << "openai"
                                     << "openai-api-key"
                                     << "  "
                                     << "sk"
                                     << ""
                                     << ""
                                     << "请先填写主模型。";
        // The blank choice resolves to litellm's default, which needs an address. The model and
        // key are filled in, and the single space counts as no address.
        QTest::newRow("base address required") << "litellm"
                                               << ""
                                               << "m"
                                               << "k"
                                               << ""
                                               << " "
                                               << "当前连接方式需要填写基础地址。";
        // A key made of spaces is treated as missing.
        QTest::newRow("key required") << "openai"
                                      << "openai-api-key"
                                      << "gpt-5"
                                      << " "
                                      << ""
                                      << ""
                                      << "当前连接方式需要填写 API Key。";
        // The surrounding spaces are trimmed before comparison, so this alias equals the stored
        // one even though it belongs to another provider.
        QTest::newRow("duplicate alias") << "anthropic"
                                         << "apiKey"
                                         << "c"
                                         << "k"
                                         << " 主力 "
                                         << ""
                                         << "模型别名不能重复。";
        // Key and choice equal the stored ones, so the repeated reference is the one thing wrong.
        QTest::newRow("duplicate reference") << "openai"
                                             << "openai-api-key"
                                             << "gpt-4o"
                                             << "sk"
                                             << ""
                                             << ""
                                             << "同一个 provider/model 只能登记一次。";
        // The model is new, but its key "other" differs from the stored "sk" for the same
        // provider.
        QTest::newRow("second key for one service")
            << "openai"
            << "openai-api-key"
            << "gpt-5"
            << "other"
            << ""
            << ""
            << "同一服务当前只支持一套连接配置，请保持相同的连接方式、Key 和地址。";
        // The counterpart of the row above: " sk " is trimmed to "sk", so the connection matches
        // and a second model is accepted.
        QTest::newRow("same connection accepted") << "openai"
                                                  << "openai-api-key"
                                                  << "gpt-5"
                                                  << " sk "
                                                  << ""
                                                  << ""
                                                  << "模型已保存。";
        // The stored x/y model has no alias either, so comparing empty aliases would wrongly
        // report a duplicate.
        QTest::newRow("blank aliases never clash") << "anthropic"
                                                   << "apiKey"
                                                   << "c"
                                                   << "k"
                                                   << ""
                                                   << ""
                                                   << "模型已保存。";
    }
    void validation()
    {
        QFETCH(QString, provider);
        QFETCH(QString, choice);
        QFETCH(QString, model);
        QFETCH(QString, key);
        QFETCH(QString, alias);
        QFETCH(QString, baseUrl);
        QFETCH(QString, expected);
        load(
            R"({"models":[{"provider":"openai","auth_choice":"openai-api-key","auth_mode":"api_key","model":"gpt-4o","api_key":"sk","alias":"主力"},{"provider":"x","model":"y"}]})");
        // Read after load, so that the comparison covers just the attempted save.
        const QByteArray before = m_f->project.read(QStringLiteral("config/model.json"));
        create(provider, choice, model, key, alias, baseUrl);
        QCOMPARE(run(m_controller->saveEditedModel()), expected);
        // A refused save must leave the file byte for byte as it was.
        if (expected != QStringLiteral("模型已保存。"))
            QCOMPARE(m_f->project.read(QStringLiteral("config/model.json")), before);
    }

    void providerAndChoiceChanges()
    {
        load(QByteArray());
        m_controller->updateAlias(QStringLiteral("别名"));
        m_controller->updateApiKey(QStringLiteral("k"));
        m_controller->updateBaseUrl(QStringLiteral("http:"
                                                   "//x"));
        // One call resets four fields: the choice goes to the provider's default, the model to
        // that choice's first suggestion, and the key and address are emptied. The alias belongs
        // to the user's naming and survives.
        m_controller->changeProvider(QStringLiteral("openai"));
        QCOMPARE(state().selectedAuthChoiceId, QStringLiteral("openai-codex"));
        QCOMPARE(state().model, QStringLiteral("openai-codex/gpt-5.4"));
        QCOMPARE(state().apiKey, QString());
        QCOMPARE(state().baseUrl, QString());
        QCOMPARE(state().alias, QStringLiteral("别名"));
        m_controller->updateApiKey(QStringLiteral("k2"));
        // Staying with the same provider still drops the key, since it was entered for another
        // login method.
        m_controller->changeAuthChoice(QStringLiteral("openai-api-key"));
        QCOMPARE(state().model, QStringLiteral("openai/gpt-5.4"));
        QCOMPARE(state().apiKey, QString());
        m_controller->changeProvider(QStringLiteral("unknown"));
        QCOMPARE(state().model,
                 QStringLiteral("vllm/gpt-5.4")); // an unknown id gets the "vllm" choice and its suggestion
    }

    void deletion()
    {
        // The default a/1 is also a fallback, so deleting it has to clean up both references.
        load(
            R"({"primary_model":"a/1","fallback_models":["b/2","a/1"],"models":[{"provider":"a","model":"1"},{"provider":"b","model":"2"}]})");
        QCOMPARE(state().editingModelRef, std::optional<QString>(QStringLiteral("a/1")));
        QCOMPARE(run(m_controller->deleteModel(QStringLiteral("a/1"))), QStringLiteral("模型已删除。"));
        // The default passes to b/2, the one model left, instead of pointing at a deleted entry.
        QCOMPARE(saved().primaryModelRef, QStringLiteral("b/2"));
        // b/2 stays listed as a fallback even though it is now the default.
        QCOMPARE(saved().fallbackModelRefs, QStringList{QStringLiteral("b/2")});
        QCOMPARE(state().editingModelRef, std::optional<QString>(QStringLiteral("b/2"))); // editor follows
        // Deleting the last model leaves an empty default and returns the editor to the same blank
        // draft as in a new project.
        QCOMPARE(run(m_controller->deleteModel(QStringLiteral("b/2"))), QStringLiteral("模型已删除。"));
        QCOMPARE(saved().primaryModelRef, QString());
        QVERIFY(saved().models.isEmpty());
        QVERIFY(!state().editingModelRef);
        QCOMPARE(state().model, QStringLiteral("vllm/gpt-5.4"));
    }

    void defaultAndFallbackMessages()
    {
        load(R"({"primary_model":"a/1","models":[{"provider":"a","model":"1"}]})");
        // The default would be tried first anyway, so adding it as a fallback is refused with a
        // message.
        QCOMPARE(run(m_controller->toggleFallback(QStringLiteral("a/1"))),
                 QStringLiteral("默认模型不需要再加入回退。"));
        // Selecting changes just the pending choice; the check happens in savePrimaryModel, where
        // spaces count as nothing selected.
        m_controller->selectPrimary(QStringLiteral("  "));
        QCOMPARE(run(m_controller->savePrimaryModel()), QStringLiteral("请先选择默认模型。"));
    }

    void readiness_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<bool>("ready");
        QTest::newRow("api key present")
            << QByteArray(R"({"provider":"openai","auth_choice":"openai-api-key","model":"m","api_key":"k"})")
            << true;
        QTest::newRow("api key missing")
            << QByteArray(R"({"provider":"openai","auth_choice":"openai-api-key","model":"m"})") << false;
        // The login happens outside the config, so neither a key nor an address is expected in the
        // entry.
        QTest::newRow("browser login needs nothing")
            << QByteArray(R"({"provider":"openai","auth_choice":"openai-codex","model":"m"})") << true;
        // Under vllm's rules an address is required, and this entry has none.
        QTest::newRow("unknown provider judged as vllm")
            << QByteArray(R"({"provider":"nope","model":"m"})") << false;
        // The address alone is enough, because vllm's key is optional.
        QTest::newRow("unknown provider with base address")
            << QByteArray(R"({"provider":"nope","model":"m","base_url":"u"})") << true;
    }
    void readiness()
    {
        QFETCH(QByteArray, model);
        QFETCH(bool, ready);
        // Called without a controller, so load is not needed; fromRaw gives the entry the same
        // defaults as one read from disk.
        QCOMPARE(ModelCenterController::isModelReady(RegisteredModelConfig::fromRaw(json_util::parse(model))),
                 ready);
    }

    void launchAuthMessages()
    {
        load(QByteArray());
        // Changing the provider also picks its default choice, here "token", so no choice has to
        // be set before the launch.
        m_controller->changeProvider(QStringLiteral("anthropic"));
        QCOMPARE(drive(m_controller->launchAuth()), QStringLiteral("已打开令牌准备流程。"));
        QCOMPARE(m_auth.calls.last(), QStringLiteral("token|anthropic"));
        m_controller->changeProvider(QStringLiteral("openai"));
        // The message depends on the kind of flow: openai's default choice is a login, anthropic's
        // prepares a token.
        QCOMPARE(drive(m_controller->launchAuth()), QStringLiteral("已打开认证登录流程。"));
        m_auth.failure = QStringLiteral("未找到可用的 Node 运行时。");
        // launchAuth catches the launcher's error and returns it behind a prefix, so the caller
        // gets text to show and no exception.
        QCOMPARE(drive(m_controller->launchAuth()),
                 QStringLiteral("启动认证流程失败：未找到可用的 Node 运行时。"));
    }
};

QTEST_GUILESS_MAIN(TestModelCenter)
#include "test_model_center.moc"
