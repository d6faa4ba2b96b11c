#include "core/config/models/model_config.h"
#include "support/test_support.h"

// JSON texts below write "://" as ":\/\/" (a JSON escape): moc reads "//" inside raw strings as a comment.
namespace {
Json parse(const char *text)
{
    return json_util::parse(QByteArray(text));
}
// Joins the references with commas in list order; an empty list gives an empty string, which is
// what the rows without models expect.
QString refs(const QList<RegisteredModelConfig> &models)
{
    QStringList list;
    for (const auto &m : models)
        list << m.modelRef();
    return list.join(QLatin1Char(','));
}
} // namespace

class TestModelConfig : public QObject
{
    Q_OBJECT
private slots:
    void normalisation_data()
    {
        QTest::addColumn<QString>("helper");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("provider blank") << "provider"
                                        << "  "
                                        << "openai";
        QTest::newRow("provider custom") << "provider"
                                         << " custom "
                                         << "litellm";
        QTest::newRow("provider other") << "provider"
                                        << " Anthropic "
                                        << "Anthropic";
        QTest::newRow("ref without slash") << "ref"
                                           << " gpt-4o "
                                           << "gpt-4o";
        QTest::newRow("ref custom") << "ref"
                                    << " custom / gpt-4o "
                                    << "litellm/gpt-4o";
        QTest::newRow("ref empty provider") << "ref"
                                            << "/gpt-4o"
                                            << "openai/gpt-4o";
        QTest::newRow("ref keeps deeper slashes") << "ref"
                                                  << "hf/ a/b "
                                                  << "hf/a/b";
        QTest::newRow("model custom prefix kept verbatim") << "model"
                                                           << " custom/ x "
                                                           << "litellm/ x";
        QTest::newRow("model other") << "model"
                                     << " /m "
                                     << "openai/m";
        QTest::newRow("choice litellm custom") << "choice:litellm"
                                               << " custom-api-key "
                                               << "litellm-api-key";
        QTest::newRow("choice other provider") << "choice:openai"
                                               << "custom-api-key"
                                               << "custom-api-key";
    }
    void normalisation()
    {
        QFETCH(QString, helper);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QString actual;
        if (helper == QLatin1String("provider"))
            actual = ModelConfig::normalizeProvider(input);
        else if (helper == QLatin1String("ref"))
            actual = ModelConfig::normalizeModelRef(input);
        else if (helper == QLatin1String("model"))
            actual = ModelConfig::normalizeModel(input);
        else
            actual = ModelConfig::normalizeAuthChoice(helper.mid(7), input);
        QCOMPARE(actual, expected);
    }

