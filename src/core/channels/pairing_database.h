#pragma once

#include "core/common/json_util.h"

#include <QDateTime>
#include <QString>
#include <optional>

class ProjectPaths;

// The pairing requests that wait in the runtime's own state database (config/state/state/openclaw.sqlite,
// where releases from 2026.9 on keep them), read without changing anything and without starting Node.
namespace pairing_database {
// The database file of this folder's runtime; "" when the runtime in use keeps its requests elsewhere (an
// earlier release, with JSON files).
QString fileOf(const ProjectPaths &paths);
// The channel's requests still waiting at `now` (a request lasts an hour), in the shape `pairing list --json`
// prints them: [{"id", "code", "createdAt", "lastSeenAt", "meta": {..., "accountId"}}], oldest first.
// Nothing when the database is not there, is busy past a short wait, or has no table of that form (another
// release): the runtime's own command answers then.
std::optional<Json> waitingRequests(const QString &databaseFile, const QString &channel,
                                    const QDateTime &now);
} // namespace pairing_database
