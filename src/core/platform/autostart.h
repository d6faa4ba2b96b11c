#pragma once

#include <QString>

// Starting the app with the user's session: an XDG autostart entry on Linux, a value of the current user's
// Run key on Windows. Each portable folder has its own entry, named after a digest of its path.
namespace autostart {

inline constexpr const char *runKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// "pelidor-1a2b3c4d": the entry's name for the project folder.
QString entryName(const QString &projectRoot);
// The autostart entry's file: <config home>/autostart/pelidor-….desktop.
QString xdgEntryPath(const QString &configHome, const QString &projectRoot);
// The entry that starts the folder's executable in the folder.
QString xdgEntryText(const QString &executable, const QString &projectRoot);
// Writes the entry (atomically) or removes it; raises FileSystemError.
void setXdgEntry(bool enabled, const QString &configHome, const QString &executable,
                 const QString &projectRoot);

} // namespace autostart

// The parts of a freedesktop desktop entry that every entry of the app writes alike.
namespace desktop_entry {
// An Exec argument: quoted, with the characters the specification reserves escaped, and every backslash
// doubled once more for the string value itself.
QString execArgument(const QString &argument);
// A plain string value: no line breaks, backslashes doubled.
QString stringValue(QString value);
} // namespace desktop_entry
