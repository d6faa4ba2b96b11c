#pragma once

#include "core/channels/wechat_login_controller.h"
#include "core/common/atomic_file.h"
#include "core/config/models/channel_config.h"
#include "features/shared/page_context.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QProgressBar;
class QStackedLayout;
class QTimer;
class Cancellation;
class TelegramConfigCard;
class WechatConnectCard;

// The messaging platforms: the WeChat card and the Telegram card, at most one of them expanded.
//
// The Telegram form follows the stored settings until the user touches it (a keystroke or a mere caret
// move); from then on it keeps the user's text until a save, a switch change or a clear. Typing changes no
// more than the form's dirty flag and what depends on it.
class ChannelsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ChannelsPage(PageContext &context, QWidget *parent = nullptr);

    TelegramConfigCard *telegramCard() const { return m_telegram; }
    WechatConnectCard *wechatCard() const { return m_wechat; }
    QString expandedChannel() const { return m_expanded; }
    bool isDirty() const { return m_dirty; }
    // The page-wide text shown instead of the cards when the Telegram settings cannot be read.
    QString failureText() const;
    bool isLoadingShown() const;
    // The WeChat card's slot shows a progress mark while the plugin's state is first read.
    bool isWechatLoadingShown() const;
    bool isQrDialogOpen() const { return m_qrDialogOpen; }

private:
    void render();
    void _loadTelegram(const TelegramSettings &stored);
    void _markDirty();
    TelegramConfig _currentTelegramConfig() const;
    // Marks the field a save of `config` would be refused for, with the reason, and puts the caret in it;
    // false when nothing is in the way.
    bool _markTelegramProblem(const TelegramConfig &config);
    QCoro::Task<> _saveTelegram();
    // Asks the running gateway how the bot connects (shown on the card), unless Telegram is off.
    void _checkTelegram();
    QCoro::Task<> _toggleTelegramEnabled(bool value);
    QCoro::Task<> _clearTelegram();
    void _showPairingDrawer();
    // Busy with an install, a refresh or a switch change; the message shows in the card's busy box.
    void _setWechatBusy(bool busy, std::optional<QString> message);
    QCoro::Task<> _toggleWechat(bool value);
    QCoro::Task<> _installWechat();
    // "正在安装微信插件…，已用时 N 秒" and the runtime's latest line.
    QString _installProgress() const;
    QCoro::Task<> _refreshWechat();
    void _startWechatScan();
    void _openWechatQr();
    QCoro::Task<> _clearWechat();
    // The error text while the plugin's state cannot be read; the card's actions show it and do nothing.
    std::optional<QString> _wechatStatusError() const;
    std::function<void()> _unlessWechatStatusFailed(std::function<void()> action);
    void _onWechatLoginChanged(const WechatLoginState &previous, const WechatLoginState &current);
    QCoro::Task<> _showWechatQrDialog(QString link, bool force = false);
    static void _copyWechatQrLink(const QString &link, class MessageBar *messages);
    // Saves through the repository from the form's stamp; a refused or failed save is shown, and a file
    // changed elsewhere is read again (its new stamp taken for the next save). True when it was written.
    QCoro::Task<bool> _writeTelegram(TelegramConfig config);
    void _setExpanded(const QString &channel);
    void _showSnack(const QString &text);

    PageContext &m_context;
    bool m_telegramEnabled = false;
    bool m_loaded = false;
    bool m_dirty = false;
    bool m_filling = false; // the form is being filled from the stored settings
    bool m_adoptStoredStamp = false;
    bool m_saving = false;
    bool m_wechatBusy = false;
    std::optional<QString> m_wechatBusyMessage;
    QPointer<Cancellation> m_wechatInstall; // the install under way
    QElapsedTimer m_installClock;
    QString m_installLine;
    QTimer *m_installTick;
    std::optional<QString> m_lastQrShown; // the link the QR dialog last opened for by itself
    bool m_qrDialogOpen = false;
    QString m_expanded;
    FileStamp m_formStamp;

    QStackedLayout *m_stack;
    QProgressBar *m_progress;
    QLabel *m_failure;
    QWidget *m_content;
    WechatConnectCard *m_wechat;
    QWidget *m_wechatLoading;
    TelegramConfigCard *m_telegram;
};
