#pragma once

#include "core/common/lifetime.h"
#include "core/config/services/config_repository.h"
#include "core/models/agent_turn.h"
#include "core/runtime/runtime_asker.h"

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
    AgentChatService(RuntimeAsker &runtime, ConfigRepository &repository, QObject *parent = nullptr)
        : QObject(parent), m_runtime(runtime), m_repository(repository)
    {}

    // Sends the message; `toTelegram` also delivers the reply to the Telegram administrator. Answers at once,
    // changing nothing, while an earlier message waits for its reply.
    QCoro::Task<AgentTurnResult> send(QString message, bool toTelegram);
    bool isBusy() const { return m_busy; }
    // The reply (or failure) to the last message sent.
    const std::optional<AgentTurnResult> &last() const { return m_last; }
    // While a reply comes over the gateway's connection: its text so far.
    const QString &partialReply() const { return m_partial; }

signals:
    void changed();

private:
    QCoro::Task<AgentTurnResult> _send(QString message, bool toTelegram);

    RuntimeAsker &m_runtime;
    ConfigRepository &m_repository;
    bool m_busy = false;
    std::optional<AgentTurnResult> m_last;
    QString m_partial;
    // Gone with the object: a question or turn still awaiting then ends without touching it.
    Lifetime m_lifetime;
};
