#include "features/channels/channels_page.h"

#include "features/channels/telegram_config_card.h"
#include "features/channels/telegram_section.h"
#include "features/channels/wechat_connect_card.h"
#include "features/channels/wechat_section.h"
#include "features/shared/page_content_layout.h"
#include "features/shared/ui_helpers.h"

#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString telegramId = QStringLiteral("telegram");
const QString wechatId = QStringLiteral("wechat");
} // namespace

ChannelsPage::ChannelsPage(PageContext &context, RuntimeHandle &runtime, SettingsHandle &settings,
                           ChannelsHandle &channels, QWidget *parent)
    : QWidget(parent), m_context(context), m_runtime(runtime), m_settings(settings), m_channels(channels),
      m_expanded(channels.expandedChannelProvider().get())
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
    auto *cards = cardColumnLayout(column);
    const auto renderPage = [this] { render(); };
    m_wechat = new WechatSection(
        context, settings, channels, column, [this] { return m_expanded == wechatId; },
        [this](bool expanded) { _setExpanded(expanded ? wechatId : QString()); }, renderPage, this);
    m_telegram = new TelegramSection(
        context, runtime, settings, channels, column, [this] { return m_expanded == telegramId; },
        [this](bool expanded) { _setExpanded(expanded ? telegramId : QString()); }, renderPage, this);
    cards->addWidget(m_wechat->loadingMark());
    cards->addWidget(m_wechat->card());
    cards->addWidget(m_telegram->card());
    cards->addStretch();
    m_content = new PageContentLayout(column, PageContentWidth::fluid);
    m_stack->addWidget(m_content);

    for (AsyncStateBase *state : std::initializer_list<AsyncStateBase *>{
             &m_channels.telegramConfigProvider(), &m_settings.configSnapshotProvider(),
             &m_channels.wechatPluginStatusProvider()})
        connect(state, &AsyncStateBase::changed, this, &ChannelsPage::render);
    connect(&m_channels.channelCheckServiceProvider(), &ChannelCheckService::changed, this,
            &ChannelsPage::render);
    // While the page shows, the bot's connection is asked again every few minutes.
    auto *recheck = new QTimer(this);
    recheck->setInterval(channel_check::refreshEvery);
    connect(recheck, &QTimer::timeout, this, [this] {
        if (isVisible())
            m_telegram->check();
    });
    recheck->start();
    // Each visit reads the settings afresh; what an earlier visit read is shown meanwhile.
    for (AsyncStateBase *state : std::initializer_list<AsyncStateBase *>{
             &m_channels.telegramConfigProvider(), &m_settings.configSnapshotProvider(),
             &m_channels.wechatPluginStatusProvider()}) {
        if (state->hasStarted())
            state->invalidate();
        else
            state->ensure();
    }
    render();
    m_telegram->check();
}

TelegramConfigCard *ChannelsPage::telegramCard() const
{
    return m_telegram->card();
}

WechatConnectCard *ChannelsPage::wechatCard() const
{
    return m_wechat->card();
}

bool ChannelsPage::isDirty() const
{
    return m_telegram->isDirty();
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
    // isHidden() looks at the mark's own flag, so the answer does not depend on the page being on
    // screen, as it would with isVisible().
    return !m_wechat->loadingMark()->isHidden();
}

bool ChannelsPage::isQrDialogOpen() const
{
    return m_wechat->isQrDialogOpen();
}

void ChannelsPage::render()
{
    const AsyncState<TelegramSettings> &telegram = m_channels.telegramConfigProvider();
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
    m_telegram->render(telegram.value(), telegram.isLoading());
    m_wechat->render();
}

void ChannelsPage::_setExpanded(const QString &channel)
{
    m_expanded = channel;
    m_channels.expandedChannelProvider().set(channel);
    render();
}
