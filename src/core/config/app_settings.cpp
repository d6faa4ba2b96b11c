/*
 * Translates the app's settings between AppSettings and the JSON file that holds them. fromRaw
 * reads each member leniently, and mergedInto lays the known members over the JSON it is given.
 * AppSettingsStore joins the two: load only reads, while update reads the file afresh, lets the
 * caller change the settings, merges them into what was read and writes the result with the stamp
 * of that read. The member names and enum spellings in both directions must stay the same, or a
 * saved choice comes back as its default.
 */
#include "core/config/app_settings.h"

#include "core/common/errors.h"

#include <QFileInfo>

namespace {
const char *themeName(ThemeChoice theme)
{
    switch (theme) {
    case ThemeChoice::Light:
        return "light";
    case ThemeChoice::System:
        return "system";
    // Leaves the switch for the shared return, so the function has a result for every value.
    // Without a default label the compiler can warn about an enumerator that has no case.
    case ThemeChoice::Dark:
        break;
    }
    return "dark";
}

const char *closeName(CloseChoice choice)
{
    switch (choice) {
    case CloseChoice::Tray:
        return "tray";
    case CloseChoice::Quit:
        return "quit";
    case CloseChoice::Ask:
        break;
    }
    return "ask";
}

// Unlike json_util::optBool, a member of the wrong type gives the fallback instead of TypeError,
// so one bad member does not cost the user the other settings.
bool flag(const Json &raw, const char *key, bool fallback)
{
    const auto it = raw.find(key);
    return it != raw.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string text(const Json &raw, const char *key)
{
    const auto it = raw.find(key);
    return it != raw.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const char *proxyModeName(ProxyMode mode)
{
    switch (mode) {
    case ProxyMode::Off:
        return "off";
    case ProxyMode::Manual:
        return "manual";
    case ProxyMode::System:
        break;
    }
    return "system";
}
} // namespace

AppSettings AppSettings::fromRaw(const Json &raw)
{
    AppSettings settings;
    if (!raw.is_object())
        return settings;
    const std::string theme = text(raw, "theme");
    settings.theme = theme == "light"    ? ThemeChoice::Light
                     : theme == "system" ? ThemeChoice::System
                                         : ThemeChoice::Dark;
    // These fallbacks repeat the initial values in AppSettings; change both together, or a missing
    // file and a missing member will give different settings.
    settings.startWithSystem = flag(raw, "start_with_system", false);
    settings.menuEntry = flag(raw, "menu_entry", false);
    settings.runGatewayAtStart = flag(raw, "run_gateway_at_start", false);
    settings.rememberWindow = flag(raw, "remember_window", false);
    settings.desktopNotifications = flag(raw, "desktop_notifications", true);
    settings.autoRestartGateway = flag(raw, "auto_restart_gateway", false);
    const std::string close = text(raw, "close_action");
    settings.closeChoice = close == "tray"   ? CloseChoice::Tray
                           : close == "quit" ? CloseChoice::Quit
                                             : CloseChoice::Ask;
    const auto announced = raw.find("announced_updates");
    if (announced != raw.end() && announced->is_object()) {
        settings.announcedAppUpdate = QString::fromStdString(text(*announced, "app"));
        settings.announcedRuntimeUpdate = QString::fromStdString(text(*announced, "runtime"));
    }
    const auto geometry = raw.find("window");
    if (geometry != raw.end() && geometry->is_object()) {
        const auto number = [&](const char *key) -> std::optional<int> {
            // Only whole numbers count: 800.5 or "800" reads as absent.
            const auto it = geometry->find(key);
            if (it == geometry->end() || !it->is_number_integer())
                return std::nullopt;
            return int(it->get<qint64>());
        };
        const auto x = number("x"), y = number("y"), w = number("width"), h = number("height");
        // The geometry is taken whole or not at all. x and y may be negative, so -1200, 0, 900,
        // 600 is accepted, while a width of 0 leaves windowGeometry empty.
        if (x && y && w && h && *w > 0 && *h > 0)
            settings.windowGeometry = QRect(*x, *y, *w, *h);
    }
    const auto proxy = raw.find("proxy");
    if (proxy != raw.end() && proxy->is_object()) {
        const std::string mode = text(*proxy, "mode");
        settings.proxy.mode = mode == "off"      ? ProxyMode::Off
                              : mode == "manual" ? ProxyMode::Manual
                                                 : ProxyMode::System;
        settings.proxy.address = QString::fromStdString(text(*proxy, "address"));
        settings.proxy.username = QString::fromStdString(text(*proxy, "username"));
        settings.proxy.password = QString::fromStdString(text(*proxy, "password"));
    }
    return settings;
}

Json AppSettings::mergedInto(Json raw) const
{
    // Indexing an array or a string by member name would throw, so anything but an object is
    // replaced first.
    if (!raw.is_object())
        raw = Json::object();
    raw["theme"] = themeName(theme);
    raw["start_with_system"] = startWithSystem;
    raw["menu_entry"] = menuEntry;
    raw["run_gateway_at_start"] = runGatewayAtStart;
    raw["remember_window"] = rememberWindow;
    raw["desktop_notifications"] = desktopNotifications;
    raw["auto_restart_gateway"] = autoRestartGateway;
    raw["close_action"] = closeName(closeChoice);
    // One non-empty version is enough to write both. When both are empty, the member stays as raw
    // has it.
    if (!announcedAppUpdate.isEmpty() || !announcedRuntimeUpdate.isEmpty())
        raw["announced_updates"] = Json{{"app", announcedAppUpdate.toStdString()},
                                        {"runtime", announcedRuntimeUpdate.toStdString()}};
    // Without the erase, the old geometry in raw would be saved again and return at the next load.
    if (windowGeometry)
        raw["window"] = Json{{"x", windowGeometry->x()},
                             {"y", windowGeometry->y()},
                             {"width", windowGeometry->width()},
                             {"height", windowGeometry->height()}};
    else
        raw.erase("window");
    // The nested object is replaced as a whole; only members at the top level of raw are carried
    // over.
    raw["proxy"] = Json{{"mode", proxyModeName(proxy.mode)},
                        {"address", proxy.address.toStdString()},
                        {"username", proxy.username.toStdString()},
                        {"password", proxy.password.toStdString()}};
    return raw;
}

AppSettings AppSettingsStore::load(QString *problem)
{
    if (!QFileInfo::exists(m_path))
        return AppSettings();
    try {
        return AppSettings::fromRaw(json_util::readObjectFile(m_path));
    } catch (...) {
        // Written only on failure, so the caller must pass in an empty string to tell success from
        // an error.
        if (problem)
            *problem = errorMessage(std::current_exception());
        return AppSettings();
    }
}

AppSettings AppSettingsStore::update(const std::function<void(AppSettings &)> &change)
{
    // From the file as it is now: a change made elsewhere since it was read is not undone.
    Json raw = Json::object();
    FileStamp stamp = FileStamp::absent();
    // Cleared first, so that keptCopy speaks of this save and not of an earlier one.
    m_keptCopy.clear();
    if (QFileInfo::exists(m_path)) {
        try {
            raw = json_util::readObjectFile(m_path, &stamp);
        } catch (...) {
            // The copy is made before the file is replaced; an exception here leaves update with
            // nothing written.
            m_keptCopy = keepUnreadableCopy(m_path);
            raw = Json::object();
            // readObjectFile may have filled the stamp before parsing failed, so it is reset.
            stamp = FileStamp();
        }
    }
    AppSettings settings = AppSettings::fromRaw(raw);
    // Runs before the write, so an exception from the caller's function leaves the file as it was.
    change(settings);
    // Owner only: it may hold the proxy's password.
    writeFileAtomically(m_path, json_util::dumpFile(settings.mergedInto(raw)), FileAccess::OwnerOnly, stamp);
    return settings;
}
