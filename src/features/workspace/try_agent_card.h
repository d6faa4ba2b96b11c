#pragma once

#include "core/models/agent_turn.h"
#include "features/shared/card_box.h"

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// 试一试: one message to the running agent and its reply, to see the whole chain work before anyone else
// writes to the bot; optionally the reply goes to the Telegram administrator too.
class TryAgentCard : public CardBox
{
    Q_OBJECT
public:
    struct View
    {
        bool gatewayRunning = false;
        bool telegramReady = false; // Telegram on and complete: the reply can go to the administrator
        bool busy = false;
        QString partialReply; // the reply so far, while it streams in
        std::optional<AgentTurnResult> last;
    };
    // `send` gets the message and whether to deliver the reply to Telegram as well.
    explicit TryAgentCard(std::function<void(QString, bool)> send, QWidget *parent = nullptr);
    void setView(const View &view);

private:
    void _updateButton();

    std::function<void(QString, bool)> m_sendAction;
    QLineEdit *m_input;
    QCheckBox *m_toTelegram;
    QPushButton *m_send;
    QLabel *m_hint;
    QLabel *m_reply;
    View m_view;
};
