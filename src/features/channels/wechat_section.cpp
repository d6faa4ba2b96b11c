/*
 * Drives one WeChat card. The card's actions start the work here, which goes through the plugin
 * service, the status provider, the login controller or the saved config and reports on the page's
 * message bar. Progress lives in m_busy and m_busyMessage; _setBusy() changes both and asks for a
 * page draw, and render() turns the current state into a fresh view for the card. Login changes
 * arrive by signal and can open the QR dialog, with m_lastQrShown and m_qrDialogOpen limiting how
 * often it opens. The section can be destroyed while a coroutine waits, which is what the QPointer
 * named self is for.
 */
#include "features/channels/wechat_section.h"

#include "core/common/cancellation.h"
#include "core/common/errors.h"
#include "features/channels/wechat_connect_card.h"
#include "features/channels/wechat_qr_dialog.h"
#include "features/shared/confirmation_dialog.h"
#include "features/shared/message_bar.h"
#include "features/shared/page_action.h"
#include "features/shared/ui_helpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>

WechatSection::WechatSection(PageContext &context, SettingsHandle &settings, ChannelsHandle &channels,
                             QWidget *cardParent, std::function<bool()> expanded,
                             std::function<void(bool)> expand, std::function<void()> renderPage,
                             QObject *parent)
    : QObject(parent), m_context(context), m_settings(settings), m_channels(channels),
      m_expanded(std::move(expanded)), m_expand(std::move(expand)), m_renderPage(std::move(renderPage))
{
    // The loading mark and the card are both children of cardParent, not of this section; render()
    // shows one of them at a time.
    m_loading = new QWidget(cardParent);
    auto *loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->setContentsMargins(18, 18, 18, 18);
    loadingLayout->addWidget(
        makeLoadingBar(QStringLiteral("wechatLoading"), QStringLiteral("正在读取微信接入状态"), m_loading), 0,
        Qt::AlignCenter);
    WechatConnectCard::Actions actions;
    actions.install = _unlessStatusFailed([this] { _install(); });
    actions.startScanning = _unlessStatusFailed([this] { _startScan(); });
    actions.refresh = _unlessStatusFailed([this] { _refresh(); });
    actions.openQr = _unlessStatusFailed([this] { _openQr(); });
    // Clearing is not wrapped: it saves a config and needs no plugin status, so it still runs when
    // the status cannot be read.
    actions.clear = [this] { _clear(); };
    // The actions capture this section, so it has to live for as long as the card can call them.
    m_card = new WechatConnectCard(actions, cardParent);
    m_card->setExpandedChangedAction([this](bool value) { m_expand(value); });
    // The timer only redraws the text. The seconds come from m_installClock, so a late tick does
    // not make the count wrong.
    m_installTick = new QTimer(this);
    m_installTick->setInterval(1000);
    connect(m_installTick, &QTimer::timeout, this, [this] {
        // The seconds go on until the install ends, unless it is being cancelled (that is what shows then).
        if (m_install && !m_install->isCancelled())
            _setBusy(true, _installProgress());
    });
    connect(&channels.wechatLoginControllerProvider(), &WechatLoginController::stateChanged, this,
            &WechatSection::_onLoginChanged);
}

// Builds the view from nothing on each call, so a callback left unset here (cancel, switchChanged)
// is no longer in the view the card gets. The plugin's details are filled in only when the status
// has a value and no error. With an error the card is still shown, but its view carries just the
// expanded flag.
void WechatSection::render()
{
    const AsyncState<WechatPluginStatus> &state = m_channels.wechatPluginStatusProvider();
    const bool known = state.hasValue() && !state.hasError();
    m_loading->setVisible(!state.hasValue() && !state.hasError());
    // isHidden() reads the mark's own flag. isVisible() would also be false while the page itself
    // is off screen, and the card would then be shown beside the mark.
    m_card->setVisible(m_loading->isHidden());
    WechatConnectCard::View view;
    view.expanded = m_expanded();
    if (known) {
        // What the login shows: busy while it starts, its progress text, the QR code while it waits.
        const WechatLoginState &login = m_channels.wechatLoginControllerProvider().state();
        const WechatPluginStatus &wechat = state.value();
        view.status = wechat;
        view.busy = m_busy || login.phase == WechatLoginPhase::loadingQr;
        // The section's own work goes before the login's: during an install the install text
        // shows, even if the login has a message too.
        view.busyMessage = m_busy ? m_busyMessage : login.message;
        view.qrUrl = login.qrUrl;
        const std::optional<ChannelCheck> &last = m_channels.channelCheckServiceProvider().last();
        // The accounts are taken from the last channel check only if it ended without a problem;
        // otherwise the field keeps its default.
        if (last && last->problem.isEmpty())
            view.runningAccounts = last->wechat;
        // The switch gets its callback only for an installed, connected plugin with nothing
        // running, so this view cannot start a second change on top of the first.
        if (wechat.installed && wechat.connected && !view.busy)
            view.switchChanged = [this](bool value) { _toggle(value); };
        if (m_busy && m_install && m_install->isOpen())
            view.cancel = [this] {
                // The card may still hold this callback after the install's token was deleted; the
                // QPointer is null then.
                if (!m_install)
                    return;
                m_install->cancel();
                _setBusy(true, QStringLiteral("正在取消安装..."));
            };
    }
    m_card->setView(view);
}

