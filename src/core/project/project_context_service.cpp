#include "core/project/project_context_service.h"

#include "core/common/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

ProjectContextService::ProjectContextService(std::optional<QString> fixedRoot)
    : m_fixedRoot(std::move(fixedRoot))
{}

const ProjectPaths &ProjectContextService::paths()
{
    if (!m_paths) {
        if (m_fixedRoot) {
            m_paths = ProjectPaths(QDir(*m_fixedRoot).absolutePath());
        } else {
            const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
            m_paths =
                ProjectPaths(_resolveInternal(QDir::currentPath(), QFileInfo(executable).absolutePath()));
        }
        setDisplayRoot(m_paths->rootDir());
    }
    return *m_paths;
}

QCoro::Task<ProjectPaths> ProjectContextService::resolve()
{
    co_return paths();
}

QStringList ProjectContextService::_bundleCandidates(const QString &executableDir)
{
    const QString x = QDir(executableDir).absolutePath();
    return {QDir::cleanPath(x + QStringLiteral("/../../../..")),
            QDir::cleanPath(x + QStringLiteral("/../../..")), QDir::cleanPath(x + QStringLiteral("/../.."))};
}

QStringList ProjectContextService::_candidates(const QString &currentDir, const QString &executableDir)
{
    const QString c = QDir(currentDir).absolutePath();
    const QString x = QDir(executableDir).absolutePath();
    QStringList list{c, QDir::cleanPath(c + QStringLiteral("/.."))};
    list += _bundleCandidates(x);
    list << QDir::cleanPath(x + QStringLiteral("/..")) << x;
    return list;
}

QStringList ProjectContextService::_dedupeDirectories(const QStringList &directories)
{
    QStringList unique;
    QStringList keys;
    for (const QString &directory : directories) {
        const QString key = QDir::cleanPath(QDir(directory).absolutePath());
        if (keys.contains(key))
            continue;
        keys << key;
        unique << directory;
    }
    return unique;
}

bool ProjectContextService::_looksLikeProjectRoot(const QString &directory)
{
    const QDir dir(directory);
    return QFileInfo(dir.filePath(QStringLiteral("CMakeLists.txt"))).isFile() ||
           QFileInfo(dir.filePath(QStringLiteral("openclaw"))).isDir() ||
           QFileInfo(dir.filePath(QStringLiteral("node_windows/node.exe"))).isFile() ||
           QFileInfo(dir.filePath(QStringLiteral("node_mac/bin/node"))).isFile() ||
           QFileInfo(dir.filePath(QStringLiteral("node_linux/bin/node"))).isFile();
}

QString ProjectContextService::_resolveInternal(const QString &currentDir, const QString &executableDir)
{
    for (const QString &candidate : _dedupeDirectories(_candidates(currentDir, executableDir)))
        if (_looksLikeProjectRoot(candidate))
            return QDir::cleanPath(QDir(candidate).absolutePath());
    const QString c = QDir::cleanPath(QDir(currentDir).absolutePath());
    if (QFileInfo(c).fileName().toLower() == QLatin1String("pelidor"))
        return QDir::cleanPath(c + QStringLiteral("/.."));
    return c;
}
