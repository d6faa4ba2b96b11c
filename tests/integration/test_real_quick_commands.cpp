#include "core/commands/quick_command_service.h"
#include "core/runtime/runtime_process.h"
#include "support/real_runtime.h"

#include <memory>
#include <vector>

namespace {
// How OpenClaw (and the argument parser of older releases) says it did not understand a line.
bool refused(const QString &output)
{
    for (const QString &refusal :
         {QStringLiteral("does not know the command"), QStringLiteral("does not recognize option"),
          QStringLiteral("Unknown command"), QStringLiteral("unknown command"),
          QStringLiteral("error: unknown option"), QStringLiteral("too many arguments"),
          QStringLiteral("error: missing required")})
        if (output.contains(refusal))
            return true;
    return false;
}

// One command line run as the console runs it, in a project of its own.
struct RunningLine
{
    QString line;
    bool mustBeRefused = false;
    TempProject project;
    QProcess shell;
    QString output;
};
} // namespace

// Every quick command line is one the real OpenClaw understands.
class TestRealQuickCommands : public QObject
{
    Q_OBJECT
private slots:
    // The lines run side by side: most of the time goes to commands that wait on a gateway that is not there
    // (`health` gives up after a minute).
    void everyLineIsUnderstood()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        std::vector<std::unique_ptr<RunningLine>> lines;
        const auto run = [&](const QStringList &arguments, bool mustBeRefused) {
            auto &running = *lines.emplace_back(std::make_unique<RunningLine>());
            running.mustBeRefused = mustBeRefused;
            runtime.linkInto(running.project);
            ProjectContextService context(running.project.root());
            PosixPlatform platform(std::make_shared<QtProcessRunner>());
            LocalQuickCommandService service(context, platform, freeLocalPort());
            running.line = drive(service.buildCommandString(arguments));
            running.shell.setWorkingDirectory(running.project.root());
            running.shell.setProcessEnvironment(buildRuntimeProcessEnvironment(running.project.paths()));
            running.shell.setProcessChannelMode(QProcess::MergedChannels);
            running.shell.start(QStringLiteral("bash"),
                                {QStringLiteral("-c"), QStringLiteral("exec ") + running.line});
            QVERIFY(running.shell.waitForStarted());
            running.shell.closeWriteChannel();
        };
        {
            ProjectContextService context(QDir::tempPath());
            PosixPlatform platform(std::make_shared<QtProcessRunner>());
            for (const QuickCommand &command :
                 LocalQuickCommandService(context, platform, freeLocalPort()).commands())
                run(command.arguments, false);
        }
        // Lines the runtime must refuse, so a change in how it words a refusal cannot pass unseen.
        run({QStringLiteral("no-such-command")}, true);
        run({QStringLiteral("gateway"), QStringLiteral("--no-such-option")}, true);

        // Without a TTY and without a configured gateway every line ends by itself (the interactive
        // configuration and the gateway explain why they cannot go on).
        for (const auto &running : lines) {
            if (!running->shell.waitForFinished(240000)) {
                running->shell.kill();
                running->shell.waitForFinished();
                QFAIL(qPrintable(QStringLiteral("did not end: ") + running->line));
            }
            running->output = QString::fromUtf8(running->shell.readAll());
        }
        for (const auto &running : lines) {
            const QString what = running->line + QLatin1Char('\n') + running->output;
            QVERIFY2(refused(running->output) == running->mustBeRefused, qPrintable(what));
            QVERIFY2(!running->output.trimmed().isEmpty(), qPrintable(running->line));
        }
    }
};

QTEST_GUILESS_MAIN(TestRealQuickCommands)
#include "test_real_quick_commands.moc"
