#pragma once

#include <QByteArray>
#include <QString>

// The app in the desktop's application menu: a freedesktop desktop entry under the user's data folder
// (applications/), with the app's icon in the hicolor theme (icons/hicolor/<size>/apps/), both named
// after the portable folder (as the autostart entry is), so that each folder has its own.
namespace menu_entry {

// <data home>/applications/pelidor-….desktop
QString xdgEntryPath(const QString &dataHome, const QString &projectRoot);
// <data home>/icons/hicolor/<size>x<size>/apps/pelidor-….png
QString xdgIconPath(const QString &dataHome, const QString &projectRoot, int size);
// The entry that starts the folder's executable in the folder, with the icon of that name.
QString xdgEntryText(const QString &executable, const QString &projectRoot, const QString &iconName);
// Writes the icon (a PNG of `iconSize` pixels) and the entry, atomically, or removes both; raises
// FileSystemError.
void setXdgEntry(bool enabled, const QString &dataHome, const QString &executable, const QString &projectRoot,
                 const QByteArray &iconPng, int iconSize);

// Windows: the Start-menu shortcut's file name, "砚溪助手 - <folder name>.lnk".
QString windowsShortcutName(const QString &projectRoot);
// The PowerShell script that makes or removes the shortcut in the user's Programs folder; it takes the
// name, target and folder from the environment (PELIDOR_SHORTCUT_NAME, PELIDOR_SHORTCUT_TARGET,
// PELIDOR_SHORTCUT_FOLDER), so no path is ever part of the script's text.
QString windowsShortcutScript(bool enabled);

} // namespace menu_entry
