/*
 * Joins the gateway, model, channel and try-it cards to the application's shared state. A change
 * in a watched provider or service calls render(), which reads the state again and pushes it into
 * the cards. A click that changes something runs a callback handed to its card, which goes to a
 * service or starts a coroutine here that ends in a message or a drawer. m_opening and m_checkup
 * are clocks that double as busy flags, so starting or invalidating one has to be followed by
 * render(). The longer coroutines hold a QPointer to the row, because it can be destroyed while
 * they wait.
 */
#include "features/workspace/workspace_status_row.h"
#include "features/workspace/gateway_load_line.h"

#include "core/channels/channel_check.h"
#include "core/common/errors.h"
#include "core/common/worker.h"
#include "core/models/agent_chat.h"
#include "core/runtime/config_validator.h"
#include "core/runtime/doctor_check.h"
#include "core/runtime/gateway_keeper.h"
#include "core/runtime/gateway_load.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/runtime_asker.h"
#include "core/state/runtime_repair.h"
#include "features/shared/compact_toggle.h"
#include "features/shared/confirmation_dialog.h"
#include "features/shared/drawer_frame.h"
#include "features/shared/message_bar.h"
#include "features/shared/navigator.h"
#include "features/shared/page_action.h"
#include "features/shared/side_drawer.h"
#include "features/shared/ui_helpers.h"
#include "features/workspace/checkup_report.h"
#include "features/workspace/quick_channel_card.h"
#include "features/workspace/quick_model_card.h"
#include "features/workspace/try_agent_card.h"
#include "features/workspace/workspace_status_card.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

// Builds the cards, connects the signals, starts the reads and then draws. render() writes to all
// four cards and the problem label and drives m_tick, so these have to exist before a signal can
// reach it.
WorkspaceStatusRow::WorkspaceStatusRow(PageContext &context, RuntimeHandle &runtime, SettingsHandle &settings,
                                       ChannelsHandle &channels, ModelsHandle &models, QWidget *parent)
    : QWidget(parent), m_context(context), m_runtime(runtime), m_settings(settings), m_channels(channels),
      m_models(models)
{
    setObjectName(QStringLiteral("workspaceStatusRow"));
    const QString webUiUrl = gateway_probes::webUiUrl(m_runtime.gatewayPort());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The address in the note opens the Web UI as its button does, signed in.
    m_gateway = new WorkspaceStatusCard(
        webUiUrl, [this](const QString &) { _handleRuntimeAction(GatewayCommand::OpenWebUi); }, this);
    m_model = new QuickModelCard([&context] { context.router.go(QStringLiteral("/models")); }, this);
    // From a failed bot check the user comes to fix it: the Telegram card opens.
    m_channelCard = new QuickChannelCard(
        [this] {
            if (m_telegramCheckFailed)
                m_channels.expandedChannelProvider().set(QStringLiteral("telegram"));
            m_context.router.go(QStringLiteral("/channels"));
        },
        this);
    // Settings files that could not be read are named here; the rest of the page still shows the others.
    m_problems = makeLabel(QString(), "error", QStringLiteral("settingsProblems"), this);
    m_problems->setWordWrap(true);
    m_problems->hide();
    column->addWidget(m_problems);
    m_gateway->addLine(new GatewayLoadLine(context, runtime, m_gateway));
    column->addWidget(m_gateway);
    column->addWidget(m_model);
    column->addWidget(m_channelCard);
    // Captures the service rather than the row; the answer comes back through the service's
    // changed signal and render().
    m_try = new TryAgentCard([&chat = models.agentChatServiceProvider()](
                                 QString message, bool toTelegram) { chat.send(message, toTelegram); },
                             this);
    column->addWidget(m_try);

    for (AsyncStateBase *state : std::initializer_list<AsyncStateBase *>{
             &m_runtime.runtimeStatusProvider(), &m_settings.configSnapshotProvider(),
             &m_channels.wechatPluginStatusProvider()})
        connect(state, &AsyncStateBase::changed, this, &WorkspaceStatusRow::render);
    connect(&m_runtime.runtimePendingActionProvider(), &ValueBase::changed, this,
            &WorkspaceStatusRow::render);
    // Drives the seconds shown in the gateway note. It is only set up here; render() starts and
    // stops it.
    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &WorkspaceStatusRow::render);
    connect(&m_runtime.gatewayKeeper(), &GatewayKeeper::gaveUpReasonChanged, this,
            &WorkspaceStatusRow::render);
    connect(&m_runtime.configValidatorProvider(), &ConfigValidator::finished, this,
            &WorkspaceStatusRow::render);
    connect(&m_channels.channelCheckServiceProvider(), &ChannelCheckService::changed, this,
            &WorkspaceStatusRow::render);
    connect(&m_models.agentChatServiceProvider(), &AgentChatService::changed, this,
            &WorkspaceStatusRow::render);
    // While the Workspace shows, the bot's connection is asked again every few minutes.
    auto *recheck = new QTimer(this);
    recheck->setInterval(channel_check::refreshEvery);
    connect(recheck, &QTimer::timeout, this, [this] {
        if (isVisible() && m_gatewayRunning)
            m_channels.channelCheckServiceProvider().refresh();
    });
    recheck->start();
    m_runtime.runtimeStatusProvider().ensure();
    m_settings.configSnapshotProvider().ensure();

    // Every visit, and every return of the app to the foreground, detects the WeChat plugin afresh (a first
    // read is fresh already, so it is not run twice).
    if (m_channels.wechatPluginStatusProvider().hasStarted()) {
        // Deferred to the event loop, so the fresh detection begins after the constructor has
        // finished and the first render() has shown the value already held.
        QPointer<WorkspaceStatusRow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->m_channels.wechatPluginStatusProvider().invalidate();
        });
    } else {
        m_channels.wechatPluginStatusProvider().ensure();
    }
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_channels.wechatPluginStatusProvider().invalidate();
    });
    // The signals report later changes only; this draws what the providers hold already, or
    // defaults for what is still unread.
    render();
}

