#pragma once

#include "core/common/json_util.h"
#include "core/config/services/config_repository.h"
#include "core/platform/process_runner.h"
#include "core/runtime/runtime_asker.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <optional>

// What one turn of the agent (a model's test, a message of the user's) came to.
struct AgentTurnResult
{
    enum class Outcome {
        Passed,
        KeyRejected,   // 401 / 403
        ModelNotFound, // 404
        RateLimited,   // 429, quota
        Unreachable,   // DNS, refused, TLS, network
        TimedOut,
        Failed, // the provider's or the runtime's own words
    };
    Outcome outcome = Outcome::Failed;
    QString reply;  // the answer
    QString detail; // what the runtime said, secrets removed
    qint64 elapsedMs = 0;
    // The model signs in through the browser or a token: a refusal means the sign-in, not a key.
    bool signIn = false;

    bool passed() const { return outcome == Outcome::Passed; }
    // One line in Chinese for the user.
    QString message() const;
};

namespace model_test {

// The runtime's own deadline for the turn, and the app's for the whole command (a start of the embedded
// runtime alone takes 20 s on a busy machine).
inline constexpr int turnTimeoutSeconds = 45;
inline constexpr std::chrono::milliseconds commandLimit{150000};
// Kept apart from the user's own conversations.
inline constexpr const char *sessionId = "pelidor-model-test";
inline constexpr const char *testMessage = "这是一次连接测试，请只回复“好”。";
inline constexpr int replyPreviewLength = 40;
inline constexpr const char *unsupportedRuntime =
    "当前 OpenClaw 版本较旧，不能单独测试一个模型：请在“更新维护”中更新 OpenClaw 后再试。";

// `agent` for one turn of the model: through the running gateway, or embedded (`--local`) without one.
QStringList arguments(const QString &modelRef, bool throughGateway);
// The same turn as the parameters of the running gateway's `agent` method.
Json gatewayParams(const QString &modelRef, const QString &idempotencyKey);
// Judges a finished command by the run's result, not by its exit code: the runtime answers a failed model
// call with exit code 0 and a payload that says so, and puts its JSON on standard error when it runs
// embedded on early releases.
AgentTurnResult judge(const ProcessResult &result);
// The same for the final answer of the gateway's `agent` method (what the command prints).
AgentTurnResult judgeAnswer(const Json &answer);
// A line of the embedded runtime's log that settles the test before its retries are over (the end of a
// run in error); nothing for any other line.
std::optional<AgentTurnResult> judgeLogLine(const QString &line);
// Which failure a text of the runtime describes.
AgentTurnResult::Outcome classify(const QString &text);
// The command could not get through to a gateway (it stopped in between): worth running embedded.
bool gatewayWasUnreachable(const ProcessResult &result);

} // namespace model_test

// Tests registered models through the runtime and keeps the last result of each, for every page to show.
class ModelTestService : public QObject
{
    Q_OBJECT
public:
    struct Status
    {
        bool running = false;
        // While it runs, once known: which way the turn goes.
        enum class Route {
            Gateway,        // through the running gateway
            Embedded,       // the runtime's own turn, no gateway running (seconds of Node start-up)
            EmbeddedNewKey, // the same, as the running gateway was started with another key
        };
        std::optional<Route> route;
        std::optional<AgentTurnResult> result;
    };

    ModelTestService(RuntimeAsker &runtime, ConfigRepository &repository, QObject *parent = nullptr)
        : QObject(parent), m_runtime(runtime), m_repository(repository)
    {}

    // Runs the test of a model; while one runs for that model, a second request is answered at once and
    // changes nothing.
    QCoro::Task<AgentTurnResult> test(QString modelRef);
    // What the running gateway took for an environment variable when it started; nothing when that is not
    // known. A key the runtime reads from its environment is tested through the gateway only when the
    // gateway has the key saved now: otherwise the turn would use the key it started with.
    void setGatewayEnvironment(std::function<std::optional<QString>(const QString &)> lookup)
    {
        m_gatewayEnvironment = std::move(lookup);
    }
    std::optional<Status> statusOf(const QString &modelRef) const;
    // Forgets a result that no longer describes the model (its settings changed).
    void forget(const QString &modelRef);

signals:
    void changed(const QString &modelRef);

private:
    QCoro::Task<AgentTurnResult> _run(QString modelRef);
    // One turn of the model: over the gateway's connection when `overGateway`, else (and wherever the gateway
    // does not take it) through the command line.
    QCoro::Task<AgentTurnResult> _turn(QString modelRef, bool overGateway);

    RuntimeAsker &m_runtime;
    ConfigRepository &m_repository;
    std::function<std::optional<QString>(const QString &)> m_gatewayEnvironment;
    QHash<QString, Status> m_status;
};
