/*
 * Turns the end of a process into a single Qt signal, without polling. The factory first asks the
 * system for something that can be waited on, a process handle on Windows or a pidfd elsewhere,
 * and creates a watch only once it has one. A notifier on that object then disables itself and
 * passes through a once-only gate to the signal. The watch owns both and releases them when it is
 * deleted.
 */
#include "core/platform/process_exit_watch.h"

#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#include <windows.h>
#else
#include <QSocketNotifier>
#include <sys/syscall.h>
#include <unistd.h>
#endif

ProcessExitWatch::ProcessExitWatch(qint64 pid, QObject *parent) : QObject(parent), m_pid(pid) {}

void ProcessExitWatch::_fire()
{
    if (m_fired)
        return;
    m_fired = true;
    emit exited();
}

#ifdef Q_OS_WIN

ProcessExitWatch *ProcessExitWatch::watch(qint64 pid, QObject *parent)
{
    // SYNCHRONIZE is the one right that waiting on the handle needs.
    HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!handle)
        return nullptr;
    auto *watch = new ProcessExitWatch(pid, parent);
    watch->m_handle = handle;
    auto *notifier = new QWinEventNotifier(handle, watch);
    watch->m_notifier = notifier;
    connect(notifier, &QWinEventNotifier::activated, watch, [watch, notifier] {
        notifier->setEnabled(false);
        watch->_fire();
    });
    return watch;
}

ProcessExitWatch::~ProcessExitWatch()
{
    delete m_notifier; // before the handle it waits on
    if (m_handle)
        CloseHandle(HANDLE(m_handle));
}

#else

ProcessExitWatch *ProcessExitWatch::watch(qint64 pid, QObject *parent)
{
#ifdef SYS_pidfd_open
    if (pid <= 0)
        return nullptr;
    const int fd = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0)
        return nullptr;
    auto *watch = new ProcessExitWatch(pid, parent);
    watch->m_fd = fd;
    // A pidfd turns readable when the process ends.
    auto *notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, watch);
    watch->m_notifier = notifier;
    connect(notifier, &QSocketNotifier::activated, watch, [watch, notifier] {
        // The pidfd stays readable after the exit, so an enabled notifier would activate on each
        // pass of the event loop.
        notifier->setEnabled(false);
        watch->_fire();
    });
    return watch;
#else
    Q_UNUSED(pid);
    Q_UNUSED(parent);
    return nullptr;
#endif
}

ProcessExitWatch::~ProcessExitWatch()
{
    delete m_notifier; // before the descriptor it waits on
    if (m_fd >= 0)
        ::close(m_fd);
}

#endif
