#include "core/updates/launcher_scripts.h"

namespace launcher_scripts {

namespace {
QString batchPath(QString path)
{
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    path.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return path;
}
} // namespace

QByteArray windowsScript(const QString &source, const QString &appDir, const QString &executable,
                         const QString &removeDir)
{
    const QStringList lines{
        QStringLiteral("@echo off"),
        QStringLiteral("chcp 65001 >nul"),
        QStringLiteral("timeout /t 2 /nobreak >nul"),
        QStringLiteral("xcopy /e /y /q \"%1\\*\" \"%2\\\"").arg(batchPath(source), batchPath(appDir)),
        QStringLiteral("rd /s /q \"%1\"").arg(batchPath(removeDir)),
        QStringLiteral("start \"\" \"%1\"").arg(batchPath(executable)),
        QStringLiteral("del \"%~f0\""),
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
