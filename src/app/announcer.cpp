/*
 * Sends one announcement down two routes, the window's bar and the desktop notifier, each with its
 * own condition. announce takes the window's state once, decides the bar by the announcement's Bar
 * value, then leaves the desktop out when the window is in front or notifications are off.
 */
#include "app/announcer.h"

#include "features/shared/message_bar.h"

#include <QWidget>

Announcer::Announcer(const QWidget &window, MessageBar &bar, DesktopNotifier &notifier,
                     std::function<bool()> allowed, QObject *parent)
    : QObject(parent), m_window(window), m_bar(bar), m_notifier(notifier), m_allowed(std::move(allowed))
{}

bool Announcer::windowInFront() const
{
    return m_window.isVisible() && m_window.isActiveWindow() && !m_window.isMinimized();
}

void Announcer::announce(const Announcement &announcement)
{
    const bool inFront = windowInFront();
    if (announcement.bar == Bar::Always || (announcement.bar == Bar::WhenInFront && inFront)) {
        if (!announcement.actionLabel.isEmpty())
            m_bar.showMessage(announcement.text, announcement.actionLabel, announcement.action,
                              announcement.durationMs > 0 ? announcement.durationMs
                                                          : MessageBar::actionDurationMs);
        else
            m_bar.showMessage(announcement.text, announcement.durationMs > 0 ? announcement.durationMs
                                                                             : MessageBar::defaultDurationMs);
    }
    // Bar::Always on a minimised window has filled the bar by now and still goes on to the
    // desktop; Bar::Never in front ends here with nothing shown.
    if (inFront || !m_allowed())
        return;
    m_notifier.notify(announcement.tag, announcement.summary,
                      announcement.body.isEmpty() ? announcement.text : announcement.body, announcement.open,
                      announcement.actions);
}
