#pragma once

#include <QCoroTask>
#include <QMenu>
#include <QObject>
#include <functional>

class AppScope;
class QAction;
class QSystemTrayIcon;

// The app's place in the desktop's tray: its icon and tooltip say whether the gateway runs; its menu opens
// the window, starts or stops the gateway through the same status as the Workspace page, opens the Web UI
// and quits. The menu exists without a tray too (tests read it); the icon only where the desktop has one.
class AppTray : public QObject
{
    Q_OBJECT
public:
    AppTray(AppScope &scope, std::function<void()> openWindow, std::function<void()> quit,
            std::function<void()> openPairing = {}, QObject *parent = nullptr);
    ~AppTray() override;

    static bool available();
    bool isShown() const { return m_icon != nullptr; }
    QMenu &menu() { return m_menu; }
    QAction *openAction() const { return m_open; }
    QAction *startStopAction() const { return m_startStop; }
    QAction *webUiAction() const { return m_webUi; }
    // "配对请求：N 个待批准", shown while requests wait.
    QAction *pairingAction() const { return m_pairing; }
    QAction *quitAction() const { return m_quit; }
    QString toolTip() const { return m_toolTip; }
    // The icon in the desktop's tray; nullptr where the desktop has none.
    QSystemTrayIcon *icon() const { return m_icon; }

signals:
    // A start, stop or Web UI opening from the menu failed.
    void actionFailed(const QString &message);

private:
    void _render();
    QCoro::Task<> _run(QCoro::Task<> action);

    AppScope &m_scope;
    QMenu m_menu;
    QSystemTrayIcon *m_icon = nullptr;
    QAction *m_open;
    QAction *m_startStop;
    QAction *m_webUi;
    QAction *m_pairing;
    QAction *m_quit;
    QString m_toolTip;
};
