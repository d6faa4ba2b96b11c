#pragma once

#include "core/common/json_util.h"
#include "core/platform/process_runner.h"

#include <QString>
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

namespace agent_turn {

// The runtime's own deadline for one turn.
inline constexpr int turnTimeoutSeconds = 45;
inline constexpr int replyPreviewLength = 40;
// What a release too old to run a turn of a chosen model (before 2026.5) comes to.
inline constexpr const char *unsupportedRuntime =
    "当前 OpenClaw 版本较旧，不能单独测试一个模型：请在“更新维护”中更新 OpenClaw 后再试。";

// Judges a finished command by the run's result, not by its exit code: the runtime answers a failed model
// call with exit code 0 and a payload that says so, and puts its JSON on standard error when it runs
// embedded on early releases.
AgentTurnResult judge(const ProcessResult &result);
// The same for the final answer of the gateway's `agent` method (what the command prints).
AgentTurnResult judgeAnswer(const Json &answer);
// A line of the embedded runtime's log that settles the turn before its retries are over (the end of a
// run in error); nothing for any other line.
std::optional<AgentTurnResult> judgeLogLine(const QString &line);
// Which failure a text of the runtime describes.
AgentTurnResult::Outcome classify(const QString &text);
// The command could not get through to a gateway (it stopped in between): worth running embedded.
bool gatewayWasUnreachable(const ProcessResult &result);
// A turn that failed this way, with what was said (trimmed).
AgentTurnResult failure(AgentTurnResult::Outcome outcome, const QString &detail);

} // namespace agent_turn
