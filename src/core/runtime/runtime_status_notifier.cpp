#include "core/runtime/runtime_status_notifier.h"

RuntimeStatusNotifier::RuntimeStatusNotifier(RuntimeController &controller,
                                             Value<PendingAction> &pendingAction, QObject *parent)
    : QObject(parent), m_controller(controller), m_pending(pendingAction),
      m_state([this] { return build(); }, this)
{}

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
    co_await _run(Action::Start);
}

QCoro::Task<> RuntimeStatusNotifier::stop()
{
    co_await _run(Action::Stop);
}

QCoro::Task<> RuntimeStatusNotifier::restart()
{
    co_await _run(Action::Restart);
}

QCoro::Task<> RuntimeStatusNotifier::_run(Action action)
{
    QPointer<RuntimeStatusNotifier> self(this);
    static const char *names[] = {"start", "stop", "restart"};
    m_pending.set(QString::fromLatin1(names[int(action)]));
    m_state.setLoading();

    std::optional<RuntimeStatus> result;
    std::exception_ptr failure;
    QString browserFailure;
    try {
        switch (action) {
        case Action::Start:
            co_await m_controller.start();
            break;
        case Action::Stop:
            co_await m_controller.stop();
            break;
        case Action::Restart:
            co_await m_controller.restart();
            break;
        }
        result = co_await m_controller.readStatus();
        if (action != Action::Stop && result->webUiReady) {
            // A browser that cannot be launched does not undo a start: the gateway runs and the status says
            // so; the launch failure is reported on its own.
            try {
                co_await m_controller.openWebUi();
            } catch (...) {
                browserFailure = errorMessage(std::current_exception());
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        m_state.setError(failure);
    else
        m_state.setValue(*result);
    m_pending.set(std::nullopt);
    if (!browserFailure.isEmpty())
        emit browserOpenFailed(browserFailure);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> RuntimeStatusNotifier::openWebUi()
{
    co_await m_controller.openWebUi();
    co_await refresh();
}
