/*
 * Shows the quick commands as a stack of three views: a loading mark, a failure text and the
 * content column. The list provider's changed signal leads to render(), which picks the view and,
 * on the first value, builds the cards. Each card then fetches its command line by itself, and its
 * two buttons start coroutines that open a console or copy the command through the same service.
 */
#include "features/commands/commands_page.h"

#include "features/commands/quick_command_card.h"
#include "features/shared/card_box.h"
#include "features/shared/message_bar.h"
#include "features/shared/page_action.h"
#include "features/shared/page_content_layout.h"
#include "features/shared/ui_helpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
// How the commands run, above the list.
QWidget *guideCard(QWidget *parent)
{
    auto *card = new CardBox(parent);
    card->setObjectName(QStringLiteral("commandsGuide"));
    QVBoxLayout *column = card->body();
    column->setSpacing(8);
    column->addWidget(
        makeLabel(QStringLiteral("使用说明"), "titleLarge", QStringLiteral("guideTitle"), card));
    for (const QString &text :
         {QStringLiteral("所有快捷指令都会先切到当前项目目录，再使用便携 Node 运行 openclaw/openclaw.mjs。"),
          QStringLiteral("点击“打开命令行”后，会打开新终端并预填当前命令，默认不会自动执行。如果只想自己检查"
                         "，也可以先复制命令。")}) {
        auto *paragraph = makeLabel(text, "bodyMedium", QStringLiteral("guideText"), card);
        paragraph->setWordWrap(true);
        column->addWidget(paragraph);
    }
    return card;
}
} // namespace

CommandsPage::CommandsPage(PageContext &context, CommandsHandle &commands, QWidget *parent)
    : QWidget(parent), m_context(context), m_commands(commands)
{
    setObjectName(QStringLiteral("pagecommands"));
    m_stack = new QStackedLayout(this);
    m_loading = new QWidget(this);
    auto *loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(
        makeLoadingBar(QStringLiteral("commandsLoading"), QStringLiteral("正在读取快捷指令"), m_loading), 0,
        Qt::AlignCenter);
    m_stack->addWidget(m_loading);
    m_failure = makeLabel(QString(), "bodyLarge", QStringLiteral("commandsFailure"), this);
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    m_stack->addWidget(m_failure);
    auto *column = new QWidget;
    m_cards = cardColumnLayout(column);
    // The guide goes in first, so the cards added later land below it.
    m_cards->addWidget(guideCard(column));
    m_content = new PageContentLayout(column, PageContentWidth::wide);
    m_stack->addWidget(m_content);

    AsyncState<QList<QuickCommand>> &list = commands.quickCommandsProvider();
    // Connected before ensure() starts the read, so no change is missed. The render() after it
    // draws whatever state the list is in already, for which no signal may come.
    connect(&list, &AsyncStateBase::changed, this, &CommandsPage::render);
    list.ensure();
    render();
}

void CommandsPage::render()
{
    const AsyncState<QList<QuickCommand>> &commands = m_commands.quickCommandsProvider();
    // The value is asked for first: if a later read fails while the old list is still held, the
    // cards stay and the failure text is not shown.
    if (commands.hasValue()) {
        _buildCards(commands.value());
        m_stack->setCurrentWidget(m_content);
    } else if (commands.hasError()) {
        m_failure->setText(QStringLiteral("快捷指令加载失败：") + commands.errorMessage());
        m_stack->setCurrentWidget(m_failure);
    } else {
        m_stack->setCurrentWidget(m_loading);
    }
}

void CommandsPage::_buildCards(const QList<QuickCommand> &commands)
{
    // The list never changes while the page is shown: the cards are built once.
    if (m_built)
        return;
    // Set even for an empty list, which leaves the guide alone in the column.
    m_built = true;
    QWidget *column = m_cards->parentWidget();
    for (const QuickCommand &command : commands) {
        auto *card = new QuickCommandCard(command.title, command.description, column);
        // The buttons' lambdas keep their own copy, because the reference into the list is not
        // theirs to hold until a click.
        const QStringList arguments = command.arguments;
        connect(card->openButton(), &QPushButton::clicked, this, [this, arguments] { _open(arguments); });
        connect(card->copyButton(), &QPushButton::clicked, this, [this, arguments] { _copy(arguments); });
        m_cards->addWidget(card);
        // Not awaited: the loop goes on to the next card, and each text appears when its own call
        // ends.
        _fillCommandText(card, arguments);
    }
    // The stretch takes the spare height, so the cards keep to the top. It has to stay last; a
    // card added after it would be pushed to the bottom.
    m_cards->addStretch();
}

QCoro::Task<> CommandsPage::_fillCommandText(QuickCommandCard *card, QStringList arguments)
{
    // The card may be deleted during the await, and the text is then dropped. The arguments are
    // passed by value, so they stay valid in the coroutine while it waits.
    QPointer<QuickCommandCard> guard(card);
    QString text = QStringLiteral("...");
    try {
        text = co_await m_commands.quickCommandServiceProvider().buildCommandString(arguments);
    } catch (...) {
        // The card keeps "..."; the buttons say what is missing.
    }
    if (guard)
        guard->setCommandText(text);
}

QCoro::Task<> CommandsPage::_open(QStringList arguments)
{
    QCoro::Task<> open = m_commands.quickCommandServiceProvider().openCommandShell(arguments);
    ActionWords words;
    words.done = QStringLiteral("已打开命令行，当前命令已预填");
    co_await runAction(this, m_context.messages, std::move(open), words);
}

// Builds the command anew instead of reading the card's label, which may still hold "...". One
// message is shown at the end: the success text, or the error's text if the build failed.
QCoro::Task<> CommandsPage::_copy(QStringList arguments)
{
    QPointer<CommandsPage> self(this);
    MessageBar &messages = m_context.messages;
    QString message = QStringLiteral("已复制当前命令");
    try {
        const QString command =
            co_await m_commands.quickCommandServiceProvider().buildCommandString(arguments);
        QGuiApplication::clipboard()->setText(command);
    } catch (...) {
        message = errorMessage(std::current_exception());
    }
    // The clipboard is filled even if the page has gone in the meantime; only the message depends
    // on the page.
    if (self)
        messages.showMessage(message);
}

QList<QuickCommandCard *> CommandsPage::cards() const
{
    // The guide shares this layout but is a plain CardBox, so it is not among the cards.
    return widgetsIn<QuickCommandCard>(m_cards);
}

QString CommandsPage::failureText() const
{
    // The label keeps its old text after a failure has passed, so the text counts only while the
    // failure view is the current one.
    return m_stack->currentWidget() == m_failure ? m_failure->text() : QString();
}
