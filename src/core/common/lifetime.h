#pragma once

#include "core/common/cancellation.h"

#include <QString>
#include <memory>

// Held by an object whose coroutines await: a coroutine takes a watch before its first await and asks it
// after each one whether the object is still there, so that nothing of a gone object is touched. The watch
// sees the end from the moment the object's own members go, before its base classes do.
class Lifetime
{
public:
    class Watch
    {
    public:
        bool gone() const { return m_token.expired(); }
        // Ends the coroutine (CancelledError, "已取消。") when the object has gone.
        void throwIfGone() const
        {
            if (gone())
                throw CancelledError(QStringLiteral("已取消。"));
        }

    private:
        friend class Lifetime;
        explicit Watch(std::weak_ptr<int> token) : m_token(std::move(token)) {}
        std::weak_ptr<int> m_token;
    };

    Lifetime() = default;
    // Every object has a lifetime of its own: a copy does not outlive the original's end with it.
    Lifetime(const Lifetime &) : Lifetime() {}
    Lifetime &operator=(const Lifetime &) { return *this; }

    Watch watch() const { return Watch(m_token); }

private:
    std::shared_ptr<int> m_token = std::make_shared<int>(0);
};
