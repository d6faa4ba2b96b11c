#pragma once

#include "features/channels/expandable_channel_card.h"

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
    };
    // What the card shows; `switchChanged` is absent while the switch may not be used.
    struct View
    {
        bool enabled = false;
        bool expanded = false;
        bool hasTelegramConfig = false;
        std::function<void(bool)> switchChanged;
    };

    explicit TelegramConfigCard(const Actions &actions, QWidget *parent = nullptr);
    void setView(const View &view);

    QLineEdit *botTokenField() const;
    QLineEdit *adminIdField() const;
    QPushButton *saveButton() const;
    QPushButton *pairingButton() const;
    QPushButton *clearButton() const;
    QLabel *hintLabel() const;
    // The two fields stand side by side (from 720 px of body width).
    bool fieldsSideBySide() const;

private:
    TelegramConfigCard(detail::TelegramExpandedBody *body, QWidget *parent);
    detail::TelegramExpandedBody *m_body;
};
