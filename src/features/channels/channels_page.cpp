#include "features/channels/channels_page.h"

#include "core/common/cancellation.h"
#include "core/common/errors.h"
#include "core/runtime/gateway_probes.h"
#include "core/state/app_scope.h"
#include "features/channels/config_field.h"
#include "features/channels/telegram_config_card.h"
#include "features/channels/wechat_connect_card.h"
#include "features/channels/wechat_qr_dialog.h"
#include "features/pairing/pairing_management_panel.h"
#include "features/shared/confirmation_dialog.h"
#include "features/shared/message_bar.h"
#include "features/shared/navigator.h"
#include "features/shared/next_step.h"
#include "features/shared/page_content_layout.h"
#include "features/shared/pairing_management_drawer.h"
#include "features/shared/ui_helpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString telegramId = QStringLiteral("telegram");
const QString wechatId = QStringLiteral("wechat");
} // namespace

ChannelsPage::ChannelsPage(PageContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("pagechannels"));
    m_stack = new QStackedLayout(this);

    auto *progressHolder = new QWidget(this);
    auto *progressLayout = new QVBoxLayout(progressHolder);
    m_progress = makeLoadingBar(QStringLiteral("channelsLoading"), QStringLiteral("正在读取 Telegram 配置"),
                                progressHolder);
    progressLayout->addWidget(m_progress, 0, Qt::AlignCenter);
    m_stack->addWidget(progressHolder);

    m_failure = makeLabel(QString(), "bodyLarge", QStringLiteral("channelsFailure"), this);
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    m_stack->addWidget(m_failure);

    auto *column = new QWidget;
    auto *cards = new QVBoxLayout(column);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(14);
    m_wechatLoading = new QWidget(column);
    auto *wechatLoadingLayout = new QVBoxLayout(m_wechatLoading);
    wechatLoadingLayout->setContentsMargins(18, 18, 18, 18);
    wechatLoadingLayout->addWidget(makeLoadingBar(QStringLiteral("wechatLoading"),
                                                  QStringLiteral("正在读取微信接入状态"), m_wechatLoading),
                                   0, Qt::AlignCenter);
    WechatConnectCard::Actions wechatActions;
    wechatActions.install = _unlessWechatStatusFailed([this] { _installWechat(); });
    wechatActions.startScanning = _unlessWechatStatusFailed([this] { _startWechatScan(); });
    wechatActions.refresh = _unlessWechatStatusFailed([this] { _refreshWechat(); });
    wechatActions.openQr = _unlessWechatStatusFailed([this] { _openWechatQr(); });
    wechatActions.clear = [this] { _clearWechat(); };
    m_wechat = new WechatConnectCard(wechatActions, column);
    m_installTick = new QTimer(this);
    m_installTick->setInterval(1000);
    connect(m_installTick, &QTimer::timeout, this, [this] {
        // The seconds go on until the install ends, unless it is being cancelled (that is what shows then).
        if (m_wechatInstall && !m_wechatInstall->isCancelled())
            _setWechatBusy(true, _installProgress());
    });
    m_wechat->setExpandedChangedAction(
        [this](bool expanded) { _setExpanded(expanded ? wechatId : QString()); });
    TelegramConfigCard::Actions actions;
    actions.save = [this] { _saveTelegram(); };
    actions.openPairing = [this] { _showPairingDrawer(); };
    actions.clear = [this] { _clearTelegram(); };
    actions.check = [this] { _checkTelegram(); };
    m_telegram = new TelegramConfigCard(actions, column);
    m_telegram->setExpandedChangedAction(
        [this](bool expanded) { _setExpanded(expanded ? telegramId : QString()); });
    cards->addWidget(m_wechatLoading);
    cards->addWidget(m_wechat);
    cards->addWidget(m_telegram);
    cards->addStretch();
    m_content = new PageContentLayout(column, PageContentWidth::fluid);
    m_stack->addWidget(m_content);

    // Every change notification of the two fields counts as touching the form, a caret move included.
    for (QLineEdit *field : {m_telegram->botTokenField(), m_telegram->adminIdField()}) {
        connect(field, &QLineEdit::textChanged, this, &ChannelsPage::_markDirty);
        // A problem said under a field goes once the field is typed in, or is replaced by the new one.
        connect(field, &QLineEdit::textEdited, this, [this, field] {
            ConfigField *input = field == m_telegram->adminIdField() ? m_telegram->adminIdInput()
                                                                     : m_telegram->botTokenInput();
            input->setProblem(field == m_telegram->adminIdField()
                                  ? TelegramConfig::adminIdProblem(field->text())
                                  : QString());
        });
        connect(field, &QLineEdit::cursorPositionChanged, this, &ChannelsPage::_markDirty);
        connect(field, &QLineEdit::selectionChanged, this, &ChannelsPage::_markDirty);
    }

    AppScope &scope = context.scope;
    for (AsyncStateBase *state : std::initializer_list<AsyncStateBase *>{&scope.telegramConfigProvider(),
                                                                         &scope.configSnapshotProvider(),
                                                                         &scope.wechatPluginStatusProvider()})
        connect(state, &AsyncStateBase::changed, this, &ChannelsPage::render);
    connect(&scope.wechatLoginControllerProvider(), &WechatLoginController::stateChanged, this,
            &ChannelsPage::_onWechatLoginChanged);
    connect(&scope.channelCheckServiceProvider(), &ChannelCheckService::changed, this, &ChannelsPage::render);
    // While the page shows, the bot's connection is asked again every few minutes.
    auto *recheck = new QTimer(this);
    recheck->setInterval(channel_check::refreshEvery);
    connect(recheck, &QTimer::timeout, this, [this] {
        if (isVisible())
            _checkTelegram();
    });
    recheck->start();
    // Each visit reads the settings afresh; what an earlier visit read is shown meanwhile.
    for (AsyncStateBase *state : std::initializer_list<AsyncStateBase *>{
             &scope.telegramConfigProvider(), &scope.configSnapshotProvider(),
             &scope.wechatPluginStatusProvider()}) {
        if (state->hasStarted())
            state->invalidate();
        else
            state->ensure();
    }
    render();
    _checkTelegram();
}

