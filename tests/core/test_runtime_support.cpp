/*
 * Qt Test cases for the code that starts, watches and describes the gateway process: its
 * environment, its log, its port, its load and the reports about its health. Table-driven tests
 * come in pairs, where the slot ending in _data fills rows and its partner runs once per row.
 * Tests that need files build them in a TempProject of their own, so no test relies on what
 * another left behind. Calls wrapped in drive() hand back a result that is then checked like that
 * of a plain call.
 */
#include "core/runtime/doctor_check.h"
#include "core/runtime/gateway_load.h"
#include "core/runtime/gateway_log.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/log_follower.h"
#include "core/runtime/runtime_process.h"
#include "core/runtime/runtime_status.h"
#include "support/test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>

// The log tests' own writer is not the gateway's: Windows appends only through a handle opened for appending
// (FILE_APPEND_DATA, as QProcess opens the gateway's log), and refuses to rename a file another handle holds
// open, where the app copies the tail and empties the file instead.
#ifdef _WIN32
#define SKIP_WHERE_WRITERS_DO_NOT_APPEND() QSKIP("a writer that does not append, on Windows")
#else
// QSKIP returns from the function it is expanded in, so this has to be a macro and not a helper
// function. It stands first in a test, before any file is made; in this branch it leaves only an
// empty statement.
#define SKIP_WHERE_WRITERS_DO_NOT_APPEND()
#endif

