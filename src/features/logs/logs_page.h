#pragma once

#include "core/state/handles/runtime_handle.h"
#include "features/shared/page_context.h"

#include <QCoroTask>
#include <QWidget>

class LogActionCard;
class LogFollower;
class LogPreviewBlock;
class QLabel;

// The gateway's log (route /logs): the live view with search, the problems at a glance, and the log folder
// and export.
class LogsPage : public QWidget
{
    Q_OBJECT
public:
    explicit LogsPage(PageContext &context, RuntimeHandle &runtime, QWidget *parent = nullptr);

    // The facts to share when asking for help; no secret the folder keeps is in it (as far as its sources
    // could be read).
    QCoro::Task<QString> keyInformation();

private:
    void _refreshFacts();
    void _openLogFolder();
    QCoro::Task<> _copyKeyInformation();
    QCoro::Task<> _exportLog();

    PageContext &m_context;
    RuntimeHandle &m_runtime;
    QString m_logPath;
    LogFollower *m_follower;
    LogPreviewBlock *m_preview;
    QLabel *m_hint;
    LogActionCard *m_latest;
    LogActionCard *m_problems;
    LogActionCard *m_actions;
    // What the last key information said about its secrets, and whether a source of them was unreadable.
    QString m_redactionNote;
    bool m_mayHoldSecrets = false;
};
