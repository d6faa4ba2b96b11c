#pragma once

#include "build_settings.h"
#include "core/platform/platform.h"
#include "core/project/project_context_service.h"

#include <QCoroTask>
#include <QList>

// One ready-made OpenClaw command line of the Commands page.
struct QuickCommand
{
    QString title;
    QString description;
    QStringList arguments; // handed to OpenClaw after the entry script
    bool operator==(const QuickCommand &) const = default;
};

// The Commands page's commands: their exact command line, and a console opened in the project folder with
// the line typed in but not run.
class QuickCommandService
{
public:
    virtual ~QuickCommandService() = default;
    virtual QCoro::Task<QList<QuickCommand>> listCommands() = 0;
    virtual QCoro::Task<QString> buildCommandString(QStringList arguments) = 0;
    virtual QCoro::Task<> openCommandShell(QStringList arguments) = 0;
};

class LocalQuickCommandService : public QuickCommandService
{
public:
    LocalQuickCommandService(ProjectContextService &context, Platform &platform,
                             int gatewayPort = build_settings::gatewayPort)
        : m_context(context), m_platform(platform), m_port(gatewayPort)
    {}

    QCoro::Task<QList<QuickCommand>> listCommands() override;
    QCoro::Task<QString> buildCommandString(QStringList arguments) override;
    QCoro::Task<> openCommandShell(QStringList arguments) override;

    QList<QuickCommand> commands() const;
    // The command line for a project: relative paths, every word quoted for the platform's shell.
    static QString commandString(const ProjectPaths &paths, HostOs os, const QStringList &arguments);
    // Windows: the PowerShell script that opens the console and pastes the command without running it.
    static QString powerShellScript(const QString &root, const QString &command);
    // POSIX: what bash runs in the terminal: the command on the edit line, run on Enter, then a shell.
    static QString posixConsoleScript(const QString &root, const QString &command);

private:
    // The portable Node and the entry script, or the failure the page shows.
    QString _checkedNode(const ProjectPaths &paths) const;

    ProjectContextService &m_context;
    Platform &m_platform;
    int m_port;
};