class TestRuntimeSupport : public QObject
{
    Q_OBJECT
private slots:
    // The doctor's report: most serious first whatever order it came in (the runtime's within a
    // severity), its words for a severity it may spell either way; anything else is no report.
    void theDoctorsReportIsRead_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("read"); // "severity:id" in order, or "refused"
        // The numbers are the severity enum's values: critical 0, error 1, both spellings of
        // warning 2, info 3. Findings b and e share severity 2 and stay in the order they arrived,
        // so the sort must not reorder equals.
        QTest::newRow("ordered by severity")
            << QByteArray(R"({"ok":false,"checksRun":3,"findings":[{"checkId":"a","severity":"info"},
                {"checkId":"b","severity":"warn"},{"checkId":"c","severity":"critical"},
                {"checkId":"d","severity":"error"},{"checkId":"e","severity":"warning"}]})")
            << "0:c 1:d 2:b 2:e 3:a";
        QTest::newRow("nothing found") << QByteArray(R"({"ok":true,"checksRun":35,"findings":[]})") << "";
        // Valid JSON is not enough: findings that are not an array are refused, while the empty
        // array in the row above is a good report that shows nothing.
        QTest::newRow("not a report") << QByteArray(R"({"ok":true,"findings":"none"})") << "refused";
        QTest::newRow("not an object") << QByteArray(R"([1,2])") << "refused";
    }
    void theDoctorsReportIsRead()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, read);
        // A row passes by one of two ways. An accepted report is compared as joined text, which
        // can never equal "refused", and a FormatError passes only where the row expects
        // "refused". A wrong acceptance and a wrong refusal therefore both fail.
        try {
            const DoctorReport report = doctor_check::read(json_util::parse(answer));
            QStringList shown;
            for (const DoctorFinding &finding : report.findings)
                shown << QStringLiteral("%1:%2").arg(int(finding.severity)).arg(finding.checkId);
            QCOMPARE(shown.join(QLatin1Char(' ')), read);
        } catch (const FormatError &) {
            QCOMPARE(QStringLiteral("refused"), read);
        }
    }

    void statusTexts_data()
    {
        QTest::addColumn<bool>("node");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("expected");
        // The flags are judged in the order node, installed, running, ready, and the first one
        // missing decides the text. The first two rows set the later flags to true to show that
        // these cannot override an earlier gap.
        QTest::newRow("no node beats everything")
            << false << false << true << true << "未检测到可用的便携版 Node 运行时";
        QTest::newRow("not installed") << true << false << true << true << "未检测到 OpenClaw 运行时目录";
        QTest::newRow("ready") << true << true << true << true << "OpenClaw 运行中，Web UI 可访问";
        QTest::newRow("waiting") << true << true << true << false
                                 << "OpenClaw 进程已启动，正在等待 Web UI 就绪";
        QTest::newRow("stopped") << true << true << false << false << "OpenClaw 当前未运行";
    }
    void statusTexts()
    {
        QFETCH(bool, node);
        QFETCH(bool, installed);
        QFETCH(bool, running);
        QFETCH(bool, ready);
        QFETCH(QString, expected);
        QCOMPARE(RuntimeStatus::statusTextFor(node, installed, running, ready), expected);
    }

    void environment_data()
    {
        QTest::addColumn<int>("os");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("inherited");
        QTest::addColumn<QString>("expected"); // @NODE@ / @NPM@ stand for the portable folders
        // The platform travels through the table as an int, and environment() casts it back to
        // HostOs.
        const int win = int(HostOs::Windows), lin = int(HostOs::Linux);
        // Entries are trimmed and blank ones dropped. Of /usr/bin, /USR/BIN and /usr/bin/ only the
        // first stays, and the node folder moves from the end to the front instead of being listed
        // twice.
        QTest::newRow("linux duplicates and case") << lin << "PATH"
                                                   << " /usr/bin:/USR/BIN: :/bin:/usr/bin/ :@NODE@ "
                                                   << "@NODE@:/usr/bin:/bin";
        QTest::newRow("linux empty path") << lin << "PATH"
                                          << ""
                                          << "@NODE@";
        // Here the separator is a semicolon, the npm folder comes second, and c:\\windows counts
        // as a repeat of C:\\Windows. Where variable names are case-sensitive, reading the result
        // under "Path" also shows that the inherited spelling of the key is kept.
        QTest::newRow("windows Path key and npm folder") << win << "Path"
                                                         << "C:\\Windows;c:\\windows;C:\\Tools"
                                                         << "@NODE@;@NPM@;C:\\Windows;C:\\Tools";
    }
    void environment()
    {
        QFETCH(int, os);
        QFETCH(QString, key);
        QFETCH(QString, inherited);
        QFETCH(QString, expected);
        const bool windows = HostOs(os) == HostOs::Windows;
#ifdef _WIN32
        if (!windows)
            QSKIP("a Linux PATH cannot name this machine's folders (the colon of their drive letter)");
#endif
        TempProject project;
        // An empty file in the right place is enough for the node folder to be put on the path;
        // nothing in this test runs it.
        project.write(
            windows ? QStringLiteral("node_windows/node.exe") : QStringLiteral("node_linux/bin/node"), "");
        // Made for the Linux rows too, whose expected paths do not contain it: the npm folder is
        // added for Windows only.
        project.mkdir(QStringLiteral("node_windows/node_modules/npm/bin"));
        const QString nodeDir =
            project.path(windows ? QStringLiteral("node_windows") : QStringLiteral("node_linux/bin"));
        // The table is filled before the temporary project exists, so real folders can only be put
        // in here. The inherited value has just @NODE@ replaced; a row using @NPM@ there would
        // keep the placeholder as text.
        inherited.replace(QStringLiteral("@NODE@"), nodeDir);
        expected.replace(QStringLiteral("@NODE@"), nodeDir)
            .replace(QStringLiteral("@NPM@"),
                     project.path(QStringLiteral("node_windows/node_modules/npm/bin")));
        QProcessEnvironment base;
        base.insert(key, inherited);
        // A wrong value is planted so that the check below proves it is overwritten with the
        // project's root, not merely filled in when absent.
        base.insert(QStringLiteral("OPENCLAW_HOME"), QStringLiteral("/elsewhere"));
        // The platform is an argument and not a compile-time choice, which lets the Windows rules
        // be tested on a Linux machine.
        const QProcessEnvironment env = buildRuntimeProcessEnvironment(project.paths(), base, HostOs(os));
        QCOMPARE(env.value(key), expected);
        QCOMPARE(env.value(QStringLiteral("OPENCLAW_HOME")), project.root());
        QCOMPARE(env.value(QStringLiteral("OPENCLAW_STATE_DIR")),
                 project.path(QStringLiteral("config/state")));
        QCOMPARE(env.value(QStringLiteral("OPENCLAW_CONFIG_PATH")),
                 project.path(QStringLiteral("config/openclaw.json")));
    }

    void environmentWithoutPortableNodeKeepsThePath()
    {
        TempProject project;
        QProcessEnvironment base;
        // The repeated entry is deliberate: with no node folder in the project the path comes back
        // exactly as given, so even the removal of duplicates must not happen.
        base.insert(QStringLiteral("PATH"), QStringLiteral("/a:/a"));
        QCOMPARE(buildRuntimeProcessEnvironment(project.paths(), base, HostOs::Linux)
                     .value(QStringLiteral("PATH")),
                 QStringLiteral("/a:/a"));
    }

    void version_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        // The version is trimmed, and a number is accepted and turned into text. Whatever cannot
        // give a version (null, an array, broken JSON, no file) yields an empty string and no
        // exception.
        QTest::newRow("text") << QByteArray(R"({"version": " 2026.3.24 "})") << "2026.3.24";
        QTest::newRow("number") << QByteArray(R"({"version": 2026})") << "2026";
        QTest::newRow("null") << QByteArray(R"({"version": null})") << "";
        QTest::newRow("array file") << QByteArray("[]") << "";
        QTest::newRow("broken") << QByteArray("{\"version\": ") << "";
        QTest::newRow("missing") << QByteArray() << "";
    }
    void version()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        TempProject project;
        // isNull() tells a default-built QByteArray, meaning no file at all, from an empty one,
        // which would be written as an empty file. isEmpty() would merge the two cases.
        if (!content.isNull())
            project.write(QStringLiteral("package.json"), content);
        QCOMPARE(readOpenClawVersion(project.path(QStringLiteral("package.json"))), expected);
    }

    void failureMessage_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("expected");
        // The reason is what follows the last marker in the line, trimmed: "port busy", not "a
        // Gateway failed to start: port busy". The blank lines after it do not hide it.
        QTest::newRow("gateway failed, last occurrence in the line")
            << QByteArray("boot\nGateway failed to start: a Gateway failed to start:  port busy  \n\n  \n")
            << "启动失败：port busy";
        // Age is decided before pattern: the newest line that matches is chosen first, and only
        // within that line does SecretRefResolutionError win over the gateway's marker. The next
        // row has the two patterns on separate lines, and there the newer line wins.
        QTest::newRow("newest match wins, secret ref beats the other pattern in its line")
            << QByteArray("Gateway failed to start: older\nx Gateway failed to start: y "
                          "SecretRefResolutionError: no key\n")
            << "启动失败：no key";
        QTest::newRow("newer gateway line beats older secret ref")
            << QByteArray("SecretRefResolutionError: old\nGateway failed to start: new\n") << "启动失败：new";
        QTest::newRow("colour codes removed")
            << QByteArray("\x1b[31mGateway failed to start: red reason\x1b[39m\n") << "启动失败：red reason";
        // With nothing after the marker there is no reason to quote, so the message falls back to
        // listing the last lines, the bare marker included.
        QTest::newRow("a failure line without its reason leaves the lines to say it")
            << QByteArray("Gateway failed to start:\nthe key file is empty\n")
            << "启动失败：\nGateway failed to start:\nthe key file is empty";
        // Blank lines do not count towards the six: of 1 to 7, only 1 is left out, although the
        // file has more than six lines.
        QTest::newRow("last six non-blank lines")
            << QByteArray("1\n2\n3\n\n4\n5\n  \n6\n7\n\n\n") << "启动失败：\n2\n3\n4\n5\n6\n7";
        // The failure line is the seventh non-blank line from the end, so it is neither searched
        // for a reason nor listed.
        QTest::newRow("matches only within the last six")
            << QByteArray("Gateway failed to start: too old\n1\n2\n3\n4\n5\n6\n")
            << "启动失败：\n1\n2\n3\n4\n5\n6";
        QTest::newRow("blank log") << QByteArray(" \n\n") << "启动失败，请检查 OpenClaw 配置和运行环境。";
        QTest::newRow("no log") << QByteArray() << "启动失败，请检查 OpenClaw 配置和运行环境。";
    }
    void failureMessage()
    {
        QFETCH(QByteArray, log);
        QFETCH(QString, expected);
        TempProject project;
        if (!log.isNull())
            project.write(QStringLiteral("logs/openclaw.log"), log);
        QCOMPARE(drive(buildRuntimeStartupFailureMessage(project.path(QStringLiteral("logs/openclaw.log")))),
                 expected);
    }

    // Why a gateway ended, from real endings of its log: only what ends a process is quoted.
    void exitMessage_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<int>("signal"); // 0: not known
        QTest::addColumn<QString>("expected");
        // Kept without its ending, since the rows finish it either with the signal in brackets or
        // with a plain full stop.
        const QString none = QStringLiteral("OpenClaw 已退出：进程意外结束，日志中没有说明原因");
        // The word "failed" alone must not be taken for the cause. The gateway went on to listen
        // after that line, so the message admits that no reason was logged and adds the signal.
        QTest::newRow("a failure it lived through, then killed")
            << QByteArray(
                   "2026-12-15T09:12:01.004Z [model-pricing] pricing bootstrap failed: TypeError: fetch "
                   "failed\n2026-12-15T09:12:02.118Z [gateway] listening on ws://127.0.0.1:18789\n")
            << 9 << none + QStringLiteral("（信号 9）。");
        QTest::newRow("telegram warnings, no signal known")
            << QByteArray(
                   "[telegram] getUpdates failed! Network request failed\n[gateway] update available\n")
            << 0 << none + QStringLiteral("。");
        QTest::newRow("fatal line, coloured")
            << QByteArray("[gateway] heartbeat 3\n\x1b[31m[gateway] fatal: out of memory\x1b[39m\n") << 0
            << QStringLiteral("OpenClaw 已退出：[gateway] fatal: out of memory");
        // The cause sits in the middle of the dump. The source excerpt above it, and the stack
        // frames and version line below it, must be passed over to quote the Error line alone.
        QTest::newRow("uncaught error with its stack and Node's version")
            << QByteArray(
                   "[gateway] ready\nfile:///openclaw/dist/index.js:12\n    throw err;\n    ^\n\n"
                   "Error: EADDRINUSE: address already in use 127.0.0.1:18789\n"
                   "    at Server.setupListenHandle (node:net:1817:16)\n"
                   "    at listenInCluster (node:net:1865:12)\n    at node:net:2074:7\n"
                   "    at process.processTicksAndRejections (node:internal/process/task_queues:90:21)\n"
                   "\nNode.js v22.12.0\n")
            << 0
            << QStringLiteral("OpenClaw 已退出：Error: EADDRINUSE: address already in use 127.0.0.1:18789");
        // A signal is known here but does not appear in the expected text: it is mentioned only
        // when the log gives no cause.
        QTest::newRow("out of memory")
            << QByteArray(
                   "FATAL ERROR: Reached heap limit Allocation failed - JavaScript heap out of memory\n")
            << 6
            << QStringLiteral("OpenClaw 已退出：FATAL ERROR: Reached heap limit Allocation failed - "
                              "JavaScript heap out of memory");
        QTest::newRow("no log") << QByteArray() << 15 << none + QStringLiteral("（信号 15）。");
    }
    void exitMessage()
    {
        QFETCH(QByteArray, log);
        QFETCH(int, signal);
        QFETCH(QString, expected);
        TempProject project;
        if (!log.isNull())
            project.write(QStringLiteral("logs/openclaw.log"), log);
        // The table's 0 becomes an empty optional, so that the message leaves the signal out
        // instead of naming signal 0.
        QCOMPARE(buildRuntimeExitMessageNow(project.path(QStringLiteral("logs/openclaw.log")),
                                            signal ? std::optional<int>(signal) : std::nullopt),
                 expected);
    }

    void lineSplitting()
    {
        // The pieces break at awkward places. The first ends between \r and \n, which must give
        // one line end, not two. In "c\r\r\n" the lone \r ends c and the \r\n ends an empty line.
        // The second piece stops after the first byte of 中, which has to be held until its other
        // two arrive. The byte \xff is never valid UTF-8 and becomes the replacement character,
        // and finish() closes the last line.
        LogLineSplitter splitter;
        QByteArray out;
        out += splitter.feed("a\r");
        out += splitter.feed("\nb\rc\r\r\nd\xe4");
        out += splitter.feed("\xb8\xad\xff e");
        out += splitter.finish();
        QCOMPARE(out, QByteArray("a\nb\nc\n\nd中\xef\xbf\xbd e\n"));
    }

    void logIsCutUnderAWriterThatAppends()
    {
        SKIP_WHERE_WRITERS_DO_NOT_APPEND();
        TempProject project;
        project.mkdir(QStringLiteral("logs"));
        const QString path = project.path(QStringLiteral("logs/openclaw.log"));
        // The gateway's descriptor on the file, opened in append mode as the controller opens it.
        QFile gateway(path);
        QVERIFY(gateway.open(QIODevice::WriteOnly | QIODevice::Append));
        // Each line is 99 characters and a newline, so 30000 of them make exactly 3,000,000 bytes:
        // below the 4 MiB cap (4,194,304) tried first and above the 1 MiB cap (1,048,576) tried
        // next.
        for (int i = 0; i < 30000; ++i)
            gateway.write(QByteArray::number(i).rightJustified(99, '.') + '\n');
        // QFile buffers its writes; without the flush the sizes read from disk below could fall
        // short.
        gateway.flush();
        QVERIFY(!gateway_log::keepUnderCap(path, 4 * 1024 * 1024, 1000)); // under the cap: untouched
        QCOMPARE(QFileInfo(path).size(), 3000000);
        QVERIFY(gateway_log::keepUnderCap(path, 1024 * 1024, 1000));
        QCOMPARE(QFileInfo(path).size(), 0);
        // The older generation holds the newest whole lines.
        const QByteArray older = project.read(QStringLiteral("logs/openclaw.log.1"));
        // The last 1000 bytes hold ten lines, yet nine are kept, 29991 to 29999: the tail's first
        // line is given up, even though here it happens to be whole.
        QCOMPARE(older.size(), 900);
        QVERIFY(older.endsWith(QByteArray::number(29999).rightJustified(99, '.') + '\n'));
        QVERIFY(older.startsWith(QByteArray::number(29991).rightJustified(99, '.')));
        // The gateway's next line starts the emptied file; no hole is left where the old bytes were.
        gateway.write("after the cut\n");
        gateway.flush();
        QCOMPARE(project.read(QStringLiteral("logs/openclaw.log")), QByteArray("after the cut\n"));
    }

    void bigLogIsRotatedAtAStartWhileAnEarlierGatewayStillWrites()
    {
        SKIP_WHERE_WRITERS_DO_NOT_APPEND();
        TempProject project;
        project.mkdir(QStringLiteral("logs"));
        const QString path = project.path(QStringLiteral("logs/openclaw.log"));
        // An older generation is put in place beforehand so that the rotation has something to
        // shift to .2.
        project.write(QStringLiteral("logs/openclaw.log.1"), "oldest\n");
        project.write(QStringLiteral("logs/openclaw.log"), QByteArray(1000, 'a') + '\n');
        gateway_log::rotateAtStart(path, 4096); // small: kept as it is
        QCOMPARE(QFileInfo(path).size(), 1001);

        // This handle stays open across the rotation. A rename changes the name and not the open
        // file, so later writes through it land in the .1 file.
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly | QIODevice::Append));
        earlier.write(QByteArray(8000, 'b') + '\n');
        earlier.flush();
        gateway_log::rotateAtStart(path, 4096);
        QVERIFY(!QFileInfo::exists(path));
        // 1001 bytes from before plus 8001 from the earlier gateway. The file is over the 4096
        // limit passed in but is moved whole, not trimmed to it.
        QCOMPARE(QFileInfo(gateway_log::olderGeneration(path)).size(), 9002);
        // The generation before it moved down one instead of being dropped.
        QCOMPARE(project.read(QStringLiteral("logs/openclaw.log.2")), QByteArray("oldest\n"));
        // The earlier gateway's lines follow its file; the new gateway starts a fresh one.
        earlier.write("late line\n");
        earlier.flush();
        QVERIFY(project.read(QStringLiteral("logs/openclaw.log.1")).endsWith("b\nlate line\n"));
    }

    // Three older generations, each capped: the fourth cut drops the oldest, a huge log is not renamed whole.
    void generationsAreKeptAndCapped()
    {
        TempProject project;
        project.mkdir(QStringLiteral("logs"));
        const QString path = project.path(QStringLiteral("logs/openclaw.log"));
        for (int cut = 1; cut <= 4; ++cut) {
            // Each round writes 3007 bytes: over the cap of 1024, so a cut happens, and under the
            // 4000 to keep, so the first line survives and can identify the round. After four
            // rounds .1 to .3 hold cuts 4, 3 and 2.
            project.write(QStringLiteral("logs/openclaw.log"),
                          "cut " + QByteArray::number(cut) + '\n' + QByteArray(3000, 'x') + '\n');
            QVERIFY(gateway_log::keepUnderCap(path, 1024, 4000));
        }
        QVERIFY(!project.exists(QStringLiteral("logs/openclaw.log.4")));
        QVERIFY(project.read(QStringLiteral("logs/openclaw.log.1")).startsWith("cut 4\n"));
        QVERIFY(project.read(QStringLiteral("logs/openclaw.log.2")).startsWith("cut 3\n"));
        QVERIFY(project.read(QStringLiteral("logs/openclaw.log.3")).startsWith("cut 2\n"));

        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // resize() gives the file its length without the test having to write that many bytes.
        // Being over capBytes sends rotateAtStart down the path that keeps a limited tail, unlike
        // the 9002-byte file of the test above, which was renamed.
        QVERIFY(huge.resize(gateway_log::capBytes + 4096));
        huge.close();
        gateway_log::rotateAtStart(path);
        QCOMPARE(QFileInfo(path).size(), 0);
        QVERIFY(QFileInfo(gateway_log::olderGeneration(path)).size() <= gateway_log::capBytes);
    }

    void logReaderReadsTheEndThenWhatIsNewAndNoticesAReplacedFile()
    {
        SKIP_WHERE_WRITERS_DO_NOT_APPEND();
        TempProject project;
        project.mkdir(QStringLiteral("logs"));
        const QString path = project.path(QStringLiteral("logs/openclaw.log"));
        QByteArray bytes;
        for (int i = 0; i < 1000; ++i)
            bytes += "line " + QByteArray::number(i).rightJustified(4, '0') + '\n'; // 10 bytes a line
        project.write(QStringLiteral("logs/openclaw.log"), bytes);
        // The first read: only the end, from a line start.
        LogChunk chunk = readLogSince(path, LogCursor(), 95);
        QVERIFY(chunk.restarted);
        QCOMPARE(chunk.lines.size(), 9);
        QCOMPARE(chunk.lines.first(), QStringLiteral("line 0991"));
        // Nothing new; then a new line in two pieces.
        chunk = readLogSince(path, chunk.cursor, 95);
        QVERIFY(chunk.lines.isEmpty() && !chunk.restarted);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        // A line is not reported before its newline arrives. The first piece yields nothing, and
        // the read after the second must return "new line" whole, without losing "new ".
        file.write("new ");
        file.flush();
        chunk = readLogSince(path, chunk.cursor, 95);
        QVERIFY(chunk.lines.isEmpty());
        file.write("line\n");
        file.flush();
        chunk = readLogSince(path, chunk.cursor, 95);
        QCOMPARE(chunk.lines, QStringList{"new line"});
        // Replaced by a bigger file (rotated at a start, then written): read anew from its start.
        QVERIFY(QFile::rename(path, path + QStringLiteral(".1")));
        project.write(QStringLiteral("logs/openclaw.log"), bytes + "fresh\n");
        chunk = readLogSince(path, chunk.cursor, 95);
        QVERIFY(chunk.restarted);
        QCOMPARE(chunk.lines.first(), QStringLiteral("line 0992"));
        QCOMPARE(chunk.lines.last(), QStringLiteral("fresh"));
        // Gone: read as empty and begun again.
        QVERIFY(QFile::remove(path));
        chunk = readLogSince(path, chunk.cursor, 1000);
        QVERIFY(chunk.restarted && chunk.lines.isEmpty());
    }

    void probeAndStopWait()
    {
        QTcpServer server;
        // Port 0 lets the system pick a free one, so the test cannot clash with a gateway that is
        // running. The server never sends a byte: an accepted connection alone counts as ready.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QVERIFY(drive(isRuntimeWebUiReady(server.serverPort())));
        // Taken before close(), because serverPort() returns 0 once the server no longer listens.
        const int port = server.serverPort();
        server.close();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!drive(isRuntimeWebUiReady(port)));
        drive(waitForRuntimeWebUiStopped(port));
        QVERIFY(clock.elapsed() < 1000); // a refused connection answers at once: one probe each
    }

    // The Workspace's line on the gateway's load: what is known, and the warning past each threshold.
    void gatewayLoadLine_data()
    {
        QTest::addColumn<qint64>("memory"); // -1: unknown
        QTest::addColumn<double>("cpu");    // -1: unknown
        QTest::addColumn<qint64>("logs");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("warnings");
        // 2202009 bytes are 2.1 MiB, and the sizes shown divide by 1024. Parts that are unknown
        // are left out of the line altogether, not shown as zero.
        QTest::newRow("stopped: the logs only")
            << qint64(-1) << -1.0 << qint64(2202009) << "日志 2.1 MB" << 0;
        QTest::newRow("running") << qint64(190840832) << 3.4 << qint64(1024)
                                 << "今天 21 tokens · $0.00 · 内存 182.0 MB · CPU 3% · 日志 1.0 kB" << 0;
        // One byte over each size threshold is enough to warn. The empty text tells
        // gatewayLoadLine() to skip the wording and count only the warnings, here one each for
        // memory, processor and logs.
        QTest::newRow("past every threshold")
            << gateway_load::memoryWarning + 1 << 95.0 << gateway_load::logWarning + 1 << "" << 3;
    }
    void gatewayLoadLine()
    {
        QFETCH(qint64, memory);
        QFETCH(double, cpu);
        QFETCH(qint64, logs);
        QFETCH(QString, line);
        QFETCH(int, warnings);
        // Fields not set below stay unknown. The day's tokens and cost are filled in together with
        // the memory, so the row for a stopped gateway has none of them.
        GatewayLoad load;
        load.logBytes = logs;
        if (memory >= 0) {
            load.memoryBytes = memory;
            load.todayTokens = 21;
            load.todayCost = 0;
        }
        if (cpu >= 0)
            load.cpuPercent = cpu;
        if (!line.isEmpty())
            QCOMPARE(gateway_load::text(load), line);
        QCOMPARE(gateway_load::warnings(load).size(), warnings);
    }

    // Read from the system: this test program's own memory and processor time, and a folder's size.
    void loadReadFromTheSystem()
    {
#ifdef Q_OS_WIN
        QSKIP("no /proc: the gateway's memory and CPU are not shown on Windows yet");
#endif
        const auto usage = process_tree::usageOf({QCoreApplication::applicationPid()});
        // Exact figures differ from run to run, so only lower limits are checked, which a running
        // Qt program is sure to exceed.
        QVERIFY(usage && usage->residentBytes > 1024 * 1024 && usage->cpuSeconds > 0);
        // Linux does not hand out process ids this high, so no such process exists, and the answer
        // must be empty instead of a usage of zero.
        QVERIFY(!process_tree::usageOf({999999999}));
        // Half a second of processor time, from 1.0 to 1.5, spent over 2.0 seconds gives 25
        // percent.
        QCOMPARE(gateway_load::cpuPercent({0, 1.0}, {0, 1.5}, 2.0), 25.0);
        TempProject project;
        project.write(QStringLiteral("logs/openclaw.log"), QByteArray(3000, 'x'));
        // Lies one folder deeper, so the total of 3500 is reached only if subfolders are counted;
        // a folder that does not exist counts as 0.
        project.write(QStringLiteral("logs/old/openclaw.1.log"), QByteArray(500, 'y'));
        QCOMPARE(gateway_load::folderBytes(project.path(QStringLiteral("logs"))), 3500);
        QCOMPARE(gateway_load::folderBytes(project.path(QStringLiteral("nowhere"))), 0);
    }

    // Beside the doctor's, the 体检 shows the security audit's critical findings and what the app knows,
    // most serious first, each the app knows in its user's words.
    void theCheckupAddsTheAuditAndTheAppsOwnChecks()
    {
        DoctorReport report = doctor_check::read(json_util::parse(QByteArray(R"({"ok": false, "checksRun": 3,
            "findings": [{"checkId": "core/doctor/disk-space", "severity": "warning", "message": "Low disk."}]})")));
        const Json audit = json_util::parse(QByteArray(R"({"summary": {"critical": 1}, "findings": [
            {"checkId": "channels.telegram.dm.open", "severity": "critical", "title": "Telegram DMs are open",
             "detail": "channels.telegram.dmPolicy=open allows anyone to DM the bot.",
             "remediation": "Use pairing/allowlist."},
            {"checkId": "gateway.trusted_proxies_missing", "severity": "warn", "title": "No trusted proxies"},
            {"checkId": "x", "severity": "info", "title": "Note"}]})"));
        // Of the audit's three findings only the critical one gets in, its id prefixed with
        // "security/". Each add() must leave the report ordered by severity, with later additions
        // after earlier ones of the same rank: the disk-space warning stays ahead of the log-size
        // warning added after it.
        doctor_check::add(report, doctor_check::readAudit(audit));
        doctor_check::add(report, doctor_check::appFindings({QStringLiteral("channels.telegram: 未知的键")},
                                                            gateway_load::logWarning + 1));
        QStringList ids;
        for (const DoctorFinding &finding : report.findings)
            ids << finding.checkId;
        QCOMPARE(ids, (QStringList{"security/channels.telegram.dm.open", "pelidor/config-validation",
                                   "core/doctor/disk-space", "pelidor/log-size"}));
        // The message joins the audit's title and detail with a colon, and its remediation becomes
        // the fix hint.
        QCOMPARE(report.findings[0].message,
                 QStringLiteral(
                     "Telegram DMs are open: channels.telegram.dmPolicy=open allows anyone to DM the bot."));
        QCOMPARE(report.findings[0].fixHint, QStringLiteral("Use pairing/allowlist."));
        QVERIFY(doctor_check::wordsFor(report.findings[1]).known &&
                doctor_check::wordsFor(report.findings[3]).known);
        // With no configuration problem and a small log the app has nothing to add, so a healthy
        // setup gains no entries.
        QVERIFY(doctor_check::appFindings({}, 1024).isEmpty());
        // An audit without its findings list has to be refused, since reading it as empty would
        // look like a clean result. Reaching QFAIL means nothing was thrown; the empty catch is
        // the passing path.
        try {
            doctor_check::readAudit(json_util::parse(QByteArray("{}")));
            QFAIL("read an audit without findings");
        } catch (const FormatError &) {
        }
    }
};

QTEST_GUILESS_MAIN(TestRuntimeSupport)
#include "test_runtime_support.moc"
