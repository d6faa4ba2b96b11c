#pragma once

#include "core/common/errors.h"

#include <QObject>

// Asked for by a 取消 button, seen by the work it stops: a download aborts and removes its partial file, a
// command ends its whole process tree. One per job; a cancel before the work looks is not lost. The work
// seals it once it is past the part that can be stopped, and the button goes.
class Cancellation : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        emit cancelled();
    }
    bool isCancelled() const { return m_cancelled; }
    void seal() { m_sealed = true; }
    // Whether a 取消 can still stop the work.
    bool isOpen() const { return !m_cancelled && !m_sealed; }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
    bool m_sealed = false;
};

// Work ended because the user cancelled it; the message says what was cancelled.
class CancelledError : public AppError
{
public:
    using AppError::AppError;
};
