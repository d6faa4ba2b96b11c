/*
 * Builds and writes the XDG desktop entry that starts the app with the session, and supplies the
 * naming and escaping that the menu entry shares. The project folder's path decides the entry's
 * name, so turning the entry off finds the file that turning it on wrote, as long as the folder
 * has not moved.
 */
#include "core/platform/autostart.h"

#include "core/common/atomic_file.h"
#include "core/common/errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString autostart::entryName(const QString &projectRoot)
{
    // cleanPath makes "/opt/app/" and "/opt/app" give one digest. Changing this input or the
    // length kept would leave existing entries behind under their old names.
    const QByteArray digest =
        QCryptographicHash::hash(QDir::cleanPath(projectRoot).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("pelidor-") + QString::fromLatin1(digest.left(8));
}

QString autostart::xdgEntryPath(const QString &configHome, const QString &projectRoot)
{
    return QDir(configHome)
        .filePath(QStringLiteral("autostart/") + entryName(projectRoot) + QStringLiteral(".desktop"));
}

QString desktop_entry::execArgument(const QString &argument)
{
    QString escaped;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    // Has to follow the loop, as it doubles the backslashes added there too: $ becomes \$ and then
    // \\$, and a single backslash ends as four.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // A lone % would start a field code such as %u in an Exec line.
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString desktop_entry::stringValue(QString value)
{
    // Backslashes first: the other way round, the one written for a line break would be doubled.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return value;
}

QString autostart::xdgEntryText(const QString &executable, const QString &projectRoot)
{
    // The three values go into one arg() call, which fills the markers in a single pass, so a
    // folder named "a%2" stays as it is.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=砚溪助手\n"
                          "Comment=OpenClaw 桌面助手（%1）\n"
                          "Exec=%2\n"
                          "Path=%3\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(desktop_entry::stringValue(projectRoot), desktop_entry::execArgument(executable),
             desktop_entry::stringValue(projectRoot));
}

void autostart::setXdgEntry(bool enabled, const QString &configHome, const QString &executable,
                            const QString &projectRoot)
{
    const QString path = xdgEntryPath(configHome, projectRoot);
    if (enabled) {
        writeFileAtomically(path, xdgEntryText(executable, projectRoot).toUtf8());
        return;
    }
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw FileSystemError(QStringLiteral("无法删除 %1").arg(QDir::toNativeSeparators(path)), path);
}
