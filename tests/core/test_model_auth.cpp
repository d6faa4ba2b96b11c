/*
 * Checks how an interactive model login is started: the command that is built, its quoting for two
 * shells, the terminal that is opened and the errors given before anything starts. The service
 * gets its project folder from the context and its process calls from the platform object, and the
 * runner under that platform only records them, so no login really begins. A test therefore lays
 * out files, asks for a launch, and reads either the failure text or the recorded call. The
 * Windows form wraps the command for PowerShell and then cmd.exe, while the POSIX form hands a
 * bash script to a terminal found on PATH. The smaller helpers are also called directly, where one
 * quoting rule can be seen alone.
 */
#include "core/models/model_auth_service.h"
#include "core/platform/console.h"
#include "support/test_support.h"

#include <QFile>

class TestModelAuth : public QObject
{
    Q_OBJECT
private slots:
    void windowsCommandTexts_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("args");
        // The value after --provider follows the choice here, not the provider: "openai" with
        // "openai-codex" gives openai-codex.
        QTest::newRow("chatgpt") << "openai"
                                 << "openai-codex"
                                 << R"("models" "auth" "login" "--provider" "openai-codex")";
        QTest::newRow("gemini") << "google"
                                << "google-gemini-cli"
                                << R"("models" "auth" "login" "--provider" "google-gemini-cli")";
        QTest::newRow("minimax") << "minimax"
                                 << "minimax-portal"
                                 << R"("models" "auth" "login" "--provider" "minimax-portal")";
        QTest::newRow("qwen") << "qwen"
                              << "qwen-portal"
                              << R"("models" "auth" "login" "--provider" "qwen-portal")";
        // The choice "token" is no provider id, so this command takes the given provider,
        // anthropic.
        QTest::newRow("setup token") << "anthropic"
                                     << "token"
                                     << R"("models" "auth" "setup-token" "--provider" "anthropic")";
        // This login has its own subcommand and takes no --provider at all.
        QTest::newRow("copilot") << "copilot"
                                 << "github-copilot"
                                 << R"("models" "auth" "login-github-copilot")";
    }
    void windowsCommandTexts()
    {
        QFETCH(QString, provider);
        QFETCH(QString, choice);
        QFETCH(QString, args);
        TempProject project;
        // Empty files will do, as they only have to be found: the recording runner never executes
        // them.
        project.write(QStringLiteral("node_windows/node.exe"), "");
        project.write(QStringLiteral("openclaw/openclaw.mjs"), "");
        auto runner = std::make_shared<RecordingProcessRunner>();
        WindowsPlatform windows(runner);
        ProjectContextService context(project.root());
        LocalModelAuthService service(context, windows);
        // The choice comes first and the provider second, the reverse of the columns. Both are
        // strings, so the compiler would not notice a swap.
        drive(service.launchAuthFlow(choice, provider));
        QCOMPARE(runner->calls.size(), 1);
        const auto &call = runner->calls[0];
        QCOMPARE(call.program, QStringLiteral("powershell.exe"));
        QCOMPARE(call.workingDirectory, project.root());
        QCOMPARE(call.arguments.mid(0, 2), (QStringList{"-NoProfile", "-Command"}));
        // The extra quote at each end is for cmd.exe: after /k it strips the first and the last
        // quote, which leaves "node_windows\node.exe" and the arguments correctly quoted. The
        // paths are relative and resolve against the working directory.
        const QString inner =
            QStringLiteral(R"(""node_windows\node.exe" "openclaw\openclaw.mjs" %1")").arg(args);
        // arg() with two values fills both places in one pass, so a percent sign in the project
        // path is not taken for a placeholder. -PassThru returns the process whose id the script
        // prints.
        QCOMPARE(
            call.arguments[2],
            QStringLiteral(
                "$process = Start-Process cmd.exe -WindowStyle Normal -WorkingDirectory '%1' -ArgumentList "
                "'/k','%2' -PassThru; if ($process) { Write-Output ('PID=' + $process.Id) }")
                .arg(project.root(), inner));
    }

    void quotingHelpers()
    {
        QCOMPARE(console::escapePowerShellSingleQuoted(QStringLiteral("C:\\it's")),
                 QStringLiteral("C:\\it''s"));
        // An inner quote is doubled and the whole is wrapped: a"b becomes "a""b".
        QCOMPARE(console::quoteWindows(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
        QCOMPARE(console::relativeWindowsPath(QStringLiteral("C:/P"),
                                              QStringLiteral("C:/P/node_windows/node.exe")),
                 QStringLiteral("node_windows\\node.exe"));
        // A path outside the root stays absolute, and only its slashes change.
        QCOMPARE(console::relativeWindowsPath(QStringLiteral("C:/P"), QStringLiteral("D:/x")),
                 QStringLiteral("D:\\x"));
        // A root with a single quote reaches PowerShell with the quote doubled.
        const QString script =
            LocalModelAuthService::powerShellScript(QStringLiteral("C:/Bob's"), {QStringLiteral("a\"b")});
        QVERIFY(script.contains(QStringLiteral("-WorkingDirectory 'C:/Bob''s'")));
        // Read from the left: the argument a"b as "a""b", then the quote that closes the whole cmd
        // text, then the single quote that ends the PowerShell string.
        QVERIFY(script.contains(QStringLiteral("\"a\"\"b\"\"'")));
        // A login choice without its own provider id passes the given one untrimmed.
        AuthChoiceDef login;
        login.interactiveFlow = QStringLiteral("models-auth-login");
        QCOMPARE(LocalModelAuthService::buildCommandArgs(QStringLiteral(" p "), login).last(),
                 QStringLiteral(" p "));
    }

    void checksInOrder_data()
    {
        QTest::addColumn<bool>("node");
        QTest::addColumn<bool>("entry");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("expected");
        // Both files are missing but the message speaks of Node, which shows that Node is looked
        // for before openclaw.mjs.
        QTest::newRow("node first") << false << false << "openai-codex"
                                    << "未找到可用的 Node 运行时。";
        QTest::newRow("entry") << true << false << "openai-codex"
                               << "未找到 openclaw.mjs，请先准备运行时。";
        // Both files exist here, so the choice itself is what gets refused.
        QTest::newRow("api key choice") << true << true << "openai-api-key"
                                        << "当前认证方式不需要额外交互认证。";
    }
    void checksInOrder()
    {
        QFETCH(bool, node);
        QFETCH(bool, entry);
        QFETCH(QString, choice);
        QFETCH(QString, expected);
        TempProject project;
        if (node)
            project.write(QStringLiteral("node_windows/node.exe"), "");
        if (entry)
            project.write(QStringLiteral("openclaw/openclaw.mjs"), "");
        auto runner = std::make_shared<RecordingProcessRunner>();
        WindowsPlatform windows(runner);
        ProjectContextService context(project.root());
        LocalModelAuthService service(context, windows);
        QCOMPARE(failureOf(service.launchAuthFlow(choice, QStringLiteral("openai"))), expected);
        // A failed check has to stop the flow before any process is started.
        QVERIFY(runner->calls.isEmpty());
    }

    void linuxTerminal_data()
    {
        QTest::addColumn<QStringList>("terminals"); // fake terminals on the search path, in order
        QTest::addColumn<QString>("opened");        // "" when none is found
        QTest::newRow("konsole only") << QStringList{"konsole"} << "konsole";
        // xterm is listed first and both lie in the same folder, yet gnome-terminal is opened: the
        // order of preference is the service's own.
        QTest::newRow("first of several") << QStringList{"xterm", "gnome-terminal"} << "gnome-terminal";
        QTest::newRow("none") << QStringList{} << "";
    }
    void linuxTerminal()
    {
#ifdef _WIN32
        QSKIP("the Linux desktop's terminals (Windows opens cmd, its own row below)");
#endif
        QFETCH(QStringList, terminals);
        QFETCH(QString, opened);
        TempProject project;
        project.installPortableNode();
        project.write(QStringLiteral("openclaw/openclaw.mjs"), "");
        for (const QString &terminal : terminals) {
            project.write(QStringLiteral("bin/") + terminal, "#!/bin/sh\n");
            // A search for programs skips files without the execute bit, so the fake terminals
            // need it.
            QFile::setPermissions(project.path(QStringLiteral("bin/") + terminal),
                                  QFile::ReadOwner | QFile::ExeOwner);
        }
        // Replaces PATH entirely, so a terminal installed on the machine running the tests cannot
        // be picked. The "none" row depends on this.
        const ScopedEnv path("PATH", project.path(QStringLiteral("bin")).toUtf8());
        auto runner = std::make_shared<RecordingProcessRunner>();
        PosixPlatform posix(runner);
        ProjectContextService context(project.root());
        LocalModelAuthService service(context, posix);
        const QString failure =
            failureOf(service.launchAuthFlow(QStringLiteral("github-copilot"), QStringLiteral("copilot")));
        if (opened.isEmpty()) {
            QVERIFY(failure.startsWith(QStringLiteral("未找到可用的终端程序")));
            QVERIFY(runner->calls.isEmpty());
            return;
        }
        // An empty failure text means that the launch went through.
        QCOMPARE(failure, QString());
        QCOMPARE(runner->calls.size(), 1);
        const auto &call = runner->calls[0];
        QVERIFY(call.detached);
        QCOMPARE(call.program, project.path(QStringLiteral("bin/") + opened));
        QCOMPARE(call.workingDirectory, project.root());
        // The login runs only if cd succeeds, but the part after the semicolon runs either way and
        // leaves an interactive shell, so the window stays open with the output. Unlike on
        // Windows, the paths are absolute.
        const QString script =
            QStringLiteral("cd '%1' && '%2' '%3' 'models' 'auth' 'login-github-copilot'; exec bash -i")
                .arg(project.root(), project.path(QStringLiteral("node_linux/bin/node")),
                     project.path(QStringLiteral("openclaw/openclaw.mjs")));
        // Only the last three arguments are compared, because what stands before them depends on
        // the terminal.
        QCOMPARE(call.arguments.mid(call.arguments.size() - 3), (QStringList{"bash", "-c", script}));
    }

    void terminalFlags_data()
    {
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QString>("flag");
        QTest::newRow("gnome-terminal") << "/usr/bin/gnome-terminal"
                                        << "--";
        QTest::newRow("xfce4-terminal") << "/usr/bin/xfce4-terminal"
                                        << "-x";
        QTest::newRow("konsole") << "/usr/bin/konsole"
                                 << "-e";
        QTest::newRow("xterm") << "/usr/bin/xterm"
                               << "-e";
    }
    void terminalFlags()
    {
        QFETCH(QString, terminal);
        QFETCH(QString, flag);
        // The flag has to come right after the first element. The rows pass full paths, so it must
        // be chosen from a path and not from a bare name.
        QCOMPARE(LocalModelAuthService::terminalCommandLine(terminal, QStringLiteral("x"))[1], flag);
    }

    void posixQuoting()
    {
        // Single quotes cannot be escaped inside single quotes in a POSIX shell, so the text is
        // closed, a \' is added and the text is opened again: it's becomes 'it'\''s'.
        QCOMPARE(LocalModelAuthService::quotePosix(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
    }
};

QTEST_GUILESS_MAIN(TestModelAuth)
#include "test_model_auth.moc"