std::optional<QString> WechatSection::_statusError() const
{
    const AsyncState<WechatPluginStatus> &state = m_channels.wechatPluginStatusProvider();
    if (state.hasError())
        return state.errorTextForm();
    return std::nullopt;
}

// Wraps a card action so that the status is looked at on each call, not when the action is built:
// the same button works again once a later read succeeds.
std::function<void()> WechatSection::_unlessStatusFailed(std::function<void()> action)
{
    return [this, action = std::move(action)] {
        if (const auto error = _statusError())
            m_context.messages.showMessage(*error);
        else
            action();
    };
}

// Both fields are set before the page is drawn, because render() reads them.
void WechatSection::_setBusy(bool busy, std::optional<QString> message)
{
    m_busy = busy;
    m_busyMessage = std::move(message);
    m_renderPage();
}

QCoro::Task<> WechatSection::_toggle(bool value)
{
    QPointer<WechatSection> self(this);
    // Taken before the await, so the messages below do not reach the bar through a section that
    // may be gone by then.
    MessageBar &messages = m_context.messages;
    _setBusy(true, m_busyMessage);
    try {
        co_await m_channels.wechatPluginServiceProvider().setEnabled(value);
        messages.showMessage(value ? QStringLiteral("微信接入已启用。") : QStringLiteral("微信接入已停用。"));
    } catch (...) {
        messages.showMessage(errorTextForm(std::current_exception()));
        // weixin.json may not even have been read: the card shows the plugin as it is.
        m_channels.wechatPluginStatusProvider().invalidate();
    }
    if (self)
        _setBusy(false, m_busyMessage);
}

QString WechatSection::_installProgress() const
{
    // Whole seconds, rounded down: 61900 ms shows as 61.
    QString text = QStringLiteral("正在安装微信插件...，已用时 %1 秒").arg(m_installClock.elapsed() / 1000);
    if (!m_installLine.isEmpty())
        text += QLatin1Char('\n') + m_installLine;
    return text;
}

QCoro::Task<> WechatSection::_install()
{
    QPointer<WechatSection> self(this);
    MessageBar &messages = m_context.messages;
    m_lastQrShown.reset();
    // The section is the token's parent, so destroying the section deletes the token and clears
    // both pointers. m_install has to be set and the clock started before the first _setBusy()
    // below: the draw offers the cancel action by the one, and the text reads the other.
    QPointer<Cancellation> cancel = new Cancellation(this);
    m_install = cancel;
    m_installLine.clear();
    m_installClock.start();
    m_installTick->start();
    _setBusy(true, _installProgress());
    // The runtime's own words as they come: the latest non-empty line, without colour codes.
    const auto onLine = [self](const QString &line) {
        // Colour codes go first, then the blanks, so a line made of nothing else counts as empty
        // and the previous line stays.
        const QString shown = withoutAnsi(line).trimmed();
        if (!self || shown.isEmpty() || !self->m_install || !self->m_install->isOpen())
            return;
        self->m_installLine = shown.left(200);
        self->_setBusy(true, self->_installProgress());
    };
    try {
        messages.showMessage(QStringLiteral("已开始安装微信插件，请稍候。"));
        co_await m_channels.wechatPluginServiceProvider().installPlugin(onLine, cancel);
        m_channels.wechatPluginStatusProvider().invalidate();
        messages.reportFinished(QStringLiteral("微信插件安装"),
                                QStringLiteral("微信插件已安装，现在可以点“开始扫码”。"));
    } catch (const CancelledError &cancelled) {
        m_channels.wechatPluginStatusProvider().invalidate();
        messages.showMessage(cancelled.message());
    } catch (...) {
        // The card reads the plugin afresh: it says what is really there, not what was hoped for.
        m_channels.wechatPluginStatusProvider().invalidate();
        messages.reportFinished(QStringLiteral("微信插件安装"), QStringLiteral("微信插件安装失败：") +
                                                                    errorMessage(std::current_exception()));
    }
    // deleteLater() keeps the token until control is back in the event loop, so m_install may
    // still be set during the draw below. It is m_busy being false that takes the cancel action
    // away.
    if (cancel)
        cancel->deleteLater();
    if (self) {
        m_installTick->stop();
        _setBusy(false, std::nullopt);
    }
}

