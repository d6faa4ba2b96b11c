#include "core/runtime/runtime_status_notifier.h"

RuntimeStatusNotifier::RuntimeStatusNotifier(RuntimeController &controller,
                                             Value<PendingAction> &pendingAction, QObject *parent)
    : QObject(parent), m_controller(controller), m_pending(pendingAction),
      m_state([this] { return build(); }, this)
{
    connect(&controller, &RuntimeController::gatewayExited, this, &RuntimeStatusNotifier::_gatewayExited);
    connect(&controller, &RuntimeController::startWaitingOn, this,
            [this](const QString &package) { m_fetchingPlugin = package; });
}

QCoro::Task<> RuntimeStatusNotifier::_gatewayExited(QString message)
{
    QPointer<RuntimeStatusNotifier> self(this);
    // An action in flight sets the status itself when it ends.
    if (!m_pending.get().has_value())
        co_await refresh();
    if (self)
        emit gatewayExited(message);
}

QCoro::Task<RuntimeStatus> RuntimeStatusNotifier::build()
{
    co_return co_await m_controller.readStatus();
}

QCoro::Task<> RuntimeStatusNotifier::refresh()
{
    QPointer<RuntimeStatusNotifier> self(this);
    RuntimeStatus status = co_await m_controller.readStatus();
    if (self)
        m_state.setValue(std::move(status));
}

QCoro::Task<> RuntimeStatusNotifier::start()
{
    co_await _run(RuntimeAction::Start);
}

QCoro::Task<> RuntimeStatusNotifier::startQuietly()
{
    co_await _run(RuntimeAction::Start, false);
}

QCoro::Task<> RuntimeStatusNotifier::stop()
{
    co_await _run(RuntimeAction::Stop);
}

QCoro::Task<> RuntimeStatusNotifier::restart()
{
    co_await _run(RuntimeAction::Restart);
}

QCoro::Task<> RuntimeStatusNotifier::restartQuietly()
{
    co_await _run(RuntimeAction::Restart, false);
}

QCoro::Task<> RuntimeStatusNotifier::_run(RuntimeAction action, bool openBrowser)
{
    QPointer<RuntimeStatusNotifier> self(this);
    m_actionClock.start();
    m_pending.set(action);
    m_state.setLoading();

    std::optional<RuntimeStatus> result;
    std::exception_ptr failure;
    try {
        switch (action) {
        case RuntimeAction::Start:
            co_await m_controller.start();
            break;
        case RuntimeAction::Stop:
            co_await m_controller.stop();
            break;
        case RuntimeAction::Restart:
            co_await m_controller.restart();
            break;
        }
        result = co_await m_controller.readStatus();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failed action does not leave the status from before it standing (a failed restart said
        // 运行中 over a stopped gateway): what runs now is read again; the failure goes to the caller.
        try {
            if (self)
                result = co_await m_controller.readStatus();
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    if (result)
        m_state.setValue(*result);
    else
        m_state.setError(failure);
    m_pending.set(std::nullopt);
    if (failure)
        std::rethrow_exception(failure);
    // The status is told first: the sign-in the browser opens with takes the runtime a few seconds. A
    // browser that cannot be launched does not undo a start; its failure is reported on its own.
    if (openBrowser && action != RuntimeAction::Stop && result->webUiReady) {
        try {
            co_await m_controller.openWebUi();
        } catch (...) {
            if (self)
                emit browserOpenFailed(errorMessage(std::current_exception()));
        }
    }
}

QCoro::Task<> RuntimeStatusNotifier::openWebUi()
{
    co_await m_controller.openWebUi();
    co_await refresh();
}
