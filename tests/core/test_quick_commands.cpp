#include "core/commands/quick_command_service.h"
#include "core/common/json_util.h"
#include "core/runtime/runtime_process.h"
#include "support/test_support.h"

#include <QProcess>
#include <QStandardPaths>

namespace {
// A folder name bash and PowerShell must both survive (Windows names cannot hold a '"').
#ifdef _WIN32
const QString awkwardFolder = QStringLiteral("my 'odd' dir $HOME `x` 中文");
#else
const QString awkwardFolder = QStringLiteral("my 'odd' \"dir\" $HOME `x` 中文");
#endif
// The Linux folder's Node, for a test of the Linux console on any system (the portable Node of this one
// where it is Linux, a file that stands in for it elsewhere: nothing runs it).
void installLinuxNode(TempProject &project)
{
    if (Platform::hostOs() == HostOs::Windows)
        project.write(QStringLiteral("node_linux/bin/node"), "");
    else
        project.installPortableNode();
}
} // namespace

class TestQuickCommands : public QObject
{
    Q_OBJECT
private slots:
    void commandLines_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        const QList<std::pair<QString, QString>> commands{
            {QStringLiteral("查看状态"), QStringLiteral("\"status\"")},
            {QStringLiteral("交互配置"), QStringLiteral("\"config\"")},
            {QStringLiteral("健康检查"), QStringLiteral("\"health\"")},
            {QStringLiteral("诊断修复"), QStringLiteral("\"doctor\"")},
            {QStringLiteral("启动 Gateway"),
             QStringLiteral("\"gateway\" \"--port\" \"18789\" \"--verbose\"")},
            {QStringLiteral("模型列表"), QStringLiteral("\"models\" \"list\"")},
            {QStringLiteral("插件列表"), QStringLiteral("\"plugins\" \"list\"")},
        };
        for (int i = 0; i < commands.size(); ++i) {
            QTest::addRow("windows %d", i)
                << true << i << commands[i].first
                << QStringLiteral("\"node_windows\\node.exe\" \"openclaw\\openclaw.mjs\" ") +
                       commands[i].second;
            QTest::addRow("linux %d", i)
                << false << i << commands[i].first
                << QStringLiteral("\"node_linux/bin/node\" \"openclaw/openclaw.mjs\" ") + commands[i].second;
        }
    }
    void commandLines()
    {
        QFETCH(bool, windows);
        QFETCH(int, index);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        TempProject project(awkwardFolder);
        project.installStandInOpenClaw();
        project.installPortableNode();
        // Both systems' Node, whichever this one is (the real one of this system is linked, never written).
        if (!project.exists(QStringLiteral("node_windows/node.exe")))
            project.write(QStringLiteral("node_windows/node.exe"), "MZ");
        if (!project.exists(QStringLiteral("node_linux/bin/node")))
            project.write(QStringLiteral("node_linux/bin/node"), "");
        ProjectContextService context(project.root());
        auto runner = std::make_shared<RecordingProcessRunner>();
        std::unique_ptr<Platform> platform;
        if (windows)
            platform = std::make_unique<WindowsPlatform>(runner);
        else
            platform = std::make_unique<PosixPlatform>(runner);
        LocalQuickCommandService service(context, *platform);
        const QList<QuickCommand> commands = drive(service.listCommands());
        QCOMPARE(commands.size(), 7);
        QCOMPARE(commands[index].title, title);
        QCOMPARE(drive(service.buildCommandString(commands[index].arguments)), expected);
    }

    // The gateway command names the port in use, in its arguments and in its description.
    void theGatewayCommandNamesThePortInUse()
    {
        TempProject project;
        ProjectContextService context(project.root());
        PosixPlatform platform(std::make_shared<RecordingProcessRunner>());
        LocalQuickCommandService service(context, platform, 19001);
        const QuickCommand gateway = drive(service.listCommands()).value(4);
        QCOMPARE(gateway.description, QStringLiteral("手动启动 Gateway，端口为 19001"));
        QCOMPARE(gateway.arguments, (QStringList{"gateway", "--port", "19001", "--verbose"}));
    }

    // Every word comes back to OpenClaw exactly as given, whatever the folder and the words hold, from the
    // console's shell: bash, or cmd on Windows.
    void theConsoleReadsTheWordsBackUnchanged()
    {
        TempProject project(awkwardFolder);
        project.installStandInOpenClaw();
        project.installPortableNode();
        ProjectContextService context(project.root());
        HostPlatform platform(std::make_shared<QtProcessRunner>());
        LocalQuickCommandService service(context, platform);
        const QStringList words{QStringLiteral("status"),      QStringLiteral("a b"),
                                QStringLiteral("$HOME"),       QStringLiteral("`id`"),
                                QStringLiteral("say \"hi\""),  QStringLiteral("it's"),
                                QStringLiteral("back\\slash"), QStringLiteral("中文 !x")};
        const QString line = drive(service.buildCommandString(words));
        QProcess shell;
        shell.setWorkingDirectory(project.root());
        shell.setProcessEnvironment(buildRuntimeProcessEnvironment(project.paths()));
#ifdef _WIN32
        // As typed at the console's prompt: cmd takes the line as it stands.
        shell.setProgram(QStringLiteral("cmd"));
        shell.setNativeArguments(QStringLiteral("/d /s /c \"") + line + QLatin1Char('"'));
        shell.start();
#else
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), line});
#endif
        QVERIFY(shell.waitForFinished(30000));
        QCOMPARE(shell.exitCode(), 0);
        QCOMPARE(standInCommands(project, -1, QLatin1Char('|')), QStringList{words.join(QLatin1Char('|'))});
    }

    // In a terminal the command waits on bash's edit line: nothing runs until the user presses Enter.
    void theConsoleRunsTheCommandOnlyOnEnter_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("closed without Enter") << QByteArray() << QStringList();
        QTest::newRow("Enter") << QByteArray("\nexit\n") << QStringList{QStringLiteral("models|list")};
    }
    void theConsoleRunsTheCommandOnlyOnEnter()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QStringList, expected);
        const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
        if (script.isEmpty())
            QSKIP("util-linux `script` (a terminal for bash's edit line) is not installed");
        TempProject project(awkwardFolder);
        project.installStandInOpenClaw();
        project.installPortableNode();
        const QString command = LocalQuickCommandService::commandString(
            project.paths(), HostOs::Linux, {QStringLiteral("models"), QStringLiteral("list")});
        const QString consoleScript = LocalQuickCommandService::posixConsoleScript(project.root(), command);
        QProcess terminal;
        terminal.setProcessEnvironment(buildRuntimeProcessEnvironment(project.paths()));
        QProcessEnvironment environment = terminal.processEnvironment();
        environment.insert(QStringLiteral("CONSOLE_SCRIPT"), consoleScript);
        terminal.setProcessEnvironment(environment);
        terminal.start(script, {QStringLiteral("-qec"), QStringLiteral("bash -c \"$CONSOLE_SCRIPT\""),
                                QStringLiteral("/dev/null")});
        QVERIFY(terminal.waitForStarted());
        QTest::qWait(300);
        terminal.write(keys);
        // Without Enter the line just waits: give it a second to prove nothing runs, then close the window.
        if (!terminal.waitForFinished(keys.isEmpty() ? 1000 : 10000)) {
            terminal.kill();
            terminal.waitForFinished();
        }
        QCOMPARE(standInCommands(project, -1, QLatin1Char('|')), expected);
    }

    void windowsConsoleScript()
    {
        const QString root = QStringLiteral("D:\\It's \"a\" 目录");
        const QString command =
            QStringLiteral("\"node_windows\\node.exe\" \"openclaw\\openclaw.mjs\" \"status\"");
        QCOMPARE(LocalQuickCommandService::powerShellScript(root, command),
                 QStringLiteral(
                     "$old=''; $hasOld=$false; try { $old=Get-Clipboard -Raw; $hasOld=$true } catch "
                     "{};Set-Clipboard -Value '\"node_windows\\node.exe\" \"openclaw\\openclaw.mjs\" "
                     "\"status\"'; $ws=New-Object -ComObject WScript.Shell; Start-Process cmd.exe "
                     "-WorkingDirectory 'D:\\It''s \"a\" 目录' -ArgumentList '/k','title OpenClaw CLI && "
                     "cd /d \"\"D:\\It''s \"a\" 目录\"\"'; Start-Sleep -Milliseconds 450; "
                     "$null=$ws.AppActivate('OpenClaw CLI'); Start-Sleep -Milliseconds 180; "
                     "$ws.SendKeys('^v'); if ($hasOld) { Start-Sleep -Milliseconds 120; Set-Clipboard "
                     "-Value $old }"));
    }

    void windowsConsoleLaunch_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<QString>("failure");
        QTest::newRow("opened") << 0 << QByteArray() << QByteArray() << QString();
        QTest::newRow("error text") << 1 << QByteArray("out") << QByteArray(" denied \r\n") << "denied";
        QTest::newRow("only standard output") << 1 << QByteArray("out\n") << QByteArray() << "out";
    }
    void windowsConsoleLaunch()
    {
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(QString, failure);
        TempProject project;
        project.installStandInOpenClaw();
        if (!project.exists(QStringLiteral("node_windows/node.exe"))) // on Windows: the real one, linked
            project.write(QStringLiteral("node_windows/node.exe"), "MZ");
        ProjectContextService context(project.root());
        auto runner = std::make_shared<RecordingProcessRunner>();
        runner->results << ProcessResult{exitCode, out, err};
        WindowsPlatform platform(runner);
        LocalQuickCommandService service(context, platform);
        QCOMPARE(failureOf(service.openCommandShell({QStringLiteral("status")})), failure);
        QCOMPARE(runner->calls.size(), 1);
        const auto &call = runner->calls.first();
        QCOMPARE(call.program, QStringLiteral("powershell.exe"));
        QCOMPARE(call.arguments.mid(0, 2),
                 QStringList({QStringLiteral("-NoProfile"), QStringLiteral("-Command")}));
        QCOMPARE(call.arguments.value(2),
                 LocalQuickCommandService::powerShellScript(
                     project.root(),
                     QStringLiteral("\"node_windows\\node.exe\" \"openclaw\\openclaw.mjs\" \"status\"")));
        QCOMPARE(call.workingDirectory, project.root());
        QVERIFY(!call.detached);
    }

    void linuxConsoleLaunch()
    {
        if (Platform::hostOs() == HostOs::Windows)
            QSKIP("the terminal is looked for on PATH as Linux finds programs, without Windows's extensions");
        TempProject project;
        project.installStandInOpenClaw();
        installLinuxNode(project);
        ProjectContextService context(project.root());
        auto runner = std::make_shared<RecordingProcessRunner>();
        PosixPlatform platform(runner);
        LocalQuickCommandService service(context, platform);
        {
            ScopedEnv path("PATH", project.path(QStringLiteral("nothing-here")).toUtf8());
            QCOMPARE(failureOf(service.openCommandShell({QStringLiteral("status")})),
                     QStringLiteral(
                         "未找到可用的终端程序（如 gnome-terminal、konsole 或 xterm），无法打开命令行。"));
        }
        project.write(QStringLiteral("bin/xterm"), "#!/bin/sh\n");
        QFile::setPermissions(project.path(QStringLiteral("bin/xterm")), QFile::ReadOwner | QFile::ExeOwner);
        ScopedEnv path("PATH", project.path(QStringLiteral("bin")).toUtf8());
        QCOMPARE(failureOf(service.openCommandShell({QStringLiteral("status")})), QString());
        QCOMPARE(runner->calls.size(), 1);
        const auto &call = runner->calls.first();
        QVERIFY(call.detached);
        QCOMPARE(call.program, project.path(QStringLiteral("bin/xterm")));
        QCOMPARE(call.arguments.mid(0, 3),
                 QStringList({QStringLiteral("-e"), QStringLiteral("bash"), QStringLiteral("-c")}));
        QCOMPARE(call.arguments.value(3),
                 LocalQuickCommandService::posixConsoleScript(
                     project.root(),
                     QStringLiteral("\"node_linux/bin/node\" \"openclaw/openclaw.mjs\" \"status\"")));
    }

    void missingRuntimeParts_data()
    {
        QTest::addColumn<bool>("node");
        QTest::addColumn<bool>("entry");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no portable Node") << false << true << QStringLiteral("未找到可用的 Node 可执行文件");
        QTest::newRow("no entry script")
            << true << false << QStringLiteral("未找到 OpenClaw 运行时，无法启动");
    }
    void missingRuntimeParts()
    {
        QFETCH(bool, node);
        QFETCH(bool, entry);
        QFETCH(QString, failure);
        TempProject project;
        project.mkdir(QStringLiteral("openclaw"));
        if (entry)
            project.installStandInOpenClaw();
        if (node)
            installLinuxNode(project);
        ProjectContextService context(project.root());
        auto runner = std::make_shared<RecordingProcessRunner>();
        PosixPlatform platform(runner);
        LocalQuickCommandService service(context, platform);
        QCOMPARE(failureOf(service.buildCommandString({QStringLiteral("status")})), failure);
        QCOMPARE(failureOf(service.openCommandShell({QStringLiteral("status")})), failure);
        QVERIFY(runner->calls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestQuickCommands)
#include "test_quick_commands.moc"
