#pragma once

#include <QList>
#include <QString>

class ProjectPaths;

// The runtime version from a package.json; "" when missing or unreadable.
QString readOpenClawVersion(const QString &packageJsonPath);
// Whether the folder's runtime is this release or a later one (`{2026, 9}`: 2026.9 on); no runtime is none.
bool runtimeIsAtLeast(const ProjectPaths &paths, const QList<int> &release);