void ChannelsPage::_checkTelegram()
{
    AppScope &scope = m_context.scope;
    const AsyncState<TelegramSettings> &telegram = scope.telegramConfigProvider();
    if (telegram.hasValue() && !telegram.value().config.enabled)
        return;
    scope.channelCheckServiceProvider().refresh();
}

QString ChannelsPage::failureText() const
{
    return m_stack->currentWidget() == m_failure ? m_failure->text() : QString();
}

bool ChannelsPage::isLoadingShown() const
{
    return m_stack->currentWidget() == m_progress->parentWidget();
}

bool ChannelsPage::isWechatLoadingShown() const
{
    return !m_wechatLoading->isHidden();
}

void ChannelsPage::render()
{
    AppScope &scope = m_context.scope;
    const AsyncState<TelegramSettings> &telegram = scope.telegramConfigProvider();
    if (!telegram.hasValue()) {
        if (telegram.hasError()) {
            m_failure->setText(QStringLiteral("读取 Telegram 配置失败：") + telegram.errorMessage());
            m_stack->setCurrentWidget(m_failure);
        } else {
            m_stack->setCurrentWidget(m_progress->parentWidget());
        }
        return;
    }
    if (telegram.hasError() && !telegram.isLoading()) {
        m_failure->setText(QStringLiteral("读取 Telegram 配置失败：") + telegram.errorMessage());
        m_stack->setCurrentWidget(m_failure);
        return;
    }
    m_stack->setCurrentWidget(m_content);
    const TelegramSettings &stored = telegram.value();
    if (m_adoptStoredStamp && !telegram.isLoading()) {
        m_adoptStoredStamp = false;
        m_formStamp = stored.stamp;
    }
    // The form follows the stored settings until touched, but never from a read older than a save in flight
    // or just made (the new read is on its way then).
    if (!m_loaded || (!m_dirty && !m_saving && !telegram.isLoading()))
        _loadTelegram(stored);

    const bool switchUsable = !m_dirty && !m_telegram->botTokenField()->text().trimmed().isEmpty() &&
                              !m_telegram->adminIdField()->text().trimmed().isEmpty();
    const AppConfigSnapshot snapshot =
        scope.configSnapshotProvider().valueOrNull().value_or(AppConfigSnapshot());
    TelegramConfigCard::View view;
    view.enabled = m_telegramEnabled;
    view.expanded = m_expanded == telegramId;
    view.hasTelegramConfig = snapshot.hasTelegramConfig();
    if (switchUsable)
        view.switchChanged = [this](bool value) { _toggleTelegramEnabled(value); };
    const ChannelCheckService &checks = scope.channelCheckServiceProvider();
    view.checking = checks.isChecking();
    if (view.checking) {
        view.checkMessage = QStringLiteral("正在检查 Telegram 连接…");
    } else if (const std::optional<ChannelCheck> &last = checks.last()) {
        const TelegramCheck::State state = last->telegram.state;
        view.connection = last->problem.isEmpty() ? last->telegram.shortText() : QString();
        view.checkMessage = last->problem.isEmpty() ? last->telegram.message() : last->problem;
        view.checkFailed = !last->problem.isEmpty() || state == TelegramCheck::State::TokenRejected ||
                           state == TelegramCheck::State::Unreachable ||
                           state == TelegramCheck::State::Failed;
    }
    m_telegram->setView(view);

    const AsyncState<WechatPluginStatus> &wechatState = scope.wechatPluginStatusProvider();
    const bool wechatKnown = wechatState.hasValue() && !wechatState.hasError();
    m_wechatLoading->setVisible(!wechatState.hasValue() && !wechatState.hasError());
    m_wechat->setVisible(m_wechatLoading->isHidden());
    WechatConnectCard::View wechatView;
    wechatView.expanded = m_expanded == wechatId;
    if (wechatKnown) {
        // What the login shows: busy while it starts, its progress text, the QR code while it waits.
        const WechatLoginState &login = scope.wechatLoginControllerProvider().state();
        const WechatPluginStatus &wechat = wechatState.value();
        wechatView.status = wechat;
        wechatView.busy = m_wechatBusy || login.phase == WechatLoginPhase::loadingQr;
        wechatView.busyMessage = m_wechatBusy ? m_wechatBusyMessage : login.message;
        wechatView.qrUrl = login.qrUrl;
        if (const std::optional<ChannelCheck> &last = checks.last(); last && last->problem.isEmpty())
            wechatView.runningAccounts = last->wechat;
        if (wechat.installed && wechat.connected && !wechatView.busy)
            wechatView.switchChanged = [this](bool value) { _toggleWechat(value); };
        if (m_wechatBusy && m_wechatInstall && m_wechatInstall->isOpen())
            wechatView.cancel = [this] {
                if (!m_wechatInstall)
                    return;
                m_wechatInstall->cancel();
                _setWechatBusy(true, QStringLiteral("正在取消安装..."));
            };
    }
    m_wechat->setView(wechatView);
}

