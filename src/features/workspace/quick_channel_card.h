#pragma once

#include "core/channels/wechat_plugin_service.h"
#include "core/config/models/channel_config.h"
#include "features/shared/card_box.h"

#include <functional>

class CompactToggle;
class QBoxLayout;
class QLabel;

// The platform card: configured platforms, quick switches for WeChat and Telegram, the way to Channels.
class QuickChannelCard : public CardBox
{
    Q_OBJECT
public:
    QuickChannelCard(std::function<void()> openChannels, QWidget *parent = nullptr);
    void setState(const TelegramConfig &telegram, bool telegramComplete, const WechatPluginStatus &wechat,
                  const QStringList &platforms, std::function<void(bool)> toggleTelegram,
                  std::function<void(bool)> toggleWechat);
    // What the running gateway said of the Telegram bot ("" hides the line); `failed` shows it as an error.
    void setTelegramCheck(const QString &text, bool failed);
    QStringList platformLines() const;
    // The switch pills and plain pills shown now, by platform name.
    QStringList toggleNames() const;
    QStringList badgeNames() const;
    CompactToggle *toggle(const QString &name) const;
    QWidget *actionColumn() const { return m_actions; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QBoxLayout *m_row;
    QWidget *m_linesHolder;
    QLabel *m_telegramCheck;
    QWidget *m_actions;
    QBoxLayout *m_actionLayout;
    QWidget *m_pills;
};
