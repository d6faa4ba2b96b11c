/*
 * Declares a page that switches between loading, failure and content views and runs its cards'
 * actions as coroutines.
 */
#pragma once

#include "core/commands/quick_command_service.h"
#include "core/state/handles/commands_handle.h"
#include "features/shared/page_context.h"

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QStackedLayout;
class QuickCommandCard;
class QVBoxLayout;

// The ready-made OpenClaw commands: a guide, then one card per command.
class CommandsPage : public QWidget
{
    Q_OBJECT
public:
    explicit CommandsPage(PageContext &context, CommandsHandle &commands, QWidget *parent = nullptr);
    QList<QuickCommandCard *> cards() const;
    QString failureText() const;

private:
    void render();
    void _buildCards(const QList<QuickCommand> &commands);
    QCoro::Task<> _fillCommandText(QuickCommandCard *card, QStringList arguments);
    QCoro::Task<> _open(QStringList arguments);
    QCoro::Task<> _copy(QStringList arguments);

    // Both are held by reference and have to outlive the page.
    PageContext &m_context;
    CommandsHandle &m_commands;
    QStackedLayout *m_stack;
    QWidget *m_loading;
    QLabel *m_failure;
    QWidget *m_content;
    QVBoxLayout *m_cards;
    // Set by the first _buildCards() and not cleared again, so later renders do not add the cards
    // twice.
    bool m_built = false;
};
