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
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    struct Action
    {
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
    // message runs the message's first action.
    void setTrayFallback(QSystemTrayIcon *tray);
    void notify(const QString &tag, const QString &summary, const QString &body, QList<Action> actions = {});

signals:
    // Shown (by whichever way), for tests and the log.
    void shown(const QString &summary, const QString &body);

#ifdef PELIDOR_HAS_DBUS
private slots:
    void _actionInvoked(uint id, const QString &key);
    void _closed(uint id, uint reason);
#endif

private:
    void _showInTray(const QString &summary, const QString &body, const QList<Action> &actions);

    QPointer<QSystemTrayIcon> m_tray;
    QList<Action> m_trayActions; // of the message the tray shows now
#ifdef PELIDOR_HAS_DBUS
    QDBusConnection m_bus;
    QHash<QString, uint> m_idOfTag;
    QHash<uint, QList<Action>> m_actions;
#endif
};
