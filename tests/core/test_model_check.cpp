#include "core/models/model_check.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using Outcome = AgentTurnResult::Outcome;
// Needed for the outcome to be stored in a data column and fetched again.
Q_DECLARE_METATYPE(Outcome)

namespace {
// A made-up key that is easy to search for. It is saved as the model's key and also sent back by a
// provider error, so a leak shows up as a plain substring.
const QString secretKey = QStringLiteral("sk-test-0123456789abcdefSECRET");

// The text goes into the JSON as it is, so it must not contain quotes or backslashes.
QByteArray chatAnswer(const QString &text)
{
    return QStringLiteral(
               "{\"id\":\"c1\",\"object\":\"chat.completion\",\"choices\":[{\"index\":0,\"message\":"
               "{\"role\":\"assistant\",\"content\":\"%1\"},\"finish_reason\":\"stop\"}]}")
        .arg(text)
        .toUtf8();
}
QByteArray providerError(const QString &message)
{
    return QStringLiteral("{\"error\":{\"message\":\"%1\"}}").arg(message).toUtf8();
}
} // namespace

// A model is tested with one short turn through the runtime, and the result is told in Chinese by what the
// run said, not by the command's exit code.
class TestModelCheck : public QObject
{
    Q_OBJECT
private slots:
    // Outputs as the runtime prints them (2026.9 through the gateway and embedded; 2026.3 embedded).
    void judgesTheRunNotTheExitCode_data()
    {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("shown");

        // There is no JSON here, so the verdict rests on the error line alone, which is translated
        // into advice about the version and not shown as it stands.
        QTest::newRow("a release without --model")
            << QByteArray() << QByteArray("error: unknown option '--model'\n") << 1 << Outcome::Failed
            << QStringLiteral("当前 OpenClaw 版本较旧，不能单独测试一个模型");
        // Through the gateway the payloads sit under "result"; the embedded rows have them at the
        // top level. Both shapes have to lead to the same kind of answer.
        QTest::newRow("through the gateway")
            << QByteArray(
                   "{\n  \"runId\": \"r\",\n  \"status\": \"ok\",\n  \"result\": {\"payloads\": [{\"text\": "
                   "\"你好，我是测试模型。\"}], \"meta\": {\"durationMs\": 4233}}\n}\n")
            << QByteArray() << 0 << Outcome::Passed
            << QStringLiteral("测试通过：模型回复“你好，我是测试模型。”");
        // Output may begin with other lines, so the JSON has to be found after them. Parsing
        // standard output as a whole would fail at "warning".
        QTest::newRow("embedded, after warnings")
            << QByteArray("warning: something\n{\"payloads\": [{\"text\": \"OK\"}], \"meta\": {}}\n")
            << QByteArray() << 0 << Outcome::Passed << QStringLiteral("“OK”");
        // The exit code says success and the payload has text, but stopReason is "error", so that
        // text is a failure notice and not a reply. The JSON also has to be found on standard
        // error, since standard output is empty.
        QTest::newRow("exit 0 with a failed call, JSON on standard error")
            << QByteArray()
            << QByteArray(
                   "falling back to embedded\n{\"payloads\": [{\"text\": \"LLM request failed: network "
                   "connection error.\"}], \"meta\": {\"stopReason\": \"error\"}}\n")
            << 0 << Outcome::Unreachable << QStringLiteral("连不上模型服务（网络连接失败）");
        QTest::newRow("key rejected through the gateway")
            << QByteArray(
                   "{\"ok\": false, \"origin\": \"gateway\", \"error\": {\"type\": \"cli_error\", "
                   "\"message\": "
                   "\"Authentication failed (provider returned HTTP 401). Your provider token may have "
                   "expired.\"}}\n")
            << QByteArray("[openclaw] The CLI command failed.\n") << 1 << Outcome::KeyRejected
            << QStringLiteral("API Key 被拒绝（401/403）");
        // The log line carries terminal colour codes around its tag, as real output does, and they
        // must not get in the way of the judgement.
        QTest::newRow("model not found, with the provider's words in the log")
            << QByteArray(
                   "{\"ok\": false, \"error\": {\"message\": \"The selected model was not found by the "
                   "provider.\"}}\n")
            << QByteArray(
                   "\x1b[33m[agent/embedded]\x1b[39m embedded run agent end: runId=a isError=true model=q "
                   "provider=vllm error=The selected model was not found by the provider. rawError=404 "
                   "The model `q` does not exist\n")
            << 1 << Outcome::ModelNotFound << QStringLiteral("找不到这个模型（404）");
        QTest::newRow("rate limit")
            << QByteArray(
                   "{\"ok\": false, \"error\": {\"message\": \"API rate limit reached. Please try again "
                   "later.\"}}\n")
            << QByteArray() << 1 << Outcome::RateLimited << QStringLiteral("（429）");
        // The payload text would look like a reply if only its presence counted. The expected text
        // leaves out the number of seconds, so this row does not depend on the length of the
        // limit.
        QTest::newRow("the turn timed out")
            << QByteArray(
                   "{\"runId\": \"r\", \"status\": \"timeout\", \"result\": {\"payloads\": [{\"text\": "
                   "\"Request timed out before a response was generated.\", \"isError\": true}], \"meta\": "
                   "{\"modelFallbackStopReason\": \"agent_run_terminal_timeout\"}}}\n")
            << QByteArray() << 1 << Outcome::TimedOut << QStringLiteral("秒内没有回复");
        // What follows "Reason: " is what the user gets to see, placed directly after the Chinese
        // prefix, and not the general failure line above it.
        QTest::newRow("no JSON at all: the runtime's reason")
            << QByteArray()
            << QByteArray("[openclaw] The CLI command failed.\n[openclaw] Reason: Unknown agent "
                          "id \"main\"\n[openclaw] Try: openclaw doctor\n")
            << 1 << Outcome::Failed << QStringLiteral("没有得到回复：Unknown agent id \"main\"");
        // This reason advises on command-line options that mean nothing to a user of the window,
        // so the expected message tells of a restart instead.
        QTest::newRow("embedded while the gateway runs: the runtime refuses")
            << QByteArray()
            << QByteArray(
                   "[openclaw] The CLI command failed.\n[openclaw] Reason: A Gateway is running for this "
                   "state directory (pid 42, port 18789). Run without --local to use it, or stop the "
                   "Gateway first (openclaw gateway stop).\n")
            << 1 << Outcome::Failed << QStringLiteral("新保存的 API Key 要在 OpenClaw 重启后才能测试");
        // The message mentions auth and an API key, yet the outcome must be Failed and not
        // KeyRejected: the key is resting, and this answer does not say that it was refused just
        // now. The "about 2 minutes" has to come through as a number in the Chinese text.
        QTest::newRow("the runtime rests the key after a refusal")
            << QByteArray(
                   "{\"ok\": false, \"error\": {\"message\": \"Inline API key for provider \\\"vllm\\\" is "
                   "temporarily disabled after a provider auth/billing failure. Retry after about 2 "
                   "minutes, or switch to a different auth profile/API key.\"}}\n")
            << QByteArray() << 1 << Outcome::Failed << QStringLiteral("暂停使用这个模型服务的 Key 约 2 分钟");
        // Exit code 0 and valid JSON are not enough for a pass; without any payload there was no
        // answer.
        QTest::newRow("an empty reply is no pass")
            << QByteArray("{\"payloads\": [], \"meta\": {}}\n") << QByteArray() << 0 << Outcome::Failed
            << QStringLiteral("没有得到回复");
    }
    void judgesTheRunNotTheExitCode()
    {
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, exitCode);
        QFETCH(Outcome, outcome);
        QFETCH(QString, shown);
        // Judging needs no process: the three values of a finished run are all it gets.
        const AgentTurnResult result = agent_turn::judge(ProcessResult{exitCode, out, err});
        QCOMPARE(result.outcome, outcome);
        QVERIFY2(result.message().contains(shown), qPrintable(result.message()));
        // A model signed in through the browser has no key to blame.
        AgentTurnResult signedIn = result;
        // message() is put together from the fields when called, so setting the flag on a copy
        // changes the text and leaves the outcome alone. KeyRejected rows must now speak of an
        // expired login, and the other rows must not.
        signedIn.signIn = true;
        QCOMPARE(signedIn.message().startsWith(QStringLiteral("登录已失效")),
                 outcome == Outcome::KeyRejected);
    }

    void secretsNeverReachTheMessage()
    {
        // Three secrets of different kinds: a key known to the caller, a bearer token, and a
        // foreign key that starts with sk-. The last two have to be recognised by their form.
        const QString said = QStringLiteral("Incorrect API key provided: %1; header Bearer %2; other sk-"
                                            "proj-ABCDEFGHIJKLMNOP1234")
                                 .arg(secretKey, QStringLiteral("0123abcd0123abcd"));
        // Only the first secret is passed in, so the list of known secrets cannot explain why the
        // other two disappear.
        const QString shown = runtime_ask::redact(said, {secretKey});
        QVERIFY2(!shown.contains(secretKey) && !shown.contains(QLatin1String("0123abcd0123abcd")) &&
                     !shown.contains(QLatin1String("ABCDEFGHIJKLMNOP")),
                 qPrintable(shown));
        // The words before the key stay readable; only the key itself becomes three asterisks.
        QVERIFY(shown.startsWith(QStringLiteral("Incorrect API key provided: ***")));
    }

    // End to end with the stand-in runtime and a stand-in model service on 127.0.0.1; embedded, a failure
    // the runtime would retry for minutes settles the test at its first refusal.
    void testsAModelThroughTheRuntime_data()
    {
        // A status of 0 stands for no service at all: the address then points at a port where
        // nothing is meant to listen, and the body goes unused.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("throughGateway");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("shown");
        QTest::newRow("answers, embedded") << 200 << chatAnswer(QStringLiteral("好的")) << false
                                           << Outcome::Passed << QStringLiteral("测试通过：模型回复“好的”");
        QTest::newRow("answers, through the gateway") << 200 << chatAnswer(QStringLiteral("好")) << true
                                                      << Outcome::Passed << QStringLiteral("测试通过");
        // The provider repeats the key in its error, which gives the check for leaks further down
        // something to find.
        QTest::newRow("key rejected")
            << 401 << providerError(QStringLiteral("Incorrect API key provided: ") + secretKey) << false
            << Outcome::KeyRejected << QStringLiteral("API Key 被拒绝");
        // 403 has to be told as the same refusal as 401, here by way of the gateway.
        QTest::newRow("key rejected, through the gateway")
            << 403 << providerError(QStringLiteral("forbidden")) << true << Outcome::KeyRejected
            << QStringLiteral("API Key 被拒绝");
        QTest::newRow("model not found") << 404 << providerError(QStringLiteral("The model does not exist"))
                                         << false << Outcome::ModelNotFound << QStringLiteral("（404）");
        QTest::newRow("rate limit, retried by the runtime")
            << 429 << providerError(QStringLiteral("Rate limit reached")) << false << Outcome::RateLimited
            << QStringLiteral("（429）");
        QTest::newRow("closed port, retried by the runtime")
            << 0 << QByteArray() << false << Outcome::Unreachable << QStringLiteral("连接被拒绝");
        // A 500 fits none of the specific outcomes, so it stays Failed and the provider's words
        // are passed on.
        QTest::newRow("provider's own words")
            << 500 << providerError(QStringLiteral("upstream overloaded")) << true << Outcome::Failed
            << QStringLiteral("没有得到回复：LLM request failed: upstream overloaded");
    }
    void testsAModelThroughTheRuntime()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, throughGateway);
        QFETCH(Outcome, outcome);
        QFETCH(QString, shown);

        TempProject project;
        project.installStandInOpenClaw();
        project.installPortableNode();
        // Ten minutes of retries: only the first refusal in the log can end such a test in time.
        project.write(QStringLiteral("openclaw/standin.json"), "{\"agentRetryMs\": 600000}");
        LocalHttpServer model;
        const QString baseUrl = status == 0 ? QStringLiteral("http://127.0.0.1:%1/v1").arg(freeLocalPort())
                                            : model.url(QStringLiteral("/v1"));
        // Scripted in every row, but with status 0 the base URL leads elsewhere and this answer is
        // never fetched.
        model.script(QStringLiteral("/v1/chat/completions"), {LocalHttpServer::answer(status, body)});
        LocalHttpServer gateway;
        gateway.script(QStringLiteral("/"), {LocalHttpServer::answer(200, "<html></html>")});
        // A page at "/" is what makes a gateway count as running. In the other rows the port is a
        // free one, so none is found and the turn runs embedded.
        const int port = throughGateway ? QUrl(gateway.baseUrl()).port() : freeLocalPort();
        AppScope scope(localScopeOptions(project.root(), {}, port));
        // Provider and model together form the name "vllm/qwen" used below for the check and the
        // status, so these fields have to be changed along with it.
        RegisteredModelConfig registered;
        registered.provider = QStringLiteral("vllm");
        registered.authChoice = QStringLiteral("vllm");
        registered.model = QStringLiteral("qwen");
        registered.apiKey = secretKey;
        registered.baseUrl = baseUrl;
        drive(scope.configRepositoryProvider().saveModelConfig(
            ModelConfig{QStringLiteral("vllm/qwen"), {}, {registered}}));

        ModelCheckService &tests = scope.modelCheckServiceProvider();
        // Created before the check starts; a spy made later would miss the first change and spoil
        // the count of three.
        QSignalSpy changed(&tests, &ModelCheckService::changed);
        // Stays empty if the check is never seen running, and an empty optional equals neither
        // route, so the comparison below fails in that case too.
        std::optional<ModelCheckService::Status::Route> route;
        connect(&tests, &ModelCheckService::changed, this, [&] {
            // Inside the lambda this status hides the HTTP status column of the same name. Later
            // changes overwrite the route as long as the check runs, so the one finally chosen is
            // what remains.
            if (const auto status = tests.statusOf(QStringLiteral("vllm/qwen")); status && status->running)
                route = status->route;
        });
        const AgentTurnResult result = drive(tests.check(QStringLiteral("vllm/qwen")), 120000);
        QCOMPARE(result.outcome, outcome);
        QVERIFY2(result.message().contains(shown), qPrintable(result.message()));
        // The detail is searched along with the message, since it too could carry the provider's
        // words.
        QVERIFY2(!(result.message() + result.detail).contains(secretKey), qPrintable(result.detail));
        // Shown while it ran, then which way it goes (through the gateway or without one), then its result.
        QCOMPARE(changed.count(), 3);
        QVERIFY(route == (throughGateway ? ModelCheckService::Status::Route::Gateway
                                         : ModelCheckService::Status::Route::Embedded));
        // The status outlives the run: after the end it holds the same outcome that the check
        // returned.
        QVERIFY(tests.statusOf(QStringLiteral("vllm/qwen"))->result->outcome == outcome);

        const QStringList ran = standInCommands(project);
        // One check is one command, even in the rows where the provider refuses.
        QCOMPARE(ran.size(), 1);
        // --local is what makes the runtime do the turn itself, so it has to be absent exactly
        // when the gateway is used.
        QCOMPARE(ran[0].startsWith(QStringLiteral("agent --local ")), !throughGateway);
        QVERIFY(ran[0].contains(QStringLiteral("--model vllm/qwen --session-id pelidor-model-test")));
        if (status != 0) {
            // For the 429 row a single request proves that the check ended at the first refusal
            // and did not wait for a second try.
            QCOMPARE(model.requests.size(), 1);
            // Shows that the key saved in the configuration is the one that reaches the service.
            QCOMPARE(model.requests[0].headers.value("authorization"), "Bearer " + secretKey.toUtf8());
        }
    }

    // A running gateway keeps the key it was started with: a model whose key the runtime reads from its
    // environment is tested through it only when it has the key saved now; a key saved since, or one it is
    // not known to have, is tested by the runtime's own turn, and the tile says why it takes longer.
    void aKeySavedSinceTheStartIsNotTestedThroughTheGateway_data()
    {
        // The dash is a marker inside this test only; the callback below turns it into an empty
        // optional.
        QTest::addColumn<QString>("started"); // "-" when not known
        QTest::addColumn<bool>("throughGateway");
        QTest::newRow("started with the saved key") << "sk-saved-now" << true;
        QTest::newRow("started with another key") << "sk-from-before" << false;
        QTest::newRow("not known") << "-" << false;
    }
    void aKeySavedSinceTheStartIsNotTestedThroughTheGateway()
    {
        QFETCH(QString, started);
        QFETCH(bool, throughGateway);
        TempProject project;
        project.installStandInOpenClaw();
        project.installPortableNode();
        LocalHttpServer gateway;
        // A gateway answers in all three rows, so only the key can decide the route.
        gateway.script(QStringLiteral("/"), {LocalHttpServer::answer(200, "<html></html>")});
        AppScope scope(localScopeOptions(project.root(), {}, QUrl(gateway.baseUrl()).port()));
        RegisteredModelConfig registered;
        // openai is used because its key travels in an environment variable. The vllm model above
        // goes through the gateway without the service being told anything about the gateway's
        // environment.
        registered.provider = QStringLiteral("openai");
        registered.authChoice = QStringLiteral("openai-api-key");
        registered.model = QStringLiteral("gpt-5.4");
        registered.apiKey = QStringLiteral("sk-saved-now");
        drive(scope.configRepositoryProvider().saveModelConfig(
            ModelConfig{QStringLiteral("openai/gpt-5.4"), {}, {registered}}));
        ModelCheckService &tests = scope.modelCheckServiceProvider();
        // Has to be set before the check, which asks it for the key the gateway was started with.
        // With "sk-from-before" against the saved "sk-saved-now" the two differ, so the gateway is
        // passed over.
        tests.setGatewayEnvironment([started](const QString &variable) -> std::optional<QString> {
            // Any other variable name is also answered with "not known", so a lookup under a wrong
            // name would send the first row the embedded way and fail it.
            if (started == QLatin1String("-") || variable != QLatin1String("OPENAI_API_KEY"))
                return std::nullopt;
            return started;
        });
        std::optional<ModelCheckService::Status::Route> route;
        connect(&tests, &ModelCheckService::changed, this, [&] {
            if (const auto status = tests.statusOf(QStringLiteral("openai/gpt-5.4"));
                status && status->running)
                route = status->route;
        });
        drive(tests.check(QStringLiteral("openai/gpt-5.4")), 120000);
        // EmbeddedNewKey is separate from Embedded, the route expected earlier when no gateway
        // answers, so the two reasons for a turn without the gateway can be told apart.
        QVERIFY(route == (throughGateway ? ModelCheckService::Status::Route::Gateway
                                         : ModelCheckService::Status::Route::EmbeddedNewKey));
        const QStringList ran = standInCommands(project);
        QCOMPARE(ran.size(), 1);
        // The command has to agree with the route that was announced, or the status would promise
        // something else than what ran.
        QCOMPARE(ran[0].startsWith(QStringLiteral("agent --local ")), !throughGateway);
    }

    void aMissingRuntimeIsSaid()
    {
        // The project stays empty: no runtime, no Node and no saved model. The message still
        // speaks of the runtime, so that is what the user hears about first.
        TempProject project;
        AppScope scope(localScopeOptions(project.root(), {}, freeLocalPort()));
        // The check returns a Failed result here instead of throwing, so callers handle a missing
        // runtime the same way as a bad answer.
        const AgentTurnResult result =
            drive(scope.modelCheckServiceProvider().check(QStringLiteral("openai/gpt-5.4")));
        QCOMPARE(result.outcome, Outcome::Failed);
        // Compared in full, because this sentence is the program's own and contains nothing that
        // varies between runs.
        QCOMPARE(result.message(),
                 QStringLiteral(
                     "没有得到回复：未找到 OpenClaw 运行环境（openclaw/ 与自带的 Node），无法测试模型。"));
    }
};

QTEST_GUILESS_MAIN(TestModelCheck)
#include "test_model_check.moc"