WorkspaceStatusRow::~WorkspaceStatusRow() = default;

// Gives the text under the status label. A ready Web UI yields the address line, the version line
// and one line per health warning, so one warning makes three lines. In other states the status
// text replaces the address and warnings are left out. The address must stay in the text
// unchanged, since the card searches for it to make the link.
QString WorkspaceStatusRow::_runtimeNote(const RuntimeStatus &status, const QString &webUiUrl)
{
    const QString versionLine =
        QStringLiteral("当前版本：") + (status.version.isEmpty() ? QStringLiteral("未安装") : status.version);
    if (status.webUiReady) {
        QString note =
            QStringLiteral("OpenClaw 运行中，可访问 ") + webUiUrl + QLatin1Char('\n') + versionLine;
        for (const QString &warning : status.healthWarnings)
            note += QStringLiteral("\n⚠ ") + warning;
        return note;
    }
    return status.statusText + QLatin1Char('\n') + versionLine;
}

QString WorkspaceStatusRow::_formatRuntimeActionError(const std::exception_ptr &error)
{
    // Trimmed because _handleRuntimeAction() tests how the text begins.
    return errorTextForm(error).trimmed();
}

// Redraws the whole row from the current state. Each call builds a fresh item and view instead of
// tracking differences, so any signal can trigger it, as can m_tick once a second. Values not read
// yet are replaced by defaults, so nothing here waits.
void WorkspaceStatusRow::render()
{
    const auto &statusState = m_runtime.runtimeStatusProvider();
    const RuntimeStatus status = statusState.valueOrNull().value_or(RuntimeStatus::notYetRead());
    const PendingAction pending = m_runtime.runtimePendingActionProvider().get();
    // Loading, a first read not yet begun and a running action all count as busy. The item then
    // gets no open, start, stop or restart action, and the card disables those buttons.
    const bool busy = statusState.isLoading() || !statusState.hasStarted() || pending.has_value();

    WorkspaceStatusItem item;
    // The tests go from the earliest missing condition to the last, so each relies on the ones
    // before it: installed and running without a ready Web UI gives 启动中.
    if (!status.nodeAvailable || !status.installed)
        item.statusLabel = QStringLiteral("未就绪");
    else if (!status.running)
        item.statusLabel = QStringLiteral("待启动");
    else if (!status.webUiReady)
        item.statusLabel = QStringLiteral("启动中");
    else
        item.statusLabel = QStringLiteral("运行中");
    // The first candidate for the note. Those below overwrite it in rising priority: the reason
    // for giving up, a running action, the opening of the Web UI, a checkup or repair.
    item.note = _runtimeNote(status, gateway_probes::webUiUrl(m_runtime.gatewayPort()));
    // Stopped after the automatic restarts failed: why it last ended, until the user starts it again.
    if (const QString &gaveUp = m_runtime.gatewayKeeper().gaveUpReason();
        !status.running && !gaveUp.isEmpty())
        item.note = QStringLiteral("OpenClaw 多次自动重启后仍然退出，已停止自动重启。\n") + gaveUp;
    // While an action runs, the card says what it is doing and for how long, not the state it left.
    if (pending) {
        const qint64 seconds = m_runtime.runtimeStatusNotifier().actionElapsedMs() / 1000;
        if (pending == RuntimeAction::Start)
            item.statusLabel = QStringLiteral("正在启动 OpenClaw…");
        else if (pending == RuntimeAction::Stop)
            item.statusLabel = QStringLiteral("正在停止…");
        else
            item.statusLabel = QStringLiteral("正在重启 OpenClaw…");
        // With 12 seconds gone, a stop shows just the time, a start or restart adds the hint about
        // busy computers, and a plugin download replaces the line altogether.
        item.note = QStringLiteral("已用时 %1 秒").arg(seconds);
        // The runtime fetching a plugin from npm before it listens is the wait, not a busy computer.
        if (const QString &plugin = m_runtime.runtimeStatusNotifier().fetchingPlugin();
            pending != RuntimeAction::Stop && !plugin.isEmpty())
            item.note = QStringLiteral("正在下载 OpenClaw 插件 %1…（已用时 %2 秒）").arg(plugin).arg(seconds);
        else if (pending != RuntimeAction::Stop)
            item.note += QStringLiteral("，较忙的电脑上可能需要一分钟");
    }
    // The runtime takes seconds to hand out the Web UI's one-time sign-in: until the browser was asked, the
    // card says so and counts, and the button waits.
    if (m_opening.isValid())
        item.note = QStringLiteral("正在打开网页界面…（已用时 %1 秒）").arg(m_opening.elapsed() / 1000);
    // The doctor starts the runtime's command line: seconds.
    if (m_checkup.isValid())
        item.note = QStringLiteral("%1（已用时 %2 秒）")
                        .arg(m_repairStep.isEmpty() ? QStringLiteral("正在体检…")
                                                    : QStringLiteral("一键修复：") + m_repairStep)
                        .arg(m_checkup.elapsed() / 1000);
    // An active timer is left alone: start() would begin its second anew, and frequent renders
    // could then hold back the tick. With no action or clock running the timer stops, and redraws
    // come from signals again.
    if (pending || m_opening.isValid() || m_checkup.isValid()) {
        if (!m_tick->isActive())
            m_tick->start();
    } else {
        m_tick->stop();
    }
    if (pending == RuntimeAction::Start)
        item.primaryLabel = QStringLiteral("启动中");
    else if (pending == RuntimeAction::Stop)
        item.primaryLabel = QStringLiteral("停止中");
    else if (pending == RuntimeAction::Restart)
        item.primaryLabel = QStringLiteral("重启中");
    else
        item.primaryLabel = status.running ? QStringLiteral("停止") : QStringLiteral("启动");
    item.logsAction = [this] { m_context.router.go(QStringLiteral("/logs")); };
    // A repair runs on the same clock, so leaving the action out also keeps the button off in the
    // middle of a repair.
    if (!m_checkup.isValid())
        item.checkupAction = [this] { _checkup(); };
    // No result yet and a valid result both leave the summary empty, which hides the card's
    // problem row.
    if (const auto checked = m_runtime.configValidatorProvider().latest(); checked && !checked->valid()) {
        item.configSummary = config_validation::summary(*checked);
        QStringList lines;
        for (const ConfigIssue &issue : checked->issues)
            lines << QStringLiteral("• ") + config_validation::describe(issue);
        item.configReport = lines.join(QLatin1Char('\n'));
    }
    if (!busy) {
        // Not tied to a running gateway: opening is offered while it is stopped too, and
        // _handleRuntimeAction() words its message accordingly.
        if (!m_opening.isValid())
            item.openAction = [this] { _handleRuntimeAction(GatewayCommand::OpenWebUi); };
        const GatewayCommand primary = status.running ? GatewayCommand::Stop : GatewayCommand::Start;
        item.primaryAction = [this, primary] { _handleRuntimeAction(primary); };
        if (status.installed && status.running)
            item.restartAction = [this] { _handleRuntimeAction(GatewayCommand::Restart); };
    }
    m_gateway->setItem(std::move(item));

    const AppConfigSnapshot snapshot =
        m_settings.configSnapshotProvider().valueOrNull().value_or(AppConfigSnapshot());
    const QStringList problems = snapshot.problems();
    m_problems->setText(problems.join(QLatin1Char('\n')));
    m_problems->setVisible(!problems.isEmpty());
    // The snapshot checked every file as it read it: one that could not be read is empty and named above.
    const ModelConfig modelConfig = snapshot.modelConfig();
    const TelegramConfig telegram = TelegramConfig::fromRaw(snapshot.telegramRaw);
    const bool hasFeishu = snapshot.hasFeishuConfig();
    std::function<void(QString)> savePrimary;
    // The config and the stamp come from the same snapshot and travel together, so the save names
    // the file state its values were based on. Without models the function stays empty and the
    // card gets nothing to call.
    if (!modelConfig.models.isEmpty())
        savePrimary = [this, modelConfig, stamp = snapshot.modelStamp](QString ref) {
            _savePrimaryModel(modelConfig, stamp, ref);
        };
    m_model->setConfig(modelConfig, savePrimary);

    const WechatPluginStatus wechat =
        m_channels.wechatPluginStatusProvider().valueOrNull().value_or(WechatPluginStatus());
    QStringList platforms;
    if (wechat.connected)
        platforms << QStringLiteral("微信");
    // Set up, on or off, as WeChat is once connected: switched off it keeps its line and its switch.
    if (telegram.isConfigured())
        platforms << QStringLiteral("Telegram");
    if (hasFeishu)
        platforms << QStringLiteral("飞书");
    std::function<void(bool)> toggleTelegram, toggleWechat;
    if (telegram.isConfigured())
        toggleTelegram = [this, telegram, stamp = snapshot.telegramStamp](bool enabled) {
            _toggleTelegram(telegram, stamp, enabled);
        };
    if (wechat.connected)
        toggleWechat = [this](bool enabled) { _toggleWechat(enabled); };
    m_channelCard->setState(telegram, telegram.isConfigured(), wechat, platforms, toggleTelegram,
                            toggleWechat);

    // The bot's connection as the running gateway last said it; asked again when the gateway starts.
    const bool running = status.running;
    ChannelCheckService &checks = m_channels.channelCheckServiceProvider();
    // Reacts to the step from stopped to running, not to running itself, so m_gatewayRunning must
    // be overwritten after this test. Further renders with a running gateway ask nothing here.
    if (running && !m_gatewayRunning && telegram.isComplete())
        checks.refreshUnlessFresh(std::chrono::minutes(1));
    m_gatewayRunning = running;
    QString checkText;
    bool checkFailed = false;
    const std::optional<ChannelCheck> &last = checks.last();
    // With the gateway stopped, Telegram switched off or a new check under way, an earlier result
    // is not shown: the text stays empty and the failure flag false.
    if (running && telegram.enabled && last && !checks.isChecking()) {
        const TelegramCheck &bot = last->telegram;
        // A problem of the check as a whole fails it whatever state the bot is in, and its text
        // comes first. After that a connected bot gives its short text, a failed one its message,
        // and any other state nothing.
        checkFailed = !last->problem.isEmpty() || bot.state == TelegramCheck::State::TokenRejected ||
                      bot.state == TelegramCheck::State::Unreachable ||
                      bot.state == TelegramCheck::State::Failed;
        checkText = !last->problem.isEmpty() ? last->problem
                    : bot.state == TelegramCheck::State::Connected
                        ? QStringLiteral("Telegram：") + bot.shortText()
                    : checkFailed ? bot.message()
                                  : QString();
    }
    m_channelCard->setTelegramCheck(checkText, checkFailed);
    m_telegramCheckFailed = checkFailed;

    const AgentChatService &chat = m_models.agentChatServiceProvider();
    TryAgentCard::View tryView;
    tryView.gatewayRunning = running && status.webUiReady;
    tryView.telegramReady = telegram.isComplete();
    tryView.busy = chat.isBusy();
    tryView.partialReply = chat.partialReply();
    tryView.last = chat.last();
    m_try->setView(tryView);
}

