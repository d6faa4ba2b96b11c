#include "core/platform/platform.h"
#include "core/platform/process_tree.h"
#include "support/test_support.h"

#include <QProcess>
#include <QTcpServer>

namespace {
const char *netstatSample =
    "\r\nActive Connections\r\n\r\n"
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
    void netstatParsing()
    {
        // ":18789" is matched as text, as the console tool does; the 187890 line shows that.
        QCOMPARE(WindowsPlatform::listeningPidsFromNetstat(QString::fromLatin1(netstatSample), 18789),
                 (QStringList{"4242", "9999", "5150"}));
        QCOMPARE(WindowsPlatform::listeningPidsFromNetstat(QString(), 18789), QStringList());
    }

    void windowsStopByPortRunsNetstatThenTaskkill()
    {
        auto runner = std::make_shared<RecordingProcessRunner>();
        runner->results << ProcessResult{0, QByteArray(netstatSample), {}};
        WindowsPlatform windows(runner);
        drive(windows.stopProcessesListeningOn(QStringLiteral("C:/p"), 18789));
        QStringList lines;
        for (const auto &call : runner->calls) {
            lines << call.commandLine();
            QCOMPARE(call.workingDirectory, QStringLiteral("C:/p"));
        }
        QCOMPARE(lines, (QStringList{"netstat -ano -p tcp", "taskkill /PID 4242 /T /F", "taskkill /PID 9999 /T /F",
                                     "taskkill /PID 5150 /T /F"}));
    }

    void windowsStopWithNothingListeningRunsNoTaskkill()
    {
        auto runner = std::make_shared<RecordingProcessRunner>();
        WindowsPlatform windows(runner);
        drive(windows.stopProcessesListeningOn(QStringLiteral("C:/p"), 18789));
        QCOMPARE(runner->calls.size(), 1);
    }

    void browserLaunchCommands()
    {
        auto runner = std::make_shared<RecordingProcessRunner>();
        WindowsPlatform(runner).openUrl(QStringLiteral("http://127.0.0.1:18789"));
        PosixPlatform(runner).openUrl(QStringLiteral("http://127.0.0.1:18789"));
        PosixPlatform(runner, HostOs::MacOs).openUrl(QStringLiteral("http://x"));
        QCOMPARE(runner->calls.size(), 3);
        QCOMPARE(runner->calls[0].arguments, (QStringList{"/c", "start", "", "http://127.0.0.1:18789"}));
        QCOMPARE(runner->calls[0].program, QStringLiteral("cmd"));
        QCOMPARE(runner->calls[1].commandLine(), QStringLiteral("xdg-open http://127.0.0.1:18789"));
        QCOMPARE(runner->calls[2].commandLine(), QStringLiteral("open http://x"));
        QVERIFY(runner->calls[0].detached);
    }

    void realRunnerReportsOutputExitCodeAndMissingPrograms()
    {
        QtProcessRunner runner;
        const ProcessResult result = drive(runner.run(
            {QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; pwd >&2; exit 3")},
             QStringLiteral("/tmp"), std::nullopt}));
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(result.standardOutput, QByteArray("out\n"));
        QCOMPARE(result.standardError, QByteArray("err\n/tmp\n"));
        QElapsedTimer clock;
        clock.start();
        const QString failure = failureOf(runner.run({QStringLiteral("/nonexistent/program"), {}, {}, std::nullopt}));
        QVERIFY(failure.contains(QStringLiteral("/nonexistent/program")));
        QVERIFY(clock.elapsed() < 5000); // reported at once, not after a time-out
    }

    void posixStopByPortEndsListenerAndItsChildren()
    {
        // A shell that spawns a sleeping child, then a listener on a free port in a grandchild.
        const int port = freeLocalPort();
        QProcess parent;
        parent.start(machineNode(), {QStringLiteral("-e"), QStringLiteral(
            "const cp=require('child_process');"
            "cp.spawn(process.execPath,['-e','setInterval(()=>{},1000)'],{stdio:'ignore'});"
            "require('net').createServer().listen(%1,'127.0.0.1',()=>console.log('up'));").arg(port)});
        QVERIFY(parent.waitForReadyRead(10000));
        const qint64 pid = parent.processId();
        const QList<qint64> children = process_tree::descendantsOf({pid});
        QCOMPARE(children.size(), 1);
        QCOMPARE(process_tree::listeningProcessIds(port), QList<qint64>{pid});
        PosixPlatform posix(std::make_shared<QtProcessRunner>());
        drive(posix.stopProcessesListeningOn(QStringLiteral("/"), port));
        QVERIFY(parent.state() == QProcess::NotRunning || parent.waitForFinished(5000));
        QVERIFY(waitUntil([&] { return !process_tree::isAlive(children[0]); }, 5000));
        QVERIFY(process_tree::listeningProcessIds(port).isEmpty());
    }

    void posixStopByPortIgnoresPortsNobodyListensOn()
    {
        PosixPlatform posix(std::make_shared<QtProcessRunner>());
        drive(posix.stopProcessesListeningOn(QStringLiteral("/"), freeLocalPort()));
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "test_platform.moc"
