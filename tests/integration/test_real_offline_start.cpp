#include "core/config/models/model_catalog.h"
#include "core/runtime/runtime_controller.h"
#include "core/runtime/runtime_process.h"
#include "support/local_http_server.h"
#include "support/real_runtime.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

// A folder set up for a service of the catalogue starts its gateway without asking npm or the runtime's
// plugin hub for anything: both are stand-ins on this machine that answer 404 and count what they are asked.
// A start that fetches a plugin waits on the registry at every start (75-96 s where it cannot be reached).
// The services whose provider the runtime no longer bundles (2026.9) fetch it at their first start, and that
// is said while it waits; they are named here, so that a change either way shows.
class TestRealOfflineStart : public QObject
{
    Q_OBJECT
private:
    LocalHttpServer m_registry;
    QTemporaryDir m_npmCache;
    std::optional<ScopedEnv> m_npm, m_hub, m_cache;

private slots:
    void initTestCase()
    {
        m_npm.emplace("npm_config_registry", (m_registry.baseUrl() + QStringLiteral("/")).toUtf8());
        m_hub.emplace("OPENCLAW_CLAWHUB_URL", m_registry.url(QStringLiteral("/hub")).toUtf8());
        m_cache.emplace("npm_config_cache", m_npmCache.path().toUtf8());
    }

    void startsWithoutTheRegistry_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("fetched");
        const QHash<QString, QString> fetchedAtFirstStart{
            {QStringLiteral("mistral"), QStringLiteral("@openclaw/mistral-provider")},
            {QStringLiteral("zai"), QStringLiteral("@openclaw/zai-provider")},
            {QStringLiteral("vercel-ai-gateway"), QStringLiteral("@openclaw/vercel-ai-gateway-provider")},
            {QStringLiteral("moonshot"), QStringLiteral("@openclaw/moonshot-provider")},
            {QStringLiteral("modelstudio"), QStringLiteral("@openclaw/qwen-provider")},
            // OpenRouter's key also stands for its web search.
            {QStringLiteral("openrouter"), QStringLiteral("@openclaw/perplexity-plugin")}};
        // Every service of the catalogue with a key of its own, as the model editor saves it.
        for (const ProviderDef &provider : ModelCatalog::providers()) {
            for (const AuthChoiceDef &choice : provider.authChoices) {
                if (choice.isInteractive() || choice.mode == QLatin1String("local_runtime"))
                    continue;
                const QStringList models = ModelCatalog::suggestedModels(provider.id, choice.id);
                if (models.isEmpty())
                    continue;
                Json entry{{"provider", provider.id.toStdString()},
                           {"auth_choice", choice.id.toStdString()},
                           {"auth_mode", choice.mode.toStdString()},
                           {"model", models.first().toStdString()},
                           {"api_key", "sk-offline-0123456789"}};
                if (choice.requiresBaseUrl)
                    entry["base_url"] = "http://127.0.0.1:9/v1";
                const Json config{{"primary_model", models.first().toStdString()},
                                  {"models", Json::array({entry})}};
                QTest::newRow(qPrintable(provider.id + QLatin1Char('/') + choice.id))
                    << QByteArray::fromStdString(config.dump()) << fetchedAtFirstStart.value(provider.id);
                break; // one way in per service
            }
        }
    }
    void startsWithoutTheRegistry()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        QFETCH(QByteArray, model);
        QFETCH(QString, fetched);
        TempProject project;
        runtime.linkInto(project);
        project.write(QStringLiteral("config/model.json"), model);
        const int port = freeLocalPort();
        const auto noGatewayLeft = leaveNoGatewayOn(port);
        ProjectContextService context(project.root());
        FileConfigRepository repository(context, OpenClawRuntimeConfigBuilder(port));
        auto runner = std::make_shared<RecordingProcessRunner>(); // the browser is not opened
        runner->runsForReal = [](const RecordingProcessRunner::Call &call) {
            return call.program.endsWith(QLatin1String("node"));
        };
        PosixPlatform platform(runner);
        RuntimeControllerImpl controller(context, repository, platform, port);
        const qsizetype before = m_registry.requests.size();
        QElapsedTimer clock;
        clock.start();
        drive(controller.start(), 240000);
        qInfo("listening after %lld ms", clock.elapsed());
        drive(controller.stop(), 60000);
        // Whatever the registry and the hub were asked, by package.
        static const QRegularExpression package(QStringLiteral("(@[a-z0-9._-]+/[a-z0-9._-]+)"));
        QStringList asked;
        for (qsizetype i = before; i < m_registry.requests.size(); ++i) {
            const QString path = QUrl::fromPercentEncoding(m_registry.requests[i].path.toUtf8());
            const QString name = package.match(path).captured(1);
            if (!asked.contains(name.isEmpty() ? path : name))
                asked << (name.isEmpty() ? path : name);
        }
        QCOMPARE(asked.join(QStringLiteral(", ")), fetched);
    }
};

QTEST_GUILESS_MAIN(TestRealOfflineStart)
#include "test_real_offline_start.moc"
