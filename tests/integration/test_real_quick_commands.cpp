#include "core/commands/quick_command_service.h"
#include "core/runtime/runtime_process.h"
#include "support/real_runtime.h"

// Every quick command line is one the real OpenClaw understands.
class TestRealQuickCommands : public QObject
{
    Q_OBJECT
private slots:
    void everyLineIsUnderstood_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < 7; ++i)
            QTest::addRow("%d", i) << i;
    }
    void everyLineIsUnderstood()
    {
        REQUIRE_REAL_RUNTIME(runtime);
        QFETCH(int, index);
        TempProject project;
        runtime.linkInto(project);
        ProjectContextService context(project.root());
        PosixPlatform platform(std::make_shared<QtProcessRunner>());
        LocalQuickCommandService service(context, platform, freeLocalPort());
        const QuickCommand command = service.commands().at(index);
        const QString line = drive(service.buildCommandString(command.arguments));

        QProcess shell;
        shell.setWorkingDirectory(project.root());
        shell.setProcessEnvironment(buildRuntimeProcessEnvironment(project.paths()));
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("exec ") + line});
        QVERIFY(shell.waitForStarted());
        shell.closeWriteChannel();
        // The interactive configuration and the gateway keep running: what they print first is enough.
        const bool longRunning = command.arguments.first() == QLatin1String("config") ||
                                 command.arguments.first() == QLatin1String("gateway");
        if (!shell.waitForFinished(longRunning ? 20000 : 120000)) {
            shell.terminate();
            if (!shell.waitForFinished(5000))
                shell.kill();
            shell.waitForFinished();
        }
        const QString output = QString::fromUtf8(shell.readAll());
        for (const QString &refusal :
             {QStringLiteral("Unknown command"), QStringLiteral("unknown command"),
              QStringLiteral("error: unknown option"), QStringLiteral("too many arguments"),
              QStringLiteral("error: missing required")})
            QVERIFY2(!output.contains(refusal), qPrintable(line + QLatin1Char('\n') + output));
        QVERIFY2(!output.trimmed().isEmpty(), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestRealQuickCommands)
#include "test_real_quick_commands.moc"
