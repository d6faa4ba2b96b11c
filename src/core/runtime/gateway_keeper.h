#pragma once

#include "core/runtime/runtime_status_notifier.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

// Brings back a gateway that ended without being asked, when the user chose so: started again after each of
// the waits in turn (2 s, 10 s, 30 s); when as many restarts within five minutes did not keep it up, it gives
// up and says so. Nothing is restarted while the user acts on the runtime (a start, stop, restart, update or
// rollback in flight); a start the user makes begins the count anew.
class GatewayKeeper : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QList<int> waitsMs{2000, 10000, 30000};
        qint64 windowMs = 5 * 60 * 1000;
    };
    struct Hooks
    {
        // Whether the user chose automatic restarts (read at each exit, so a change applies at once).
        std::function<bool()> enabled;
        // Whether the user is acting on the runtime besides a start or stop (an update, a rollback).
        std::function<bool()> userBusy;
        // Values whose change may end userBusy() or start it: a planned restart is dropped when it starts.
        QList<ValueBase *> busyChanges;
    };

    GatewayKeeper(RuntimeStatusNotifier &runtime, Value<PendingAction> &pending, Hooks hooks, Options options,
                  QObject *parent = nullptr);
    GatewayKeeper(RuntimeStatusNotifier &runtime, Value<PendingAction> &pending, Hooks hooks,
                  QObject *parent = nullptr)
        : GatewayKeeper(runtime, pending, std::move(hooks), Options(), parent)
    {}

    bool restartPlanned() const { return m_timer.isActive(); }
    int plannedWaitMs() const { return m_timer.interval(); }
    // Restarts made within the window so far.
    int restartsInWindow() const { return int(m_restarts.size()); }
    // Why the keeper last gave up, until the user starts the gateway again or it comes back; "" otherwise.
    const QString &gaveUpReason() const { return m_gaveUpReason; }

signals:
    // A restart is planned in `waitMs`; `attempt` counts from 1 within the window.
    void restartScheduled(int attempt, int waitMs);
    // A planned restart brought the gateway back.
    void restarted();
    // No more restarts: why the gateway last ended, or why the last restart failed.
    void gaveUp(const QString &message);
    // gaveUpReason() changed.
    void gaveUpReasonChanged();

private:
    void _exited(const QString &message);
    void _planNext(const QString &why);
    void _pendingChanged();
    void _drop();
    void _setGaveUpReason(const QString &reason);
    QCoro::Task<> _restart();
    bool _held() const;

    RuntimeStatusNotifier &m_runtime;
    Value<PendingAction> &m_pending;
    Hooks m_hooks;
    Options m_options;
    QTimer m_timer;
    QList<QDateTime> m_restarts;
    bool m_ownStart = false;
    QString m_gaveUpReason;
};
