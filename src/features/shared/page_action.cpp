/*
 * Turns the ending of a page's action, be it a text or an exception, into words on the message
 * bar, so that an exception thrown by the action stops here.
 */
#include "features/shared/page_action.h"

namespace page_action {
void say(MessageBar &messages, const ActionWords &words, const QString &text)
{
    if (words.work.isEmpty())
        messages.showMessage(text);
    else
        messages.reportFinished(words.work, text);
}

QString failureText(const ActionWords &words, const std::exception_ptr &error)
{
    return words.failedPrefix + errorTextForm(error);
}
} // namespace page_action

QCoro::Task<> runMessageAction(QObject *page, MessageBar &messages,
                               QCoro::Task<std::optional<QString>> action)
{
    // The guard is taken before the await because the page may be deleted while the action runs;
    // its message is then dropped.
    QPointer<QObject> self(page);
    std::optional<QString> message;
    try {
        message = co_await std::move(action);
    } catch (...) {
        // A settings file that cannot be written is reported, not lost.
        message = errorTextForm(std::current_exception());
    }
    if (self && message)
        messages.showMessage(*message);
}

bool tryAction(MessageBar &messages, const std::function<void()> &action)
{
    try {
        action();
        return true;
    } catch (...) {
        messages.showMessage(errorTextForm(std::current_exception()));
        return false;
    }
}