QCoro::Task<> WechatSection::_refresh()
{
    QPointer<WechatSection> self(this);
    MessageBar &messages = m_context.messages;
    _setBusy(true, QStringLiteral("正在刷新微信接入状态..."));
    // Invalidated before next() is awaited, so the refresh waits for a new reading; the login's QR
    // is then synced with the connected flag from that reading.
    m_channels.wechatPluginStatusProvider().invalidate();
    try {
        const WechatPluginStatus status = co_await m_channels.wechatPluginStatusProvider().next();
        co_await m_channels.wechatLoginControllerProvider().syncCurrentQr(status.connected);
        messages.showMessage(QStringLiteral("微信状态已刷新。"));
    } catch (...) {
        messages.showMessage(errorTextForm(std::current_exception()));
    }
    if (self)
        _setBusy(false, std::nullopt);
}

void WechatSection::_startScan()
{
    m_lastQrShown.reset();
    m_renderPage();
    m_channels.wechatLoginControllerProvider().startLogin();
}

void WechatSection::_openQr()
{
    const std::optional<QString> link = m_channels.wechatLoginControllerProvider().state().qrUrl;
    // A link of blanks counts as none. The dialog is asked for by hand here, so force lets a link
    // that was already shown open again.
    if (link && !link->trimmed().isEmpty())
        _showQrDialog(*link, true);
    else
        m_context.messages.showMessage(QStringLiteral("暂时还没读到微信二维码链接。"));
}

QCoro::Task<> WechatSection::_clear()
{
    QPointer<WechatSection> self(this);
    QWidget *host = m_context.overlayHost ? m_context.overlayHost : m_card->window();
    const std::optional<bool> answer =
        co_await ConfirmationDialog::ask(host, QStringLiteral("确认清空微信设置？这会停用微信接入。"));
    // An empty optional also differs from true, so only an explicit yes goes on to save.
    if (!self || answer != true)
        co_return;
    const WeixinConfig cleared{false};
    QCoro::Task<FileStamp> save = m_settings.configRepositoryProvider().saveWeixinConfig(cleared);
    ActionWords words;
    words.done = QStringLiteral("微信设置已清空。");
    co_await runAction(this, m_context.messages, std::move(save), words);
}

// A new eventToken marks an event to act on: toast, dialog and expansion are considered once for
// it. A change that keeps the token, say from 4 to 4, only redraws the card.
void WechatSection::_onLoginChanged(const WechatLoginState &previous, const WechatLoginState &current)
{
    if (previous.eventToken != current.eventToken) {
        if (current.toast && !current.toast->isEmpty())
            m_context.messages.showMessage(*current.toast);
        if (current.openQrDialog && current.qrUrl && !current.qrUrl->isEmpty())
            _showQrDialog(*current.qrUrl);
        // A login that ended forgets its link, so the next one may open the dialog by itself even
        // with the same link.
        if (current.phase == WechatLoginPhase::connected || current.phase == WechatLoginPhase::failed)
            m_lastQrShown.reset();
        if (current.phase == WechatLoginPhase::qrReady || current.phase == WechatLoginPhase::scanned) {
            m_expand(true);
            return; // drawn by the expansion
        }
    }
    // The card follows every change of the login (busy while it starts, the QR link).
    m_renderPage();
}

// Opens one dialog at a time, and only while the page is visible. Without force, a link equal to
// the last one shown is skipped. A link turned away because the page is hidden is not remembered,
// so a later event can still show it.
QCoro::Task<> WechatSection::_showQrDialog(QString link, bool force)
{
    const auto *page = qobject_cast<QWidget *>(parent());
    if (m_qrDialogOpen || !page || !page->isVisible())
        co_return;
    if (!force && m_lastQrShown == link)
        co_return;
    QPointer<WechatSection> self(this);
    // Set before the await, so a login event that arrives while the dialog is up does not open a
    // second one.
    m_qrDialogOpen = true;
    m_lastQrShown = link;
    QWidget *host = m_context.overlayHost ? m_context.overlayHost : m_card->window();
    QPointer<MessageBar> messages(&m_context.messages);
    // The dialog belongs to the window and may outlive the page: copying needs nothing of the page.
    const auto copy = [messages, link] { _copyQrLink(link, messages); };
    co_await WechatQrDialog::present(host, link, copy);
    if (self)
        m_qrDialogOpen = false;
}

// Static, with a bar that may be null: the link is copied even when there is nowhere left to
// report it.
void WechatSection::_copyQrLink(const QString &link, MessageBar *messages)
{
    QGuiApplication::clipboard()->setText(link);
    if (messages)
        messages->showMessage(QStringLiteral("微信扫码链接已复制。"));
}
