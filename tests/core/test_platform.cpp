#include "core/platform/platform.h"
#include "core/platform/process_tree.h"
#include "support/test_support.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
// The rows cover the awkward cases: another port, a connection that is not listening, one PID
// listed for IPv4 and IPv6, a longer port number with the same beginning, and the state in lower
// case.
const char *netstatSample = "\r\nActive Connections\r\n\r\n"
                            "  Proto  Local Address          Foreign Address        State           PID\r\n"
                            "  TCP    0.0.0.0:135            0.0.0.0:0              LISTENING       1068\r\n"
                            "  TCP    127.0.0.1:18789        0.0.0.0:0              LISTENING       4242\r\n"
                            "  TCP    127.0.0.1:18789        127.0.0.1:53544        ESTABLISHED     4242\r\n"
                            "  TCP    [::1]:18789            [::]:0                 LISTENING       4242\r\n"
                            "  TCP    127.0.0.1:187890       0.0.0.0:0              LISTENING       9999\r\n"
                            "  TCP    0.0.0.0:18789          0.0.0.0:0              listening       5150\n";
}

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    // From the sample, port 135 and the ESTABLISHED row drop out, 4242 is listed once despite its
    // two listening rows, 187890 lets 9999 in, and the lower-case state still counts for 5150. The
    // order is that of first appearance.
    void netstatParsing()
    {
        // ":18789" is matched as text, as the console tool does; the 187890 line shows that.
        QCOMPARE(WindowsPlatform::listeningPidsFromNetstat(QString::fromLatin1(netstatSample), 18789),
                 (QStringList{"4242", "9999", "5150"}));
        QCOMPARE(WindowsPlatform::listeningPidsFromNetstat(QString(), 18789), QStringList());
    }

    // Only a listener whose executable lies in this folder is ended: the name node.exe proves nothing (the
    // third listener is another folder's Node), nor does a process whose path cannot be read.
    void windowsStopByPortEndsOnlyTheGateway()
    {
        auto runner = std::make_shared<RecordingProcessRunner>();
        runner->results << ProcessResult{0, QByteArray(netstatSample), {}}
                        << ProcessResult{0, "\"node.exe\",\"4242\",\"Console\",\"1\",\"45,000 K\"\r\n", {}}
                        << ProcessResult{0, "C:\\P\\node_windows\\node.exe\r\n", {}}
                        << ProcessResult{0, "\"python.exe\",\"9999\",\"Console\",\"1\",\"9,000 K\"\r\n", {}}
                        << ProcessResult{0, "C:\\Python\\python.exe\r\n", {}}
                        << ProcessResult{0, "\"node.exe\",\"5150\",\"Console\",\"1\",\"45,000 K\"\r\n", {}}
                        << ProcessResult{0, "C:\\p2\\node_windows\\node.exe\r\n", {}};
        WindowsPlatform windows(runner);
        const QList<PortOwner> foreign =
            drive(windows.stopProcessesListeningOn(QStringLiteral("C:/p"), 18789));
        QStringList lines;
        for (const auto &call : runner->calls) {
            lines << call.commandLine();
            QCOMPARE(call.workingDirectory, QStringLiteral("C:/p"));
        }
        QCOMPARE(lines,
                 (QStringList{"netstat -ano -p tcp", "tasklist /FI PID eq 4242 /FO CSV /NH",
                              "powershell -NoProfile -NonInteractive -Command (Get-Process -Id 4242).Path",
                              "tasklist /FI PID eq 9999 /FO CSV /NH",
                              "powershell -NoProfile -NonInteractive -Command (Get-Process -Id 9999).Path",
                              "tasklist /FI PID eq 5150 /FO CSV /NH",
                              "powershell -NoProfile -NonInteractive -Command (Get-Process -Id 5150).Path",
                              "taskkill /PID 4242 /T /F"}));
        QCOMPARE(runner->calls[1].arguments[1], QStringLiteral("PID eq 4242")); // one argument
        QCOMPARE(foreign.size(), 2);
        QCOMPARE(portTakenMessage(18789, foreign),
                 QStringLiteral("端口 18789 被其他程序占用：python.exe (PID 9999)"));
        QCOMPARE(foreign.at(1).pid, 5150);
    }

    void windowsPathsInFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inside");
        QTest::newRow("node") << "C:\\P\\node_windows\\node.exe" << true;
        QTest::newRow("forward") << "c:/p/node_windows/node.exe" << true;
        QTest::newRow("sibling with the same start") << "C:\\p2\\node.exe" << false;
        QTest::newRow("the folder itself") << "C:\\p" << false;
        QTest::newRow("unreadable") << "" << false;
    }
    void windowsPathsInFolder()
    {
        QFETCH(QString, path);
        QFETCH(bool, inside);
        QCOMPARE(WindowsPlatform::windowsPathInFolder(path, QStringLiteral("C:/p/")), inside);
    }

    void tasklistImageNames_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("image");
        // The image name is the first quoted CSV field; the comma inside "45,000 K" comes later
        // and does no harm.
        QTest::newRow("match") << "\"node.exe\",\"4242\",\"Console\",\"1\",\"45,000 K\"\r\n"
                               << "node.exe";
        // A leading empty line is skipped, and a blank inside the name is kept.
        QTest::newRow("blank first") << "\r\n\"a b.exe\",\"1\""
                                     << "a b.exe";
        // tasklist reports "nothing found" as a plain sentence without quotes, which must not be
        // taken for a name.
        QTest::newRow("no match") << "INFO: No tasks are running which match the specified criteria."
                                  << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void tasklistImageNames()
    {
        QFETCH(QString, output);
        QFETCH(QString, image);
        QCOMPARE(WindowsPlatform::imageNameFromTasklist(output), image);
    }

    void windowsStopWithNothingListeningRunsNoTaskkill()
    {
        auto runner = std::make_shared<RecordingProcessRunner>();
        WindowsPlatform windows(runner);
        // No result is queued, so netstat yields no PIDs and the single recorded call is netstat
        // itself.
        drive(windows.stopProcessesListeningOn(QStringLiteral("C:/p"), 18789));
        QCOMPARE(runner->calls.size(), 1);
    }

    // cmd ends a command at an "&" outside quotes and starts what follows: every argument it sees is quoted,
    // a folder named "C:\A&calc\" and an address with "&" (a one-time sign-in's parameters) included.
    void cmdSeesEveryArgumentQuoted()
    {
        auto runner = std::make_shared<RecordingProcessRunner>();
        WindowsPlatform windows(runner);
        windows.openUrl(QStringLiteral("http://127.0.0.1:18789/#bootstrapToken=x&bootstrapProfile=owner"));
        drive(windows.createDirectoryLink(QStringLiteral("C:/A&calc/config/state/x/node_modules/openclaw"),
                                          QStringLiteral("C:/A&calc/openclaw"), QStringLiteral("C:/A&calc")));
        QCOMPARE(runner->calls.size(), 2);
        QCOMPARE(runner->calls[0].nativeArguments,
                 QStringLiteral("/d /s /c \"start \"\" "
                                "\"http://127.0.0.1:18789/#bootstrapToken=x&bootstrapProfile=owner\"\""));
        QCOMPARE(
            runner->calls[1].nativeArguments,
            QStringLiteral("/d /s /c \"mklink /J \"C:\\A&calc\\config\\state\\x\\node_modules\\openclaw\" "
                           "\"C:\\A&calc\\openclaw\"\""));
        for (const RecordingProcessRunner::Call &call : runner->calls)
            QVERIFY(call.arguments.isEmpty());
    }

    void browserLaunchCommands()
    {
        auto runner = std::make_shared<RecordingProcessRunner>();
        WindowsPlatform(runner).openUrl(QStringLiteral("http://127.0.0.1:18789"));
        PosixPlatform(runner).openUrl(QStringLiteral("http://127.0.0.1:18789"));
        PosixPlatform(runner, HostOs::MacOs).openUrl(QStringLiteral("http://x"));
        QCOMPARE(runner->calls.size(), 3);
        QCOMPARE(runner->calls[0].commandLine(),
                 QStringLiteral("cmd /d /s /c \"start \"\" \"http://127.0.0.1:18789\"\""));
        QCOMPARE(runner->calls[1].commandLine(), QStringLiteral("xdg-open http://127.0.0.1:18789"));
        QCOMPARE(runner->calls[2].commandLine(), QStringLiteral("open http://x"));
        QVERIFY(runner->calls[0].detached);
    }

    void realRunnerReportsOutputExitCodeAndMissingPrograms()
    {
        QtProcessRunner runner;
        QTemporaryDir folder;
        const ProcessResult result = drive(runner.run(
            {machineNode(),
             {QStringLiteral("-e"), QStringLiteral("console.log('out'); console.error('err'); "
                                                   "console.error(process.cwd()); process.exit(3)")},
             folder.path(),
             std::nullopt}));
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(result.standardOutput, QByteArray("out\n"));
        QCOMPARE(result.standardError,
                 "err\n" + nativePath(QFileInfo(folder.path()).canonicalFilePath()).toUtf8() + "\n");
        QElapsedTimer clock;
        clock.start();
        const QString failure =
            failureOf(runner.run({QStringLiteral("/nonexistent/program"), {}, {}, std::nullopt}));
        QVERIFY2(failure.contains(QStringLiteral("/nonexistent/program")), qPrintable(failure));
        QVERIFY(clock.elapsed() < 5000); // reported at once, not after a time-out
    }

    void posixStopByPortEndsListenerAndItsChildren()
    {
#ifdef _WIN32
        QSKIP("the POSIX way of finding a port's owners (/proc); Windows asks netstat, tested above");
#endif
        // The project's portable Node spawns a sleeping child and listens on a free port.
        TempProject project;
        project.installPortableNode();
        const int port = freeLocalPort();
        QProcess parent;
        parent.start(
            project.path(QStringLiteral("node_linux/bin/node")),
            {QStringLiteral("-e"),
             QStringLiteral("const cp=require('child_process');"
                            "cp.spawn(process.execPath,['-e','setInterval(()=>{},1000)'],{stdio:'ignore'});"
                            "require('net').createServer().listen(%1,'127.0.0.1',()=>console.log('up'));")
                 .arg(port)});
        QVERIFY(parent.waitForReadyRead(10000));
        const qint64 pid = parent.processId();
        const QList<qint64> children = process_tree::descendantsOf({pid});
        QCOMPARE(children.size(), 1);
        QCOMPARE(process_tree::listeningProcessIds(port), QList<qint64>{pid});
        PosixPlatform posix(std::make_shared<QtProcessRunner>());
        const QList<PortOwner> owners = drive(posix.portOwners(port, project.root()));
        QCOMPARE(owners.size(), 1);
        QVERIFY(owners[0].ours);
        QCOMPARE(owners[0].lineage.first(), pid);
        QCOMPARE(drive(posix.stopProcessesListeningOn(project.root(), port)), QList<PortOwner>());
        QVERIFY(parent.state() == QProcess::NotRunning || parent.waitForFinished(5000));
        QVERIFY(waitUntil([&] { return !process_tree::isAlive(children[0]); }, 5000));
        QVERIFY(process_tree::listeningProcessIds(port).isEmpty());
    }

    // A listener is this folder's gateway only when it proves it (its environment, executable or command line
    // names the folder); a name, or another folder's environment, proves nothing.
    void posixOwnersProveTheirFolder_data()
    {
        QTest::addColumn<QString>("home"); // OPENCLAW_HOME: "<this>", "<other>" or unset
        QTest::addColumn<QString>("name"); // what it calls itself (argv[0])
        QTest::addColumn<bool>("ours");
        QTest::newRow("this folder's environment") << "<this>"
                                                   << "openclaw-gateway" << true;
        QTest::newRow("another folder's gateway") << "<other>"
                                                  << "openclaw-gateway" << false;
        QTest::newRow("a stranger named openclaw") << ""
                                                   << "openclaw" << false;
        QTest::newRow("started from this folder") << ""
                                                  << "<this>/node_linux/bin/node" << true;
    }
    void posixOwnersProveTheirFolder()
    {
#ifdef _WIN32
        QSKIP("the owners of a port are read from /proc");
#endif
        QFETCH(QString, home);
        QFETCH(QString, name);
        QFETCH(bool, ours);
        TempProject project, other;
        const int port = freeLocalPort();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("OPENCLAW_HOME"));
        if (home == QLatin1String("<this>"))
            environment.insert(QStringLiteral("OPENCLAW_HOME"), project.root());
        else if (home == QLatin1String("<other>"))
            environment.insert(QStringLiteral("OPENCLAW_HOME"), other.root());
        name.replace(QStringLiteral("<this>"), project.root());
        QProcess listener;
        listener.setProcessEnvironment(environment);
        listener.start(
            QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral("exec -a \"$0\" \"$1\" -e \"$2\""), name, machineNode(),
             QStringLiteral("require('net').createServer().listen(%1,'127.0.0.1',()=>console.log('up'))")
                 .arg(port)});
        QVERIFY(listener.waitForReadyRead(10000));
        PosixPlatform posix(std::make_shared<QtProcessRunner>());
        const QList<PortOwner> owners = drive(posix.portOwners(port, project.root()));
        QCOMPARE(owners.size(), 1);
        QCOMPARE(owners[0].ours, ours);
        // A stranger is never ended.
        drive(posix.stopProcessesListeningOn(project.root(), port));
        if (ours)
            QVERIFY(listener.state() == QProcess::NotRunning || listener.waitForFinished(10000));
        else
            QCOMPARE(listener.state(), QProcess::Running);
        listener.kill();
        listener.waitForFinished();
    }

    void posixStopByPortLeavesOtherProgramsAlone()
    {
#ifdef _WIN32
        QSKIP("the POSIX way of finding a port's owners (/proc); Windows asks netstat, tested above");
#endif
        TempProject project;
        project.installPortableNode();
        PosixPlatform posix(std::make_shared<QtProcessRunner>());
        // Nobody listens: nothing to end, nobody to name.
        QCOMPARE(drive(posix.stopProcessesListeningOn(project.root(), freeLocalPort())), QList<PortOwner>());
        // This test program is a foreign owner: it is named and keeps listening.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QList<PortOwner> foreign =
            drive(posix.stopProcessesListeningOn(project.root(), server.serverPort()));
        QCOMPARE(foreign.size(), 1);
        QCOMPARE(foreign[0].pid, QCoreApplication::applicationPid());
        QVERIFY(!foreign[0].ours);
        QCOMPARE(portTakenMessage(server.serverPort(), foreign),
                 QStringLiteral("端口 %1 被其他程序占用：test_platform (PID %2)")
                     .arg(server.serverPort())
                     .arg(QCoreApplication::applicationPid()));
        QVERIFY(server.isListening());
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(probe.waitForConnected(2000));
    }
};

// Guiless is enough, as nothing here opens a window; the browser commands are only recorded.
QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
