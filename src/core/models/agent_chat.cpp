/*
 * Runs one chat turn with the agent and turns what comes back, be it an answer, a refusal or an
 * exception, into an AgentTurnResult. The public coroutine keeps the busy flag and the last result
 * and wraps the private one that does the work. That one describes the same turn twice, as gateway
 * parameters and as a command line, and judges the answer by the route it came over. While it
 * waits, gateway events fill the partial reply.
 */
#include "core/models/agent_chat.h"

#include "core/common/cancellation.h"
#include "core/common/errors.h"
#include "core/common/json_lookup.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QUuid>

using Outcome = AgentTurnResult::Outcome;

namespace {
AgentTurnResult refused(const QString &why)
{
    AgentTurnResult result;
    result.outcome = Outcome::Failed;
    result.detail = why;
    return result;
}
} // namespace

QStringList agent_chat::arguments(const QString &message, const QString &telegramRecipient)
{
    // The message is one list element, so spaces or quotes in it do not split it. These options
    // and gatewayParams describe the same turn: a change to one belongs in the other.
    QStringList args{QStringLiteral("agent"),
                     QStringLiteral("--agent"),
                     QStringLiteral("main"),
                     QStringLiteral("--session-id"),
                     QString::fromLatin1(sessionId),
                     QStringLiteral("--message"),
                     message,
                     QStringLiteral("--json"),
                     QStringLiteral("--timeout"),
                     QString::number(turnTimeoutSeconds)};
    if (!telegramRecipient.isEmpty())
        args << QStringLiteral("--deliver") << QStringLiteral("--channel") << QStringLiteral("telegram")
             << QStringLiteral("--to") << telegramRecipient;
    return args;
}

Json agent_chat::gatewayParams(const QString &message, const QString &telegramRecipient,
                               const QString &idempotencyKey)
{
    // `deliver` is written either way; `channel` and `to` follow only when there is a recipient.
    Json params{{"message", message.toStdString()}, {"agentId", "main"},
                {"sessionId", sessionId},           {"deliver", !telegramRecipient.isEmpty()},
                {"timeout", turnTimeoutSeconds},    {"idempotencyKey", idempotencyKey.toStdString()}};
    if (!telegramRecipient.isEmpty()) {
        params["channel"] = "telegram";
        params["to"] = telegramRecipient.toStdString();
    }
    return params;
}

QCoro::Task<AgentTurnResult> AgentChatService::send(QString message, bool toTelegram)
{
    if (m_busy)
        co_return refused(QStringLiteral("上一条消息还在等待回复。"));
    QPointer<AgentChatService> self(this);
    // Raised before the first co_await, so a second call arriving while this one is suspended
    // meets the check above.
    m_busy = true;
    emit changed();
    AgentTurnResult result;
    try {
        result = co_await _send(message, toTelegram);
    } catch (...) {
        result = refused(errorMessage(std::current_exception()));
    }
    // The object may have been destroyed during the await: the result is then handed back without
    // touching a member or emitting.
    if (!self)
        co_return result;
    m_busy = false;
    m_last = result;
    emit changed();
    co_return result;
}

// Takes its parameters by value because they are read after suspensions, when a caller's reference
// could already dangle. What it throws becomes a failed result in send.
QCoro::Task<AgentTurnResult> AgentChatService::_send(QString message, bool toTelegram)
{
    const Lifetime::Watch alive = m_lifetime.watch();
    message = message.trimmed();
    if (message.isEmpty())
        co_return refused(QStringLiteral("请先写一句话。"));
    QString recipient;
    if (toTelegram) {
        const TelegramConfig telegram = co_await m_repository.loadTelegramConfig();
        alive.throwIfGone();
        if (!telegram.isComplete())
            co_return refused(
                QStringLiteral("要发送到 Telegram，请先在消息平台中启用 Telegram 并填写管理员 ID。"));
        recipient = telegram.adminId.trimmed();
    }
    // Started after the settings are loaded, so elapsedMs covers the question alone.
    QElapsedTimer clock;
    clock.start();
    // One id for the turn: sent as the idempotency key, then compared with the `runId` of incoming
    // events to pick out this turn's.
    const QString runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    RuntimeQuestion question;
    // The limit of 180 s lies 60 s beyond the 120 s deadline sent in the parameters, which leaves
    // the runtime time to report its own timeout first.
    question.gateway =
        runtime_ask::GatewayCall{.method = QStringLiteral("agent"),
                                 .params = agent_chat::gatewayParams(message, recipient, runId),
                                 .limit = agent_chat::commandLimit,
                                 .expectFinal = true,
                                 .applySaved = true};
    question.whileRunning = agent_chat::arguments(message, recipient);
    question.commandLimit = agent_chat::commandLimit;
    question.task = QStringLiteral("发送");
    // Over the connection the reply streams in as the model writes it: shown as it comes.
    QMetaObject::Connection streamed;
    if (GatewayClient *client = m_runtime.gatewayClient(false))
        streamed =
            connect(client, &GatewayClient::eventArrived, this,
                    [this, runId](const QString &event, const Json &payload) {
                        using json_lookup::member;
                        using json_lookup::text;
                        if (event != QLatin1String("agent") || text(member(payload, "runId")) != runId ||
                            text(member(payload, "stream")) != QLatin1String("assistant"))
                            return;
                        // Each event is taken as the whole text so far and replaces the last one:
                        // after "Hel", "Hello" is stored as it is, not appended.
                        const QString said = text(member(member(payload, "data"), "text"));
                        if (said.isEmpty() || said == m_partial)
                            return;
                        m_partial = said;
                        emit changed();
                    });
    // Runs on every way out from here, co_return and exceptions alike, and before send resumes, so
    // the final changed() finds no partial text beside the result. Without a client `streamed` is
    // empty and disconnecting it does nothing.
    const auto stopStreaming = qScopeGuard([this, alive, streamed] {
        QObject::disconnect(streamed);
        if (!alive.gone())
            m_partial.clear();
    });
    AgentTurnResult result;
    try {
        const RuntimeAnswer answer = co_await m_runtime.ask(question);
        alive.throwIfGone();
        if (answer.route == RuntimeAnswer::Route::Stopped)
            co_return refused(QStringLiteral("Gateway 未运行：请先启动 Gateway，再和智能体对话。"));
        result = answer.route == RuntimeAnswer::Route::Gateway ? agent_turn::judgeAnswer(answer.payload)
                                                               : agent_turn::judge(answer.result);
    } catch (const GatewayCallError &e) {
        // The gateway took the turn and it failed: said in its words, never sent a second time.
        result = refused(e.message());
        // Narrows the Failed that refused() sets: words containing 429 give RateLimited, unless a
        // pattern tested earlier, such as 401 or 404, matches too.
        result.outcome = agent_turn::classify(e.message());
    } catch (const TimeoutError &e) {
        result.outcome = AgentTurnResult::Outcome::TimedOut;
        result.detail = e.message();
    }
    alive.throwIfGone();
    result.elapsedMs = clock.elapsed();
    // A provider's words may quote a key.
    result.detail = m_runtime.redact(result.detail);
    co_return result;
}
