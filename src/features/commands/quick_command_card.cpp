/*
 * Lays out one command card from top to bottom: title, description, a box with the command line,
 * and the two buttons. The card runs nothing itself. Its owner connects the buttons and hands in
 * the command line through setCommandText() when it is known.
 */
#include "features/commands/quick_command_card.h"

#include "features/shared/icon_widget.h"
#include "features/shared/painted_box.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

QuickCommandCard::QuickCommandCard(const QString &title, const QString &description, QWidget *parent)
    : CardBox(parent)
{
    setObjectName(QStringLiteral("quickCommand"));
    QVBoxLayout *column = body();
    column->setSpacing(6);
    column->addWidget(makeLabel(title, "titleLarge", QStringLiteral("commandTitle"), this));
    auto *about = makeLabel(description, "bodyMedium", QStringLiteral("commandDescription"), this);
    about->setWordWrap(true);
    column->addWidget(about);
    column->addSpacing(8);

    // The outlined box around the command line.
    auto *box = new PaintedBox(PaintedBox::Fill::Pill, 10, this);
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(14, 12, 14, 12);
    boxColumn->setSpacing(6);
    boxColumn->addWidget(
        makeLabel(QStringLiteral("执行命令"), "bodySmall", QStringLiteral("commandLabel"), box));
    // Stands in until setCommandText() is called, so commandText() returns "..." up to then.
    m_command = makeLabel(QStringLiteral("..."), "mono", QStringLiteral("commandText"), box);
    // A QLabel guesses the format by default: a command containing <b>x</b> would lose its tags
    // and show a bold x.
    m_command->setTextFormat(Qt::PlainText);
    m_command->setWordWrap(true);
    // Lets a part of the command be selected with mouse or keyboard, without the copy button.
    m_command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A screen reader reads the command itself; what it is for is said as its description.
    m_command->setAccessibleDescription(title + QStringLiteral(" 的命令"));
    boxColumn->addWidget(m_command);
    column->addWidget(box);
    column->addSpacing(8);

    auto *buttons = new QWidget(this);
    auto *flow = new FlowLayout(buttons, 10, Qt::AlignRight);
    m_open = makeButton(QStringLiteral("打开命令行"), true, QStringLiteral("openCommandShell"), buttons);
    setThemedIcon(m_open, IconKind::Terminal, ColorRole::OnAccent, 16);
    m_copy = makeButton(QStringLiteral("复制命令"), false, QStringLiteral("copyCommand"), buttons);
    setThemedIcon(m_copy, IconKind::Copy, ColorRole::PrimaryText, 16);
    // Seven cards show the same two buttons: each says which command it acts on.
    m_open->setAccessibleName(QStringLiteral("打开命令行：") + title);
    m_copy->setAccessibleName(QStringLiteral("复制命令：") + title);
    flow->addWidget(m_open);
    flow->addWidget(m_copy);
    column->addWidget(buttons);
}

void QuickCommandCard::setCommandText(const QString &text)
{
    m_command->setText(text);
}

QString QuickCommandCard::commandText() const
{
    return m_command->text();
}
