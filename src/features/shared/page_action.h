#pragma once

#include "core/common/errors.h"
#include "features/shared/message_bar.h"

#include <QCoroTask>
#include <QPointer>
#include <functional>
#include <optional>

// How a page's action is told on the message bar.
struct ActionWords
{
    QString done;         // after success; nothing is said when empty
    QString failedPrefix; // before the error's text after a failure ("回滚失败：")
    // With a name ("恢复备份"), the ending is reported as finished work: the desktop hears of it when the
    // window is not in front.
    QString work;
    // After a failure, while the page lives: show the stored values again (a switch flipped for nothing
    // flips back).
    std::function<void()> failed;
};

namespace page_action {
void say(MessageBar &messages, const ActionWords &words, const QString &text);
// The words after a failure: the prefix and the error's message (its technical text goes to the log).
QString failureText(const ActionWords &words, const std::exception_ptr &error);
} // namespace page_action

// Runs a page's action and says how it ended on the message bar while `page` lives: `words.done` after
// success, the error's message after a failure. Answers whether the action succeeded.
template <typename T>
QCoro::Task<bool> runAction(QObject *page, MessageBar &messages, QCoro::Task<T> action,
                            ActionWords words = {})
{
    QPointer<QObject> self(page);
    std::optional<QString> failure;
    try {
        co_await std::move(action);
    } catch (...) {
        failure = page_action::failureText(words, std::current_exception());
    }
    if (!self)
        co_return !failure;
    if (failure) {
        page_action::say(messages, words, *failure);
        if (words.failed)
            words.failed();
        co_return false;
    }
    if (!words.done.isEmpty())
        page_action::say(messages, words, words.done);
    co_return true;
}

// An action that words its own ending (nothing to say: none); a failure says the error's message.
QCoro::Task<> runMessageAction(QObject *page, MessageBar &messages,
                               QCoro::Task<std::optional<QString>> action);

// Work done at once (opening a folder or a link, changing a setting): a failure is said. Answers whether it
// succeeded.
bool tryAction(MessageBar &messages, const std::function<void()> &action);
