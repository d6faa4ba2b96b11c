/*
 * Checks the app's model test end to end: a real OpenClaw runtime in a temporary project sends its
 * turn to a scripted HTTP server on this machine. ModelFolder saves one model, runs the check and
 * returns the AgentTurnResult, which the tests compare with what the server was asked. Two tests
 * run without a gateway, one turning scripted HTTP statuses into outcomes and one changing the key
 * between turns. The third starts a gateway and sends three turns through it, so its scripted
 * replies depend on the order of the turns.
 */
#include "core/models/model_check.h"
#include "core/runtime/runtime_controller.h"
#include "support/local_http_server.h"
#include "support/real_runtime.h"

#include <QElapsedTimer>
#include <QUrl>

using Outcome = AgentTurnResult::Outcome;
// QTest columns and QFETCH carry the enum through Qt's meta-type system, which needs this
// declaration; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Outcome)

namespace {
const QString rightKey = QStringLiteral("sk-right-0123456789abcdef");

// The message goes into the JSON text unescaped, so it must hold no quote or backslash.
LocalHttpServer::Reply providerError(int status, const QString &message)
{
    LocalHttpServer::Reply reply = LocalHttpServer::answer(
        status, QStringLiteral("{\"error\":{\"message\":\"%1\"}}").arg(message).toUtf8());
    reply.headers << std::pair<QByteArray, QByteArray>("Content-Type", "application/json");
    return reply;
}

// A folder with the real runtime and one model ("vllm/qwen") served from the given address.
struct ModelFolder
{
    // The scope is built from project.root(), so project has to stay declared before scope;
    // members are also destroyed in reverse, so the scope goes before its folder.
    explicit ModelFolder(const RealRuntime &runtime, int port)
        : scope(localScopeOptions(project.root(), {}, port))
    {
        runtime.linkInto(project);
    }
    void registerModel(const QString &baseUrl, const QString &key)
    {
        RegisteredModelConfig model;
        model.provider = QStringLiteral("vllm");
        model.authChoice = QStringLiteral("vllm");
        model.model = QStringLiteral("qwen");
        model.apiKey = key;
        model.baseUrl = baseUrl;
        // The primary reference is provider and model joined by a slash, and must stay the same
        // text that test() passes to check().
        drive(scope.configRepositoryProvider().saveModelConfig(
            ModelConfig{QStringLiteral("vllm/qwen"), {}, {model}}));
    }
    AgentTurnResult test()
    {
        QElapsedTimer clock;
        clock.start();
        const AgentTurnResult result =
            drive(scope.modelCheckServiceProvider().check(QStringLiteral("vllm/qwen")), 240000);
        qInfo("%s (%lld ms)", qPrintable(result.message()), clock.elapsed());
        return result;
    }
    TempProject project;
    AppScope scope;
};
} // namespace

