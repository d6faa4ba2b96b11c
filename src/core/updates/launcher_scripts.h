#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The small scripts that replace the app's own files once it has exited, then start it again and delete
// themselves. `source` is copied over `appDir` (the new package, or the backup for a rollback), then
// `removeDir` is deleted (the working folder, or the backup root).
namespace launcher_scripts {

// Windows batch: UTF-8, CRLF after every line, run with the app folder as its working folder. Paths inside
// the app folder are written relative to it (cmd may decode the script in another code page than UTF-8, and
// expand a "%" of a folder name); others take backslashes with every "%" doubled.
QByteArray windowsScript(const QString &source, const QString &appDir, const QString &executable,
                         const QString &removeDir);

// POSIX sh: waits for the app's process `pid` to end (at most `waitSeconds`; after that it gives up and
// changes nothing), copies, removes, starts the app detached from the app folder, deletes itself. Every path
// is single-quoted.
QByteArray posixScript(const QString &source, const QString &appDir, const QString &executable,
                       const QString &removeDir, qint64 pid, int waitSeconds = 60);

// A path inside single quotes for sh, each embedded quote closed, escaped and reopened.
QString shellQuote(const QString &text);

// What a Linux app folder must never lose to an app update: the runtime, the portable Node, the settings,
// the logs and the backups.
QStringList protectedEntries();

} // namespace launcher_scripts
