/*
 * Sends a notification over D-Bus where the build has it, and otherwise, or when that fails, as a
 * tray message. The D-Bus reply brings an id, which is filed under the tag and with the actions;
 * the later ActionInvoked and NotificationClosed signals carry that id and find the entries by it.
 * Both ways end in the shown signal.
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
    // Without this, a click on the former icon's message would still run the current actions.
    if (m_tray)
        disconnect(m_tray, nullptr, this, nullptr);
    m_tray = tray;
    if (tray)
        connect(tray, &QSystemTrayIcon::messageClicked, this, [this] {
            // A tray message has no buttons, so a click stands for the first action. The list is
            // read at the click and so belongs to the latest message.
            if (!m_trayActions.isEmpty() && m_trayActions.first().run)
                m_trayActions.first().run();
        });
}

void DesktopNotifier::_showInTray(const QString &summary, const QString &body, const QList<Action> &actions)
{
    // Replaced even by an empty list, so that a click never runs an action of an earlier message.
    m_trayActions = actions;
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
                             QList<Action> actions)
{
    _showInTray(summary, body, actions);
}

#else
namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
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
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(_actionInvoked(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(_closed(uint, uint)));
}

void DesktopNotifier::notify(const QString &tag, const QString &summary, const QString &body,
                             QList<Action> actions)
{
    // Holds copies, because the error reply that may need them arrives after notify has returned.
    const auto fallBack = [this, summary, body, actions] { _showInTray(summary, body, actions); };
    if (!m_bus.isConnected()) {
        fallBack();
        return;
    }
    // Actions go as pairs of key and label; the key is the action's place in the list.
    QStringList actionList;
    // Two actions 批准 and 查看 become "0", "批准", "1", "查看"; _actionInvoked turns the key back into
    // the index.
    for (int i = 0; i < actions.size(); ++i)
        actionList << QString::number(i) << actions.at(i).label;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // An unknown tag yields id 0, which asks for a new notification; a stored id replaces the one
    // on screen. The final -1 leaves the display time to the service.
    call << QStringLiteral("砚溪助手") << uint(m_idOfTag.value(tag)) << QStringLiteral("pelidor") << summary
         << body << actionList << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("pelidor")}}
         << int(-1);
    // The call does not block the interface. The watcher is a child of this object, so no reply is
    // handled after the notifier is gone.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, tag, summary, body, actions, fallBack](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    // No notification service on this desktop (or it failed): the tray says it.
                    qInfo().noquote() << "notification service:" << reply.error().message();
                    fallBack();
                    return;
                }
                const uint id = reply.value();
                // An empty tag is not stored, so untagged notifications keep asking for id 0 and
                // never replace each other.
                if (!tag.isEmpty())
                    m_idOfTag.insert(tag, id);
                m_actions.insert(id, actions);
                emit shown(summary, body);
            });
}

void DesktopNotifier::_actionInvoked(uint id, const QString &key)
{
    // Works on a copy, since an action may itself change m_actions. An id not stored here gives an
    // empty list, and a key that is no number or out of range is ignored.
    const QList<Action> actions = m_actions.value(id);
    bool ok = false;
    const int index = key.toInt(&ok);
    if (ok && index >= 0 && index < actions.size() && actions.at(index).run)
        actions.at(index).run();
}

void DesktopNotifier::_closed(uint id, uint)
{
    m_actions.remove(id);
    // Forgets the tag too, so its next notification starts anew with id 0. erase already returns
    // the following entry, hence the step forward only when nothing was removed.
    for (auto it = m_idOfTag.begin(); it != m_idOfTag.end();)
        it = it.value() == id ? m_idOfTag.erase(it) : std::next(it);
}
#endif
