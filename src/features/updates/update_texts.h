#pragma once

#include "core/updates/update_manifest.h"
#include "core/updates/update_progress.h"

#include <QString>
#include <optional>

// What the Updates page says about a release and about an update under way.

// The status lines for one release: what the manifest state and the local version say.
struct ManifestView
{
    bool loadingFirst = false; // no result yet
    bool failed = false;
    std::optional<QString> remoteVersion;
    bool packageUnchecked = false; // the manifest gives neither size nor SHA-256 of the package
};
QString updateStatusLine(ReleaseKind kind, const ManifestView &manifest, const QString &localVersion);

// "正在下载：3.50 / 12.25 MB (28%)", "正在解压更新包... 120 / 49000", "正在替换运行时..."
QString updateProgressText(const UpdateProgress &progress);
// How far a counted extraction or copy is, for a determinate bar; nothing for the other steps.
std::optional<double> updateProgressFraction(const UpdateProgress &progress);
