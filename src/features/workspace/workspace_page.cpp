#include "features/workspace/workspace_page.h"

#include "app/theme/app_theme.h"
#include "core/common/errors.h"
#include "core/runtime/gateway_probes.h"
#include "core/state/app_scope.h"
#include "features/shared/badge_frame.h"
#include "features/shared/message_bar.h"
#include "features/shared/navigator.h"
#include "features/shared/page_content_layout.h"
#include "features/shared/ui_helpers.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

RuntimeStatus placeholderRuntimeStatus()
{
    RuntimeStatus status;
    status.statusText = QStringLiteral("尚未开始检测运行时状态");
    return status;
}

namespace {
void setAction(QPushButton *button, const CardAction &action)
{
    button->setEnabled(bool(action));
}

// The shared shape of the three cards: a badge and a text column (the lead), and the actions beside it
// (or under it when the card is narrow).
struct CardFrame
{
    QWidget *holder;
    QBoxLayout *row;
    QWidget *lead;
    QVBoxLayout *column;
};

CardFrame buildCardFrame(WorkspaceShellCard *card, IconKind icon)
{
    card->body()->setContentsMargins(8, 8, 8, 8);
    CardFrame frame;
    frame.holder = new QWidget(card);
    frame.row = new QBoxLayout(QBoxLayout::LeftToRight, frame.holder);
    frame.row->setContentsMargins(0, 0, 0, 0);
    frame.row->setSpacing(18);
    frame.lead = new QWidget(frame.holder);
    auto *leadRow = new QHBoxLayout(frame.lead);
    leadRow->setContentsMargins(0, 0, 0, 0);
    leadRow->setSpacing(16);
    leadRow->addWidget(new BadgeFrame(icon, frame.lead), 0, Qt::AlignTop);
    frame.column = new QVBoxLayout;
    frame.column->setSpacing(6);
    leadRow->addLayout(frame.column, 1);
    frame.row->addWidget(frame.lead, 1);
    card->body()->addWidget(frame.holder);
    return frame;
}

// Side by side from `threshold` pixels of card width, stacked below it.
void followWidth(QBoxLayout *row, int width, int threshold)
{
    const auto direction = width >= threshold ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (row->direction() != direction)
        row->setDirection(direction);
}
} // namespace

// ---- gateway card -------------------------------------------------------------------------------------

WorkspaceStatusCard::WorkspaceStatusCard(const QString &webUiUrl,
                                         std::function<void(const QString &)> openLink, QWidget *parent)
    : WorkspaceShellCard(parent), m_webUiUrl(webUiUrl)
{
    setObjectName(QStringLiteral("gatewayCard"));
    const CardFrame frame = buildCardFrame(this, IconKind::Power);
    m_row = frame.row;
    QWidget *main = frame.lead;
    QVBoxLayout *column = frame.column;
    m_title = makeLabel(QString(), "bodyMedium", QStringLiteral("gatewayTitle"), main);
    m_status = makeLabel(QString(), "headlineSmall", QStringLiteral("gatewayStatus"), main);
    m_note = makeLabel(QString(), "bodyMedium", QStringLiteral("gatewayNote"), main);
    m_note->setWordWrap(true);
    m_note->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(m_note, &QLabel::linkActivated, this, [openLink](const QString &url) { openLink(url); });
    column->addWidget(m_title);
    column->addWidget(m_status);
    column->addWidget(m_note);
    column->addStretch();

    auto *actions = new QWidget(frame.holder);
    auto *flow = new FlowLayout(actions, 10, Qt::AlignRight);
    m_open = makeButton(QStringLiteral("打开网页界面"), false, QStringLiteral("gatewayOpen"), actions);
    m_primary = makeButton(QString(), true, QStringLiteral("gatewayPrimary"), actions);
    m_restart = makeButton(QStringLiteral("重启"), false, QStringLiteral("gatewayRestart"), actions);
    flow->addWidget(m_open);
    flow->addWidget(m_primary);
    flow->addWidget(m_restart);
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_item.openAction)
            m_item.openAction();
    });
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_item.primaryAction)
            m_item.primaryAction();
    });
    connect(m_restart, &QPushButton::clicked, this, [this] {
        if (m_item.restartAction)
            m_item.restartAction();
    });
    m_row->addWidget(actions, 0, Qt::AlignVCenter);
}

