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

    // The search itself, from a working directory and the folder holding the executable.
    static QString _resolveInternal(const QString &currentDir, const QString &executableDir);
    static QStringList _candidates(const QString &currentDir, const QString &executableDir);
    static QStringList _bundleCandidates(const QString &executableDir);
    static QStringList _dedupeDirectories(const QStringList &directories);
    static bool _looksLikeProjectRoot(const QString &directory);

private:
    std::optional<QString> m_fixedRoot;
    std::optional<ProjectPaths> m_paths;
};
