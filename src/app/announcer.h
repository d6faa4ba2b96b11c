#pragma once

#include "app/desktop_notifier.h"

#include <QObject>
#include <QString>
#include <functional>

class MessageBar;
class QWidget;

// How the app speaks up about what no page asked for (a gateway that ended, a newer release, a pairing
// request): on the window's message bar while the window is in front of the user, as a desktop notification
// otherwise, when the user allows those. A notification's tag replaces the one shown before with it.
class Announcer : public QObject
{
    Q_OBJECT
public:
    // Where the message bar says it: only while the window is in front (the desktop tells the user
    // elsewhere), always (it is still there when the user comes back), or never (the bar said it already).
    enum class Bar { WhenInFront, Always, Never };

    struct Announcement
    {
        Bar bar = Bar::WhenInFront;
        QString text = {};        // the message bar's line
        QString actionLabel = {}; // the bar's button, "" for none
        std::function<void()> action = {};
        int durationMs = 0; // 0: the bar's own default, or 10 s with a button
        QString tag = {};
        QString summary = {};            // the notification's title
        QString body = {};               // the notification's text; the bar's line when ""
        std::function<void()> open = {}; // a click on the notification
        QList<DesktopNotifier::Action> actions = {};
    };

    // `allowed` says whether the user wants desktop notifications now.
    Announcer(const QWidget &window, MessageBar &bar, DesktopNotifier &notifier,
              std::function<bool()> allowed, QObject *parent = nullptr);

    void announce(const Announcement &announcement);
    // Visible, active and not minimised.
    bool windowInFront() const;

private:
    const QWidget &m_window;
    MessageBar &m_bar;
    DesktopNotifier &m_notifier;
    std::function<bool()> m_allowed;
};