void WorkspaceStatusCard::setItem(WorkspaceStatusItem item)
{
    m_item = std::move(item);
    m_title->setText(m_item.title.trimmed());
    m_title->setVisible(!m_item.title.trimmed().isEmpty());
    m_status->setText(m_item.statusLabel);
    // The loopback address in the note is a link that opens the Web UI.
    const int at = m_item.note.indexOf(m_webUiUrl);
    if (at >= 0) {
        const QString before =
            m_item.note.left(at).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        const QString after = m_item.note.mid(at + m_webUiUrl.size())
                                  .toHtmlEscaped()
                                  .replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        m_note->setTextFormat(Qt::RichText);
        // The lines are short; keeping them whole stops the address from breaking at its slashes.
        m_note->setText(
            QStringLiteral("<p style=\"white-space:nowrap; margin:0\">%1<a href=\"%2\" style=\"color:%3; "
                           "text-decoration:none;\">%2</a>%4</p>")
                .arg(before, m_webUiUrl, ShellPalette::current().accent.name(), after));
        m_note->setCursor(Qt::PointingHandCursor);
    } else {
        m_note->setTextFormat(Qt::PlainText);
        m_note->setText(m_item.note);
        m_note->unsetCursor();
    }
    m_open->setText(m_item.openLabel);
    m_primary->setText(m_item.primaryLabel);
    m_restart->setText(m_item.restartLabel);
    setAction(m_open, m_item.openAction);
    setAction(m_primary, m_item.primaryAction);
    setAction(m_restart, m_item.restartAction);
}

void WorkspaceStatusCard::resizeEvent(QResizeEvent *event)
{
    WorkspaceShellCard::resizeEvent(event);
    followWidth(m_row, width(), 820);
}

// ---- compact toggle and pills -------------------------------------------------------------------------

PlatformTogglePill::PlatformTogglePill(const QString &name, bool value, std::function<void(bool)> action,
                                       QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(44);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 12, 0);
    auto *label = makeLabel(name, "labelLarge", QStringLiteral("pillName"), this);
    m_toggle = new CompactToggle(this);
    m_toggle->setObjectName(QStringLiteral("toggle") + name);
    m_toggle->setAccessibleName(name);
    m_toggle->setValue(value);
    m_toggle->setChangeAction(std::move(action));
    row->addWidget(label, 1);
    row->addWidget(m_toggle);
}

void PlatformTogglePill::paintEvent(QPaintEvent *)
{
    paintPill(this, 10);
}

PlatformBadgePill::PlatformBadgePill(const QString &name, QWidget *parent) : QWidget(parent)
{
    setFixedHeight(44);
    setObjectName(QStringLiteral("badge") + name);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    auto *label = makeLabel(name, "labelLarge", QStringLiteral("pillName"), this);
    label->setAlignment(Qt::AlignCenter);
    row->addWidget(label);
}

void PlatformBadgePill::paintEvent(QPaintEvent *)
{
    paintPill(this, 10);
}

// ---- model card ---------------------------------------------------------------------------------------

QuickModelCard::QuickModelCard(std::function<void()> openModels, QWidget *parent) : WorkspaceShellCard(parent)
{
    setObjectName(QStringLiteral("modelCard"));
    const CardFrame frame = buildCardFrame(this, IconKind::Models);
    m_row = frame.row;
    QWidget *lead = frame.lead;
    QVBoxLayout *column = frame.column;
    column->addWidget(
        makeLabel(QStringLiteral("模型设置"), "titleLarge", QStringLiteral("modelCardTitle"), lead));
    m_current = makeLabel(QString(), "bodyMedium", QStringLiteral("currentModel"), lead);
    m_fallbacks = makeLabel(QString(), "bodyMedium", QStringLiteral("fallbackModels"), lead);
    m_current->setWordWrap(true);
    m_fallbacks->setWordWrap(true);
    column->addWidget(m_current);
    column->addWidget(m_fallbacks);
    column->addStretch();

    auto *actions = new QWidget(frame.holder);
    auto *flow = new FlowLayout(actions, 10, Qt::AlignRight);
    m_switch = makeButton(QStringLiteral("切换模型"), false, QStringLiteral("switchModel"), actions);
    setThemedIcon(m_switch, IconKind::ArrowDown, ColorRole::SecondaryText, 16);
    m_switch->setLayoutDirection(Qt::RightToLeft); // arrow after the text
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("modelSwitchMenu"));
    m_menu->setMinimumWidth(320);
    m_menu->setToolTipsVisible(false);
    connect(m_switch, &QPushButton::clicked, this,
            [this] { m_menu->popup(m_switch->mapToGlobal(QPoint(0, m_switch->height() + 4))); });
    connect(m_menu, &QMenu::triggered, this, [this](QAction *action) {
        if (m_savePrimary)
            m_savePrimary(action->data().toString());
    });
    auto *setModels = makeButton(QStringLiteral("设置模型"), true, QStringLiteral("setModels"), actions);
    connect(setModels, &QPushButton::clicked, this, [openModels] { openModels(); });
    flow->addWidget(m_switch);
    flow->addWidget(setModels);
    m_row->addWidget(actions, 0, Qt::AlignVCenter);
}

