#pragma once

#include "core/project/project_paths.h"

#include <QCoroTask>
#include <QStringList>
#include <optional>

// Finds the portable project folder once and hands out its paths.
class ProjectContextService
{
public:
    // `fixedRoot` skips the search (tests and tools that already know the folder).
    explicit ProjectContextService(std::optional<QString> fixedRoot = std::nullopt);

    // Memoised: the search runs at most once per service object; never fails.
    QCoro::Task<ProjectPaths> resolve();
    // The same result without awaiting; the search is a handful of file checks.
    const ProjectPaths &paths();

    // Why the folder was chosen, in words for the Settings page.
    QString rootReason();

    // The search itself, from a working directory and the folder holding the executable. The executable's
    // own folder (and, for a program in bin/ or an app bundle, the folder that holds it) decides; the
    // working directory counts only for a development build run from its build tree.
    static QString resolveRoot(const QString &currentDir, const QString &executableDir,
                               QString *reason = nullptr);
    // The folders in order without repeats (folder names compared as the system compares them).
    static QStringList dedupeDirectories(const QStringList &directories);

private:
    // A folder the app has made its home: it holds openclaw/ or config/.
    static bool _holdsAppFolders(const QString &directory);
    // The executable is a build of the sources (CMake's cache beside it or one level up).
    static bool _isDevelopmentBuild(const QString &executableDir);
    // The sources, a runtime or a portable Node: a development build's project folder.
    static bool _looksLikeProjectRoot(const QString &directory);

    std::optional<QString> m_fixedRoot;
    std::optional<ProjectPaths> m_paths;
    QString m_reason;
};