// Collects the doctor's report, the security audit and the app's own findings, and shows them in a
// drawer. m_checkup is valid for the whole run, which keeps the seconds counting and the checkup
// button off. Success and failure meet after the try block, where the clock is cleared.
QCoro::Task<> WorkspaceStatusRow::_checkup()
{
    QPointer<WorkspaceStatusRow> self(this);
    m_checkup.start();
    render();
    std::optional<DoctorReport> report;
    QString failure;
    try {
        const ProjectPaths paths = co_await m_runtime.projectContextServiceProvider().resolve();
        RuntimeAsker &runtime = m_runtime.runtimeAskerProvider();
        // The doctor and the security audit side by side (each a start of Node), then what the app knows.
        QCoro::Task<QList<DoctorFinding>> audit = doctor_check::audit(runtime);
        report = co_await doctor_check::run(runtime);
        const QList<DoctorFinding> critical = co_await audit;
        // The row can have gone during the waits, and the next lines use its members.
        if (!self)
            co_return;
        QStringList configIssues;
        if (const auto checked = m_runtime.configValidatorProvider().latest(); checked && !checked->valid())
            for (const ConfigIssue &issue : checked->issues)
                configIssues << config_validation::describe(issue);
        const QString logs = paths.logsDir();
        const auto measure = [logs] { return gateway_load::folderBytes(logs); };
        const qint64 logBytes = co_await onWorker(measure);
        doctor_check::add(*report, critical);
        doctor_check::add(*report, doctor_check::appFindings(configIssues, logBytes));
    } catch (...) {
        failure = errorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // Cleared before render(), which would otherwise go on counting and keep the button off.
    m_checkup.invalidate();
    render();
    // Empty if the path lookup or the doctor's run threw; the message then takes the drawer's
    // place.
    if (!report) {
        m_context.messages.showMessage(failure);
        co_return;
    }
    _showCheckup(*report);
}

void WorkspaceStatusRow::_showCheckup(const DoctorReport &report)
{
    QWidget *host = m_context.overlayHost ? m_context.overlayHost : window();
    // The callback is made before open() returns the drawer, so both share this holder, which is
    // filled afterwards. The QPointer inside becomes null when the drawer is destroyed, hence the
    // test before close().
    const auto drawer = std::make_shared<QPointer<SideDrawer>>();
    *drawer = DrawerFrame::open(host, QStringLiteral("体检结果"), new CheckupReport(report, [this, drawer] {
                                    if (*drawer)
                                        (*drawer)->close();
                                    _repair();
                                }));
}

// Asks first, then runs the repair under the clock and note of a checkup and shows the report it
// returns. That drawer can lead to another repair.
QCoro::Task<> WorkspaceStatusRow::_repair()
{
    QPointer<WorkspaceStatusRow> self(this);
    MessageBar &messages = m_context.messages;
    QWidget *host = m_context.overlayHost ? m_context.overlayHost : window();
    const std::optional<bool> answer = co_await ConfirmationDialog::ask(
        host,
        QStringLiteral(
            "一键修复会先备份当前设置，然后停止 OpenClaw，按 OpenClaw 自己的修复方法处理体检发现的问题，"
            "再重新启动它并重新体检。要继续吗？"));
    // An empty answer counts as no. The clock is tested because a checkup may have started while
    // the dialog was open.
    if (answer != true || !self || m_checkup.isValid())
        co_return;
    m_checkup.start();
    // Filled before the first step is reported, since an empty text would make the note read
    // 正在体检….
    m_repairStep = RepairStep{}.text();
    render();
    std::optional<DoctorReport> report;
    QString failure;
    try {
        // A step may be reported after the row is gone, so the callback goes through the QPointer.
        report = co_await m_runtime.runtimeRepairProvider().run([self](const RepairStep &step) {
            if (!self)
                return;
            self->m_repairStep = step.text();
            self->render();
        });
    } catch (...) {
        failure = errorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    m_checkup.invalidate();
    // Left filled, it would label the next plain checkup as a repair.
    m_repairStep.clear();
    render();
    const QString backedUp = QStringLiteral("修复前的设置已备份，可在“更新维护”中恢复。");
    if (!report) {
        messages.reportFinished(QStringLiteral("一键修复"),
                                QStringLiteral("一键修复没有完成：") + failure + QLatin1Char(' ') + backedUp);
        co_return;
    }
    messages.reportFinished(QStringLiteral("一键修复"), QStringLiteral("一键修复完成。") + backedUp);
    _showCheckup(*report);
}

// Carries out one gateway command and says how it went. Start, stop and restart share the message
// at the end; a failed opening reports on its own and returns early. Start, stop and restart touch
// no buttons here: a change of the pending action reaches render(), which withholds their actions.
QCoro::Task<> WorkspaceStatusRow::_handleRuntimeAction(GatewayCommand command)
{
    QPointer<WorkspaceStatusRow> self(this);
    RuntimeStatusNotifier &notifier = m_runtime.runtimeStatusNotifier();
    MessageBar &messages = m_context.messages;
    QString message;
    bool failedToRun = false;
    try {
        switch (command) {
        case GatewayCommand::OpenWebUi: {
            // The browser opens even while the gateway is stopped, but the user is told what they will see.
            const QString url = gateway_probes::webUiUrl(m_runtime.gatewayPort());
            const auto known = notifier.state().valueOrNull();
            // Taken before the wait, so the message tells the state at the click. A status not yet
            // read counts as not ready.
            const bool ready = known && known->webUiReady;
            // From here until invalidate(), render() shows the seconds and withholds the open
            // action.
            m_opening.start();
            render();
            try {
                co_await notifier.openWebUi();
            } catch (...) {
                if (self) {
                    m_opening.invalidate();
                    render();
                    messages.showMessage(QStringLiteral("无法打开浏览器，请手动访问 ") + url,
                                         QStringLiteral("复制地址"),
                                         [url] { QGuiApplication::clipboard()->setText(url); });
                }
                // The failure has its own message with the address to copy, so the common one
                // below is skipped.
                co_return;
            }
            if (!self)
                co_return;
            m_opening.invalidate();
            render();
            message = ready ? QStringLiteral("已打开网页界面")
                            : QStringLiteral("已打开网页界面，但 OpenClaw 当前未运行，请先点击「启动」。");
            break;
        }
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
        // The link to the log hangs on the wording: an error text that no longer begins with 启动失败
        // would be shown without it.
        failedToRun = message.startsWith(QStringLiteral("启动失败"));
    }
    if (!self)
        co_return;
    if (failedToRun) {
        // The gateway's own words are in its log: one click away.
        Navigator &router = m_context.router;
        // The message's button may be pressed after the row is gone, so its action captures the
        // router and not the row.
        messages.showMessage(message, QStringLiteral("查看日志"),
                             [&router] { router.go(QStringLiteral("/logs")); });
    } else {
        messages.showMessage(message);
    }
}

namespace {
// What a save of the row says: `done`, or the failure. Settings that cannot be written are reported rather
// than lost silently, and the row shows the values it holds again (a switch flipped for nothing flips back);
// what the save did write reaches the row through the shared values.
ActionWords savedWords(const QString &done, std::function<void()> render)
{
    ActionWords words;
    words.done = done;
    words.failed = std::move(render);
    return words;
}
} // namespace

// Writes the chosen model. The parameters are taken by value: the coroutine keeps its own copies
// over the wait, while the closure that started it can be replaced by the next render().
QCoro::Task<> WorkspaceStatusRow::_savePrimaryModel(ModelConfig config, FileStamp base, QString modelRef)
{
    if (modelRef.trimmed().isEmpty())
        co_return;
    const ModelConfig changed = config.copyWith(modelRef);
    QCoro::Task<FileStamp> save = m_settings.configRepositoryProvider().saveModelConfig(changed, base);
    const QString done = QStringLiteral("当前模型已更新");
    const ActionWords words = savedWords(done, [this] { render(); });
    co_await runAction(this, m_context.messages, std::move(save), words);
}

// Goes through the plugin service, not the settings repository, and so takes no file stamp.
QCoro::Task<> WorkspaceStatusRow::_toggleWechat(bool enabled)
{
    QCoro::Task<> save = m_channels.wechatPluginServiceProvider().setEnabled(enabled);
    const ActionWords words = savedWords(QStringLiteral("微信状态已更新"), [this] { render(); });
    co_await runAction(this, m_context.messages, std::move(save), words);
}

QCoro::Task<> WorkspaceStatusRow::_toggleTelegram(TelegramConfig config, FileStamp base, bool enabled)
{
    // The config is checked as it would be with the switch on. One with a problem is refused with
    // that text and nothing is written; switching off is never held back by it.
    if (const QString problem = config.copyWith(enabled).problem(); enabled && !problem.isEmpty()) {
        m_context.messages.showMessage(problem);
        co_return;
    }
    const TelegramConfig changed = config.copyWith(enabled);
    QCoro::Task<FileStamp> save = m_settings.configRepositoryProvider().saveTelegramConfig(changed, base);
    const QString done = QStringLiteral("Telegram 状态已更新");
    const ActionWords words = savedWords(done, [this] { render(); });
    co_await runAction(this, m_context.messages, std::move(save), words);
}
