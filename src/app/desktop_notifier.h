#pragma once

#ifdef PELIDOR_HAS_DBUS
#include <QDBusConnection>
#endif
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>

// Notifications on the desktop while the user is elsewhere: through the desktop's notification service
// (org.freedesktop.Notifications on the session bus, which shows buttons for actions) where there is one,
// else as the tray icon's message (on Windows, always: the system shows it as a notification of its own). A
// notification with a tag replaces the one shown before with that tag, so one event never stacks up a pile of
// them.
//
// A click on the message itself only ever opens what it is about (`open`); anything that acts (an approval)
// is a button the user can see, which the tray's message has none of. A button is known by its key, which
// names what it acts on (`approve:K7Q2`, never a place in a list), and a replaced notification's buttons do
// nothing any more.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    struct Action
    {
        QString key; // unique within its notification, and naming what it acts on
        QString label;
        std::function<void()> run;
    };

    // The one for this desktop: its session bus where there is D-Bus, the tray alone elsewhere.
    static DesktopNotifier *forThisDesktop(QObject *parent);
#ifdef PELIDOR_HAS_DBUS
    // `bus`: the session bus in the app, a private one in tests.
    explicit DesktopNotifier(QDBusConnection bus, QObject *parent = nullptr);
#else
    explicit DesktopNotifier(QObject *parent = nullptr) : QObject(parent) {}
#endif

    // The tray icon that shows the message where the desktop has no notification service; a click on its
    // message opens what the message is about, and nothing else.
    void setTrayFallback(QSystemTrayIcon *tray);
    // `open`: what a click on the message opens (the freedesktop "default" action); `actions`: its buttons.
    void notify(const QString &tag, const QString &summary, const QString &body,
                std::function<void()> open = {}, QList<Action> actions = {});

signals:
    // Shown (by whichever way), for tests and the log.
    void shown(const QString &summary, const QString &body);

#ifdef PELIDOR_HAS_DBUS
private slots:
    void _actionInvoked(uint id, const QString &key);
    void _closed(uint id, uint reason);
#endif

private:
    void _showInTray(const QString &summary, const QString &body, const std::function<void()> &open);

    QPointer<QSystemTrayIcon> m_tray;
    std::function<void()> m_trayOpen; // of the message the tray shows now
#ifdef PELIDOR_HAS_DBUS
    QDBusConnection m_bus;
    QHash<QString, uint> m_idOfTag;
    struct Shown
    {
        std::function<void()> open;
        QList<Action> actions;
    };
    QHash<uint, Shown> m_shown;
#endif
};
