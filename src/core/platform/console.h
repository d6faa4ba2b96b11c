#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Building command lines for a visible console: Windows quoting for cmd.exe and PowerShell, POSIX quoting
// for bash, and finding a terminal emulator.
namespace console {

// The path relative to the root when it lies inside it, backslashes throughout; otherwise the whole path.
QString relativeWindowsPath(QString root, QString path);
// A word for cmd.exe: inner double quotes doubled, the whole in double quotes.
QString quoteWindows(const QString &text);
// Text for inside a PowerShell single-quoted string: single quotes doubled.
QString escapePowerShellSingleQuoted(QString text);
// A word bash reads back unchanged, in single quotes.
QString quotePosix(const QString &text);
// A word bash reads back unchanged, in double quotes (\ " $ and ` escaped): the form shown to the user.
QString quotePosixDouble(const QString &text);

// The terminal emulators tried, in order.
QStringList terminalCandidates();
// The command line that runs `shellCommand` with bash in the emulator.
QStringList terminalCommandLine(const QString &emulator, const QString &shellCommand);
// The first terminal emulator found on the environment's search path; "" when there is none.
QString findTerminal(const QProcessEnvironment &environment);
// What to say when no terminal emulator exists; `what` names the window ("登录窗口", "命令行").
QString noTerminalMessage(const QString &what);

} // namespace console