void QuickModelCard::setConfig(const ModelConfig &config, std::function<void(QString)> savePrimary)
{
    m_savePrimary = std::move(savePrimary);
    const auto primary = config.findModel(config.primaryModelRef);
    m_current->setText(QStringLiteral("当前模型：") +
                       (primary ? displayModel(*primary) : QStringLiteral("待设置")));
    QStringList fallbacks;
    for (const QString &ref : config.fallbackModelRefs)
        fallbacks << displayModelRef(config, ref);
    m_fallbacks->setText(QStringLiteral("回退模型：") + (fallbacks.isEmpty()
                                                             ? QStringLiteral("暂无回退模型")
                                                             : fallbacks.join(QStringLiteral(" / "))));
    m_menu->clear();
    for (const RegisteredModelConfig &model : config.models) {
        QAction *action = m_menu->addAction(displayModel(model));
        action->setData(model.modelRef());
    }
    m_switch->setEnabled(!config.models.isEmpty() && m_savePrimary);
}

void QuickModelCard::resizeEvent(QResizeEvent *event)
{
    WorkspaceShellCard::resizeEvent(event);
    followWidth(m_row, width(), 720);
}

// ---- platform card ------------------------------------------------------------------------------------

QuickChannelCard::QuickChannelCard(std::function<void()> openChannels, QWidget *parent)
    : WorkspaceShellCard(parent)
{
    setObjectName(QStringLiteral("channelCard"));
    const CardFrame frame = buildCardFrame(this, IconKind::Hub);
    m_row = frame.row;
    QWidget *lead = frame.lead;
    QVBoxLayout *column = frame.column;
    column->addWidget(
        makeLabel(QStringLiteral("消息平台"), "titleLarge", QStringLiteral("channelCardTitle"), lead));
    column->addWidget(
        makeLabel(QStringLiteral("已设置平台："), "bodyMedium", QStringLiteral("platformsHeading"), lead));
    m_linesHolder = new QWidget(lead);
    auto *lines = new QVBoxLayout(m_linesHolder);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    column->addWidget(m_linesHolder);
    column->addStretch();

    m_actions = new QWidget(frame.holder);
    m_actions->setObjectName(QStringLiteral("platformActions"));
    m_actionLayout = new QVBoxLayout(m_actions);
    m_actionLayout->setContentsMargins(0, 0, 0, 0);
    m_actionLayout->setSpacing(10);
    auto *setPlatforms =
        makeButton(QStringLiteral("设置平台"), true, QStringLiteral("setPlatforms"), m_actions);
    connect(setPlatforms, &QPushButton::clicked, this, [openChannels] { openChannels(); });
    m_actionLayout->addWidget(setPlatforms);
    m_pills = new QWidget(m_actions);
    auto *pills = new QVBoxLayout(m_pills);
    pills->setContentsMargins(0, 0, 0, 0);
    pills->setSpacing(10);
    m_actionLayout->addWidget(m_pills);
    m_row->addWidget(m_actions, 0, Qt::AlignTop);
}