void ChannelsPage::_loadTelegram(const TelegramSettings &stored)
{
    m_telegramEnabled = stored.config.enabled;
    m_formStamp = stored.stamp;
    m_filling = true;
    // Only fields whose text differs are set, so the caret of an unchanged field stays where it is.
    if (m_telegram->botTokenField()->text() != stored.config.botToken)
        m_telegram->botTokenField()->setText(stored.config.botToken);
    if (m_telegram->adminIdField()->text() != stored.config.adminId)
        m_telegram->adminIdField()->setText(stored.config.adminId);
    m_filling = false;
    m_loaded = true;
    m_dirty = false;
}

void ChannelsPage::_markDirty()
{
    if (m_filling || !m_loaded || m_dirty)
        return;
    m_dirty = true;
    render();
}

TelegramConfig ChannelsPage::_currentTelegramConfig() const
{
    TelegramConfig config;
    config.botToken = m_telegram->botTokenField()->text().trimmed();
    config.adminId = m_telegram->adminIdField()->text().trimmed();
    config.enabled = m_telegramEnabled;
    return config;
}

bool ChannelsPage::_markTelegramProblem(const TelegramConfig &config)
{
    const QString problem = config.problem();
    const QString field = config.problemField();
    m_telegram->botTokenInput()->setProblem(field == QLatin1String("botToken") ? problem : QString());
    m_telegram->adminIdInput()->setProblem(field == QLatin1String("adminId") ? problem : QString());
    if (problem.isEmpty())
        return false;
    // The field itself says what is missing, and the caret waits in it.
    m_expanded = telegramId;
    render();
    (field == QLatin1String("botToken") ? m_telegram->botTokenField() : m_telegram->adminIdField())
        ->setFocus();
    return true;
}

