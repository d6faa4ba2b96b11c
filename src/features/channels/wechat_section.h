#pragma once

#include "core/channels/wechat_login_controller.h"
#include "core/state/handles/channels_handle.h"
#include "core/state/handles/settings_handle.h"
#include "features/shared/page_context.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class Cancellation;
class MessageBar;
class QTimer;
class QWidget;
class WechatConnectCard;

// The WeChat card of the messaging platforms: the plugin's install, the QR login, the switch and the
// refresh, with the card's busy box while one of them runs.
class WechatSection : public QObject
{
    Q_OBJECT
public:
    // `expanded` says whether the card is the expanded one, `expand` makes it so (or none); `renderPage`
    // draws the whole page again after a change of the section's state.
    WechatSection(PageContext &context, SettingsHandle &settings, ChannelsHandle &channels,
                  QWidget *cardParent, std::function<bool()> expanded, std::function<void(bool)> expand,
                  std::function<void()> renderPage, QObject *parent);

    WechatConnectCard *card() const { return m_card; }
    // The progress mark shown in the card's place while the plugin's state is first read.
    QWidget *loadingMark() const { return m_loading; }
    bool isQrDialogOpen() const { return m_qrDialogOpen; }
    void render();

private:
    // Busy with an install, a refresh or a switch change; the message shows in the card's busy box.
    void _setBusy(bool busy, std::optional<QString> message);
    QCoro::Task<> _toggle(bool value);
    QCoro::Task<> _install();
    // "正在安装微信插件…，已用时 N 秒" and the runtime's latest line.
    QString _installProgress() const;
    QCoro::Task<> _refresh();
    void _startScan();
    void _openQr();
    QCoro::Task<> _clear();
    // The error text while the plugin's state cannot be read; the card's actions show it and do nothing.
    std::optional<QString> _statusError() const;
    std::function<void()> _unlessStatusFailed(std::function<void()> action);
    void _onLoginChanged(const WechatLoginState &previous, const WechatLoginState &current);
    QCoro::Task<> _showQrDialog(QString link, bool force = false);
    static void _copyQrLink(const QString &link, MessageBar *messages);

    PageContext &m_context;
    SettingsHandle &m_settings;
    ChannelsHandle &m_channels;
    std::function<bool()> m_expanded;
    std::function<void(bool)> m_expand;
    std::function<void()> m_renderPage;
    bool m_busy = false;
    std::optional<QString> m_busyMessage;
    QPointer<Cancellation> m_install; // the install under way
    QElapsedTimer m_installClock;
    QString m_installLine;
    QTimer *m_installTick;
    std::optional<QString> m_lastQrShown; // the link the QR dialog last opened for by itself
    bool m_qrDialogOpen = false;
    QWidget *m_loading;
    WechatConnectCard *m_card;
};