void QuickChannelCard::setState(const TelegramConfig &telegram, bool telegramComplete,
                                const WechatPluginStatus &wechat, const QStringList &platforms,
                                std::function<void(bool)> toggleTelegram,
                                std::function<void(bool)> toggleWechat)
{
    QLayout *lines = m_linesHolder->layout();
    clearLayout(lines);
    const QStringList shown = platforms.isEmpty() ? QStringList{QStringLiteral("暂无已设置平台")} : platforms;
    for (const QString &line : shown)
        lines->addWidget(makeLabel(line, "bodyLarge", QStringLiteral("platformLine"), m_linesHolder));

    // The same pills are kept and only their values change, so a switch slides (160 ms) instead of being
    // replaced by a new one in its final position.
    struct Toggle
    {
        QString name;
        bool value;
        std::function<void(bool)> action;
    };
    QList<Toggle> toggles;
    if (wechat.connected)
        toggles << Toggle{QStringLiteral("微信"), wechat.enabled, toggleWechat};
    if (telegramComplete)
        toggles << Toggle{QStringLiteral("Telegram"), telegram.enabled, toggleTelegram};
    QStringList badges;
    for (const QString &platform : platforms)
        if (platform != QStringLiteral("微信") && platform != QLatin1String("Telegram"))
            badges << platform;
    QStringList wantedToggles;
    for (const Toggle &t : toggles)
        wantedToggles << t.name;
    if (toggleNames() == wantedToggles && badgeNames() == badges) {
        for (const Toggle &t : toggles) {
            CompactToggle *existing = toggle(t.name);
            existing->setChangeAction(t.action);
            existing->setValue(t.value);
        }
        return;
    }
    QLayout *pills = m_pills->layout();
    clearLayout(pills);
    for (const Toggle &t : toggles)
        pills->addWidget(new PlatformTogglePill(t.name, t.value, t.action, m_pills));
    for (const QString &badge : badges)
        pills->addWidget(new PlatformBadgePill(badge, m_pills));
}

QStringList QuickChannelCard::platformLines() const
{
    QStringList lines;
    for (QLabel *label : widgetsIn<QLabel>(m_linesHolder->layout()))
        lines << label->text();
    return lines;
}

QStringList QuickChannelCard::toggleNames() const
{
    QStringList names;
    for (PlatformTogglePill *pill : widgetsIn<PlatformTogglePill>(m_pills->layout()))
        names << pill->toggle()->accessibleName();
    return names;
}

QStringList QuickChannelCard::badgeNames() const
{
    QStringList names;
    for (PlatformBadgePill *pill : widgetsIn<PlatformBadgePill>(m_pills->layout()))
        names << pill->findChild<QLabel *>()->text();
    return names;
}

CompactToggle *QuickChannelCard::toggle(const QString &name) const
{
    for (PlatformTogglePill *pill : widgetsIn<PlatformTogglePill>(m_pills->layout()))
        if (pill->toggle()->accessibleName() == name)
            return pill->toggle();
    return nullptr;
}

void QuickChannelCard::resizeEvent(QResizeEvent *event)
{
    WorkspaceShellCard::resizeEvent(event);
    const bool wide = width() >= 720;
    followWidth(m_row, width(), 720);
    if (wide) {
        m_actions->setMinimumWidth(132);
        m_actions->setMaximumWidth(168);
    } else {
        m_actions->setMinimumWidth(0);
        m_actions->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

// ---- row ----------------------------------------------------------------------------------------------

WorkspaceStatusRow::WorkspaceStatusRow(PageContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("workspaceStatusRow"));
    AppScope &scope = context.scope;
    const QString webUiUrl = gateway_probes::webUiUrl(scope.gatewayPort());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_gateway = new WorkspaceStatusCard(
        webUiUrl,
        [&context](const QString &url) {
            try {
                context.scope.platform().openUrl(url);
            } catch (...) {
                context.messages.showMessage(errorMessage(std::current_exception()));
            }
        },
        this);
    m_model = new QuickModelCard([&context] { context.router.go(QStringLiteral("/models")); }, this);
    m_channels = new QuickChannelCard([&context] { context.router.go(QStringLiteral("/channels")); }, this);
    // Settings files that could not be read are named here; the rest of the page still shows the others.
    m_problems = makeLabel(QString(), "error", QStringLiteral("settingsProblems"), this);
    m_problems->setWordWrap(true);
    m_problems->hide();
    column->addWidget(m_problems);
    column->addWidget(m_gateway);
    column->addWidget(m_model);
    column->addWidget(m_channels);

    for (AsyncStateBase *state : std::initializer_list<AsyncStateBase *>{&scope.runtimeStatusProvider(),
                                                                         &scope.configSnapshotProvider(),
                                                                         &scope.wechatPluginStatusProvider()})
        connect(state, &AsyncStateBase::changed, this, &WorkspaceStatusRow::render);
    connect(&scope.runtimePendingActionProvider(), &ValueBase::changed, this, &WorkspaceStatusRow::render);
    scope.runtimeStatusProvider().ensure();
    scope.configSnapshotProvider().ensure();

    // Every visit, and every return of the app to the foreground, detects the WeChat plugin afresh (a first
    // read is fresh already, so it is not run twice).
    if (scope.wechatPluginStatusProvider().hasStarted()) {
        QPointer<WorkspaceStatusRow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->m_context.scope.wechatPluginStatusProvider().invalidate();
        });
    } else {
        scope.wechatPluginStatusProvider().ensure();
    }
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_context.scope.wechatPluginStatusProvider().invalidate();
    });
    render();
}

