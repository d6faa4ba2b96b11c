#include "core/project/project_context_service.h"

#include "core/common/atomic_file.h"
#include "core/platform/platform.h"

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
            m_paths = ProjectPaths(
                resolveRoot(QDir::currentPath(), QFileInfo(executable).absolutePath(), &m_reason));
        }
        setDisplayRoot(m_paths->rootDir());
    }
    return *m_paths;
}

QString ProjectContextService::rootReason()
{
    // m_reason is filled only by the search, so the search must have run before it is read.
    paths();
    return m_fixedRoot ? QStringLiteral("启动时指定的目录") : m_reason;
}

QCoro::Task<ProjectPaths> ProjectContextService::resolve()
{
    // Nothing is awaited here; the caller receives its own copy of the paths.
    co_return paths();
}

QStringList ProjectContextService::dedupeDirectories(const QStringList &directories)
{
    QStringList unique;
    QStringList keys;
    for (const QString &directory : directories) {
        // Cleaned first: on Windows a rooted path without a drive ("/a/./b") is given one only when it is not
        // clean, and would then differ from its clean form.
        const QString key = QDir::cleanPath(QDir(QDir::cleanPath(directory)).absolutePath());
        // Windows' folder names ignore case.
        if (keys.contains(key,
                          Platform::hostOs() == HostOs::Windows ? Qt::CaseInsensitive : Qt::CaseSensitive))
            continue;
        keys << key;
        unique << directory;
    }
    return unique;
}

// One marker is enough. Unlike _holdsAppFolders, a config directory alone does not count here,
// while a CMakeLists.txt does.
bool ProjectContextService::_looksLikeProjectRoot(const QString &directory)
{
    const QDir dir(directory);
    return QFileInfo(dir.filePath(QStringLiteral("CMakeLists.txt"))).isFile() ||
           QFileInfo(dir.filePath(QStringLiteral("openclaw"))).isDir() ||
           QFileInfo(dir.filePath(QStringLiteral("node_windows/node.exe"))).isFile() ||
           QFileInfo(dir.filePath(QStringLiteral("node_mac/bin/node"))).isFile() ||
           QFileInfo(dir.filePath(QStringLiteral("node_linux/bin/node"))).isFile();
}

bool ProjectContextService::_holdsAppFolders(const QString &directory)
{
    const QDir dir(directory);
    return QFileInfo(dir.filePath(QStringLiteral("openclaw"))).isDir() ||
           QFileInfo(dir.filePath(QStringLiteral("config"))).isDir();
}

bool ProjectContextService::_isDevelopmentBuild(const QString &executableDir)
{
    const QDir dir(executableDir);
    return QFileInfo(dir.filePath(QStringLiteral("CMakeCache.txt"))).isFile() ||
           QFileInfo(dir.filePath(QStringLiteral("../CMakeCache.txt"))).isFile();
}

QString ProjectContextService::resolveRoot(const QString &currentDir, const QString &executableDir,
                                           QString *reason)
{
    const auto chosen = [reason](const QString &directory, const QString &why) {
        if (reason)
            *reason = why;
        return QDir::cleanPath(QDir(directory).absolutePath());
    };
    const QString x = QDir::cleanPath(QDir(executableDir).absolutePath());
    // The app's own places first: a working directory, or any folder above the program, that happens to
    // hold something called openclaw (a clone in the home folder, OpenClaw's own /tmp/openclaw) is never
    // taken for the app's home.
    if (_holdsAppFolders(x))
        return chosen(x, QStringLiteral("程序所在的文件夹（含 openclaw 或 config 目录）"));
    // A program in bin/ lives in the folder above it; one in an app bundle (A.app/Contents/MacOS) in the
    // folder that holds the bundle.
    QStringList own;
    if (QFileInfo(x).fileName() == QLatin1String("bin"))
        own << QDir::cleanPath(x + QStringLiteral("/.."));
    if (x.endsWith(QLatin1String("/Contents/MacOS")) &&
        QFileInfo(QDir::cleanPath(x + QStringLiteral("/../.."))).fileName().endsWith(QLatin1String(".app")))
        own << QDir::cleanPath(x + QStringLiteral("/../../.."));
    for (const QString &candidate : own)
        if (_holdsAppFolders(candidate) || _looksLikeProjectRoot(candidate))
            return chosen(candidate, QStringLiteral("包含程序的便携文件夹"));
    // A development build: the working directory (or its parent), else the source tree the build belongs to.
    if (_isDevelopmentBuild(x)) {
        const QString build = QFileInfo(QDir(x).filePath(QStringLiteral("CMakeCache.txt"))).isFile()
                                  ? x
                                  : QDir::cleanPath(x + QStringLiteral("/.."));
        const QString c = QDir::cleanPath(QDir(currentDir).absolutePath());
        for (const QString &candidate : dedupeDirectories({c, QDir::cleanPath(c + QStringLiteral("/..")),
                                                           QDir::cleanPath(build + QStringLiteral("/.."))}))
            if (_looksLikeProjectRoot(candidate))
                return chosen(candidate, QStringLiteral("开发构建：从工作目录或源码目录找到的项目文件夹"));
    }
    // A fresh portable folder holds only the app: it becomes the app's home.
    return chosen(x, QStringLiteral("程序所在的文件夹"));
}
