/*
 * Guides a new user through setting a model, setting a messaging platform and starting the
 * runtime, then offers to open the web UI. The constructor builds fixed widgets and subscribes to
 * the runtime, settings and channel states; each change runs render, which fills in texts, swaps
 * the step list for the summary and rebuilds the step rows when their state differs. render also
 * stores m_modelDone, m_platformDone and m_running, and the click handlers choose their action
 * from these, so a button acts on what was last rendered. StepItem is a clickable row that paints
 * its own background under child labels and icons.
 */
#include "features/welcome/welcome_page.h"

#include "core/common/errors.h"
#include "features/shared/icon_widget.h"
#include "features/shared/message_bar.h"
#include "features/shared/navigator.h"
#include "features/shared/page_action.h"
#include "features/shared/page_content_layout.h"
#include "features/shared/section_card.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

// ---- step row -----------------------------------------------------------------------------------------

StepItem::StepItem(int number, const QString &title, const QString &subtitle, bool done, QWidget *parent)
    : QAbstractButton(parent), m_done(done)
{
    setObjectName(QStringLiteral("step%1").arg(number));
    setAccessibleName(title);
    // A finished step is announced as completed instead of by its subtitle, because the check mark
    // alone says nothing to a screen reader.
    setAccessibleDescription(done ? QStringLiteral("已完成") : subtitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    QWidget *badge;
    if (done) {
        badge = new IconWidget(IconKind::Check, ColorRole::Success, 20, this);
        badge->setObjectName(QStringLiteral("stepCheck"));
    } else {
        auto *numberLabel =
            makeLabel(QString::number(number), "labelLarge", QStringLiteral("stepNumber"), this);
        numberLabel->setAlignment(Qt::AlignCenter);
        badge = numberLabel;
    }
    // The size and the left margin of 16 above match the circle drawn in paintEvent; change them
    // together or the number slips out of its circle.
    badge->setFixedSize(32, 32);
    row->addWidget(badge);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *titleLabel =
        makeLabel(title, done ? "doneTitle" : "titleMedium", QStringLiteral("stepTitle"), this);
    auto *subtitleLabel = makeLabel(subtitle, "bodyMedium", QStringLiteral("stepSubtitle"), this);
    column->addWidget(titleLabel);
    column->addWidget(subtitleLabel);
    row->addLayout(column, 1);
    row->addWidget(new IconWidget(IconKind::ArrowRight, ColorRole::SecondaryText, 18, this));
    // Clicks on a label or icon have to reach the button itself. This runs after all children
    // exist, since widgets added later would not be covered.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height is fixed once, from the texts given here; 64 is the least, so a row whose layout
    // needs only 56 still gets 64.
    setFixedHeight(qMax(64, row->sizeHint().height()));
}

QSize StepItem::sizeHint() const
{
    // 400 is just a preferred width: the expanding policy lets the row fill the list.
    return QSize(400, layout()->sizeHint().height());
}

void StepItem::paintEvent(QPaintEvent *)
{
    // The palette is read on each paint, so a repaint after a theme change picks up the new
    // colours.
    const ShellPalette &palette = ShellPalette::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_done ? palette.success : palette.pillBackground;
    if (m_done)
        fill.setAlphaF(0.12f);
    // Keyboard focus gets the same accent border as hovering, which shows keyboard users the row
    // they are on.
    painter.setPen(QPen(underMouse() || hasFocus() ? palette.accent : palette.cardBorder, 1));
    painter.setBrush(fill);
    // The half-pixel inset centres the 1 pixel pen on whole pixels, so the straight edges stay
    // sharp and the border is not cut off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // The circle behind the number or check mark.
    QColor circle = m_done ? palette.success : palette.accent;
    circle.setAlphaF(0.18f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(circle);
    // Centred vertically like the badge: a row 64 high puts the circle at y 16. The badge is a
    // child widget and is painted afterwards, on top of it.
    painter.drawEllipse(QRectF(16, (height() - 32) / 2.0, 32, 32));
}

// ---- page ---------------------------------------------------------------------------------------------

WelcomePage::WelcomePage(PageContext &context, RuntimeHandle &runtime, SettingsHandle &settings,
                         ChannelsHandle &channels, QWidget *parent)
    : QWidget(parent), m_context(context), m_runtime(runtime), m_settings(settings), m_channels(channels)
{
    // Texts that depend on the state are left empty here and filled by the render at the end; the
    // connections to the loaded states come last, once every widget that render touches exists.
    setObjectName(QStringLiteral("pagewelcome"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Hero
    auto *hero = new CardBox(content);
    hero->setObjectName(QStringLiteral("welcomeHero"));
    hero->body()->setContentsMargins(14, 14, 14, 14);
    hero->body()->setSpacing(10);
    m_headline = makeLabel(QString(), "headlineLarge", QStringLiteral("welcomeHeadline"), hero);
    m_heroText = makeLabel(QString(), "bodyLarge", QStringLiteral("welcomeHeroText"), hero);
    m_heroText->setWordWrap(true);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_primary = makeButton(QString(), true, QStringLiteral("welcomePrimary"), hero);
    m_secondary = makeButton(QStringLiteral("打开工作台"), false, QStringLiteral("welcomeSecondary"), hero);
    buttons->addWidget(m_primary);
    buttons->addWidget(m_secondary);
    buttons->addStretch();
    hero->body()->addWidget(m_headline);
    hero->body()->addWidget(m_heroText);
    hero->body()->addSpacing(6);
    hero->body()->addLayout(buttons);
    connect(m_primary, &QPushButton::clicked, this, &WelcomePage::_handlePrimaryAction);
    connect(m_secondary, &QPushButton::clicked, this,
            [this] { m_context.router.go(QStringLiteral("/workspace")); });
    column->addWidget(hero);

    // Steps
    auto *stepsBody = new QWidget;
    // Kept as a member because _buildSteps empties and refills this layout, using its widget as
    // the rows' parent.
    m_stepList = new QVBoxLayout(stepsBody);
    m_stepList->setContentsMargins(0, 0, 0, 0);
    m_stepList->setSpacing(10);
    m_steps = new SectionCard(QStringLiteral("推荐操作"),
                              QStringLiteral("先完成下面的几步，再去看更进阶的选项。"), stepsBody, content);
    m_steps->setObjectName(QStringLiteral("welcomeSteps"));
    column->addWidget(m_steps);

    // Hint
    m_hint = new QWidget(content);
    m_hint->setObjectName(QStringLiteral("welcomeHint"));
    auto *hintRow = new QHBoxLayout(m_hint);
    hintRow->setContentsMargins(12, 0, 12, 0);
    hintRow->addWidget(new IconWidget(IconKind::Info, ColorRole::Accent, 18, m_hint));
    hintRow->addWidget(makeLabel(QStringLiteral("如果你不确定该先点哪个，就从第一步开始。"), "bodyMedium",
                                 QStringLiteral("welcomeHintText"), m_hint),
                       1);
    column->addWidget(m_hint);

    // Ready summary
    auto *summary = new CardBox(content);
    m_summary = summary;
    m_summary->setObjectName(QStringLiteral("welcomeSummary"));
    summary->body()->setContentsMargins(14, 14, 14, 14);
    auto *summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(16);
    m_summaryIcon = new IconWidget(IconKind::Rocket, ColorRole::Accent, 36, summary);
    auto *summaryColumn = new QVBoxLayout;
    summaryColumn->setSpacing(6);
    m_summaryTitle = makeLabel(QString(), "titleLarge", QStringLiteral("summaryTitle"), summary);
    m_summaryText = makeLabel(QString(), "bodyMedium", QStringLiteral("summaryText"), summary);
    m_summaryText->setWordWrap(true);
    summaryColumn->addWidget(m_summaryTitle);
    summaryColumn->addWidget(m_summaryText);
    auto *summaryButtons = new QHBoxLayout;
    summaryButtons->setSpacing(10);
    auto *toWorkspace =
        makeButton(QStringLiteral("查看工作台"), false, QStringLiteral("summaryWorkspace"), summary);
    m_summaryAction = makeButton(QString(), true, QStringLiteral("summaryAction"), summary);
    summaryButtons->addWidget(toWorkspace);
    summaryButtons->addWidget(m_summaryAction);
    summaryButtons->addStretch();
    summaryColumn->addSpacing(6);
    summaryColumn->addLayout(summaryButtons);
    summaryRow->addWidget(m_summaryIcon, 0, Qt::AlignTop);
    summaryRow->addLayout(summaryColumn, 1);
    summary->body()->addLayout(summaryRow);
    connect(toWorkspace, &QPushButton::clicked, this,
            [this] { m_context.router.go(QStringLiteral("/workspace")); });
    // The choice is made at the click, not when connecting, since one button serves both starting
    // and opening.
    connect(m_summaryAction, &QPushButton::clicked, this, [this] {
        if (m_running)
            _handleOpenWebUi();
        else
            _handleStartAction();
    });
    column->addWidget(m_summary);
    column->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PageContentLayout(content, PageContentWidth::fluid));

    // Start every load first and listen after: each load that begins now would rebuild the page at once,
    // before its first paint; the one render below shows whatever they already hold.
    const std::initializer_list<AsyncStateBase *> states{&m_runtime.runtimeStatusProvider(),
                                                         &m_settings.configSnapshotProvider(),
                                                         &m_channels.wechatPluginStatusProvider()};
    for (AsyncStateBase *state : states)
        state->ensure();
    for (AsyncStateBase *state : states)
        connect(state, &AsyncStateBase::changed, this, &WelcomePage::render);
    // A pending start changes labels before the status itself changes, so it needs its own
    // subscription.
    connect(&m_runtime.runtimePendingActionProvider(), &ValueBase::changed, this, &WelcomePage::render);
    render();
}

// The order sets the priority: a start in progress wins, then the first missing piece of setup.
// With a model but no platform the label asks for the platform, even if the gateway already runs.
QString WelcomePage::_primaryActionLabel(bool starting, bool modelDone, bool platformDone, bool running)
{
    if (starting)
        return QStringLiteral("启动中");
    if (!modelDone)
        return QStringLiteral("设置模型");
    if (!platformDone)
        return QStringLiteral("设置消息平台");
    if (running)
        return QStringLiteral("打开网页界面");
    return QStringLiteral("启动 OpenClaw");
}

// Brings the whole page in line with the current states. It can run at any time, also before
// anything has loaded: each missing value is replaced by a default, so the page has something to
// show at once.
void WelcomePage::render()
{
    const RuntimeStatus status =
        m_runtime.runtimeStatusProvider().valueOrNull().value_or(RuntimeStatus::notYetRead());
    const AppConfigSnapshot snapshot =
        m_settings.configSnapshotProvider().valueOrNull().value_or(AppConfigSnapshot());
    const WechatPluginStatus wechat =
        m_channels.wechatPluginStatusProvider().valueOrNull().value_or(WechatPluginStatus());
    const bool starting = m_runtime.runtimePendingActionProvider().get() == RuntimeAction::Start;
    // A file that could not be read is empty in the snapshot, so it counts as not configured.
    const bool modelDone = snapshot.hasModelConfig();
    // One platform is enough; the three are alternatives, not separate steps.
    const bool platformDone = wechat.connected || snapshot.hasTelegramConfig() || snapshot.hasFeishuConfig();
    // Stored for the handlers, which run later and do not read the providers again.
    m_modelDone = modelDone;
    m_platformDone = platformDone;
    m_running = status.running;
    // Each true counts as 1, so a model and a platform without a running gateway give 2.
    const int completed = int(modelDone) + int(platformDone) + int(status.running);
    const bool basicsReady = modelDone && platformDone;
    const bool done = completed == 3 || status.running;

    // The count is shown only while the gateway is stopped, when completed is at most 2. It
    // therefore runs from 1 to 3 and never says that 0 steps remain: with only a model set it is 3
    // - 1 = 2.
    m_headline->setText(done ? QStringLiteral("现在可以直接使用")
                             : QStringLiteral("还差 %1 步就能开始").arg(3 - completed));
    m_heroText->setText(done ? QStringLiteral("当前基础配置已经齐全，你可以继续启动、检查或调整细节。")
                             : QStringLiteral("你不需要懂复杂设置，按照下面的顺序一步步点下去就可以。"));
    m_primary->setText(_primaryActionLabel(starting, modelDone, platformDone, status.running));

    // The steps with their hint and the summary exclude each other. Once model and platform are
    // set, the third step disappears with the list, and starting is left to the summary's button
    // and the hero's.
    m_steps->setVisible(!basicsReady);
    m_hint->setVisible(!basicsReady);
    m_summary->setVisible(basicsReady);

    // The rows change only with what they show: a status read that changes nothing keeps them.
    const StepState shown{modelDone, platformDone, status.running, starting};
    // Rebuilding replaces the row widgets, and new ones would not hold the keyboard focus that an
    // old row had.
    if (shown != m_shownSteps)
        _buildSteps(shown);

    m_summaryIcon->setKind(status.running ? IconKind::Check : IconKind::Rocket);
    m_summaryIcon->setRole(status.running ? ColorRole::Success : ColorRole::Accent);
    m_summaryTitle->setText(status.running ? QStringLiteral("现在可以直接使用")
                                           : QStringLiteral("基础设置已经完成"));
    // Running is tested before starting, so a start still marked as pending does not hide that the
    // gateway is already up.
    if (status.running)
        m_summaryText->setText(
            QStringLiteral("OpenClaw 已经在运行，你可以直接打开网页界面，或者进入工作台查看当前状态。"));
    else if (starting)
        m_summaryText->setText(QStringLiteral("OpenClaw 正在启动，请稍候 Web UI 就绪。"));
    else
        m_summaryText->setText(
            QStringLiteral("现在只差启动 OpenClaw。启动后就可以直接打开网页界面开始使用。"));
    // The label has to follow the same m_running value that the button's click handler tests, or
    // it would announce the wrong action.
    m_summaryAction->setText(status.running
                                 ? QStringLiteral("打开网页界面")
                                 : (starting ? QStringLiteral("启动中") : QStringLiteral("启动 OpenClaw")));
}

void WelcomePage::_buildSteps(const StepState &state)
{
    // Recorded together with the rebuild, so that the next render compares against the rows
    // actually on screen.
    m_shownSteps = state;
    clearLayout(m_stepList);
    struct Step
    {
        QString title, subtitle;
        bool done;
        std::function<void()> tap;
    };
    // The order here gives both the numbers on screen and the sequence in which the page's main
    // button leads through setup. The starting flag changes just the last subtitle; that step
    // counts as done only when the gateway runs.
    const QList<Step> steps{
        {QStringLiteral("先设置模型"), QStringLiteral("让 OpenClaw 知道要用哪个模型。"), state.modelDone,
         [this] { m_context.router.go(QStringLiteral("/models")); }},
        {QStringLiteral("设置消息平台"), QStringLiteral("设置你想跟 OpenClaw 对话的聊天软件。"),
         state.platformDone, [this] { m_context.router.go(QStringLiteral("/channels")); }},
        {QStringLiteral("最后启动服务"),
         state.starting ? QStringLiteral("正在启动 OpenClaw，请稍候 Web UI 就绪。")
                        : QStringLiteral("完成前两步后，再一键启动。"),
         state.running, [this] { _handleStartAction(); }},
    };
    for (int i = 0; i < steps.size(); ++i) {
        // Numbers begin at 1, so the rows are named step1 to step3.
        auto *item =
            new StepItem(i + 1, steps[i].title, steps[i].subtitle, steps[i].done, m_stepList->parentWidget());
        // The connection keeps its own copy of the function, so it stays valid after the local
        // list is gone.
        connect(item, &QAbstractButton::clicked, this, steps[i].tap);
        m_stepList->addWidget(item);
    }
}

QList<StepItem *> WelcomePage::stepItems() const
{
    // Taken from the layout at each call, so the answer follows the latest rebuild; pointers kept
    // from before one should not be used.
    return widgetsIn<StepItem>(m_stepList);
}

// Tests model, platform and running in the same order as _primaryActionLabel, so the click does
// what the label names. Change both together.
void WelcomePage::_handlePrimaryAction()
{
    if (!m_modelDone)
        m_context.router.go(QStringLiteral("/models"));
    else if (!m_platformDone)
        m_context.router.go(QStringLiteral("/channels"));
    else if (!m_running)
        _handleStartAction();
    else
        _handleOpenWebUi();
}

// Shared by the hero's button, the summary's button and the last step. Callers drop the returned
// task, so the outcome has to reach the user through runAction and the message service it is
// given.
QCoro::Task<> WelcomePage::_handleStartAction()
{
    QCoro::Task<> start = m_runtime.runtimeStatusNotifier().start();
    ActionWords words;
    // The wording claims only that the start was submitted; whether the gateway runs is shown by
    // render once the status changes.
    words.done = QStringLiteral("已提交启动");
    // A QCoro task can only be moved, hence the std::move; words lives in this coroutine's frame
    // until the await ends.
    co_await runAction(this, m_context.messages, std::move(start), words);
}

QCoro::Task<> WelcomePage::_handleOpenWebUi()
{
    // Shown before the request begins, so the click gets an answer while the page is still being
    // opened.
    m_context.messages.showMessage(
        QStringLiteral("正在打开网页界面…")); // the runtime hands out a sign-in first
    QCoro::Task<> open = m_runtime.runtimeStatusNotifier().openWebUi();
    co_await runAction(this, m_context.messages, std::move(open));
}
