#pragma once

#include "core/models/model_test.h"
#include "core/runtime/gateway_client.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>

namespace agent_chat {
// Kept apart from the conversations of the user's channels.
inline constexpr const char *sessionId = "pelidor-try";
inline constexpr int turnTimeoutSeconds = 120;
inline constexpr std::chrono::milliseconds commandLimit{180000};

// `agent` for one message to the running gateway's main agent; with a Telegram user id, the reply is also
// delivered to that user through the bot.
QStringList arguments(const QString &message, const QString &telegramRecipient);
// The same turn as the parameters of the running gateway's `agent` method; `idempotencyKey` names this one
// sending, so that a repeated frame never runs it twice.
Json gatewayParams(const QString &message, const QString &telegramRecipient, const QString &idempotencyKey);
} // namespace agent_chat

// 试一试: one message to the running agent, to see the whole chain (gateway, agent, model and, when asked,
// the Telegram bot) answer.
class AgentChatService : public QObject
{
    Q_OBJECT
public:
    AgentChatService(ProjectContextService &context, ConfigRepository &repository, Platform &platform,
                     int gatewayPort, QObject *parent = nullptr)
        : QObject(parent), m_context(context), m_repository(repository), m_platform(platform),
          m_port(gatewayPort)
    {}

    // Sends the message; `toTelegram` also delivers the reply to the Telegram administrator. Answers at once,
    // changing nothing, while an earlier message waits for its reply.
    QCoro::Task<AgentTurnResult> send(QString message, bool toTelegram);
    bool isBusy() const { return m_busy; }
    // The running gateway is sent the message over this connection; the command line only when it does not
    // take the call.
    void setGatewayClient(GatewayClient *client) { m_gatewayClient = client; }
    // The reply (or failure) to the last message sent.
    const std::optional<AgentTurnResult> &last() const { return m_last; }
    // While a reply comes over the gateway's connection: its text so far.
    const QString &partialReply() const { return m_partial; }

signals:
    void changed();

private:
    QCoro::Task<AgentTurnResult> _send(QString message, bool toTelegram);
    // The turn over the gateway's connection; nothing when the gateway did not take it.
    QCoro::Task<std::optional<AgentTurnResult>> _sendOverConnection(QString message, QString recipient);

    ProjectContextService &m_context;
    ConfigRepository &m_repository;
    Platform &m_platform;
    int m_port;
    QPointer<GatewayClient> m_gatewayClient;
    bool m_busy = false;
    std::optional<AgentTurnResult> m_last;
    QString m_partial;
};