WorkspaceStatusRow::~WorkspaceStatusRow() = default;

QString WorkspaceStatusRow::_runtimeNote(const RuntimeStatus &status, const QString &webUiUrl)
{
    const QString versionLine =
        QStringLiteral("当前版本：") + (status.version.isEmpty() ? QStringLiteral("未安装") : status.version);
    if (status.webUiReady)
        return QStringLiteral("OpenClaw 运行中，可访问 ") + webUiUrl + QLatin1Char('\n') + versionLine;
    return status.statusText + QLatin1Char('\n') + versionLine;
}

QString WorkspaceStatusRow::_formatRuntimeActionError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StateError &e) {
        if (!e.message().trimmed().isEmpty())
            return e.message().trimmed();
        return e.textForm();
    } catch (...) {
        return errorTextForm(error);
    }
}

void WorkspaceStatusRow::render()
{
    AppScope &scope = m_context.scope;
    const auto &statusState = scope.runtimeStatusProvider();
    const RuntimeStatus status = statusState.valueOrNull().value_or(placeholderRuntimeStatus());
    const PendingAction pending = scope.runtimePendingActionProvider().get();
    const bool busy = statusState.isLoading() || !statusState.hasStarted() || pending.has_value();

    WorkspaceStatusItem item;
    if (!status.nodeAvailable || !status.installed)
        item.statusLabel = QStringLiteral("未就绪");
    else if (!status.running)
        item.statusLabel = QStringLiteral("待启动");
    else if (!status.webUiReady)
        item.statusLabel = QStringLiteral("启动中");
    else
        item.statusLabel = QStringLiteral("运行中");
    item.note = _runtimeNote(status, gateway_probes::webUiUrl(scope.gatewayPort()));
    if (pending == RuntimeAction::Start)
        item.primaryLabel = QStringLiteral("启动中");
    else if (pending == RuntimeAction::Stop)
        item.primaryLabel = QStringLiteral("停止中");
    else if (pending == RuntimeAction::Restart)
        item.primaryLabel = QStringLiteral("重启中");
    else
        item.primaryLabel = status.running ? QStringLiteral("停止") : QStringLiteral("启动");
    if (!busy) {
        item.openAction = [this] { _handleRuntimeAction(GatewayCommand::OpenWebUi); };
        const GatewayCommand primary = status.running ? GatewayCommand::Stop : GatewayCommand::Start;
        item.primaryAction = [this, primary] { _handleRuntimeAction(primary); };
        if (status.installed && status.running)
            item.restartAction = [this] { _handleRuntimeAction(GatewayCommand::Restart); };
    }
    m_gateway->setItem(std::move(item));

    const AppConfigSnapshot snapshot =
        scope.configSnapshotProvider().valueOrNull().value_or(AppConfigSnapshot());
    const QStringList problems = snapshot.problems();
    m_problems->setText(problems.join(QLatin1Char('\n')));
    m_problems->setVisible(!problems.isEmpty());
    // The snapshot checked every file as it read it: one that could not be read is empty and named above.
    const ModelConfig modelConfig = snapshot.modelConfig();
    const TelegramConfig telegram = TelegramConfig::fromRaw(snapshot.telegramRaw);
    const bool hasFeishu = snapshot.hasFeishuConfig();
    std::function<void(QString)> savePrimary;
    if (!modelConfig.models.isEmpty())
        savePrimary = [this, modelConfig, stamp = snapshot.modelStamp](QString ref) {
            _savePrimaryModel(modelConfig, stamp, ref);
        };
    m_model->setConfig(modelConfig, savePrimary);

    const WechatPluginStatus wechat =
        scope.wechatPluginStatusProvider().valueOrNull().value_or(WechatPluginStatus());
    QStringList platforms;
    if (wechat.connected)
        platforms << QStringLiteral("微信");
    if (telegram.isComplete())
        platforms << QStringLiteral("Telegram");
    if (hasFeishu)
        platforms << QStringLiteral("飞书");
    std::function<void(bool)> toggleTelegram, toggleWechat;
    if (telegram.isComplete())
        toggleTelegram = [this, telegram, stamp = snapshot.telegramStamp](bool enabled) {
            _toggleTelegram(telegram, stamp, enabled);
        };
    if (wechat.connected)
        toggleWechat = [this](bool enabled) { _toggleWechat(enabled); };
    m_channels->setState(telegram, telegram.isComplete(), wechat, platforms, toggleTelegram, toggleWechat);
}