    void fromRaw_data()
    {
        // The models column holds the output of refs(), so expected references are written in file
        // order with commas between them.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QStringList>("fallbacks");
        QTest::addColumn<QString>("models");
        QTest::newRow("empty") << QByteArray("{}") << "" << QStringList{} << "";
        // A null list counts as an absent one, so the old single-model form is tried. That form
        // needs "model", and without it "primary_model" is not used either.
        QTest::newRow("models null, no legacy model")
            << QByteArray(R"({"models": null, "primary_model": "a/b"})") << "" << QStringList{} << "";
        QTest::newRow("first model becomes default")
            << QByteArray(
                   R"({"models": [{"provider":"openai","model":"gpt-4o"},{"provider":"anthropic","model":"c"}]})")
            << "openai/gpt-4o" << QStringList{} << "openai/gpt-4o,anthropic/c";
        // The default is taken from the normalised entry, so it reads "litellm/gpt-4o" and still
        // matches the model it points to.
        QTest::newRow("custom provider")
            << QByteArray(
                   R"({"models": [{"provider":"custom","model":"gpt-4o","auth_choice":"custom-api-key"}]})")
            << "litellm/gpt-4o" << QStringList{} << "litellm/gpt-4o";
        // An explicit primary is kept even though no listed model has that reference. The entry
        // with an empty name vanishes, and the one without a provider falls under openai.
        QTest::newRow("empty model dropped")
            << QByteArray(R"({"primary_model":"x/y","models": [{"model":""}, {"model":"m"}]})") << "x/y"
            << QStringList{} << "openai/m";
        // Inside the array, blank and null items are skipped and the number 5 is turned into the
        // text "5", so a stray item does not fail the whole file.
        QTest::newRow("fallback array with junk")
            << QByteArray(
                   R"({"models":[{"model":"a/b"}],"fallback_models":["  openai/gpt-5 ", "", null, 5]})")
            << "a/b" << QStringList{"openai/gpt-5", "5"} << "a/b";
        // The string is cut at commas: "x/1", " x/1", "" and "custom/2". The empty piece is
        // dropped, the repeated one stays, and the last is mapped to litellm.
        QTest::newRow("fallback string with duplicates kept")
            << QByteArray(R"({"models":[{"model":"a/b"}],"fallback_models":"x/1, x/1,,custom/2"})") << "a/b"
            << QStringList{"x/1", "x/1", "litellm/2"} << "a/b";
        // The top-level provider and model make the single entry and also the default, so
        // "primary_model" loses. The fallback without a slash gets the openai prefix.
        QTest::newRow("legacy form")
            << QByteArray(
                   R"({"provider":"","model":"gpt-4o","fallback_models":"gpt-5-mini, anthropic/claude-sonnet-4-5","primary_model":"ignored/x"})")
            << "openai/gpt-4o" << QStringList{"openai/gpt-5-mini", "anthropic/claude-sonnet-4-5"}
            << "openai/gpt-4o";
        QTest::newRow("legacy without model ignores the rest")
            << QByteArray(R"({"provider":"openai","primary_model":"a/b","fallback_models":["c/d"]})") << ""
            << QStringList{} << "";
    }
    void fromRaw()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, primary);
        QFETCH(QStringList, fallbacks);
        QFETCH(QString, models);
        const ModelConfig config = ModelConfig::fromRaw(json_util::parse(raw));
        QCOMPARE(config.primaryModelRef, primary);
        QCOMPARE(config.fallbackModelRefs, fallbacks);
        QCOMPARE(refs(config.models), models);
    }

    void registeredModelFields()
    {
        // Provider and auth choice are normalised on reading, but the alias keeps its blanks; they
        // are trimmed only for display.
        const auto m = RegisteredModelConfig::fromRaw(parse(
            R"({"provider":"custom","model":"gpt-4o","auth_choice":"custom-api-key","auth_mode":"api_key","alias":" A ","api_key":"k","base_url":"http:\/\/h"})"));
        QCOMPARE(m.provider, QStringLiteral("litellm"));
        QCOMPARE(m.authChoice, QStringLiteral("litellm-api-key"));
        QCOMPARE(m.alias, QStringLiteral(" A "));
        QVERIFY(m.enabled); // absent reads as enabled
        QVERIFY(!RegisteredModelConfig::fromRaw(parse(R"({"model":"m","enabled":false})")).enabled);
        QVERIFY(RegisteredModelConfig::fromRaw(parse(R"({"model":"m","enabled":null})")).enabled);
        // The old form always yields an enabled model called "default", whatever "alias" and
        // "enabled" say beside it.
        const auto legacy =
            ModelConfig::fromRaw(parse(R"({"model":"gpt-4o","alias":"x","enabled":false})")).models[0];
        QCOMPARE(legacy.alias, QStringLiteral("default"));
        QVERIFY(legacy.enabled);
    }

    // A wrong type must raise TypeError instead of falling back to a default, which would hide the
    // user's settings.
    void wrongTypesFail_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("number as model") << QByteArray(R"({"models":[{"model":5}]})");
        QTest::newRow("string as enabled") << QByteArray(R"({"models":[{"model":"m","enabled":"true"}]})");
        // The type is checked even where the value would not be used, as there is no model here at
        // all.
        QTest::newRow("number as primary") << QByteArray(R"({"primary_model":1})");
        QTest::newRow("legacy number as api key") << QByteArray(R"({"model":"m","api_key":123})");
        // Shapes that would read as "no models" and be replaced by the next save.
        QTest::newRow("models as text") << QByteArray(R"({"models":"x"})");
        // A usable old-style "model" next to it does not rescue a wrongly shaped list.
        QTest::newRow("models as object") << QByteArray(R"({"models":{}, "model":"legacy"})");
        QTest::newRow("non-object model") << QByteArray(R"({"models":[{"model":"m"}, 5]})");
        // A bare number fails as the whole value, although a number inside the array is accepted
        // as text.
        QTest::newRow("fallbacks as number")
            << QByteArray(R"({"models":[{"model":"m"}],"fallback_models":5})");
    }
    void wrongTypesFail()
    {
        QFETCH(QByteArray, raw);
        QVERIFY_THROWS_EXCEPTION(TypeError, ModelConfig::fromRaw(json_util::parse(raw)));
    }

    void findModelAndEnabledModels()
    {
        // The second entry has the first one's reference as its model name and is disabled. The
        // lookup must still return the openai entry.
        const ModelConfig config = ModelConfig::fromRaw(parse(
            R"({"models":[{"provider":"openai","model":"gpt-4o"},{"provider":"x","model":"openai/gpt-4o","enabled":false},{"provider":"p","model":"q","enabled":false}]})"));
        QCOMPARE(config.findModel(QStringLiteral("openai/gpt-4o"))->provider, QStringLiteral("openai"));
        // The lookup compares exact text: neither blanks nor letter case are normalised, so
        // callers must pass a reference that is already in its stored form.
        QVERIFY(!config.findModel(QStringLiteral(" openai/gpt-4o")));
        QVERIFY(!config.findModel(QStringLiteral("OpenAI/gpt-4o")));
        // A disabled model can still be found by reference; only enabledModels() leaves it out.
        QCOMPARE(config.findModel(QStringLiteral("p/q"))->model, QStringLiteral("q"));
        QCOMPARE(refs(config.enabledModels()), QStringLiteral("openai/gpt-4o"));
    }

    void toRawWritesCurrentFormInOrder()
    {
        const ModelConfig legacy =
            ModelConfig::fromRaw(parse(R"({"provider":"openai","model":"gpt-4o","api_key":"k"})"));
        // The comparison is byte for byte, so key order, two-space indent and the final newline
        // are part of the file format. Settings read from the old form are written as a models
        // list, with absent texts as empty strings.
        QCOMPARE(
            json_util::dumpFile(legacy.toRaw()),
            QByteArray(
                "{\n  \"primary_model\": \"openai/gpt-4o\",\n  \"fallback_models\": [],\n  \"models\": [\n"
                "    {\n      \"provider\": \"openai\",\n      \"auth_mode\": \"\",\n      \"auth_choice\": "
                "\"\",\n"
                "      \"model\": \"gpt-4o\",\n      \"alias\": \"default\",\n      \"api_key\": \"k\",\n"
                "      \"base_url\": \"\",\n      \"enabled\": true\n    }\n  ]\n}\n"));
        // std::nullopt means "keep the present value", while a given list replaces the old one.
        // The last check proves that writing and reading again loses nothing.
        const ModelConfig copy = legacy.copyWith(std::nullopt, QStringList{QStringLiteral("a/b")});
        QCOMPARE(copy.primaryModelRef, legacy.primaryModelRef);
        QCOMPARE(copy.fallbackModelRefs, QStringList{QStringLiteral("a/b")});
        QCOMPARE(copy.models, legacy.models);
        QCOMPARE(ModelConfig::fromRaw(copy.toRaw()), copy);
    }

    void display()
    {
        const ModelConfig config = ModelConfig::fromRaw(parse(
            R"({"models":[{"provider":"openai","model":"gpt-4o","alias":" 主力 "},{"provider":"a","model":"b","alias":"  "}]})"));
        // The alias is trimmed before it is put in front of the reference. A blank alias, or a
        // reference that is not registered, shows the bare reference.
        QCOMPARE(displayModelRef(config, QStringLiteral("openai/gpt-4o")),
                 QStringLiteral("主力 - openai/gpt-4o"));
        QCOMPARE(displayModelRef(config, QStringLiteral("a/b")), QStringLiteral("a/b"));
        QCOMPARE(displayModelRef(config, QStringLiteral("z/z")), QStringLiteral("z/z"));
    }
};

// The .moc include below must stay: the Q_OBJECT class is defined in this source file, so its
// generated code has to be compiled here too.
QTEST_GUILESS_MAIN(TestModelConfig)
#include "test_model_config.moc"
