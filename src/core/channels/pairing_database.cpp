/*
 * Reads a channel's waiting pairing requests straight from an SQLite file and returns them as
 * JSON. The path from fileOf goes into waitingRequests, which turns an empty path or a failed
 * open, query or read into nullopt, so the caller can ask another way. An empty array is a real
 * answer: the query ran and no request waits. Nothing is kept between calls; each opens and closes
 * its own connection.
 */
#include "core/channels/pairing_database.h"

#include "core/common/errors.h"
#include "core/project/project_paths.h"
#include "core/project/runtime_version.h"

#include <QDir>
#include <QFileInfo>
#include <memory>
#include <sqlite3.h>

namespace pairing_database {

namespace {
constexpr qint64 requestLifetimeMs = 3600 * 1000;
constexpr int busyWaitMs = 2000;

// SQLite refuses to close a connection that still has unfinalized statements, so the statement's
// owner must be declared after the database's and is then destroyed first.
struct CloseDatabase
{
    void operator()(sqlite3 *database) const { sqlite3_close(database); }
};
struct FinishStatement
{
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};

// The bytes belong to SQLite and last only until the next step, so they are copied into a QString
// here. NULL and blank text both come back empty.
QString column(sqlite3_stmt *statement, int index)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, index));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, index)).trimmed() : QString();
}

// The request's metadata as the runtime reads it back: string members that are not empty, and the account.
Json metaOf(const QString &metaJson, const QString &accountId)
{
    Json meta = Json::object();
    if (!metaJson.isEmpty()) {
        try {
            const Json stored = json_util::parse(metaJson.toUtf8());
            if (stored.is_object())
                for (const auto &[key, value] : stored.items())
                    if (value.is_string() &&
                        !QString::fromStdString(value.get<std::string>()).trimmed().isEmpty())
                        meta[key] = QString::fromStdString(value.get<std::string>()).trimmed().toStdString();
        } catch (const AppError &) {
            // Unreadable metadata: the runtime drops it too.
        }
    }
    // Set after the loop, so the row's own account replaces an "accountId" member of the stored
    // metadata: "Work" gives "work", an empty column "default".
    meta["accountId"] =
        json_util::utf8(accountId.isEmpty() ? QStringLiteral("default") : accountId.toLower());
    return meta;
}
} // namespace

QString fileOf(const ProjectPaths &paths)
{
    if (!runtimeIsAtLeast(paths, {2026, 9}))
        return QString();
    return QDir(paths.stateDir()).filePath(QStringLiteral("state/openclaw.sqlite"));
}

std::optional<Json> waitingRequests(const QString &databaseFile, const QString &channel, const QDateTime &now)
{
    if (databaseFile.isEmpty() || !QFileInfo(databaseFile).isFile())
        return std::nullopt;
    sqlite3 *opened = nullptr;
    // Read only: the runtime's writer keeps its write-ahead log, and this connection never writes or
    // checkpoints it.
    const int openResult =
        sqlite3_open_v2(databaseFile.toUtf8().constData(), &opened, SQLITE_OPEN_READONLY, nullptr);
    // Owned before the result is checked, because a failed open can still hand back a connection
    // that must be closed.
    const std::unique_ptr<sqlite3, CloseDatabase> database(opened);
    if (openResult != SQLITE_OK)
        return std::nullopt;
    sqlite3_busy_timeout(database.get(), busyWaitMs);
    const char *query = "SELECT request_id, code, created_at, last_seen_at, meta_json, account_id "
                        "FROM channel_pairing_requests WHERE channel_key = ?1 "
                        "ORDER BY created_at, account_id, request_id";
    sqlite3_stmt *prepared = nullptr;
    if (sqlite3_prepare_v2(database.get(), query, -1, &prepared, nullptr) != SQLITE_OK)
        return std::nullopt;
    const std::unique_ptr<sqlite3_stmt, FinishStatement> statement(prepared);
    const QByteArray channelKey = channel.trimmed().toLower().toUtf8();
    sqlite3_bind_text(statement.get(), 1, channelKey.constData(), int(channelKey.size()), SQLITE_TRANSIENT);

    Json requests = Json::array();
    for (;;) {
        const int step = sqlite3_step(statement.get());
        if (step == SQLITE_DONE)
            break;
        // An error midway discards the rows already collected, so a partial list is never taken
        // for the whole.
        if (step != SQLITE_ROW)
            return std::nullopt;
        const QString id = column(statement.get(), 0), code = column(statement.get(), 1);
        const QString createdAt = column(statement.get(), 2);
        QString lastSeenAt = column(statement.get(), 3);
        if (lastSeenAt.isEmpty())
            lastSeenAt = createdAt;
        // A request created at 10:00:00.000 is still listed at 11:00:00.000 (3600000 ms) and
        // dropped one millisecond later. A creation time ahead of `now` gives a negative age and
        // stays.
        const QDateTime created = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
        // What the runtime itself would drop when it lists: incomplete rows and requests past their hour.
        if (id.isEmpty() || code.isEmpty() || !created.isValid() || created.msecsTo(now) > requestLifetimeMs)
            continue;
        // The creation time goes out as stored, not reformatted: gatewayRequest later matches it
        // as text.
        requests.push_back(Json{{"id", json_util::utf8(id)},
                                {"code", json_util::utf8(code)},
                                {"createdAt", json_util::utf8(createdAt)},
                                {"lastSeenAt", json_util::utf8(lastSeenAt)},
                                {"meta", metaOf(column(statement.get(), 4), column(statement.get(), 5))}});
    }
    return requests;
}

} // namespace pairing_database
