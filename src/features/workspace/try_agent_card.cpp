/*
 * Lets the user send one message and see the reply, all drawn from a View. Input leaves through
 * the callback given to the constructor, and results come back only through setView(), so the card
 * keeps nothing of the conversation beyond the last View. The send button's enabled state is the
 * one gate for sending; _updateButton() works it out from that View and the typed text.
 */
#include "features/workspace/try_agent_card.h"

#include "features/shared/card_frame.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TryAgentCard::TryAgentCard(std::function<void(QString, bool)> send, QWidget *parent)
    : CardBox(parent), m_sendAction(std::move(send))
{
    setObjectName(QStringLiteral("tryAgentCard"));
    const CardFrame frame = buildCardFrame(this, IconKind::Chat);
    QWidget *lead = frame.lead;
    QVBoxLayout *column = frame.column;
    column->addWidget(
        makeLabel(QStringLiteral("试一试"), "titleLarge", QStringLiteral("tryAgentTitle"), lead));
    m_hint = makeLabel(QString(), "bodyMedium", QStringLiteral("tryAgentHint"), lead);
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_input = new QLineEdit(lead);
    m_input->setObjectName(QStringLiteral("tryAgentInput"));
    m_input->setPlaceholderText(QStringLiteral("例如：你好，请介绍一下你自己"));
    m_input->setAccessibleName(QStringLiteral("发给智能体的话"));
    m_input->setMaxLength(2000);
    m_send = makeButton(QStringLiteral("发送"), true, QStringLiteral("tryAgentSend"), lead);
    row->addWidget(m_input, 1);
    row->addWidget(m_send);
    column->addLayout(row);
    m_toTelegram = new QCheckBox(QStringLiteral("同时把回复发送到我的 Telegram"), lead);
    m_toTelegram->setObjectName(QStringLiteral("tryAgentToTelegram"));
    m_toTelegram->setToolTip(QStringLiteral("由机器人发给管理员 ID，可以确认机器人能给你发消息"));
    column->addWidget(m_toTelegram);
    m_reply = makeLabel(QString(), "bodyMedium", QStringLiteral("tryAgentReply"), lead);
    m_reply->setWordWrap(true);
    m_reply->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_reply->hide();
    column->addWidget(m_reply);

    const auto trigger = [this] {
        // Return in the field fires even while the button is disabled, so the gate is tested here
        // for both ways in. A checkbox that setView() has hidden keeps its tick, which is why a
        // hidden one counts as off.
        if (m_send->isEnabled() && m_sendAction)
            m_sendAction(m_input->text(), !m_toTelegram->isHidden() && m_toTelegram->isChecked());
    };
    connect(m_send, &QPushButton::clicked, this, trigger);
    connect(m_input, &QLineEdit::returnPressed, this, trigger);
    connect(m_input, &QLineEdit::textChanged, this, [this] { _updateButton(); });
    // Last, because it touches the widgets built above: the card starts with sending disabled and
    // no reply shown.
    setView(View{});
}

void TryAgentCard::setView(const View &view)
{
    // Kept because typing calls _updateButton() between two views.
    m_view = view;
    m_hint->setText(view.gatewayRunning
                        ? QStringLiteral("对你的智能体说一句话，看它能否通过 Gateway 和模型正常回复。")
                        : QStringLiteral("启动 Gateway 后，可以在这里对智能体说一句话，确认整条链路能用。"));
    m_toTelegram->setVisible(view.telegramReady);
    m_send->setText(view.busy ? QStringLiteral("等待回复…") : QStringLiteral("发送"));
    _updateButton();
    if (view.busy) {
        setTextStyle(m_reply, "bodyMedium");
        m_reply->setText(view.partialReply.isEmpty()
                             ? QStringLiteral("正在等待智能体回复…")
                             : QStringLiteral("智能体：") + view.partialReply + QStringLiteral("…"));
    } else if (view.last) {
        const AgentTurnResult &last = *view.last;
        // Set for each result, or the error look of a failed turn would stay on the next good one.
        setTextStyle(m_reply, last.passed() ? "bodyMedium" : "error");
        // Both values go in with one arg() call, so a %1 inside the reply stays as text. 12340 ms
        // reads 12.3.
        m_reply->setText(last.passed()
                             ? QStringLiteral("智能体（用时 %1 秒）：%2")
                                   .arg(QString::number(double(last.elapsedMs) / 1000.0, 'f', 1), last.reply)
                             : last.message());
    }
    m_reply->setVisible(view.busy || view.last.has_value());
    m_reply->setAccessibleName(m_reply->text());
}

void TryAgentCard::_updateButton()
{
    // Trimmed for this test only: three spaces leave the button off, while the callback gets the
    // text as typed.
    m_send->setEnabled(m_view.gatewayRunning && !m_view.busy && !m_input->text().trimmed().isEmpty());
}
