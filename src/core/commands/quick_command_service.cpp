#include "core/commands/quick_command_service.h"

#include "core/common/errors.h"
#include "core/platform/console.h"
#include "core/runtime/runtime_process.h"

#include <QDir>
#include <QFileInfo>

QList<QuickCommand> LocalQuickCommandService::commands() const
{
    const auto command = [](const char *title, const char *description, QStringList arguments) {
        return QuickCommand{QString::fromUtf8(title), QString::fromUtf8(description), std::move(arguments)};
    };
    // Built apart from the others because the port appears in both its arguments and its
    // description: with m_port 8080 the arguments are gateway --port 8080 --verbose, and the
    // description ends in 8080.
    QuickCommand gateway = command("启动 Gateway", "",
                                   {QStringLiteral("gateway"), QStringLiteral("--port"),
                                    QString::number(m_port), QStringLiteral("--verbose")});
    gateway.description = QStringLiteral("手动启动 Gateway，端口为 %1").arg(m_port);
    return {
        command("查看状态", "查看当前 OpenClaw 运行状态", {QStringLiteral("status")}),
        command("交互配置", "打开 OpenClaw 交互配置", {QStringLiteral("config")}),
        // OpenClaw's health check is `health`; `healthy` is not a command.
        command("健康检查", "检查 Web UI 和服务健康状态", {QStringLiteral("health")}),
        command("诊断修复", "执行 OpenClaw 诊断", {QStringLiteral("doctor")}),
        gateway,
        command("模型列表", "列出当前已注册模型", {QStringLiteral("models"), QStringLiteral("list")}),
        command("插件列表", "列出当前已安装插件", {QStringLiteral("plugins"), QStringLiteral("list")}),
    };
}

QCoro::Task<QList<QuickCommand>> LocalQuickCommandService::listCommands()
{
    // Nothing is awaited, since the list needs no project; the coroutine only satisfies the
    // asynchronous interface.
    co_return commands();
}

QString LocalQuickCommandService::_checkedNode(const ProjectPaths &paths) const
{
    const auto node = paths.nodeExecutableFor(m_platform.os());
    // The optional is tested before it is dereferenced. isFile also turns down a directory at that
    // path, not just a missing entry.
    if (!node || !QFileInfo(*node).isFile())
        throw StateError(QStringLiteral("未找到可用的 Node 可执行文件"));
    if (!QFileInfo(paths.openClawEntry()).isFile())
        throw StateError(QStringLiteral("未找到 OpenClaw 运行时，无法启动"));
    return *node;
}

// Does no checking itself: without a Node path the first word is built from an empty string, so
// callers that need a working line run _checkedNode first.
QString LocalQuickCommandService::commandString(const ProjectPaths &paths, HostOs os,
                                                const QStringList &arguments)
{
    const QString node = paths.nodeExecutableFor(os).value_or(QString());
    QStringList words;
    if (os == HostOs::Windows) {
        words << console::quoteWindows(console::relativeWindowsPath(paths.rootDir(), node))
              << console::quoteWindows(console::relativeWindowsPath(paths.rootDir(), paths.openClawEntry()));
        for (const QString &argument : arguments)
            words << console::quoteWindows(argument);
    } else {
        // Paths inside the project are shown relative to it (the console starts there); others in full.
        const QDir root(paths.rootDir());
        const auto relative = [&root](const QString &path) {
            // With root /p, /p/node/bin/node becomes node/bin/node, while /usr/bin/node comes out
            // as ../usr/bin/node and is therefore kept in full.
            const QString inside = root.relativeFilePath(path);
            return inside.startsWith(QLatin1String("../")) ? path : inside;
        };
        words << console::quotePosixDouble(relative(node))
              << console::quotePosixDouble(relative(paths.openClawEntry()));
        for (const QString &argument : arguments)
            words << console::quotePosixDouble(argument);
    }
    return words.join(QLatin1Char(' '));
}

