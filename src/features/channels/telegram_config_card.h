#pragma once

#include "features/channels/expandable_channel_card.h"

class ConfigField;
class QLabel;
class QLineEdit;
class QPushButton;

namespace detail {
class TelegramExpandedBody;
}

// The Telegram card: the Bot Token and administrator id fields, save, the pairing drawer and clear.
class TelegramConfigCard : public ExpandableChannelCard
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> save;
        std::function<void()> openPairing;
        std::function<void()> clear;
        std::function<void()> check;
    };
    // What the card shows; `switchChanged` is absent while the switch may not be used.
    struct View
    {
        bool enabled = false;
        bool expanded = false;
        bool hasTelegramConfig = false;
        std::function<void(bool)> switchChanged;
        // The running gateway's check of the bot: the pill's words ("已连接 @name"; "已启用" when empty),
        // the line under the fields, and whether that line tells of a failure.
        QString connection;
        QString checkMessage;
        bool checkFailed = false;
        bool checking = false;
    };

    explicit TelegramConfigCard(const Actions &actions, QWidget *parent = nullptr);
    void setView(const View &view);

    QLineEdit *botTokenField() const;
    QLineEdit *adminIdField() const;
    // The labelled fields, which also say why their text cannot be used.
    ConfigField *botTokenInput() const;
    ConfigField *adminIdInput() const;
    // The two fields stand side by side (from 720 px of body width).
    bool fieldsSideBySide() const;

private:
    TelegramConfigCard(detail::TelegramExpandedBody *body, QWidget *parent);
    detail::TelegramExpandedBody *m_body;
};
