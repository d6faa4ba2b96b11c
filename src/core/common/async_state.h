#pragma once

#include "core/common/errors.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <optional>

class AsyncStateBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool isLoading() const { return m_loading; }
    bool hasError() const { return bool(m_error); }
    std::exception_ptr error() const { return m_error; }
    QString errorMessage() const { return ::errorMessage(m_error); }
    QString errorTextForm() const { return ::errorTextForm(m_error); }
    bool hasStarted() const { return m_started; }
    // Starts the first computation if nothing has run yet; what a page's first read does.
    virtual void ensure() = 0;
    // Recomputes at once; a computation already in flight is superseded and its result dropped.
    virtual void invalidate() = 0;

signals:
    // Any change of loading, value or error.
    void changed();
    // A computation or an explicit set finished; what next() waits for.
    void settled();

protected:
    bool m_loading = false;
    std::exception_ptr m_error;
    quint64 m_generation = 0;
    bool m_started = false;
};

// A shared asynchronous value: loading, a value, or an error. While it recomputes it keeps its previous
// value or error, so pages can keep showing what they had next to a progress mark.
template <typename T> class AsyncState : public AsyncStateBase
{
public:
    using Compute = std::function<QCoro::Task<T>()>;

    explicit AsyncState(Compute compute, QObject *parent = nullptr)
        : AsyncStateBase(parent), m_compute(std::move(compute))
    {}

    bool hasValue() const { return m_value.has_value(); }
    const std::optional<T> &valueOrNull() const { return m_value; }
    const T &value() const { return *m_value; }
    void ensure() override
    {
        if (!m_started)
            invalidate();
    }

    void invalidate() override
    {
        m_started = true;
        const quint64 generation = setLoading();
        run(generation);
    }

    // The result of the computation in flight, or the current result when none is.
    QCoro::Task<T> next()
    {
        ensure();
        QPointer<AsyncStateBase> self(this);
        while (self && m_loading)
            co_await qCoro(this, &AsyncStateBase::settled);
        if (!self)
            throw StateError(QStringLiteral("state was disposed"));
        if (m_error)
            std::rethrow_exception(m_error);
        // A copy, never the member itself: QCoro 0.8's return_value(U&&) moves from a non-const lvalue.
        const T &current = *m_value;
        co_return current;
    }

    // Recomputes with nothing kept: until the new result arrives there is neither value nor error.
    void reset()
    {
        m_value.reset();
        m_error = nullptr;
        invalidate();
    }

    // Loading with the previous value or error kept; returns the generation a later set must match.
    quint64 setLoading()
    {
        m_started = true;
        m_loading = true;
        emit changed();
        return ++m_generation;
    }

    void setValue(T value)
    {
        m_started = true;
        ++m_generation;
        m_value = std::move(value);
        m_error = nullptr;
        m_loading = false;
        emit changed();
        emit settled();
    }

    // The error form keeps the previous value, which pages may still show.
    void setError(std::exception_ptr error)
    {
        m_started = true;
        ++m_generation;
        m_error = std::move(error);
        m_loading = false;
        emit changed();
        emit settled();
    }

private:
    QCoro::Task<> run(quint64 generation)
    {
        QPointer<AsyncStateBase> self(this);
        std::optional<T> result;
        std::exception_ptr failure;
        try {
            result = co_await m_compute();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || generation != m_generation)
            co_return;
        if (failure)
            setError(failure);
        else
            setValue(std::move(*result));
    }

    Compute m_compute;
    std::optional<T> m_value;
};

class ValueBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

// A mutable shared value with change notification.
template <typename T> class Value : public ValueBase
{
public:
    explicit Value(T initial = T{}, QObject *parent = nullptr)
        : ValueBase(parent), m_value(std::move(initial))
    {}
    const T &get() const { return m_value; }
    void set(T value)
    {
        if (value == m_value)
            return;
        m_value = std::move(value);
        emit changed();
    }

private:
    T m_value;
};
