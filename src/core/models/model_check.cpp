#include "core/models/model_check.h"

#include "core/common/cancellation.h"
#include "core/common/errors.h"
#include "core/common/json_util.h"
#include "core/config/models/model_catalog.h"
#include "core/config/services/runtime_config_builder.h"
#include "core/runtime/gateway_probes.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QUuid>

using Outcome = AgentTurnResult::Outcome;
using agent_turn::failure;

QStringList model_check::arguments(const QString &modelRef, bool throughGateway)
{
    QStringList args{QStringLiteral("agent")};
    if (!throughGateway)
        args << QStringLiteral("--local");
    args << QStringLiteral("--agent") << QStringLiteral("main") << QStringLiteral("--model") << modelRef
         << QStringLiteral("--session-id") << QString::fromLatin1(sessionId) << QStringLiteral("--message")
         << QString::fromUtf8(testMessage) << QStringLiteral("--json") << QStringLiteral("--timeout")
         << QString::number(agent_turn::turnTimeoutSeconds);
    return args;
}

Json model_check::gatewayParams(const QString &modelRef, const QString &idempotencyKey)
{
    return Json{{"message", testMessage},
                {"agentId", "main"},
                {"model", modelRef.toStdString()},
                {"sessionId", sessionId},
                {"deliver", false},
                {"timeout", agent_turn::turnTimeoutSeconds},
                {"idempotencyKey", idempotencyKey.toStdString()}};
}

std::optional<ModelCheckService::Status> ModelCheckService::statusOf(const QString &modelRef) const
{
    const auto found = m_status.constFind(modelRef);
    if (found == m_status.constEnd())
        return std::nullopt;
    return *found;
}

void ModelCheckService::forget(const QString &modelRef)
{
    const auto found = m_status.find(modelRef);
    if (found == m_status.end() || found->running)
        return;
    m_status.erase(found);
    emit changed(modelRef);
}

QCoro::Task<AgentTurnResult> ModelCheckService::check(QString modelRef)
{
    if (m_status.value(modelRef).running)
        co_return failure(Outcome::Failed, QStringLiteral("这个模型正在测试中。"));
    QPointer<ModelCheckService> self(this);
    m_status[modelRef] = Status{true, std::nullopt, std::nullopt};
    emit changed(modelRef);
    AgentTurnResult result;
    try {
        result = co_await _run(modelRef);
    } catch (...) {
        result = failure(Outcome::Failed, errorMessage(std::current_exception()));
    }
    if (!self)
        co_return result;
    m_status[modelRef] = Status{false, std::nullopt, result};
    emit changed(modelRef);
    co_return result;
}

QCoro::Task<AgentTurnResult> ModelCheckService::_run(QString modelRef)
{
    // The app may end while a test runs: nothing of this service is used after an await once it is gone.
    const Lifetime::Watch alive = m_lifetime.watch();
    QStringList secrets;
    bool signIn = false;
    // The key as the runtime reads it from its environment, for a model of one of its built-in services.
    std::optional<std::pair<QString, QString>> environmentKey;
    try {
        const ModelConfig config = co_await m_repository.loadModelConfig();
        for (const RegisteredModelConfig &model : config.models)
            secrets << model.apiKey;
        if (const auto tested = config.findModel(modelRef)) {
            signIn = ModelCatalog::authChoiceById(tested->provider, tested->authChoice).isInteractive();
            ModelConfig alone;
            alone.models = {*tested};
            const auto variables = OpenClawRuntimeConfigBuilder::apiKeyEnvironment(alone);
            if (!variables.isEmpty())
                environmentKey = variables.first();
        }
    } catch (...) {
        // The keys only serve to keep them out of the message; the test itself reads the runtime's files.
    }
    alive.throwIfGone();
    QElapsedTimer clock;
    clock.start();
    const bool gatewayRuns = co_await m_runtime.gatewayAnswers();
    bool overGateway = gatewayRuns;
    alive.throwIfGone();
    // A running gateway keeps a key it took from its environment as it started: a key saved since (or one it
    // is not known to have) is tested without it, by the runtime's own embedded turn with the key saved now.
    // A result for the old key would be a false one.
    if (overGateway && environmentKey) {
        const std::optional<QString> started =
            m_gatewayEnvironment ? m_gatewayEnvironment(environmentKey->first) : std::nullopt;
        overGateway = started == environmentKey->second;
    }
    if (const auto found = m_status.find(modelRef); found != m_status.end() && found->running) {
        found->route = overGateway   ? Status::Route::Gateway
                       : gatewayRuns ? Status::Route::EmbeddedNewKey
                                     : Status::Route::Embedded;
        emit changed(modelRef);
    }
    // Embedded, the turn reads openclaw.json: made from the settings as they are now (a running gateway is
    // left alone, it follows its own file).
    if (!overGateway) {
        co_await m_repository.syncRuntimeFiles();
        alive.throwIfGone();
    }
    AgentTurnResult verdict = co_await _turn(modelRef, overGateway);
    alive.throwIfGone();
    verdict.elapsedMs = clock.elapsed();
    verdict.signIn = signIn;
    verdict.detail = m_runtime.redact(verdict.detail, secrets);
    verdict.reply = m_runtime.redact(verdict.reply, secrets);
    co_return verdict;
}

QCoro::Task<AgentTurnResult> ModelCheckService::_turn(QString modelRef, bool overGateway)
{
    QPointer<ModelCheckService> self(this);
    // Embedded, the runtime logs the provider's refusal at once and then retries for a minute or more; the
    // first refusal settles the turn.
    std::optional<AgentTurnResult> settled;
    RuntimeQuestion question;
    question.whileRunning = model_check::arguments(modelRef, overGateway);
    question.whileStopped = model_check::arguments(modelRef, false);
    question.commandLimit = model_check::commandLimit;
    question.task = QStringLiteral("测试模型");
    question.onLine = [&settled](const QString &line) {
        settled = agent_turn::judgeLogLine(line);
        return settled.has_value();
    };
    question.foundGatewayGone = agent_turn::gatewayWasUnreachable;
    for (int attempt = 1;; ++attempt) {
        if (overGateway)
            question.gateway =
                runtime_ask::GatewayCall{.method = QStringLiteral("agent"),
                                         .params = model_check::gatewayParams(
                                             modelRef, QUuid::createUuid().toString(QUuid::WithoutBraces)),
                                         .limit = model_check::commandLimit,
                                         .admin = true,
                                         .expectFinal = true,
                                         .applySaved = true};
        try {
            const RuntimeAnswer answer = co_await m_runtime.ask(question);
            if (answer.endedEarly && settled)
                co_return *settled;
            co_return answer.route == RuntimeAnswer::Route::Gateway ? agent_turn::judgeAnswer(answer.payload)
                                                                    : agent_turn::judge(answer.result);
        } catch (const GatewayCallError &e) {
            // A turn that ran and failed says why in the provider's words, unless the runtime itself asks for
            // the turn again (its session store was busy as the turn was let in): a test turn is asked once
            // more.
            const bool again = attempt == 1 &&
                               e.message().contains(QLatin1String("retry"), Qt::CaseInsensitive) &&
                               agent_turn::classify(e.message()) == Outcome::Failed;
            if (!again || !self)
                co_return failure(agent_turn::classify(e.message()), e.message());
        } catch (const TimeoutError &e) {
            co_return failure(Outcome::TimedOut, e.message());
        }
    }
}