// The arguments are taken by value because the coroutine may suspend at resolve, and a reference
// to the caller's list could be dead on resumption.
QCoro::Task<QString> LocalQuickCommandService::buildCommandString(QStringList arguments)
{
    const ProjectPaths paths = co_await m_context.resolve();
    // Called for its exception only; commandString looks the Node path up again.
    _checkedNode(paths);
    co_return commandString(paths, m_platform.os(), arguments);
}

QString LocalQuickCommandService::powerShellScript(const QString &root, const QString &command)
{
    const auto quoted = [](const QString &text) { return console::escapePowerShellSingleQuoted(text); };
    const QString start = QStringLiteral("title OpenClaw CLI && cd /d \"\"") + root + QStringLiteral("\"\"");
    return QStringLiteral("$old=''; $hasOld=$false; try { $old=Get-Clipboard -Raw; $hasOld=$true } catch "
                          "{};Set-Clipboard -Value '") +
           quoted(command) +
           QStringLiteral(
               "'; $ws=New-Object -ComObject WScript.Shell; Start-Process cmd.exe -WorkingDirectory '") +
           quoted(root) + QStringLiteral("' -ArgumentList '/k','") + quoted(start) +
           QStringLiteral("'; Start-Sleep -Milliseconds 450; $null=$ws.AppActivate('") +
           quoted(QStringLiteral("OpenClaw CLI")) +
           QStringLiteral("'); Start-Sleep -Milliseconds 180; $ws.SendKeys('^v'); if ($hasOld) { Start-Sleep "
                          "-Milliseconds 120; Set-Clipboard -Value $old }");
}

// A failed cd ends the script before the command is offered. Both values go through one
// two-argument arg call, so a %2 occurring in the folder name is not mistaken for a placeholder.
QString LocalQuickCommandService::posixConsoleScript(const QString &root, const QString &command)
{
    // The window is titled like the Windows console; `read -e -i` puts the command on bash's edit line, where
    // the user may change it, and nothing runs before Enter. An interactive shell follows either way.
    return QStringLiteral(
               "printf '\\033]0;OpenClaw CLI\\007'; cd %1 || exit 1; "
               "if read -r -e -p 'OpenClaw CLI$ ' -i %2 line; then eval \"$line\"; fi; exec bash -i")
        .arg(console::quotePosix(root), console::quotePosix(command));
}

QCoro::Task<> LocalQuickCommandService::openCommandShell(QStringList arguments)
{
    const ProjectPaths paths = co_await m_context.resolve();
    _checkedNode(paths);
    const HostOs os = m_platform.os();
    const QString command = commandString(paths, os, arguments);
    ProcessSpec launch;
    launch.workingDirectory = paths.rootDir();
    launch.environment = buildRuntimeProcessEnvironment(paths, QProcessEnvironment::systemEnvironment(), os);
    if (os == HostOs::Windows) {
        launch.program = QStringLiteral("powershell.exe");
        launch.arguments << QStringLiteral("-NoProfile") << QStringLiteral("-Command")
                         << powerShellScript(paths.rootDir(), command);
        const ProcessResult result = co_await m_platform.runner().run(launch);
        if (result.exitCode != 0) {
            // Its error output, or its standard output when it wrote no error text at all.
            const QString error = QString::fromUtf8(result.standardError).trimmed();
            throw StateError(error.isEmpty() ? QString::fromUtf8(result.standardOutput).trimmed() : error);
        }
        co_return;
    }
    const QString emulator = console::findTerminal(*launch.environment);
    if (emulator.isEmpty())
        throw StateError(console::noTerminalMessage(QStringLiteral("命令行")));
    const QStringList line =
        console::terminalCommandLine(emulator, posixConsoleScript(paths.rootDir(), command));
    launch.program = line.first();
    launch.arguments = line.mid(1);
    m_platform.runner().startDetached(launch);
}