// 测试 of a model with the real OpenClaw against a stand-in model service on 127.0.0.1.
class TestRealModelCheck : public QObject
{
    Q_OBJECT
private slots:
    // Without a gateway the turn runs embedded; a refusal the runtime would retry for minutes ends the test
    // at once.
    void embeddedTurnNamesEachFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("answers") << 200 << Outcome::Passed;
        QTest::newRow("key rejected") << 401 << Outcome::KeyRejected;
        QTest::newRow("model not found") << 404 << Outcome::ModelNotFound;
        QTest::newRow("rate limit") << 429 << Outcome::RateLimited;
        // Status 0 stands for no HTTP answer at all: the model is then registered at a port where
        // nothing listens, and the scripted service is not asked.
        QTest::newRow("closed port") << 0 << Outcome::Unreachable;
    }
    void embeddedTurnNamesEachFailure()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        QFETCH(int, status);
        QFETCH(Outcome, outcome);
        LocalHttpServer service;
        service.script(QStringLiteral("/v1/chat/completions"),
                       {status == 200 ? streamedAnswer(QStringLiteral("你好"))
                                      : providerError(status, QStringLiteral("refused by the stand-in"))});
        service.script(QStringLiteral("/v1/models"),
                       {LocalHttpServer::answer(200, "{\"object\":\"list\",\"data\":[{\"id\":\"qwen\"}]}")});
        ModelFolder folder(runtime, freeLocalPort());
        folder.registerModel(status == 0 ? QStringLiteral("http://127.0.0.1:%1/v1").arg(freeLocalPort())
                                         : service.url(QStringLiteral("/v1")),
                             rightKey);
        const AgentTurnResult result = folder.test();
        // This comes before the outcome is compared, since a release without this kind of turn
        // would otherwise count as a failure in every row.
        if (result.detail == QString::fromUtf8(agent_turn::unsupportedRuntime))
            QSKIP("this release has no turn of a chosen model (before 2026.5); the app says so");
        QCOMPARE(result.outcome, outcome);
        if (outcome == Outcome::Passed)
            QVERIFY2(result.message().startsWith(QStringLiteral("测试通过：模型回复“你好”")),
                     qPrintable(result.message()));
        if (status == 0)
            QVERIFY2(result.message().contains(QStringLiteral("连接被拒绝")), qPrintable(result.message()));
        // The key must stay out of the detail in every row, the passing one included.
        QVERIFY(!result.detail.contains(rightKey));
        // With status 0 the service received nothing, so requests.last() would read from an empty
        // list. At least one hit is asked for, not exactly one, which leaves room for a retry by
        // the runtime.
        if (status != 0) {
            QVERIFY(service.hits(QStringLiteral("/v1/chat/completions")) >= 1);
            QCOMPARE(service.requests.last().headers.value("authorization"), "Bearer " + rightKey.toUtf8());
        }
    }

    // Without a gateway the embedded turn reads the key saved now, also after a change.
    void embeddedTurnTakesANewKey()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        LocalHttpServer service;
        service.script(QStringLiteral("/v1/chat/completions"), {streamedAnswer(QStringLiteral("好"))});
        service.script(QStringLiteral("/v1/models"),
                       {LocalHttpServer::answer(200, "{\"object\":\"list\",\"data\":[{\"id\":\"qwen\"}]}")});
        ModelFolder folder(runtime, freeLocalPort());
        // Both rounds use the same folder, so a key remembered from the first round would show in
        // the second.
        for (const QString &key : {rightKey, QStringLiteral("sk-another-0123456789abcdef")}) {
            folder.registerModel(service.url(QStringLiteral("/v1")), key);
            const AgentTurnResult result = folder.test();
            if (result.detail == QString::fromUtf8(agent_turn::unsupportedRuntime))
                QSKIP("this release has no turn of a chosen model (before 2026.5); the app says so");
            QVERIFY2(result.passed(), qPrintable(result.message()));
            // The scripted reply does not depend on the key, so a passed turn alone proves nothing
            // about it; only the header shows which key was sent.
            QCOMPARE(service.requests.last().headers.value("authorization"), "Bearer " + key.toUtf8());
        }
    }

    // With the gateway running the turn goes over its connection, with the key saved a moment ago: a refused
    // one, then the right one again (the runtime would keep answering with the key it read first). Right
    // after a refusal the runtime rests the service's key for a minute, whatever key is saved since: the test
    // says so, and says no result for either key.
    void turnThroughTheRunningGateway()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        LocalHttpServer service;
        // Replies are matched to turns by order, not by key: the first turn gets 你好, the second
        // the 401, and the third, if it reaches the service, 好.
        service.script(QStringLiteral("/v1/chat/completions"),
                       {streamedAnswer(QStringLiteral("你好")),
                        providerError(401, QStringLiteral("Incorrect API key provided")),
                        streamedAnswer(QStringLiteral("好"))});
        service.script(QStringLiteral("/v1/models"),
                       {LocalHttpServer::answer(200, "{\"object\":\"list\",\"data\":[{\"id\":\"qwen\"}]}")});
        const int port = freeLocalPort();
        ModelFolder folder(runtime, port);
        folder.registerModel(service.url(QStringLiteral("/v1")), rightKey);
        RuntimeController &controller = folder.scope.runtimeControllerProvider();
        // Held until the function ends, because a failed check or a skip returns early and never
        // reaches the stop at the bottom. The port must be the one given to ModelFolder.
        const auto noGatewayLeft = leaveNoGatewayOn(port);
        drive(controller.start(), 150000);
        ModelCheckService &tests = folder.scope.modelCheckServiceProvider();
        QList<ModelCheckService::Status::Route> routes;
        // A route is noted only while the check runs and has one. The list is compared with
        // exactly three entries at the end, so each turn has to report its route once.
        connect(&tests, &ModelCheckService::changed, this, [&](const QString &ref) {
            const auto status = tests.statusOf(ref);
            if (status && status->running && status->route)
                routes << *status->route;
        });

        const AgentTurnResult first = folder.test();
        if (first.detail == QString::fromUtf8(agent_turn::unsupportedRuntime))
            QSKIP("this release has no turn of a chosen model (before 2026.5); the app says so");
        QCOMPARE(first.outcome, Outcome::Passed);
        folder.registerModel(service.url(QStringLiteral("/v1")), QStringLiteral("sk-wrong-key"));
        QCOMPARE(folder.test().outcome, Outcome::KeyRejected);
        // The gateway was started with the right key saved, so this header shows that the running
        // gateway took up the new one.
        QCOMPARE(service.requests.last().headers.value("authorization"), QByteArray("Bearer sk-wrong-key"));
        // Counted before the third turn, so that a turn refused by the runtime itself can be told
        // from one that reached the service.
        const int asked = service.hits(QStringLiteral("/v1/chat/completions"));
        folder.registerModel(service.url(QStringLiteral("/v1")), rightKey);
        const AgentTurnResult resting = folder.test();
        // Both endings are accepted: a pass must have sent the right key, while a resting key must
        // give its own message and leave the hit count unchanged.
        if (resting.passed()) {
            QCOMPARE(service.requests.last().headers.value("authorization"), "Bearer " + rightKey.toUtf8());
        } else {
            QVERIFY2(resting.message().startsWith(QStringLiteral("上次 API Key 被拒绝后，OpenClaw 暂停使用")),
                     qPrintable(resting.message()));
            QCOMPARE(service.hits(QStringLiteral("/v1/chat/completions")), asked);
        }
        // The third turn counts here too, even when the runtime refused it without asking the
        // service.
        QCOMPARE(routes,
                 QList<ModelCheckService::Status::Route>(3, ModelCheckService::Status::Route::Gateway));
        drive(controller.stop(), 60000);
    }
};

QTEST_GUILESS_MAIN(TestRealModelCheck)
#include "test_real_model_check.moc"
