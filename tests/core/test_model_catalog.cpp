/*
 * Pins the contents of the model catalogue and the rules for looking things up in it. Providers
 * own lists of login choices, and both are found by id; a provider or choice that does not match
 * gives a default entry instead of an error. Suggested models follow a different rule, where the
 * choice is tried ahead of the provider and an unknown pair gives an empty list. The model center
 * tests rely on the same defaults, so a change here is likely to show up there too.
 */
#include "core/config/models/model_catalog.h"
#include "support/test_support.h"

#include <QSet>

class TestModelCatalog : public QObject
{
    Q_OBJECT
private slots:
    void shapeOfTheCatalogue()
    {
        const auto &providers = ModelCatalog::providers();
        // The totals are fixed on purpose: adding or removing a provider or choice means updating
        // the counts and the id list below.
        QCOMPARE(providers.size(), 20);
        QStringList ids;
        QSet<QString> choiceIds;
        int choices = 0;
        for (const ProviderDef &p : providers) {
            ids << p.id;
            // A blank choice id must still resolve to one of the provider's choices, so an empty
            // list would leave the lookup nothing to return.
            QVERIFY(!p.authChoices.isEmpty());
            for (const AuthChoiceDef &c : p.authChoices) {
                ++choices;
                choiceIds.insert(c.id);
                // The choice id is printed on failure, as the loop would otherwise not show which
                // entry lacks a hint.
                QVERIFY2(!c.hint.isEmpty(), qPrintable(c.id));
            }
        }
        QCOMPARE(choices, 29);
        QCOMPARE(choiceIds.size(), 29); // ids are unique across the catalogue
        // List comparison depends on order, so this also fixes the sequence of providers, with the
        // fallback "vllm" at the head.
        QCOMPARE(ids, (QStringList{"vllm",    "sglang",      "deepseek",   "volcengine",
                                   "qianfan", "openai",      "anthropic",  "google",
                                   "mistral", "huggingface", "zai",        "vercel-ai-gateway",
                                   "litellm", "ollama",      "minimax",    "moonshot",
                                   "qwen",    "modelstudio", "openrouter", "copilot"}));
        QCOMPARE(ModelCatalog::providerById(QStringLiteral("qwen")).label, QStringLiteral("通义千问"));
        // Services reached at a known address have one; the runtime's built-in providers none.
        for (const ProviderDef &p : providers)
            for (const AuthChoiceDef &c : p.authChoices)
                QCOMPARE(c.knownBaseUrl.isEmpty(),
                         !(QStringList{"deepseek", "volcengine", "qianfan"}.contains(p.id)));
    }

    void choiceFields()
    {
        const AuthChoiceDef &litellm =
            ModelCatalog::authChoiceById(QStringLiteral("litellm"), QStringLiteral("litellm-api-key"));
        QCOMPARE(litellm.mode, QStringLiteral("custom_endpoint"));
        QCOMPARE(litellm.envVar, QStringLiteral("LITELLM_API_KEY"));
        // The three flags are separate: here the key and the address are both mandatory.
        QVERIFY(litellm.requiresApiKey && litellm.requiresBaseUrl && !litellm.apiKeyOptional);
        const AuthChoiceDef &copilot =
            ModelCatalog::authChoiceById(QStringLiteral("copilot"), QStringLiteral("github-copilot"));
        QCOMPARE(copilot.interactiveFlow, QStringLiteral("github-copilot-login"));
        QCOMPARE(copilot.loginProviderId, QStringLiteral("github-copilot"));
        QCOMPARE(copilot.hint, QStringLiteral("通过 GitHub 设备码或网页登录。"));
        // An empty choice id selects the provider's default choice. Its key may be given but is
        // not demanded, so the address alone makes such a model ready.
        const AuthChoiceDef &vllm = ModelCatalog::authChoiceById(QStringLiteral("vllm"), QString());
        QVERIFY(vllm.apiKeyOptional && vllm.requiresBaseUrl && !vllm.requiresApiKey);
        QCOMPARE(
            ModelCatalog::authChoiceById(QStringLiteral("moonshot"), QStringLiteral("moonshot-api-key-cn"))
                .label,
            QStringLiteral("API Key（中国区）"));
    }

