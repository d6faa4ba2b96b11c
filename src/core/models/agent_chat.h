#pragma once

#include "core/models/model_test.h"

#include <QCoroTask>
#include <QObject>
#include <chrono>

namespace agent_chat {
// Kept apart from the conversations of the user's channels.
inline constexpr const char *sessionId = "pelidor-try";
inline constexpr int turnTimeoutSeconds = 120;
inline constexpr std::chrono::milliseconds commandLimit{180000};

// `agent` for one message to the running gateway's main agent; with a Telegram user id, the reply is also
// delivered to that user through the bot.
QStringList arguments(const QString &message, const QString &telegramRecipient);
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
    // The reply (or failure) to the last message sent.
    const std::optional<AgentTurnResult> &last() const { return m_last; }

signals:
    void changed();

private:
    QCoro::Task<AgentTurnResult> _send(QString message, bool toTelegram);

    ProjectContextService &m_context;
    ConfigRepository &m_repository;
    Platform &m_platform;
    int m_port;
    bool m_busy = false;
    std::optional<AgentTurnResult> m_last;
};
