#pragma once

#include "core/channels/channel_check.h"
#include "core/channels/wechat_plugin_service.h"
#include "features/channels/expandable_channel_card.h"

#include <optional>

class QLabel;
class QPushButton;

namespace detail {
class WechatExpandedBody;
}

// The WeChat card: where the user stands in words (plugin missing, installed, connected), the install or
// scan button, the QR code again while a login waits, a refresh, clearing the setting, and the channel's
// switch once an account is connected.
class WechatConnectCard : public ExpandableChannelCard
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> install;
        std::function<void()> startScanning;
        std::function<void()> refresh;
        std::function<void()> openQr;
        std::function<void()> clear;
    };
    struct View
    {
        WechatPluginStatus status;
        bool expanded = false;
        bool busy = false;
        std::optional<QString> busyMessage = std::nullopt;
        std::optional<QString> qrUrl = std::nullopt;
        std::function<void(bool)> switchChanged = {};   // absent while the switch may not be used
        std::function<void()> cancel = {};              // present: the busy box offers 取消
        QList<WechatAccountCheck> runningAccounts = {}; // the accounts as the running gateway has them
    };

    explicit WechatConnectCard(Actions actions, QWidget *parent = nullptr);
    void setView(const View &view);
    // The busy box's message, or nothing while no busy box is shown.
    std::optional<QString> shownBusyMessage() const;

private:
    WechatConnectCard(detail::WechatExpandedBody *body, QWidget *parent);
    detail::WechatExpandedBody *m_body;
};
