#pragma once

#include "core/common/atomic_file.h"
#include "core/common/json_util.h"
#include "core/net/proxy_settings.h"

#include <QRect>
#include <QString>
#include <optional>

enum class ThemeChoice { Dark, Light, System };
enum class CloseChoice { Ask, Tray, Quit };

// The app's own choices, config/app.json.
struct AppSettings
{
    ThemeChoice theme = ThemeChoice::Dark;
    bool startWithSystem = false;
    // The app is in the desktop's application menu.
    bool menuEntry = false;
    bool runGatewayAtStart = false;
    bool rememberWindow = false;
    bool desktopNotifications = true;
    // A gateway that ends without being asked is started again (a few times, then the app gives up).
    bool autoRestartGateway = false;
    CloseChoice closeChoice = CloseChoice::Ask;
    // The newest versions the desktop was told of, so that each is told once.
    QString announcedAppUpdate;
    QString announcedRuntimeUpdate;
    std::optional<QRect> windowGeometry;
    ProxySettings proxy;

    // Members read leniently: a missing or mistyped one keeps its default.
    static AppSettings fromRaw(const Json &raw);
    // Written over `raw`, so members this version does not know are kept.
    Json mergedInto(Json raw) const;
    bool operator==(const AppSettings &) const = default;
};

// Reads and writes config/app.json. A file that cannot be read as a JSON object is reported and, at the
// next save, kept beside as "app.json.unreadable-<time>" before it is replaced.
class AppSettingsStore
{
public:
    explicit AppSettingsStore(QString path) : m_path(std::move(path)) {}

    // The settings on disk; `problem` says why the file could not be read (then the defaults are answered).
    AppSettings load(QString *problem = nullptr);
    // Applies `change` to the settings as on disk now and writes them atomically; raises FileSystemError.
    AppSettings update(const std::function<void(AppSettings &)> &change);
    // The copy kept by the last save of a broken file; "" when none.
    const QString &keptCopy() const { return m_keptCopy; }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    QString m_keptCopy;
};
