/*
 * Puts the app into the application menu, as a desktop entry with an icon on Linux or as a
 * Start-menu shortcut on Windows. For Linux setXdgEntry does the file work itself, with the name
 * and the escaping taken from the autostart code. For Windows this code gives just the shortcut's
 * name and a script, which the caller runs with the paths in its environment.
 */
#include "core/platform/menu_entry.h"

#include "core/common/atomic_file.h"
#include "core/common/errors.h"
#include "core/platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString menu_entry::xdgEntryPath(const QString &dataHome, const QString &projectRoot)
{
    return QDir(dataHome).filePath(QStringLiteral("applications/") + autostart::entryName(projectRoot) +
                                   QStringLiteral(".desktop"));
}

QString menu_entry::xdgIconPath(const QString &dataHome, const QString &projectRoot, int size)
{
    return QDir(dataHome).filePath(
        QStringLiteral("icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(autostart::entryName(projectRoot)));
}

QString menu_entry::xdgEntryText(const QString &executable, const QString &projectRoot,
                                 const QString &iconName)
{
    // Icon holds a bare name without folder or extension; the desktop looks it up in the icon
    // theme, so it has to equal the file name xdgIconPath builds.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=砚溪助手\n"
                          "GenericName=OpenClaw 桌面助手\n"
                          "Comment=OpenClaw 桌面助手（%1）\n"
                          "Exec=%2\n"
                          "Path=%3\n"
                          "Icon=%4\n"
                          "Terminal=false\n"
                          "Categories=Utility;\n"
                          "StartupWMClass=pelidor\n")
        .arg(desktop_entry::stringValue(projectRoot), desktop_entry::execArgument(executable),
             desktop_entry::stringValue(projectRoot), desktop_entry::stringValue(iconName));
}

namespace {
// A file that is already gone counts as removed, so switching the entry off twice raises nothing.
void removeIfThere(const QString &path)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw FileSystemError(QStringLiteral("无法删除 %1").arg(QDir::toNativeSeparators(path)), path);
}
} // namespace

void menu_entry::setXdgEntry(bool enabled, const QString &dataHome, const QString &executable,
                             const QString &projectRoot, const QByteArray &iconPng, int iconSize)
{
    const QString entry = xdgEntryPath(dataHome, projectRoot);
    // The size is part of the path, so removal needs the same iconSize as creation to find the
    // icon.
    const QString icon = xdgIconPath(dataHome, projectRoot, iconSize);
    if (!enabled) {
        // The entry goes first: if removing the icon then fails, no menu entry is left pointing to
        // a missing icon.
        removeIfThere(entry);
        removeIfThere(icon);
        return;
    }
    // The icon first: a menu that reads the entry finds its icon there.
    writeFileAtomically(icon, iconPng);
    writeFileAtomically(entry,
                        xdgEntryText(executable, projectRoot, autostart::entryName(projectRoot)).toUtf8());
}

QString menu_entry::windowsShortcutName(const QString &projectRoot)
{
    // cleanPath drops a trailing slash, after which fileName() would be empty: D:/tools/app/ gives
    // "砚溪助手 - app.lnk".
    return QStringLiteral("砚溪助手 - %1.lnk").arg(QFileInfo(QDir::cleanPath(projectRoot)).fileName());
}

QString menu_entry::windowsShortcutScript(bool enabled)
{
    const QString path = QStringLiteral(
        "$path = Join-Path ([Environment]::GetFolderPath('Programs')) $env:PELIDOR_SHORTCUT_NAME; ");
    // -LiteralPath keeps brackets in a folder name from being read as wildcards.
    if (!enabled)
        return path + QStringLiteral("if (Test-Path -LiteralPath $path) { Remove-Item -LiteralPath $path }");
    // Saving under an existing name rewrites that shortcut, so enabling again refreshes its
    // target. The ",0" picks the first icon inside the executable.
    return path + QStringLiteral("$link = (New-Object -ComObject WScript.Shell).CreateShortcut($path); "
                                 "$link.TargetPath = $env:PELIDOR_SHORTCUT_TARGET; "
                                 "$link.WorkingDirectory = $env:PELIDOR_SHORTCUT_FOLDER; "
                                 "$link.IconLocation = $env:PELIDOR_SHORTCUT_TARGET + ',0'; "
                                 "$link.Save()");
}
