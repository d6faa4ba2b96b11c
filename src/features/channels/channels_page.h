#pragma once

#include "core/state/handles/channels_handle.h"
#include "core/state/handles/runtime_handle.h"
#include "core/state/handles/settings_handle.h"
#include "features/shared/page_context.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QStackedLayout;
class TelegramConfigCard;
class TelegramSection;
class WechatConnectCard;
class WechatSection;

// The messaging platforms: the WeChat card and the Telegram card, at most one of them expanded. The page is
// shown once the Telegram settings are read; a failed read is said in the cards' place.
class ChannelsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ChannelsPage(PageContext &context, RuntimeHandle &runtime, SettingsHandle &settings,
                          ChannelsHandle &channels, QWidget *parent = nullptr);

    TelegramConfigCard *telegramCard() const;
    WechatConnectCard *wechatCard() const;
    QString expandedChannel() const { return m_expanded; }
    bool isDirty() const;
    // The page-wide text shown instead of the cards when the Telegram settings cannot be read.
    QString failureText() const;
    bool isLoadingShown() const;
    // The WeChat card's slot shows a progress mark while the plugin's state is first read.
    bool isWechatLoadingShown() const;
    bool isQrDialogOpen() const;

private:
    void render();
    void _setExpanded(const QString &channel);

    PageContext &m_context;
    RuntimeHandle &m_runtime;
    SettingsHandle &m_settings;
    ChannelsHandle &m_channels;
    QString m_expanded;
    QStackedLayout *m_stack;
    QProgressBar *m_progress;
    QLabel *m_failure;
    QWidget *m_content;
    TelegramSection *m_telegram;
    WechatSection *m_wechat;
};