QCoro::Task<bool> ChannelsPage::_writeTelegram(TelegramConfig config)
{
    QPointer<ChannelsPage> self(this);
    AppScope &scope = m_context.scope;
    MessageBar &messages = m_context.messages;
    const FileStamp base = m_formStamp;
    m_saving = true;
    const auto done = [self, this] {
        if (self)
            m_saving = false;
    };
    try {
        const FileStamp written = co_await scope.configRepositoryProvider().saveTelegramConfig(config, base);
        if (self)
            m_formStamp = written;
        done();
        co_return true;
    } catch (const StaleFileError &e) {
        // Changed elsewhere: nothing was written; the form keeps its text and takes the file as it is now.
        messages.showMessage(e.message());
        done();
        if (self) {
            // The file was read again as the save was refused; the form takes its stamp once that read is in
            // (at once when it already is).
            m_adoptStoredStamp = true;
            render();
        }
        co_return false;
    } catch (...) {
        // A file that cannot be written (or openclaw.json that cannot be regenerated) is said, not hidden.
        messages.showMessage(errorMessage(std::current_exception()));
    }
    done();
    co_return false;
}

QCoro::Task<> ChannelsPage::_saveTelegram()
{
    if (_markTelegramProblem(_currentTelegramConfig()))
        co_return;
    QPointer<ChannelsPage> self(this);
    MessageBar &messages = m_context.messages;
    const bool written = co_await _writeTelegram(_currentTelegramConfig());
    if (!written || !self)
        co_return;
    m_dirty = false;
    render();
    if (_currentTelegramConfig().enabled && next_step::gatewayKnownRunning(m_context)) {
        // The next step: a message to the bot, from the Workspace's 试一试 or from Telegram itself.
        Navigator &router = m_context.router;
        messages.showMessage(QStringLiteral("Telegram 配置已保存。"), QStringLiteral("去发一条消息试试"),
                             [&router] { router.go(QStringLiteral("/workspace")); });
    } else {
        messages.showMessage(QStringLiteral("Telegram 配置已保存。"));
    }
    _checkTelegram();
}

QCoro::Task<> ChannelsPage::_toggleTelegramEnabled(bool value)
{
    TelegramConfig config = _currentTelegramConfig();
    config.enabled = value;
    if (_markTelegramProblem(config)) {
        m_dirty = true;
        render();
        co_return;
    }
    m_telegramEnabled = value;
    m_dirty = false;
    m_saving = true; // the switch shows the new value while it is written
    render();
    co_await _writeTelegram(config);
}

QCoro::Task<> ChannelsPage::_clearTelegram()
{
    QPointer<ChannelsPage> self(this);
    QWidget *host = m_context.overlayHost ? m_context.overlayHost : window();
    const std::optional<bool> answer = co_await ConfirmationDialog::ask(
        host, QStringLiteral("确认清空 Telegram 配置？这会清除 Bot Token、管理员 ID 并停用 Telegram。"));
    if (!self || answer != true)
        co_return;
    const bool written = co_await _writeTelegram(TelegramConfig{});
    if (!written || !self)
        co_return;
    m_telegramEnabled = false;
    m_filling = true;
    m_telegram->botTokenField()->clear();
    m_telegram->adminIdField()->clear();
    m_filling = false;
    m_dirty = false;
    render();
    _showSnack(QStringLiteral("Telegram 配置已清空。"));
}

