#include "core/updates/launcher_scripts.h"

#include <QDir>

namespace launcher_scripts {

namespace {
QString batchPath(QString path)
{
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    path.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return path;
}

// A path as the script names it: relative to the app folder, where the script lies and runs, when it is
// inside it. The script's text then holds no character of the folder's own name, however cmd decodes it and
// whatever "%" the name holds.
QString scriptPath(const QString &path, const QString &appDir)
{
    const QString folder = QDir::cleanPath(appDir);
    const QString target = QDir::cleanPath(path);
    if (target.compare(folder, Qt::CaseInsensitive) == 0)
        return QStringLiteral(".");
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return batchPath(target.startsWith(prefix, Qt::CaseInsensitive) ? target.mid(prefix.size()) : target);
}
} // namespace

QByteArray windowsScript(const QString &source, const QString &appDir, const QString &executable,
                         const QString &removeDir)
{
    const QStringList lines{
        QStringLiteral("@echo off"),
        QStringLiteral("chcp 65001 >nul"),
        // Two seconds for the app to end. Not `timeout`: it refuses to wait when its input is not a console
        // ("Input redirection is not supported"), and the app starts the script without one.
        QStringLiteral("ping -n 3 127.0.0.1 >nul"),
        QStringLiteral("xcopy /e /y /q \"%1\\*\" \"%2\\\"")
            .arg(scriptPath(source, appDir), scriptPath(appDir, appDir)),
        QStringLiteral("rd /s /q \"%1\"").arg(scriptPath(removeDir, appDir)),
        QStringLiteral("start \"\" \"%1\"").arg(scriptPath(executable, appDir)),
        QStringLiteral("del \"%~nx0\""),
    };
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

QString shellQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QByteArray posixScript(const QString &source, const QString &appDir, const QString &executable,
                       const QString &removeDir, qint64 pid, int waitSeconds)
{
    const QStringList lines{
        QStringLiteral("#!/bin/sh"),
        QStringLiteral(
            "# Replaces the app's files once it has exited, starts it again, then deletes itself."),
        QStringLiteral("pid=%1").arg(pid),
        // A process that has ended but was not reaped yet (a zombie) counts as gone.
        QStringLiteral("alive() {"),
        QStringLiteral("  kill -0 \"$pid\" 2>/dev/null || return 1"),
        QStringLiteral("  state=$(sed 's/.*) //' \"/proc/$pid/stat\" 2>/dev/null | cut -c1)"),
        QStringLiteral("  [ \"$state\" != Z ]"),
        QStringLiteral("}"),
        QStringLiteral("waited=0"),
        QStringLiteral("while alive; do"),
        QStringLiteral("  if [ \"$waited\" -ge %1 ]; then rm -f -- \"$0\"; exit 1; fi").arg(waitSeconds * 10),
        QStringLiteral("  sleep 0.1"),
        QStringLiteral("  waited=$((waited + 1))"),
        QStringLiteral("done"),
        QStringLiteral("cp -R -p -f -- %1/. %2/").arg(shellQuote(source), shellQuote(appDir)),
        QStringLiteral("rm -rf -- %1").arg(shellQuote(removeDir)),
        QStringLiteral("cd -- %1 && nohup %2 >/dev/null 2>&1 &")
            .arg(shellQuote(appDir), shellQuote(executable)),
        QStringLiteral("rm -f -- \"$0\""),
    };
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

QStringList protectedEntries()
{
    return {QStringLiteral("openclaw"),     QStringLiteral("node_linux"),
            QStringLiteral("node_windows"), QStringLiteral("config"),
            QStringLiteral("logs"),         QStringLiteral("update_backups"),
            QStringLiteral(".update_temp"), QStringLiteral(".update_temp_launcher")};
}

} // namespace launcher_scripts
