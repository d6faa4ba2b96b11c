#pragma once

#include "core/config/app_settings.h"
#include "core/state/handles/runtime_handle.h"
#include "core/state/handles/settings_handle.h"
#include "features/shared/page_context.h"

#include <QCoroTask>

#include <QMap>
#include <QWidget>

class CompactToggle;
class ProxyCard;
class QPushButton;

// The app's own settings (route /settings): look, the folders it uses, and how it behaves on the desktop.
// Every choice is written to config/app.json and applied at once.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(PageContext &context, RuntimeHandle &runtime, SettingsHandle &settings,
                          QWidget *parent = nullptr);

    // The choice buttons by object name ("themeDark", "closeTray", ...), and the switches by setting.
    QPushButton *choice(const QString &name) const { return m_choices.value(name); }

private:
    void _render();
    void _change(const std::function<void(AppSettings &)> &change);
    enum class DesktopEntry { Autostart, Menu };
    // An entry the desktop reads (autostart, the application menu): written through the platform, then the
    // choice kept in app.json.
    QCoro::Task<> _setDesktopEntry(DesktopEntry entry, bool enabled);

    PageContext &m_context;
    RuntimeHandle &m_runtime;
    SettingsHandle &m_settings;
    QMap<QString, QPushButton *> m_choices;
    CompactToggle *m_startWithSystem;
    CompactToggle *m_menuEntry;
    CompactToggle *m_runGateway;
    CompactToggle *m_notifications;
    CompactToggle *m_autoRestart;
    CompactToggle *m_rememberWindow;
};
