/*
 * Turns an unexpected gateway exit into a delayed restart. An exit reaches _planNext(), which
 * starts one single-shot timer; its timeout runs _restart(), and a failed start goes back to
 * _planNext() with its error. The list of restart times picks the next wait and decides when to
 * give up. A pending action or a busy user blocks planning, and one that begins later stops the
 * timer.
 */
#include "core/runtime/gateway_keeper.h"

#include "core/common/errors.h"

GatewayKeeper::GatewayKeeper(RuntimeStatusNotifier &runtime, Value<PendingAction> &pending, Hooks hooks,
                             Options options, QObject *parent)
    : QObject(parent), m_runtime(runtime), m_pending(pending), m_hooks(std::move(hooks)),
      m_options(std::move(options))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { _restart(); });
    connect(&runtime, &RuntimeStatusNotifier::gatewayExited, this, &GatewayKeeper::_exited);
    connect(&pending, &ValueBase::changed, this, &GatewayKeeper::_pendingChanged);
    for (ValueBase *value : m_hooks.busyChanges)
        connect(value, &ValueBase::changed, this, [this] {
            if (m_hooks.userBusy && m_hooks.userBusy())
                _drop();
        });
}

bool GatewayKeeper::_held() const
{
    return m_pending.get().has_value() || (m_hooks.userBusy && m_hooks.userBusy());
}

void GatewayKeeper::_exited(const QString &message)
{
    if (!m_hooks.enabled || !m_hooks.enabled() || _held())
        return;
    _planNext(message);
}

void GatewayKeeper::_planNext(const QString &why)
{
    // With the default waits, zero, one or two restarts inside the window give 2000, 10000 or
    // 30000 ms; a third one makes this give up. Clearing the list then lets a later exit begin at
    // the first wait.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    while (!m_restarts.isEmpty() && m_restarts.first().msecsTo(now) > m_options.windowMs)
        m_restarts.removeFirst();
    if (m_restarts.size() >= m_options.waitsMs.size()) {
        m_restarts.clear();
        _setGaveUpReason(why);
        emit gaveUp(why);
        return;
    }
    const int wait = m_options.waitsMs.at(int(m_restarts.size()));
    m_timer.start(wait);
    emit restartScheduled(int(m_restarts.size()) + 1, wait);
}

void GatewayKeeper::_pendingChanged()
{
    if (m_ownStart || !m_pending.get().has_value())
        return;
    // The user acts: a stop is never undone, and a start of theirs begins the count anew.
    _drop();
    if (*m_pending.get() != RuntimeAction::Stop) {
        m_restarts.clear();
        _setGaveUpReason(QString());
    }
}

void GatewayKeeper::_setGaveUpReason(const QString &reason)
{
    if (m_gaveUpReason == reason)
        return;
    m_gaveUpReason = reason;
    emit gaveUpReasonChanged();
}

void GatewayKeeper::_drop()
{
    m_timer.stop();
}

QCoro::Task<> GatewayKeeper::_restart()
{
    QPointer<GatewayKeeper> self(this);
    // Asked again because the setting or the user's activity may have changed during the wait.
    if (!m_hooks.enabled || !m_hooks.enabled() || _held())
        co_return;
    const auto status = m_runtime.state().valueOrNull();
    if (status && status->running)
        co_return;
    m_restarts.append(QDateTime::currentDateTimeUtc());
    // While this is set, _pendingChanged() ignores the pending action, so the keeper's own start
    // does not clear its count.
    m_ownStart = true;
    QString failure;
    try {
        co_await m_runtime.startQuietly();
    } catch (...) {
        failure = errorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    m_ownStart = false;
    if (failure.isEmpty())
        emit restarted();
    else if (m_hooks.enabled && m_hooks.enabled() && !_held())
        _planNext(failure);
}
