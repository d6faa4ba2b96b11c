#pragma once

#include "core/channels/telegram_pairing_service.h"
#include "core/channels/wechat_plugin_service.h"
#include "core/common/async_state.h"
#include "core/config/models/channel_config.h"

class ChannelCheckService;
class PairingWatch;
class WechatLoginController;

// What a page may use of the messaging platforms: Telegram's settings and pairings, the WeChat plugin and
// its login, and the running gateway's check of both. The scope implements it.
class ChannelsHandle
{
public:
    virtual WechatPluginService &wechatPluginServiceProvider() = 0;
    virtual AsyncState<WechatPluginStatus> &wechatPluginStatusProvider() = 0;
    virtual WechatLoginController &wechatLoginControllerProvider() = 0;
    // The running gateway's check of the channels (the Telegram bot, the WeChat accounts).
    virtual ChannelCheckService &channelCheckServiceProvider() = 0;
    virtual AsyncState<TelegramSettings> &telegramConfigProvider() = 0;
    // The messaging platform whose card the Channels page shows open ("telegram", "wechat", "" for none):
    // kept for the app's run, since the page is built anew at every visit.
    virtual Value<QString> &expandedChannelProvider() = 0;
    virtual TelegramPairingService &telegramPairingServiceProvider() = 0;
    virtual TelegramPairingRequestsNotifier &telegramPairingRequestsNotifier() = 0;
    AsyncState<QList<PairingRequest>> &telegramPairingRequestsProvider()
    {
        return telegramPairingRequestsNotifier().state();
    }
    // New pairing requests while the gateway runs (made at first use, then looking every interval).
    virtual PairingWatch &pairingWatch() = 0;

protected:
    ~ChannelsHandle() = default;
};
