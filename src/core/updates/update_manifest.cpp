/*
 * Turns the parsed manifest into release records and picks the package address for a platform.
 * UpdateManifest::fromJson cuts out the two sections, and each release reads its own members from
 * its section. Absent texts come out empty, whereas a section of the wrong type raises TypeError,
 * so an empty JSON object still gives a complete record of two empty releases.
 */
#include "core/updates/update_manifest.h"

#include "core/common/errors.h"
#include "core/platform/platform.h"

namespace {
// The text form of a member, trimmed; absent or null gives "".
QString textOf(const Json &map, const char *key)
{
    auto it = map.find(key);
    return it == map.end() ? QString() : json_util::textForm(*it).trimmed();
}

// A member that must be an object: absent or null gives {}.
Json objectOf(const Json &map, const char *key)
{
    auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return Json::object();
    if (!it->is_object())
        throw TypeError(QString::fromUtf8(key), QStringLiteral("对象"));
    return *it;
}
} // namespace

RuntimeRelease RuntimeRelease::fromJson(const Json &map)
{
    return RuntimeRelease{textOf(map, "version"), textOf(map, "releaseNotes"), textOf(map, "url")};
}

LauncherRelease LauncherRelease::fromJson(const Json &map)
{
    LauncherRelease release{textOf(map, "version"), textOf(map, "releaseNotes"), {}};
    const Json packages = objectOf(map, "packages");
    for (auto it = packages.begin(); it != packages.end(); ++it)
        release.packages.insert(QString::fromStdString(it.key()), json_util::textForm(it.value()).trimmed());
    return release;
}

QString LauncherRelease::currentPlatformKey()
{
    return Platform::hostOsKey();
}

std::optional<QString> LauncherRelease::platformUrl(const QString &platformKey) const
{
    auto it = packages.constFind(platformKey);
    // None means that the key is missing; a key listed with an empty address gives an empty text
    // instead, which a caller has to tell apart.
    if (it == packages.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> LauncherRelease::currentPlatformUrl() const
{
    return platformUrl(currentPlatformKey());
}

UpdateManifest UpdateManifest::fromJson(const Json &map)
{
    return UpdateManifest{LauncherRelease::fromJson(objectOf(map, "launcher")),
                          RuntimeRelease::fromJson(objectOf(map, "runtime"))};
}

bool isUpdateAvailable(const QString &remoteVersion, const QString &localVersion)
{
    // No ordering is involved: a remote "1.2.0" against a local "1.3.0" counts as an update too.
    return remoteVersion != localVersion;
}
