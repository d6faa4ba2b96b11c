#include "core/updates/app_update_scripts.h"

#include "core/common/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace app_update_scripts {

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

QByteArray windowsScript(const Plan &plan)
{
    const QString app = plan.appDir;
    const bool update = !plan.restoreFrom.isEmpty();
    const QString copy = QStringLiteral("xcopy /e /y /q \"%1\\*\" \"%2\\\"");
    QStringList lines{
        QStringLiteral("@echo off"),
        QStringLiteral("chcp 65001 >nul"),
        // Two seconds for the app to end. Not `timeout`: it refuses to wait when its input is not a console
        // ("Input redirection is not supported"), and the app starts the script without one.
        QStringLiteral("ping -n 3 127.0.0.1 >nul"),
        copy.arg(scriptPath(plan.source, app), scriptPath(app, app)),
        // The source goes only once the copy went through: a busy or read-only file, or a full disk, leaves
        // the backup where it was.
        QStringLiteral("if errorlevel 1 goto failed"),
    };
    if (update) {
        // The new app must answer before the old one is let go (cmd waits for it inside a script).
        lines << QStringLiteral("\"%1\" --version >nul 2>&1").arg(scriptPath(plan.executable, app))
              << QStringLiteral("if errorlevel 1 goto failed");
    }
    lines << QStringLiteral("rd /s /q \"%1\"").arg(scriptPath(plan.removeDir, app))
          << QStringLiteral("goto start") << QStringLiteral(":failed");
    const QString marker = scriptPath(plan.marker, app);
    if (update) {
        lines << copy.arg(scriptPath(plan.restoreFrom, app), scriptPath(app, app))
              << QStringLiteral("if errorlevel 1 goto unrestored")
              << QStringLiteral("echo update>\"%1\"").arg(marker) << QStringLiteral("goto start")
              << QStringLiteral(":unrestored") << QStringLiteral("echo unrestored>\"%1\"").arg(marker);
    } else {
        lines << QStringLiteral("echo rollback>\"%1\"").arg(marker);
    }
    lines << QStringLiteral(":start")
          << QStringLiteral("start \"\" \"%1\"").arg(scriptPath(plan.executable, app))
          << QStringLiteral("del \"%~nx0\"");
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

QString shellQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QByteArray posixScript(const Plan &plan, qint64 pid, int waitSeconds)
{
    const bool update = !plan.restoreFrom.isEmpty();
    const QString copy = QStringLiteral("cp -R -p -f -- %1/. %2/");
    QStringList lines{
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
        // The new app must answer before the old one is let go; one that hangs counts as no answer.
        QStringLiteral("answers() {"),
        QStringLiteral("  if command -v timeout >/dev/null 2>&1; then timeout 60 \"$@\"; else \"$@\"; fi"),
        QStringLiteral("}"),
        QStringLiteral("waited=0"),
        QStringLiteral("while alive; do"),
        QStringLiteral("  if [ \"$waited\" -ge %1 ]; then rm -f -- \"$0\"; exit 1; fi").arg(waitSeconds * 10),
        QStringLiteral("  sleep 0.1"),
        QStringLiteral("  waited=$((waited + 1))"),
        QStringLiteral("done"),
    };
    // The source goes only once the copy went through: a busy or read-only file, or a full disk, leaves the
    // backup where it was.
    const QString copied = copy.arg(shellQuote(plan.source), shellQuote(plan.appDir));
    lines << (update ? QStringLiteral("if %1 && answers %2 --version >/dev/null 2>&1 </dev/null; then")
                           .arg(copied, shellQuote(plan.executable))
                     : QStringLiteral("if %1; then").arg(copied))
          << QStringLiteral("  rm -rf -- %1").arg(shellQuote(plan.removeDir)) << QStringLiteral("else");
    const QString marker = shellQuote(plan.marker);
    if (update)
        lines << QStringLiteral("  if %1; then echo update > %2; else echo unrestored > %2; fi")
                     .arg(copy.arg(shellQuote(plan.restoreFrom), shellQuote(plan.appDir)), marker);
    else
        lines << QStringLiteral("  echo rollback > %1").arg(marker);
    lines << QStringLiteral("fi")
          << QStringLiteral("cd -- %1 && nohup %2 >/dev/null 2>&1 &")
                 .arg(shellQuote(plan.appDir), shellQuote(plan.executable))
          << QStringLiteral("rm -f -- \"$0\"");
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

std::optional<QString> takeUnfinishedNotice(const QString &marker)
{
    QFile file(marker);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray what = file.readAll().trimmed();
    file.close();
    QFile::remove(marker);
    const QString where = displayPath(QFileInfo(marker).absolutePath());
    if (what == "rollback")
        return QStringLiteral("上次回滚没有完成，程序文件可能不完整；备份仍保存在 %1 中。").arg(where);
    if (what == "unrestored")
        return QStringLiteral("上次更新没有完成，程序文件可能不完整；原来的文件仍备份在 %1 中。").arg(where);
    return QStringLiteral("上次更新没有完成，已恢复原来的版本；原来的文件仍备份在 %1 中。").arg(where);
}

QStringList protectedEntries()
{
    return {QStringLiteral("openclaw"),     QStringLiteral("node_linux"),
            QStringLiteral("node_windows"), QStringLiteral("config"),
            QStringLiteral("logs"),         QStringLiteral("update_backups"),
            QStringLiteral(".update_temp"), QStringLiteral(".update_temp_launcher")};
}

} // namespace app_update_scripts