void ChannelsPage::_showPairingDrawer()
{
    openTelegramPairingDrawer(m_context);
}

std::optional<QString> ChannelsPage::_wechatStatusError() const
{
    const AsyncState<WechatPluginStatus> &state = m_context.scope.wechatPluginStatusProvider();
    if (state.hasError())
        return state.errorTextForm();
    return std::nullopt;
}

std::function<void()> ChannelsPage::_unlessWechatStatusFailed(std::function<void()> action)
{
    return [this, action = std::move(action)] {
        if (const auto error = _wechatStatusError())
            _showSnack(*error);
        else
            action();
    };
}

void ChannelsPage::_setWechatBusy(bool busy, std::optional<QString> message)
{
    m_wechatBusy = busy;
    m_wechatBusyMessage = std::move(message);
    render();
}

QCoro::Task<> ChannelsPage::_toggleWechat(bool value)
{
    QPointer<ChannelsPage> self(this);
    AppScope &scope = m_context.scope;
    MessageBar &messages = m_context.messages;
    _setWechatBusy(true, m_wechatBusyMessage);
    try {
        co_await scope.wechatPluginServiceProvider().setEnabled(value);
        scope.wechatPluginStatusProvider().invalidate();
        messages.showMessage(value ? QStringLiteral("微信接入已启用。") : QStringLiteral("微信接入已停用。"));
    } catch (...) {
        messages.showMessage(errorTextForm(std::current_exception()));
        scope.wechatPluginStatusProvider().invalidate();
    }
    if (self)
        _setWechatBusy(false, m_wechatBusyMessage);
}

QString ChannelsPage::_installProgress() const
{
    QString text = QStringLiteral("正在安装微信插件...，已用时 %1 秒").arg(m_installClock.elapsed() / 1000);
    if (!m_installLine.isEmpty())
        text += QLatin1Char('\n') + m_installLine;
    return text;
}

QCoro::Task<> ChannelsPage::_installWechat()
{
    QPointer<ChannelsPage> self(this);
    AppScope &scope = m_context.scope;
    MessageBar &messages = m_context.messages;
    m_lastQrShown.reset();
    QPointer<Cancellation> cancel = new Cancellation(this);
    m_wechatInstall = cancel;
    m_installLine.clear();
    m_installClock.start();
    m_installTick->start();
    _setWechatBusy(true, _installProgress());
    // The runtime's own words as they come: the latest non-empty line, without colour codes.
    const auto onLine = [self](const QString &line) {
        const QString shown = withoutAnsi(line).trimmed();
        if (!self || shown.isEmpty() || !self->m_wechatInstall || !self->m_wechatInstall->isOpen())
            return;
        self->m_installLine = shown.left(200);
        self->_setWechatBusy(true, self->_installProgress());
    };
    try {
        messages.showMessage(QStringLiteral("已开始安装微信插件，请稍候。"));
        co_await scope.wechatPluginServiceProvider().installPlugin(onLine, cancel);
        scope.wechatPluginStatusProvider().invalidate();
        messages.reportFinished(QStringLiteral("微信插件安装"),
                                QStringLiteral("微信插件已安装，现在可以点“开始扫码”。"));
    } catch (const CancelledError &cancelled) {
        scope.wechatPluginStatusProvider().invalidate();
        messages.showMessage(cancelled.message());
    } catch (...) {
        // The card reads the plugin afresh: it says what is really there, not what was hoped for.
        scope.wechatPluginStatusProvider().invalidate();
        messages.reportFinished(QStringLiteral("微信插件安装"), QStringLiteral("微信插件安装失败：") +
                                                                    errorMessage(std::current_exception()));
    }
    if (cancel)
        cancel->deleteLater();
    if (self) {
        m_installTick->stop();
        _setWechatBusy(false, std::nullopt);
    }
}