QCoro::Task<> WorkspaceStatusRow::_handleRuntimeAction(GatewayCommand command)
{
    QPointer<WorkspaceStatusRow> self(this);
    RuntimeStatusNotifier &notifier = m_context.scope.runtimeStatusNotifier();
    MessageBar &messages = m_context.messages;
    QString message;
    try {
        switch (command) {
        case GatewayCommand::OpenWebUi:
            co_await notifier.openWebUi();
            message = QStringLiteral("已打开网页界面");
            break;
        case GatewayCommand::Start:
            co_await notifier.start();
            message = QStringLiteral("已提交启动");
            break;
        case GatewayCommand::Stop:
            co_await notifier.stop();
            message = QStringLiteral("已提交停止");
            break;
        case GatewayCommand::Restart:
            co_await notifier.restart();
            message = QStringLiteral("已提交重启");
            break;
        }
    } catch (...) {
        message = _formatRuntimeActionError(std::current_exception());
    }
    if (self)
        messages.showMessage(message);
}

QCoro::Task<> WorkspaceStatusRow::_saveThen(QCoro::Task<> save, AsyncStateBase &changed, QString done)
{
    QPointer<WorkspaceStatusRow> self(this);
    MessageBar &messages = m_context.messages;
    try {
        co_await std::move(save);
    } catch (...) {
        // Settings that cannot be written are reported rather than lost silently; a file changed elsewhere
        // is read again so the next try starts from what is on disk.
        if (self)
            messages.showMessage(errorMessage(std::current_exception()));
        changed.invalidate();
        co_return;
    }
    changed.invalidate();
    if (self)
        messages.showMessage(done);
}

namespace {
QCoro::Task<> discardStamp(QCoro::Task<FileStamp> save)
{
    co_await std::move(save);
}
} // namespace

QCoro::Task<> WorkspaceStatusRow::_savePrimaryModel(ModelConfig config, FileStamp base, QString modelRef)
{
    if (modelRef.trimmed().isEmpty())
        co_return;
    AppScope &scope = m_context.scope;
    const ModelConfig changed = config.copyWith(modelRef);
    QCoro::Task<> save = discardStamp(scope.configRepositoryProvider().saveModelConfig(changed, base));
    const QString done = QStringLiteral("当前模型已更新");
    co_await _saveThen(std::move(save), scope.configSnapshotProvider(), done);
}

QCoro::Task<> WorkspaceStatusRow::_toggleWechat(bool enabled)
{
    AppScope &scope = m_context.scope;
    co_await _saveThen(scope.wechatPluginServiceProvider().setEnabled(enabled),
                       scope.wechatPluginStatusProvider(), QStringLiteral("微信状态已更新"));
}

QCoro::Task<> WorkspaceStatusRow::_toggleTelegram(TelegramConfig config, FileStamp base, bool enabled)
{
    if (enabled && (config.botToken.trimmed().isEmpty() || config.adminId.trimmed().isEmpty())) {
        m_context.messages.showMessage(QStringLiteral("Telegram 还没有填完 Bot Token 和管理员 ID"));
        co_return;
    }
    AppScope &scope = m_context.scope;
    const TelegramConfig changed = config.copyWith(enabled);
    QCoro::Task<> save = discardStamp(scope.configRepositoryProvider().saveTelegramConfig(changed, base));
    const QString done = QStringLiteral("Telegram 状态已更新");
    co_await _saveThen(std::move(save), scope.configSnapshotProvider(), done);
}

WorkspacePage::WorkspacePage(PageContext &context, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pageworkspace"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_row = new WorkspaceStatusRow(context);
    layout->addWidget(new PageContentLayout(m_row, PageContentWidth::fluid));
}
