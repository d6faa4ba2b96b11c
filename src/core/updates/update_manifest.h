#pragma once

#include "core/common/json_util.h"

#include <QMap>
#include <QString>
#include <optional>

// A package to download, as the manifest describes it: its address and, where the manifest gives them, its
// size in bytes and its SHA-256 (lower-case hex). A package known by its address alone cannot be checked.
struct PackageRef
{
    PackageRef() = default;
    PackageRef(QString address) : url(std::move(address)) {} // NOLINT: an address alone is a package too
    QString url;
    std::optional<qint64> size;
    QString sha256;
    bool checkable() const { return size.has_value() || !sha256.isEmpty(); }
};

// The OpenClaw runtime's newest release.
struct RuntimeRelease
{
    QString version;
    QString releaseNotes;
    QString url;
    std::optional<qint64> size;
    QString sha256;

    PackageRef package() const;
    static RuntimeRelease fromJson(const Json &map);
};

// The application's newest release, with one package address per platform ("windows", "linux", "macos"),
// and where given each package's size and SHA-256 (`size` and `sha256`, objects by the same platform keys).
struct AppRelease
{
    QString version;
    QString releaseNotes;
    QMap<QString, QString> packages;
    QMap<QString, qint64> sizes;
    QMap<QString, QString> digests;

    static AppRelease fromJson(const Json &map);
    // The running platform's package, none when the manifest has none for it.
    std::optional<PackageRef> currentPackage() const;
    // The package for the running platform, none when the manifest has no package for it.
    std::optional<QString> currentPlatformUrl() const;
    std::optional<QString> platformUrl(const QString &platformKey) const;
    static QString currentPlatformKey();
};

// The download server's manifest.json: what the newest releases are and where their packages lie.
struct UpdateManifest
{
    AppRelease app; // the manifest's "launcher" entry
    RuntimeRelease runtime;

    // Raises TypeError when `launcher`, `runtime`, `packages` or a release's per-platform `size` or `sha256`
    // is present, not null and not an object, and when a size is not a whole number or a digest not 64 hex
    // digits.
    static UpdateManifest fromJson(const Json &map);
};

// Which of the two releases: the application's or the runtime's.
enum class ReleaseKind { App, Runtime };

// A release counts as an update only when its version is newer than the local one: compared number by number
// ("2026.10.1" > "2026.9.6"), a release ("1.2.0") newer than a pre-release of it ("1.2.0-rc1"). A version
// that does not start with a number is no update; one over a local version that cannot be read is. Going back
// is the rollback's, never an update's.
bool isUpdateAvailable(const QString &remoteVersion, const QString &localVersion);
