#pragma once

#include "core/common/async_state.h"
#include "core/runtime/runtime_controller.h"

#include <QCoroTask>
#include <optional>

using PendingAction = std::optional<QString>; // "start", "stop", "restart" or none

// The app-wide gateway status, and start, stop, restart and opening the Web UI on behalf of the pages.
class RuntimeStatusNotifier : public QObject
{
    Q_OBJECT
public:
    RuntimeStatusNotifier(RuntimeController &controller, Value<PendingAction> &pendingAction,
                          QObject *parent = nullptr);

    AsyncState<RuntimeStatus> &state() { return m_state; }

    QCoro::Task<RuntimeStatus> build();
    QCoro::Task<> refresh();
    QCoro::Task<> start();
    QCoro::Task<> stop();
    QCoro::Task<> restart();
    QCoro::Task<> openWebUi();

signals:
    // The gateway runs but the browser could not be opened after a start or restart.
    void browserOpenFailed(const QString &message);

private:
    enum class Action { Start, Stop, Restart };
    QCoro::Task<> _run(Action action);

    RuntimeController &m_controller;
    Value<PendingAction> &m_pending;
    AsyncState<RuntimeStatus> m_state;
};
