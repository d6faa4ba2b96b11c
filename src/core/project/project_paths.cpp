#include "core/project/project_paths.h"

#include <QFileInfo>

QString ProjectPaths::join(const QString &relative) const
{
    return m_rootDir + QLatin1Char('/') + relative;
}

std::optional<QString> ProjectPaths::nodeExecutableFor(HostOs os) const
{
    QStringList candidates;
    switch (os) {
    case HostOs::Windows:
        candidates = {nodeWindowsExecutable(), nodeMacExecutable()};
        break;
    case HostOs::MacOs:
        candidates = {nodeMacExecutable()};
        break;
    case HostOs::Linux:
        // A Windows or macOS binary cannot run here; offering it would only fail later and less clearly.
        candidates = {nodeLinuxExecutable()};
        break;
    }
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return candidate;
    return std::nullopt;
}
