#pragma once

#include "core/common/async_state.h"
#include "core/common/theme_mode.h"
#include "core/config/app_settings.h"
#include "core/config/services/config_repository.h"

#include <QSslConfiguration>
#include <functional>
#include <optional>

// What a page may use of the settings: the files under config/ and the app's own choices (config/app.json).
// The scope implements it.
class SettingsHandle
{
public:
    virtual ConfigRepository &configRepositoryProvider() = 0;
    virtual AsyncState<AppConfigSnapshot> &configSnapshotProvider() = 0;
    // The app's own choices, read once at first use.
    virtual Value<AppSettings> &appSettingsProvider() = 0;
    // Why app.json could not be read at start-up; "" when it could.
    virtual const QString &appSettingsProblem() const = 0;
    // Changes the choices as on disk now, writes app.json and publishes them; raises FileSystemError.
    virtual void updateAppSettings(const std::function<void(AppSettings &)> &change) = 0;
    virtual Value<ThemeMode> &themeModeProvider() = 0;
    // What 检查代理 asks through the proxy, and the trust for the addresses outside (the system's when
    // empty).
    virtual const QString &proxyCheckUrl() const = 0;
    virtual const std::optional<QSslConfiguration> &downloadTls() const = 0;

protected:
    ~SettingsHandle() = default;
};
