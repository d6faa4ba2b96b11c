#pragma once

#include "core/channels/wechat_plugin_service.h"
#include "features/channels/expandable_channel_card.h"

class QLabel;
class QPushButton;

namespace detail {
class WechatExpandedBody;
}

// The WeChat card: the plugin's state in words, its switch once an account is connected, and a refresh.
class WechatConnectCard : public ExpandableChannelCard
{
    Q_OBJECT
public:
    struct View
    {
        WechatPluginStatus status;
        bool expanded = false;
        bool busy = false;
        std::function<void(bool)> switchChanged; // absent while the switch may not be used
    };

    explicit WechatConnectCard(std::function<void()> refresh, QWidget *parent = nullptr);
    void setView(const View &view);

    QLabel *headline() const;
    QLabel *detailText() const;
    QPushButton *refreshButton() const;

    static QString _headline(const WechatPluginStatus &status);
    static QString _detail(const WechatPluginStatus &status);

private:
    WechatConnectCard(detail::WechatExpandedBody *body, QWidget *parent);
    detail::WechatExpandedBody *m_body;
};
