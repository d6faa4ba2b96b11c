#pragma once

#include "core/common/signal_latch.h"

#include <QCoroTask>
#include <QFutureWatcher>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>
#include <type_traits>

// Runs blocking work (disk, /proc scans) on the thread pool and awaits it without blocking the UI thread.
// An exception of the work arrives as itself, not wrapped. Pass a named function object: g++ 12 destroys
// temporaries of a co_await expression twice.
template <typename F> QCoro::Task<std::invoke_result_t<F>> onWorker(const F &work)
{
    using T = std::invoke_result_t<F>;
    QFutureWatcher<T> watcher;
    SignalLatch latch;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &latch, &SignalLatch::fire);
    watcher.setFuture(QtConcurrent::run(work));
    co_await latch.wait();
    try {
        if constexpr (std::is_void_v<T>) {
            watcher.future().waitForFinished();
        } else {
            T result = watcher.future().result();
            co_return result;
        }
    } catch (const QUnhandledException &e) {
        if (e.exception())
            std::rethrow_exception(e.exception());
        throw;
    }
}
