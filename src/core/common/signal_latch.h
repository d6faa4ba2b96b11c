#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

// A one-shot flag to await: several failure and success signals can fire it, and a fire that happened
// before the wait began is not lost.
class SignalLatch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void fire()
    {
        if (m_fired)
            return;
        m_fired = true;
        emit fired();
    }
    bool isFired() const { return m_fired; }
    QCoro::Task<> wait()
    {
        if (!m_fired)
            co_await qCoro(this, &SignalLatch::fired);
    }

signals:
    void fired();

private:
    bool m_fired = false;
};
