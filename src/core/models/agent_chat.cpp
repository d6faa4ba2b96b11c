#include "core/models/agent_chat.h"

#include "core/common/cancellation.h"
#include "core/common/errors.h"
#include "core/common/json_lookup.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/gateway_token.h"
#include "core/runtime/runtime_process.h"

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
    m_busy = true;
    emit changed();
    AgentTurnResult result;
    try {
        result = co_await _send(message, toTelegram);
    } catch (...) {
        result = refused(errorMessage(std::current_exception()));
    }
    if (!self)
        co_return result;
    m_busy = false;
    m_last = result;
    emit changed();
    co_return result;
}

QCoro::Task<AgentTurnResult> AgentChatService::_send(QString message, bool toTelegram)
{
    QPointer<AgentChatService> self(this);
    const auto stillHere = [&self] {
        if (!self)
            throw CancelledError(QStringLiteral("已取消。"));
    };
    message = message.trimmed();
    if (message.isEmpty())
        co_return refused(QStringLiteral("请先写一句话。"));
    QString recipient;
    if (toTelegram) {
        const TelegramConfig telegram = co_await m_repository.loadTelegramConfig();
        stillHere();
        if (!telegram.isComplete())
            co_return refused(
                QStringLiteral("要发送到 Telegram，请先在消息平台中启用 Telegram 并填写管理员 ID。"));
        recipient = telegram.adminId.trimmed();
    }
    QElapsedTimer clock;
    clock.start();
    const bool answers = co_await isRuntimeWebUiReady(m_port);
    stillHere();
    if (!answers)
        co_return refused(QStringLiteral("Gateway 未运行：请先启动 Gateway，再和智能体对话。"));
    if (std::optional<AgentTurnResult> answered = co_await _sendOverConnection(message, recipient)) {
        stillHere();
        answered->elapsedMs = clock.elapsed();
        co_return *answered;
    }
    stillHere();
    const ProjectPaths paths = m_context.paths();
    std::optional<ProcessSpec> command =
        openClawCommand(paths, agent_chat::arguments(message, recipient), m_platform.os());
    if (!command)
        throw StateError(QStringLiteral("未找到 OpenClaw 运行环境（openclaw/ 与自带的 Node），无法发送。"));
    // The command's own token: the one to keep out of what is shown.
    const QString token =
        command->environment ? command->environment->value(QString::fromLatin1(gateway_token::environmentKey))
                             : QString();
    std::optional<AgentTurnResult> settled;
    const QString root = paths.rootDir();
    const ProcessSpec agentCommand = std::move(*command);
    const bool watchLog = false;
    const std::chrono::milliseconds limit = agent_chat::commandLimit;
    std::optional<AgentTurnResult> *verdict = &settled;
    const ProcessResult ran =
        co_await model_test::runAgentCommand(m_platform, root, agentCommand, watchLog, limit, verdict);
    stillHere();
    AgentTurnResult result = settled ? *settled : model_test::judge(ran);
    result.elapsedMs = clock.elapsed();
    result.detail = model_test::redact(result.detail, {token});
    co_return result;
}

QCoro::Task<std::optional<AgentTurnResult>> AgentChatService::_sendOverConnection(QString message,
                                                                                  QString recipient)
{
    if (!m_gatewayClient)
        co_return std::nullopt;
    const QString method = QStringLiteral("agent");
    const QString runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Json params = agent_chat::gatewayParams(message, recipient, runId);
    // The reply streams in as the model writes it: shown as it comes.
    const QMetaObject::Connection streamed = connect(
        m_gatewayClient, &GatewayClient::eventArrived, this,
        [this, runId](const QString &event, const Json &payload) {
            if (event != QLatin1String("agent") ||
                json_lookup::text(json_lookup::member(payload, "runId")) != runId ||
                json_lookup::text(json_lookup::member(payload, "stream")) != QLatin1String("assistant"))
                return;
            const QString text =
                json_lookup::text(json_lookup::member(json_lookup::member(payload, "data"), "text"));
            if (text.isEmpty() || text == m_partial)
                return;
            m_partial = text;
            emit changed();
        });
    const auto stopStreaming = qScopeGuard([self = QPointer<AgentChatService>(this), streamed] {
        disconnect(streamed);
        if (self)
            self->m_partial.clear();
    });
    AgentTurnResult result;
    const QString configFile = m_context.paths().openClawJson5();
    try {
        co_await m_gatewayClient->waitForAppliedConfig(gateway_client::settleLimit, configFile);
        const Json answer = co_await m_gatewayClient->call(method, params, agent_chat::commandLimit, true);
        result = model_test::judgeAnswer(answer);
    } catch (const GatewayCallError &e) {
        // Not taken (an older runtime, a gateway of another token, one that went away): the command line
        // sends it. A turn the gateway took is never sent a second time.
        if (!e.accepted())
            co_return std::nullopt;
        result = refused(e.message());
        result.outcome = model_test::classify(e.message());
    } catch (const TimeoutError &) {
        result.outcome = AgentTurnResult::Outcome::TimedOut;
        result.detail =
            QStringLiteral("Gateway 在 %1 秒内没有给出回复。").arg(agent_chat::commandLimit.count() / 1000);
    }
    // A provider's words may quote a key.
    result.detail = model_test::redact(result.detail, {});
    co_return result;
}
