/*
 * Turns the parsed manifest into an UpdateManifest and decides whether a release is newer than the
 * installed version. UpdateManifest::fromJson passes the two release objects on to AppRelease and
 * RuntimeRelease, which read their members through the helpers in the anonymous namespace. Absent
 * or null members become empty values, while a wrong shape, size or digest raises TypeError and
 * ends the whole read. AppRelease keeps addresses, sizes and digests in three maps joined by the
 * platform key, and currentPackage puts them together again for the running platform.
 */
#include "core/updates/update_manifest.h"

#include "core/common/errors.h"
#include "core/platform/platform.h"

#include <QRegularExpression>
#include <QVersionNumber>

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
// A package's size: absent or null gives none; anything but a whole number of bytes is refused.
std::optional<qint64> sizeOf(const Json &value, const QString &name)
{
    if (value.is_null())
        return std::nullopt;
    // The type test has to come first, so that get runs only on an integer: 12 passes, while 12.5,
    // "12" and -1 are refused.
    if (!value.is_number_integer() || value.get<qint64>() < 0)
        throw TypeError(name, QStringLiteral("整数"));
    return value.get<qint64>();
}

std::optional<qint64> sizeOf(const Json &map, const char *key)
{
    auto it = map.find(key);
    return it == map.end() ? std::nullopt : sizeOf(*it, QString::fromUtf8(key));
}

// A package's SHA-256, lower-case: absent or null gives ""; anything but 64 hex digits is refused.
QString digestOf(const Json &value, const QString &name)
{
    if (value.is_null())
        return {};
    static const QRegularExpression hex(QStringLiteral("\\A[0-9a-fA-F]{64}\\z"));
    // A value that is not a string becomes "" here, which the pattern refuses, so a number raises
    // the same TypeError as a malformed digest.
    const QString digest =
        value.is_string() ? QString::fromStdString(value.get<std::string>()).trimmed() : QString();
    if (!hex.match(digest).hasMatch())
        throw TypeError(name, QStringLiteral("64 位十六进制 SHA-256"));
    // Lower case matters: UpdateServer::download compares this text exactly with a lower-case
    // digest.
    return digest.toLower();
}

QString digestOf(const Json &map, const char *key)
{
    auto it = map.find(key);
    return it == map.end() ? QString() : digestOf(*it, QString::fromUtf8(key));
}
} // namespace

PackageRef RuntimeRelease::package() const
{
    PackageRef package(url);
    package.size = size;
    package.sha256 = sha256;
    return package;
}

RuntimeRelease RuntimeRelease::fromJson(const Json &map)
{
    // The values are given by position, so they must keep the order in which RuntimeRelease
    // declares its fields; two swapped texts would still compile.
    return RuntimeRelease{textOf(map, "version"), textOf(map, "releaseNotes"), textOf(map, "url"),
                          sizeOf(map, "size"), digestOf(map, "sha256")};
}

AppRelease AppRelease::fromJson(const Json &map)
{
    AppRelease release{textOf(map, "version"), textOf(map, "releaseNotes"), {}, {}, {}};
    // objectOf returns a copy, so it is held in a local: begin and end must come from the same
    // object.
    const Json packages = objectOf(map, "packages");
    for (auto it = packages.begin(); it != packages.end(); ++it)
        release.packages.insert(QString::fromStdString(it.key()), json_util::textForm(it.value()).trimmed());
    // A null size adds no entry, which keeps "not given" apart from a size of 0. The name passed
    // on makes an error point at the member, such as "size.linux".
    const Json sizes = objectOf(map, "size");
    for (auto it = sizes.begin(); it != sizes.end(); ++it)
        if (const auto size = sizeOf(it.value(), QStringLiteral("size.") + QString::fromStdString(it.key())))
            release.sizes.insert(QString::fromStdString(it.key()), *size);
    const Json digests = objectOf(map, "sha256");
    for (auto it = digests.begin(); it != digests.end(); ++it)
        if (const QString digest =
                digestOf(it.value(), QStringLiteral("sha256.") + QString::fromStdString(it.key()));
            !digest.isEmpty())
            release.digests.insert(QString::fromStdString(it.key()), digest);
    return release;
}

std::optional<PackageRef> AppRelease::currentPackage() const
{
    const QString key = currentPlatformKey();
    const std::optional<QString> url = platformUrl(key);
    if (!url)
        return std::nullopt;
    PackageRef package(*url);
    // Without an entry the size stays unset, since value(key) alone would give 0 and read as a
    // known size. A missing digest needs no such test: it comes back as "", which already means
    // none.
    if (sizes.contains(key))
        package.size = sizes.value(key);
    package.sha256 = digests.value(key);
    return package;
}

QString AppRelease::currentPlatformKey()
{
    return Platform::hostOsKey();
}

std::optional<QString> AppRelease::platformUrl(const QString &platformKey) const
{
    // An address that was null in the manifest is stored as "", so a caller can get an empty text
    // here as well as no value.
    auto it = packages.constFind(platformKey);
    if (it == packages.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> AppRelease::currentPlatformUrl() const
{
    return platformUrl(currentPlatformKey());
}

UpdateManifest UpdateManifest::fromJson(const Json &map)
{
    // A missing release entry is read as an empty object, giving a release with version "", which
    // isUpdateAvailable never counts as an update.
    return UpdateManifest{AppRelease::fromJson(objectOf(map, "launcher")),
                          RuntimeRelease::fromJson(objectOf(map, "runtime"))};
}

bool isUpdateAvailable(const QString &remoteVersion, const QString &localVersion)
{
    // Each receives the index where the leading numbers end: 5 for "1.2.0-rc1". Normalizing drops
    // trailing zeros, so "1.2" and "1.2.0" compare as equal.
    qsizetype remoteRest = 0, localRest = 0;
    const QVersionNumber remote =
        QVersionNumber::fromString(remoteVersion.trimmed(), &remoteRest).normalized();
    const QVersionNumber local = QVersionNumber::fromString(localVersion.trimmed(), &localRest).normalized();
    if (remote.isNull())
        return false;
    if (local.isNull())
        return true; // nothing readable installed (or no version at all): the release puts one in place
    // Differing numbers settle it before any suffix is looked at: "1.2.1-rc1" is an update over
    // "1.2.0".
    if (const int order = QVersionNumber::compare(remote, local); order != 0)
        return order > 0;
    // The same numbers: the release is newer than a pre-release of it ("1.2.0" after "1.2.0-rc1").
    const bool remotePre = remoteRest < remoteVersion.trimmed().size();
    // Text left after the numbers marks a pre-release; the index refers to the trimmed text, so
    // the size must too. For "1.2.0-rc1" 5 < 9 holds, for "1.2.0" 5 < 5 does not. Two pre-releases
    // of the same numbers give false.
    const bool localPre = localRest < localVersion.trimmed().size();
    return !remotePre && localPre;
}
