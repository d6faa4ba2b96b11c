#pragma once

#include "core/config/models/model_catalog.h"
#include "core/platform/platform.h"
#include "core/project/project_context_service.h"

#include <QCoroTask>

struct AuthLaunchResult
{
};

// Opens an interactive OpenClaw sign-in command (browser login, setup token, Copilot device login) in a
// visible console in the portable folder, with the gateway's environment, and returns at once.
class ModelAuthService
{
public:
    virtual ~ModelAuthService() = default;
    virtual QCoro::Task<AuthLaunchResult> launchAuthFlow(QString authChoiceId, QString providerId) = 0;
};

class LocalModelAuthService : public ModelAuthService
{
public:
    LocalModelAuthService(ProjectContextService &context, Platform &platform)
        : m_context(context), m_platform(platform)
    {}

    QCoro::Task<AuthLaunchResult> launchAuthFlow(QString authChoiceId, QString providerId) override;

    // The runtime's command for a sign-in, and the PowerShell script that opens it in a console on Windows.
    static QStringList buildCommandArgs(const QString &providerId, const AuthChoiceDef &choice);
    static QString powerShellScript(const QString &root, const QStringList &args);

    // POSIX: the terminal emulators tried, in order, and the command line that runs `command` in one of
    // them (`bash -c`, then an interactive shell so the window stays open).
    static QStringList terminalCandidates();
    static QStringList terminalCommandLine(const QString &emulator, const QString &shellCommand);
    static QString posixShellCommand(const QString &root, const QString &node, const QString &entry,
                                     const QStringList &args);
    static QString quotePosix(const QString &text);

private:
    static QString _buildWindowsCommand(const QString &root, const QStringList &args);
    static QString _wrapForCmdK(const QString &command);
    QCoro::Task<> _launchInTerminal(ProjectPaths paths, QStringList args);

    ProjectContextService &m_context;
    Platform &m_platform;
};
