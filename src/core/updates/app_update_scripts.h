#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The small scripts that replace the app's own files once it has exited, then start it again and delete
// themselves.
namespace app_update_scripts {

struct Plan
{
    QString source;     // copied over appDir: the new package, or the backup for a rollback
    QString appDir;     // where the script lies and runs
    QString executable; // started at the end
    // Deleted once the work succeeded (the working folder, or the backup root), and only then.
    QString removeDir;
    // An update: the backup of the replaced files, copied back when the copy failed or the new app does not
    // answer `--version`. Empty for a rollback, which has nothing to go back to.
    QString restoreFrom;
    // Written when the work did not complete ("update" or "rollback"): the app says so at its next start.
    QString marker;
};

// Windows batch: UTF-8, CRLF after every line, run with the app folder as its working folder. Paths inside
// the app folder are written relative to it (cmd may decode the script in another code page than UTF-8, and
// expand a "%" of a folder name); others take backslashes with every "%" doubled.
QByteArray windowsScript(const Plan &plan);

// POSIX sh: waits for the app's process `pid` to end (at most `waitSeconds`; after that it gives up and
// changes nothing), copies, removes, starts the app detached from the app folder, deletes itself. Every path
// is single-quoted.
QByteArray posixScript(const Plan &plan, qint64 pid, int waitSeconds = 60);

// What the marker a script left says, in the user's words; nothing when there is none. The marker is
// removed: it is told once.
std::optional<QString> takeUnfinishedNotice(const QString &marker);

// A path inside single quotes for sh, each embedded quote closed, escaped and reopened.
QString shellQuote(const QString &text);

// What a Linux app folder must never lose to an app update: the runtime, the portable Node, the settings,
// the logs and the backups.
QStringList protectedEntries();

} // namespace app_update_scripts
