#include "core/config/services/runtime_config_builder.h"
#include "core/project/project_context_service.h"
#include "core/runtime/config_validator.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>

// The real OpenClaw for Windows and its Node, through the app's own code, on Windows or under Wine. The
// folder PELIDOR_WINDOWS_RUNTIME_PROJECT names holds openclaw/ and node_windows/ (the Windows test run links
// them from dist-windows/pelidor/); each case writes its settings into its config/ anew.
class TestWindowsRuntime : public QObject
{
    Q_OBJECT
private:
    QString m_root;

    void freshSettings()
    {
        QDir(m_root + QStringLiteral("/config")).removeRecursively();
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/config")));
    }

private slots:
    void initTestCase()
    {
        m_root = qEnvironmentVariable("PELIDOR_WINDOWS_RUNTIME_PROJECT");
        if (m_root.isEmpty() || !QFileInfo(m_root + QStringLiteral("/openclaw/openclaw.mjs")).isFile() ||
            !QFileInfo(m_root + QStringLiteral("/node_windows/node.exe")).isFile())
            QSKIP("set PELIDOR_WINDOWS_RUNTIME_PROJECT to a folder with OpenClaw and node_windows/ (the "
                  "Windows "
                  "test run makes one)");
    }

    // What the app writes from its settings, the runtime's own `config validate` accepts.
    void theRuntimeAcceptsWhatTheAppWrites_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("telegram");
        QTest::addColumn<QByteArray>("weixin");
        const QByteArray none("{}");
        QTest::newRow("no model") << none << none << none;
        QTest::newRow("a DeepSeek model")
            << QByteArray(R"({"primary_model":"deepseek/deepseek-v4-flash","models":[
                {"provider":"deepseek","auth_choice":"deepseek-api-key","model":"deepseek/deepseek-v4-flash","api_key":"sk-d"}]})")
            << none << none;
        QTest::newRow("telegram with administrator, wechat on without its plugin")
            << none << QByteArray(R"({"enabled":true,"bot_token":"123:abc","admin_id":"42"})")
            << QByteArray(R"({"enabled":true})");
    }
    void theRuntimeAcceptsWhatTheAppWrites()
    {
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, telegram);
        QFETCH(QByteArray, weixin);
        freshSettings();
        ProjectContextService context(m_root);
        OpenClawRuntimeConfigBuilder builder;
        drive(writeRuntimeFilesFromRaw(builder, Json::object(), ModelConfig::fromRaw(json_util::parse(model)),
                                       context.paths(), json_util::parse(telegram), false,
                                       json_util::parse(weixin)));
        ConfigValidator validator(context);
        const std::optional<ConfigValidation> verdict = drive(validator.validateNow(), 300000);
        QVERIFY2(verdict, "the runtime gave no verdict");
        QVERIFY2(verdict->valid(), qPrintable(config_validation::report(*verdict)));
    }

    // And the verdict is the runtime's: a file it rejects comes back with the field it names.
    void aFileTheRuntimeRejectsIsNamed()
    {
        freshSettings();
        QFile file(m_root + QStringLiteral("/config/openclaw.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"gateway": {"mode": "local", "port": "not a port"}})");
        file.close();
        ProjectContextService context(m_root);
        ConfigValidator validator(context);
        const std::optional<ConfigValidation> verdict = drive(validator.validateNow(), 300000);
        QVERIFY2(verdict, "the runtime gave no verdict");
        QVERIFY(!verdict->valid());
        QVERIFY2(config_validation::report(*verdict).contains(QStringLiteral("gateway.port")),
                 qPrintable(config_validation::report(*verdict)));
    }
};

QTEST_GUILESS_MAIN(TestWindowsRuntime)
#include "test_windows_runtime.moc"
