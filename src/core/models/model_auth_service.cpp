/*
 * Opens a terminal window in which the user completes a provider's interactive sign-in with the
 * runtime's own command. The sign-in choice is first mapped to command arguments, and the
 * runtime's files are checked before a window is opened. The arguments are then quoted for the
 * host: through PowerShell and cmd on Windows, through a POSIX shell and a terminal emulator
 * elsewhere. The outcome of the sign-in stays in that window and is not reported back.
 */
#include "core/models/model_auth_service.h"

#include "core/common/errors.h"
#include "core/platform/console.h"
#include "core/runtime/runtime_process.h"

#include <QFileInfo>

// Maps the choice's flow to the runtime's arguments. An empty list means the choice has no
// interactive flow, which launchAuthFlow turns into an error. A loginProviderId on the choice
// takes precedence over the provider's own id.
QStringList LocalModelAuthService::buildCommandArgs(const QString &providerId, const AuthChoiceDef &choice)
{
    if (choice.interactiveFlow == QLatin1String("models-auth-login"))
        return {QStringLiteral("models"), QStringLiteral("auth"), QStringLiteral("login"),
                QStringLiteral("--provider"),
                choice.loginProviderId.isEmpty() ? providerId : choice.loginProviderId};
    if (choice.interactiveFlow == QLatin1String("anthropic-setup-token"))
        return {QStringLiteral("models"), QStringLiteral("auth"), QStringLiteral("setup-token"),
                QStringLiteral("--provider"), QStringLiteral("anthropic")};
    if (choice.interactiveFlow == QLatin1String("github-copilot-login"))
        return {QStringLiteral("models"), QStringLiteral("auth"), QStringLiteral("login-github-copilot")};
    return {};
}

// cmd /k may strip the first and last quote of its command: "a b" "c d" would become a b" "c d.
// The extra outer pair is what gets stripped instead.
QString LocalModelAuthService::_wrapForCmdK(const QString &command)
{
    return QLatin1Char('"') + command + QLatin1Char('"');
}

QString LocalModelAuthService::_buildWindowsCommand(const QString &root, const QStringList &args)
{
    // Both paths are relative to root, so the command works only with root as working directory,
    // which powerShellScript sets.
    QStringList parts{console::quoteWindows(console::relativeWindowsPath(
                          root, root + QStringLiteral("/node_windows/node.exe"))),
                      console::quoteWindows(console::relativeWindowsPath(
                          root, root + QStringLiteral("/openclaw/openclaw.mjs")))};
    for (const QString &arg : args)
        parts << console::quoteWindows(arg);
    return parts.join(QLatin1Char(' '));
}

QString LocalModelAuthService::powerShellScript(const QString &root, const QStringList &args)
{
    // Quoting goes from the inside out: each argument for Windows, the whole for cmd, then the
    // result for a PowerShell single-quoted literal. Another order would escape the wrong layer's
    // quotes.
    const QString inner = _wrapForCmdK(_buildWindowsCommand(root, args));
    return QStringLiteral("$process = Start-Process cmd.exe -WindowStyle Normal -WorkingDirectory '") +
           console::escapePowerShellSingleQuoted(root) + QStringLiteral("' -ArgumentList '/k','") +
           console::escapePowerShellSingleQuoted(inner) +
           QStringLiteral("' -PassThru; if ($process) { Write-Output ('PID=' + $process.Id) }");
}

QStringList LocalModelAuthService::terminalCandidates()
{
    return console::terminalCandidates();
}

QStringList LocalModelAuthService::terminalCommandLine(const QString &emulator, const QString &shellCommand)
{
    return console::terminalCommandLine(emulator, shellCommand);
}

QString LocalModelAuthService::quotePosix(const QString &text)
{
    return console::quotePosix(text);
}

QString LocalModelAuthService::posixShellCommand(const QString &root, const QString &node,
                                                 const QString &entry, const QStringList &args)
{
    QStringList command{quotePosix(node), quotePosix(entry)};
    for (const QString &arg : args)
        command << quotePosix(arg);
    // The window stays open in an interactive shell so the user can read the outcome.
    return QStringLiteral("cd %1 && %2; exec bash -i").arg(quotePosix(root), command.join(QLatin1Char(' ')));
}

// Completes once the launch has been made, not when the user has signed in. Missing files and
// choices without a flow throw StateError before any window appears.
QCoro::Task<AuthLaunchResult> LocalModelAuthService::launchAuthFlow(QString authChoiceId, QString providerId)
{
    const ProjectPaths paths = co_await m_context.resolve();
    const AuthChoiceDef choice = ModelCatalog::authChoiceById(providerId, authChoiceId);
    const auto node = paths.nodeExecutableFor(m_platform.os());
    if (!node || !QFileInfo(*node).isFile())
        throw StateError(QStringLiteral("未找到可用的 Node 运行时。"));
    if (!QFileInfo(paths.openClawEntry()).isFile())
        throw StateError(QStringLiteral("未找到 openclaw.mjs，请先准备运行时。"));
    const QStringList args = buildCommandArgs(providerId, choice);
    if (args.isEmpty())
        throw StateError(QStringLiteral("当前认证方式不需要额外交互认证。"));
    co_await _launchInTerminal(paths, args);
    co_return AuthLaunchResult{};
}

// Expects launchAuthFlow's checks to have passed: the node path is dereferenced below without
// another test.
QCoro::Task<> LocalModelAuthService::_launchInTerminal(ProjectPaths paths, QStringList args)
{
    const QProcessEnvironment environment =
        buildRuntimeProcessEnvironment(paths, QProcessEnvironment::systemEnvironment(), m_platform.os());
    ProcessSpec command;
    command.workingDirectory = paths.rootDir();
    command.environment = environment;
    if (m_platform.os() == HostOs::Windows) {
        // -NoProfile keeps the user's profile script from running first. The console inherits the
        // runtime environment through this process.
        command.program = QStringLiteral("powershell.exe");
        command.arguments << QStringLiteral("-NoProfile") << QStringLiteral("-Command")
                          << powerShellScript(paths.rootDir(), args);
        // The script returns as soon as the console window is up; its output is not used.
        co_await m_platform.runner().run(command);
        co_return;
    }
    // Searched in the same environment the terminal will be started with.
    const QString emulator = console::findTerminal(environment);
    if (emulator.isEmpty())
        throw StateError(console::noTerminalMessage(QStringLiteral("登录窗口")));
    const QStringList line = terminalCommandLine(
        emulator, posixShellCommand(paths.rootDir(), *paths.nodeExecutableFor(m_platform.os()),
                                    paths.openClawEntry(), args));
    // The first element is the emulator's program, the rest its arguments.
    command.program = line.first();
    command.arguments = line.mid(1);
    m_platform.runner().startDetached(command);
}