    void lookups_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("expectedProvider");
        QTest::addColumn<QString>("expectedChoice");
        // Ids are compared with case, so "OpenAI" is unknown and falls back to vllm.
        QTest::newRow("wrong case provider") << "OpenAI"
                                             << ""
                                             << "vllm"
                                             << "vllm";
        // The choice is looked up within the fallback provider. vllm has no "openai-api-key", so
        // its own default choice is returned.
        QTest::newRow("empty provider") << ""
                                        << "openai-api-key"
                                        << "vllm"
                                        << "vllm";
        // A blank choice keeps the provider and takes its default, openai-codex.
        QTest::newRow("blank choice") << "openai"
                                      << "  "
                                      << "openai"
                                      << "openai-codex";
        // "apiKey" exists under anthropic, but the search stays inside the given provider even
        // though choice ids are unique across the catalogue.
        QTest::newRow("choice of another provider") << "openai"
                                                    << "apiKey"
                                                    << "openai"
                                                    << "openai-codex";
        // The leading space is part of the comparison; callers have to trim ids themselves.
        QTest::newRow("untrimmed id does not match") << "openai"
                                                     << " openai-api-key"
                                                     << "openai"
                                                     << "openai-codex";
        QTest::newRow("exact") << "openai"
                               << "openai-api-key"
                               << "openai"
                               << "openai-api-key";
        QTest::newRow("unknown provider") << "nope"
                                          << "token"
                                          << "vllm"
                                          << "vllm";
    }
    void lookups()
    {
        QFETCH(QString, provider);
        QFETCH(QString, choice);
        QFETCH(QString, expectedProvider);
        QFETCH(QString, expectedChoice);
        QCOMPARE(ModelCatalog::providerById(provider).id, expectedProvider);
        // The choice lookup repeats the provider fallback on its own, so it can be called with an
        // id that was not checked first.
        QCOMPARE(ModelCatalog::authChoiceById(provider, choice).id, expectedChoice);
    }

    void suggestions_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("expected");
        // Shared by two rows: the token choice and a blank choice must give the same list.
        const QStringList anthropic{"anthropic/claude-opus-4-6", "anthropic/claude-sonnet-4-5"};
        QTest::newRow("anthropic token") << "anthropic"
                                         << "token" << anthropic;
        QTest::newRow("anthropic blank") << "anthropic"
                                         << " " << anthropic;
        // The choice "copilot-proxy" suggests a reference that starts with "github-copilot/", so
        // the prefix cannot be derived from the choice or provider id.
        QTest::newRow("copilot proxy") << "copilot"
                                       << "copilot-proxy" << QStringList{"github-copilot/gpt-4o"};
        QTest::newRow("kimi code") << "moonshot"
                                   << "kimi-code-api-key" << QStringList{"kimi-coding/k2p5"};
        // Some model names contain a colon, as in "ollama/qwen2.5-coder:32b", and must arrive
        // whole.
        QTest::newRow("ollama keeps colons")
            << "ollama"
            << ""
            << QStringList{"ollama/glm-4.7-flash", "ollama/kimi-k2.5:cloud", "ollama/minimax-m2.5:cloud",
                           "ollama/glm-5:cloud",   "ollama/llama3.3",        "ollama/qwen2.5-coder:32b"};
        // There is no fallback to vllm here, unlike in providerById and authChoiceById.
        QTest::newRow("unknown key") << "nope"
                                     << "" << QStringList{};
        // Both ids are known, and the references carry the "openai-codex/" prefix, which shows
        // that the list came from the choice.
        QTest::newRow("choice wins over provider")
            << "openai"
            << "openai-codex"
            << QStringList{"openai-codex/gpt-5.4", "openai-codex/gpt-5.3-codex",
                           "openai-codex/gpt-5.3-codex-spark", "openai-codex/gpt-5.2-codex",
                           "openai-codex/gpt-5.1-codex"};
    }
    void suggestions()
    {
        QFETCH(QString, provider);
        QFETCH(QString, choice);
        QFETCH(QStringList, expected);
        // The order counts, because the editor fills in the first suggestion when the provider or
        // choice changes.
        QCOMPARE(ModelCatalog::suggestedModels(provider, choice), expected);
    }
};

QTEST_GUILESS_MAIN(TestModelCatalog)
#include "test_model_catalog.moc"
