#pragma once

#include "core/net/proxy_settings.h"
#include "core/state/handles/runtime_handle.h"
#include "core/state/handles/settings_handle.h"
#include "features/shared/page_context.h"

#include <QCoroTask>
#include <QMap>
#include <QWidget>

class ConfigField;
class QLabel;
class QPushButton;

// The content of 网络代理: off, the system's, or one typed in, for the runtime and the app's downloads, and a
// check that the proxy answers. A manual address is checked where it is typed and saved only when usable.
class ProxyCard : public QWidget
{
    Q_OBJECT
public:
    explicit ProxyCard(PageContext &context, RuntimeHandle &runtime, SettingsHandle &settings,
                       QWidget *parent = nullptr);

    // The mode buttons: "proxyOff", "proxySystem", "proxyManual".
    QPushButton *choice(const QString &name) const { return m_choices.value(name); }

private:
    // The settings as saved, shown again (the typed fields only when nothing is being typed).
    void _render();
    void _showMode(ProxyMode mode);
    ProxySettings _typed() const;
    QCoro::Task<> _save(ProxySettings settings);
    QCoro::Task<> _checkProxy();
    QCoro::Task<> _restartGateway();

    PageContext &m_context;
    RuntimeHandle &m_runtime;
    SettingsHandle &m_settings;
    QMap<QString, QPushButton *> m_choices;
    ProxyMode m_shownMode = ProxyMode::System;
    QWidget *m_manual;
    ConfigField *m_address;
    ConfigField *m_username;
    ConfigField *m_password;
    QPushButton *m_save;
    QPushButton *m_check;
    QLabel *m_hint;
    QLabel *m_checkLine;
    bool m_checking = false;
};
