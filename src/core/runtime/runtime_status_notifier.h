#pragma once

#include "core/common/async_state.h"
#include "core/runtime/runtime_controller.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <optional>

// A gateway action the user asked for.
enum class RuntimeAction { Start, Stop, Restart };
// The action in flight, if any: it relabels and disables the gateway buttons of every page.
using PendingAction = std::optional<RuntimeAction>;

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
    // The same start without opening the browser afterwards (a start the user did not click).
    QCoro::Task<> startQuietly();
    QCoro::Task<> stop();
    QCoro::Task<> restart();
    QCoro::Task<> restartQuietly();
    QCoro::Task<> openWebUi();
    // How long the action in flight has been running (what a page counts up while it waits).
    qint64 actionElapsedMs() const { return m_actionClock.isValid() ? m_actionClock.elapsed() : 0; }
    // The plugin the runtime is fetching while a start waits on it ("codex"); "" when it is not.
    const QString &fetchingPlugin() const { return m_fetchingPlugin; }

signals:
    // The gateway runs but the browser could not be opened after a start or restart.
    void browserOpenFailed(const QString &message);
    // The gateway ended on its own; the status is read afresh first.
    void gatewayExited(const QString &message);

private:
    QCoro::Task<> _run(RuntimeAction action, bool openBrowser = true);
    QCoro::Task<> _gatewayExited(QString message);

    RuntimeController &m_controller;
    Value<PendingAction> &m_pending;
    AsyncState<RuntimeStatus> m_state;
    QElapsedTimer m_actionClock;
    QString m_fetchingPlugin;
};
