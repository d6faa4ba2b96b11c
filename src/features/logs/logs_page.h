#pragma once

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
    explicit LogsPage(PageContext &context, QWidget *parent = nullptr);

    // The facts to share when asking for help; no secret of the settings is in it.
    QCoro::Task<QString> keyInformation();

private:
    void _refreshFacts();
    void _openLogFolder();
    QCoro::Task<> _copyKeyInformation();
    QCoro::Task<> _exportLog();

    PageContext &m_context;
    QString m_logPath;
    LogFollower *m_follower;
    LogPreviewBlock *m_preview;
    QLabel *m_hint;
    LogActionCard *m_latest;
    LogActionCard *m_problems;
    LogActionCard *m_actions;
};
