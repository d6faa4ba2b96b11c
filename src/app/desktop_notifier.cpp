/*
 * Shows a message through the notification service when the session bus is connected, and through
 * the tray icon when it is not or the call fails. With D-Bus, notify sends the call without
 * waiting; the reply brings the id under which m_shown keeps the callbacks, and which m_idOfTag
 * stores for the tag. Later signals carry that id, so _actionInvoked looks the callbacks up by it
 * and _closed clears it from both tables.
 */
#include "app/desktop_notifier.h"

#include <QSystemTrayIcon>

#ifdef PELIDOR_HAS_DBUS
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

void DesktopNotifier::setTrayFallback(QSystemTrayIcon *tray)
{
    // Without this, a click on the earlier icon's message would still run m_trayOpen.
    if (m_tray)
        disconnect(m_tray, nullptr, this, nullptr);
    m_tray = tray;
    if (tray)
        connect(tray, &QSystemTrayIcon::messageClicked, this, [this] {
            if (m_trayOpen)
                m_trayOpen();
        });
}

void DesktopNotifier::_showInTray(const QString &summary, const QString &body,
                                  const std::function<void()> &open)
{
    // One slot for the latest message: an empty open overwrites the previous one, so a click
    // cannot open what an older message was about.
    m_trayOpen = open;
    if (m_tray)
        m_tray->showMessage(summary, body, QSystemTrayIcon::Information);
    emit shown(summary, body);
}

#ifndef PELIDOR_HAS_DBUS
DesktopNotifier *DesktopNotifier::forThisDesktop(QObject *parent)
{
    return new DesktopNotifier(parent);
}

void DesktopNotifier::notify(const QString &, const QString &summary, const QString &body,
                             std::function<void()> open, QList<Action>)
{
    _showInTray(summary, body, open);
}

#else
namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// The key of a click on the notification itself.
const QString defaultKey = QStringLiteral("default");
} // namespace

DesktopNotifier *DesktopNotifier::forThisDesktop(QObject *parent)
{
    return new DesktopNotifier(QDBusConnection::sessionBus(), parent);
}

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    // Matched by signature text at run time, so the slots' parameter types have to stay in line
    // with these strings and the signals' arguments.
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(_actionInvoked(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(_closed(uint, uint)));
}

void DesktopNotifier::notify(const QString &tag, const QString &summary, const QString &body,
                             std::function<void()> open, QList<Action> actions)
{
    const auto fallBack = [this, summary, body, open] { _showInTray(summary, body, open); };
    if (!m_bus.isConnected()) {
        fallBack();
        return;
    }
    // The one it replaces acts no more, even before the service has answered.
    const uint replaces = m_idOfTag.value(tag);
    // An unknown or empty tag gives 0, which asks the service for a new notification; a tag last
    // shown as 7 sends 7 and drops entry 7 here.
    if (replaces)
        m_shown.remove(replaces);
    // Actions go as pairs of key and label.
    QStringList actionList;
    if (open)
        actionList << defaultKey << QStringLiteral("打开");
    for (const Action &action : actions)
        actionList << action.key << action.label;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // The order and types are fixed by the Notify method: replaces must stay a uint and the
    // timeout an int, where -1 leaves the duration to the service.
    call << QStringLiteral("砚溪助手") << replaces << QStringLiteral("pelidor") << summary << body
         << actionList << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("pelidor")}}
         << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, tag, summary, body, open, actions, fallBack](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    // No notification service on this desktop (or it failed): the tray says it.
                    qInfo().noquote() << "notification service:" << reply.error().message();
                    fallBack();
                    return;
                }
                const uint id = reply.value();
                // Untagged notifications skip this, so they never replace one another, yet their
                // callbacks are still kept.
                if (!tag.isEmpty())
                    m_idOfTag.insert(tag, id);
                m_shown.insert(id, Shown{open, actions});
                emit shown(summary, body);
            });
}

void DesktopNotifier::_actionInvoked(uint id, const QString &key)
{
    const auto shown = m_shown.constFind(id);
    if (shown == m_shown.constEnd())
        return; // replaced or closed since
    // Copied: what runs may notify again and replace this very entry.
    const Shown notification = *shown;
    if (key == defaultKey) {
        if (notification.open)
            notification.open();
        return;
    }
    for (const Action &action : notification.actions) {
        if (action.key == key && action.run) {
            action.run();
            return;
        }
    }
}

void DesktopNotifier::_closed(uint id, uint)
{
    m_shown.remove(id);
    // The table is keyed by tag, so the id has to be searched for; erase returns the next
    // iterator, which keeps the loop valid. The next notify with that tag then sends 0.
    for (auto it = m_idOfTag.begin(); it != m_idOfTag.end();)
        it = it.value() == id ? m_idOfTag.erase(it) : std::next(it);
}
#endif
