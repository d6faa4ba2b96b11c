/*
 * Pure text helpers that quote words for cmd.exe, PowerShell and bash, together with the choice of
 * a terminal emulator. findTerminal gives the path that terminalCommandLine turns into a full
 * argument list; when it gives "", noTerminalMessage supplies the text to show.
 */
#include "core/platform/console.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace console {

QString relativeWindowsPath(QString root, QString path)
{
    root.replace(QLatin1Char('/'), QLatin1Char('\\'));
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // The separator belongs to the prefix, so with root C:\app the path C:\app2\x stays whole
    // while C:\app\bin\x becomes bin\x.
    const QString prefix = root + QLatin1Char('\\');
    return path.startsWith(prefix) ? path.mid(prefix.size()) : path;
}

QString quoteWindows(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString escapePowerShellSingleQuoted(QString text)
{
    return text.replace(QLatin1Char('\''), QStringLiteral("''"));
}

QString quotePosix(const QString &text)
{
    QString escaped = text;
    // Nothing can be escaped inside single quotes, so the string is closed, a quoted ' added and
    // the string opened again: it's becomes 'it'\''s'.
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString quotePosixDouble(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('$') || c == QLatin1Char('`'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QStringList terminalCandidates()
{
    return {QStringLiteral("x-terminal-emulator"), QStringLiteral("gnome-terminal"),
            QStringLiteral("konsole"), QStringLiteral("xfce4-terminal"), QStringLiteral("xterm")};
}

QStringList terminalCommandLine(const QString &emulator, const QString &shellCommand)
{
    const QString name = QFileInfo(emulator).fileName();
    // Each emulator's way of running a program with its own arguments.
    QString runFlag = QStringLiteral("-e");
    if (name == QLatin1String("gnome-terminal"))
        runFlag = QStringLiteral("--");
    else if (name == QLatin1String("xfce4-terminal"))
        runFlag = QStringLiteral("-x");
    // The command stays one argument after -c, so it needs no further quoting for the emulator.
    // The flag is chosen by file name, which lets `emulator` be a full path such as
    // /usr/bin/konsole.
    return {emulator, runFlag, QStringLiteral("bash"), QStringLiteral("-c"), shellCommand};
}

QString findTerminal(const QProcessEnvironment &environment)
{
    const QStringList searchPath =
        environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The order of the candidates decides, not the order of the folders: a later emulator is not
    // looked for once an earlier one is found.
    for (const QString &candidate : terminalCandidates()) {
        const QString found = QStandardPaths::findExecutable(candidate, searchPath);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QString noTerminalMessage(const QString &what)
{
    return QStringLiteral("未找到可用的终端程序（如 gnome-terminal、konsole 或 xterm），无法打开%1。")
        .arg(what);
}

} // namespace console
