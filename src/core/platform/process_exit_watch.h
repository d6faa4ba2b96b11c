#pragma once

#include <QObject>

// Tells when a process that this app did not start (or no longer holds) ends, without polling: a pidfd with
// a socket notifier on Linux, a process handle with an event notifier on Windows.
class ProcessExitWatch : public QObject
{
    Q_OBJECT
public:
    // A watch on the process, or nullptr when it cannot be watched (already gone, no rights, no support).
    static ProcessExitWatch *watch(qint64 pid, QObject *parent = nullptr);
    ~ProcessExitWatch() override;

    qint64 pid() const { return m_pid; }

signals:
    // Once, when the process has ended.
    void exited();

private:
    ProcessExitWatch(qint64 pid, QObject *parent);
    void _fire();

    qint64 m_pid;
    bool m_fired = false;
    QObject *m_notifier = nullptr;
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};
