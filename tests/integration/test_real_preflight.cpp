#include "core/runtime/config_validator.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/runtime_controller.h"
#include "support/real_runtime.h"

#include <QSignalSpy>

// The real runtime's validator, run by the app: a hand-edited openclaw.json it rejects is reported with its
// path and refuses a start; once the app's own save has replaced the broken part, the gateway starts.
class TestRealPreflight : public QObject
{
    Q_OBJECT
private slots:
    void aRejectedFileRefusesTheStartUntilTheAppFixesIt()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        TempProject project;
        runtime.linkInto(project);
        project.write(
            QStringLiteral("config/model.json"),
            R"({"primary_model":"openai/gpt-4o","models":[{"provider":"openai","auth_mode":"api_key","auth_choice":"openai-api-key","model":"gpt-4o","api_key":"sk-test"}]})");
        const int port = freeLocalPort();
        AppScope scope(localScopeOptions(
            project.root(), std::make_shared<PosixPlatform>(std::make_shared<RecordingProcessRunner>()),
            port));
        ConfigValidator &validator = scope.configValidatorProvider();
        validator.setDebounce(std::chrono::milliseconds(50));
        QSignalSpy finished(&validator, &ConfigValidator::finished);
        drive(scope.configRepositoryProvider().syncRuntimeFiles());

        // By hand: a member the app leaves alone while no model needs it, with the wrong type.
        Json config = json_util::parse(project.read(QStringLiteral("config/openclaw.json")));
        config["models"] = Json{{"providers", 42}};
        project.write(QStringLiteral("config/openclaw.json"), QByteArray::fromStdString(config.dump(2)));
        validator.request();
        QVERIFY(waitUntil([&] { return validator.latest() && !validator.latest()->valid(); }, 90000));
        const ConfigValidation found = *validator.latest();
        qInfo("%s", qPrintable(config_validation::report(found)));
        QVERIFY(std::any_of(found.issues.cbegin(), found.issues.cend(), [](const ConfigIssue &issue) {
            return issue.path.startsWith(QLatin1String("models"));
        }));

        RuntimeController &controller = scope.runtimeControllerProvider();
        const auto noGatewayLeft = leaveNoGatewayOn(port);
        const QString refused = failureOf(controller.start(), 60000);
        QVERIFY2(refused.startsWith(QStringLiteral("未启动 OpenClaw：配置有")), qPrintable(refused));
        QVERIFY(refused.contains(QStringLiteral("models")));
        QVERIFY(!drive(isRuntimeWebUiReady(port)));

        // Fixed through the app: a model that needs its provider block makes the app write `models` anew.
        const QByteArray withProvider =
            R"({"primary_model":"openai/gpt-4o","models":[{"provider":"openai","auth_mode":"api_key","auth_choice":"openai-api-key","model":"gpt-4o","api_key":"sk-test"},{"provider":"litellm","auth_choice":"litellm-api-key","model":"gpt-4o","api_key":"l","base_url":"http://127.0.0.1:4000/v1"}]})";
        drive(scope.configRepositoryProvider().saveModelConfig(
            ModelConfig::fromRaw(json_util::parse(withProvider))));
        QVERIFY(waitUntil([&] { return validator.latest() && validator.latest()->valid(); }, 90000));
        drive(controller.start(), 150000);
        QVERIFY(drive(isRuntimeWebUiReady(port)));
        drive(controller.stop(), 60000);
    }
};

QTEST_GUILESS_MAIN(TestRealPreflight)
#include "test_real_preflight.moc"
