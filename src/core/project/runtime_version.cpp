/*
 * Reads the runtime's version from its package.json and compares it with a release; each failure
 * on the way to the version ends as an empty string.
 */
#include "core/project/runtime_version.h"

#include "core/common/json_util.h"
#include "core/common/version_numbers.h"
#include "core/project/project_paths.h"

#include <QFile>

QString readOpenClawVersion(const QString &packageJsonPath)
{
    QFile file(packageJsonPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    try {
        const Json value = json_util::parse(file.readAll());
        if (!value.is_object())
            return {};
        auto it = value.find("version");
        if (it == value.end() || it->is_null())
            return {};
        return json_util::textForm(*it).trimmed();
    } catch (...) {
        return {};
    }
}

bool runtimeIsAtLeast(const ProjectPaths &paths, const QList<int> &release)
{
    // Lists compare number by number: {2026, 10} is later than {2026, 9}, and so is {2026, 9, 3},
    // being longer.
    return versionNumbers(readOpenClawVersion(paths.openClawPackageJson())) >= release;
}
