#pragma once

#include "core/common/json_util.h"

#include <QMap>
#include <QString>
#include <optional>

// The OpenClaw runtime's newest release.
struct RuntimeRelease
{
    QString version;
    QString releaseNotes;
    QString url;

    static RuntimeRelease fromJson(const Json &map);
};

// The application's newest release, with one package address per platform ("windows", "linux", "macos").
struct LauncherRelease
{
    QString version;
    QString releaseNotes;
    QMap<QString, QString> packages;

    static LauncherRelease fromJson(const Json &map);
    // The package for the running platform, none when the manifest has no package for it.
    std::optional<QString> currentPlatformUrl() const;
    std::optional<QString> platformUrl(const QString &platformKey) const;
    static QString currentPlatformKey();
};

// The download server's manifest.json: what the newest releases are and where their packages lie.
struct UpdateManifest
{
    LauncherRelease launcher;
    RuntimeRelease runtime;

    // Raises TypeError when `launcher`, `runtime` or `packages` is present, not null and not an object.
    static UpdateManifest fromJson(const Json &map);
};

// Which of the two releases: the application's or the runtime's.
enum class ReleaseKind { Launcher, Runtime };

// A release counts as an update exactly when its version text differs from the local one.
bool isUpdateAvailable(const QString &remoteVersion, const QString &localVersion);