QCoro::Task<> ChannelsPage::_refreshWechat()
{
    QPointer<ChannelsPage> self(this);
    AppScope &scope = m_context.scope;
    MessageBar &messages = m_context.messages;
    _setWechatBusy(true, QStringLiteral("正在刷新微信接入状态..."));
    scope.wechatPluginStatusProvider().invalidate();
    try {
        const WechatPluginStatus status = co_await scope.wechatPluginStatusProvider().next();
        co_await scope.wechatLoginControllerProvider().syncCurrentQr(status.connected);
        messages.showMessage(QStringLiteral("微信状态已刷新。"));
    } catch (...) {
        messages.showMessage(errorTextForm(std::current_exception()));
    }
    if (self)
        _setWechatBusy(false, std::nullopt);
}

void ChannelsPage::_startWechatScan()
{
    m_lastQrShown.reset();
    render();
    m_context.scope.wechatLoginControllerProvider().startLogin();
}

void ChannelsPage::_openWechatQr()
{
    const std::optional<QString> link = m_context.scope.wechatLoginControllerProvider().state().qrUrl;
    if (link && !link->trimmed().isEmpty())
        _showWechatQrDialog(*link, true);
    else
        _showSnack(QStringLiteral("暂时还没读到微信二维码链接。"));
}

QCoro::Task<> ChannelsPage::_clearWechat()
{
    QPointer<ChannelsPage> self(this);
    AppScope &scope = m_context.scope;
    MessageBar &messages = m_context.messages;
    QWidget *host = m_context.overlayHost ? m_context.overlayHost : window();
    const std::optional<bool> answer =
        co_await ConfirmationDialog::ask(host, QStringLiteral("确认清空微信设置？这会停用微信接入。"));
    if (!self || answer != true)
        co_return;
    try {
        const WeixinConfig cleared{false};
        co_await scope.configRepositoryProvider().saveWeixinConfig(cleared);
        messages.showMessage(QStringLiteral("微信设置已清空。"));
    } catch (...) {
        messages.showMessage(errorTextForm(std::current_exception()));
    }
}

void ChannelsPage::_onWechatLoginChanged(const WechatLoginState &previous, const WechatLoginState &current)
{
    if (previous.eventToken != current.eventToken) {
        if (current.toast && !current.toast->isEmpty())
            _showSnack(*current.toast);
        if (current.openQrDialog && current.qrUrl && !current.qrUrl->isEmpty())
            _showWechatQrDialog(*current.qrUrl);
        if (current.phase == WechatLoginPhase::connected || current.phase == WechatLoginPhase::failed)
            m_lastQrShown.reset();
        if (current.phase == WechatLoginPhase::qrReady || current.phase == WechatLoginPhase::scanned)
            m_expanded = wechatId;
    }
    // The card follows every change of the login (busy while it starts, the QR link).
    render();
}

QCoro::Task<> ChannelsPage::_showWechatQrDialog(QString link, bool force)
{
    if (m_qrDialogOpen || !isVisible())
        co_return;
    if (!force && m_lastQrShown == link)
        co_return;
    QPointer<ChannelsPage> self(this);
    m_qrDialogOpen = true;
    m_lastQrShown = link;
    QWidget *host = m_context.overlayHost ? m_context.overlayHost : window();
    QPointer<MessageBar> messages(&m_context.messages);
    // The dialog belongs to the window and may outlive the page: copying needs nothing of the page.
    const auto copy = [messages, link] { _copyWechatQrLink(link, messages); };
    co_await WechatQrDialog::present(host, link, copy);
    if (self)
        m_qrDialogOpen = false;
}

void ChannelsPage::_copyWechatQrLink(const QString &link, MessageBar *messages)
{
    QGuiApplication::clipboard()->setText(link);
    if (messages)
        messages->showMessage(QStringLiteral("微信扫码链接已复制。"));
}

void ChannelsPage::_setExpanded(const QString &channel)
{
    m_expanded = channel;
    render();
}

void ChannelsPage::_showSnack(const QString &text)
{
    m_context.messages.showMessage(text);
}
