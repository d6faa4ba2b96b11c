#include "core/runtime/gateway_log.h"
#include "core/runtime/log_follower.h"
#include "core/runtime/log_report.h"
#include "features/logs/log_action_card.h"
#include "features/logs/log_preview_block.h"
#include "features/logs/logs_page.h"
#include "features/workspace/workspace_page.h"
#include "features/workspace/workspace_status_card.h"
#include "page_harness.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {
// The command that opens a folder in the desktop's file manager.
QString folderOpener(const QString &folder)
{
#ifdef _WIN32
    return QStringLiteral("cmd /d /s /c \"start \"\" \"%1\"\"").arg(QUrl::fromLocalFile(folder).toString());
#else
    return QStringLiteral("xdg-open file://") + folder;
#endif
}
const QString logFile = QStringLiteral("logs/openclaw.log");

// Appending adds to what is there and creates the file when it is missing, but not its directory,
// so callers run mkdir for logs first. The bytes reach the disk when the QFile is destroyed on
// return. A failed QVERIFY records the failure and leaves just this helper, not the calling test.
void appendLog(TempProject &project, const QByteArray &bytes)
{
    QFile file(project.path(logFile));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(bytes);
}

QByteArray numberedLines(int from, int to)
{
    QByteArray bytes;
    for (int i = from; i < to; ++i)
        bytes += "[gateway] line " + QByteArray::number(i) + '\n';
    return bytes;
}
} // namespace

class TestLogsPage : public QObject
{
    Q_OBJECT
private slots:
    void followsTheLogKeepsThePlaceAndStartsOverAfterACut()
    {
        PageHarness h;
        h.project.mkdir(QStringLiteral("logs"));
        // One complete line with colour codes and a CRLF ending, then a fragment with no newline.
        // The expected list holds a single entry without codes or carriage return.
        appendLog(h.project, "\x1b[36m[gateway]\x1b[39m starting on port 18789\r\nhalf a li");
        auto *page = h.show<LogsPage>();
        // A short interval keeps the waits below quick, since the new lines have to be noticed by
        // the follower before the preview can show them.
        named<LogFollower>(page, "logFollower")->setInterval(std::chrono::milliseconds(50));
        LogPreviewBlock *preview = named<LogPreviewBlock>(page, "logPreview");
        // Colour sequences never show; the unfinished line waits for its end.
        QVERIFY(waitUntil(
            [&] { return preview->shownLines() == QStringList{"[gateway] starting on port 18789"}; }));
        appendLog(h.project, "ne\n" + numberedLines(0, 200));
        // 202 is the first line, the fragment completed by "ne", and 200 numbered lines. A
        // follower that dropped the fragment or showed it early as its own line would fail here or
        // in the next check.
        QVERIFY(waitUntil([&] { return preview->shownLines().size() == 202; }));
        QCOMPARE(preview->shownLines()[1], QStringLiteral("half a line"));
        QScrollBar *bar = preview->view()->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum()); // following the end

        // Scrolled up, the view stays where the user put it while lines arrive.
        bar->setValue(10);
        // 59 numbered lines and one of 5000 characters bring the count from 202 to 262. The long
        // one still counts as a single line after it is shortened to longestLine characters plus
        // the ellipsis.
        appendLog(h.project, numberedLines(200, 259) + QByteArray(5000, 'x') + '\n');
        QVERIFY(waitUntil([&] { return preview->shownLines().size() == 262; }));
        // A huge line is shown cut, so a flood of them cannot fill the memory.
        QCOMPARE(preview->shownLines().last(),
                 QString(LogPreviewBlock::longestLine, u'x') + QStringLiteral(" …"));
        QCOMPARE(bar->value(), 10);
        // Proves the check before it means something: with a maximum of 10, a view stuck to the
        // end would also report 10.
        QVERIFY(bar->maximum() > 10);
        // The button takes the view from position 10 back to the end, where new lines are followed
        // again.
        named<LogActionCard>(page, "logsLatestCard")->primaryButton()->click(); // 查看最新日志
        QCOMPARE(bar->value(), bar->maximum());

        // The log cut under the page (as the size cap does): the view starts over with the new lines.
        QVERIFY(gateway_log::keepUnderCap(h.project.path(logFile), 100, 50));
        // Written after the cut, so it lands in the fresh log. The preview must then hold this
        // line alone, with none of the 262 earlier ones left over.
        appendLog(h.project, "after the cut\n");
        QVERIFY(waitUntil([&] { return preview->shownLines() == QStringList{"after the cut"}; }));
        detail::MetaPill *older = named<LogActionCard>(page, "logsActionsCard")->secondFact();
        // Just the start of the value is compared, because the part after the dot is not fixed by
        // this test.
        QVERIFY(older->value().startsWith(QStringLiteral("logs/openclaw.log.1 · ")));
        // A fact keeps to one line: shortened in the middle where the pill is narrow, whole in its tooltip.
        QVERIFY(!named<QLabel>(older, "metaValue")->wordWrap());
        // 90 pixels is too narrow for the path and its suffix, which forces the shortening. The
        // label is updated when the layout runs, hence the wait, while value() keeps the full text
        // for the tooltip comparison.
        older->setFixedWidth(90);
        QVERIFY(waitUntil([&] { return named<QLabel>(older, "metaValue")->text().contains(QChar(0x2026)); }));
        QCOMPARE(named<QLabel>(older, "metaValue")->toolTip(), older->value());
    }

    // A log cut just before the page opens: the recent lines are read from the older generation instead of
    // "还没有日志".
    void afterACutTheRecentLinesStayInView()
    {
        PageHarness h;
        h.project.mkdir(QStringLiteral("logs"));
        appendLog(h.project, numberedLines(0, 50));
        // The 50 lines come to 890 bytes: ten of 17 and forty of 18. That is above the 100 that
        // triggers the cut and well below 4096, so nothing is lost and the page can still show all
        // 50.
        QVERIFY(gateway_log::keepUnderCap(h.project.path(logFile), 100, 4096));
        auto *page = h.show<LogsPage>();
        LogPreviewBlock *preview = named<LogPreviewBlock>(page, "logPreview");
        QVERIFY(waitUntil([&] { return preview->shownLines().size() == 50; }));
        QCOMPARE(preview->shownLines().last(), QStringLiteral("[gateway] line 49"));
        // Goes to the new log while the first 50 lines came from the older one. The count of 51
        // shows that the two are joined in order, with no line repeated.
        appendLog(h.project, "new after the cut\n");
        QVERIFY(waitUntil([&] { return preview->shownLines().size() == 51; }));
        QCOMPARE(preview->shownLines().last(), QStringLiteral("new after the cut"));
    }

    void problemsOnlyAndSearchFilterTheView()
    {
        PageHarness h;
        h.project.mkdir(QStringLiteral("logs"));
        // Three of the five lines are problems: WARN, ERROR, and the last one, which has no level
        // word and counts through "failed". The info and ready lines are the ones a filter must
        // drop.
        appendLog(h.project, "10:00 [gateway] ready\n"
                             "10:01 [telegram] WARN polling slow\n"
                             "10:02 [gateway] info heartbeat\n"
                             "10:03 [agent] ERROR model request failed: 401\n"
                             "Gateway failed to start: port in use\n");
        auto *page = h.show<LogsPage>();
        LogPreviewBlock *preview = named<LogPreviewBlock>(page, "logPreview");
        QVERIFY(waitUntil([&] { return preview->shownLines().size() == 5; }));
        QCOMPARE(named<LogActionCard>(page, "logsProblemsCard")->firstFact()->value(),
                 QStringLiteral("最近 5 行里有 3 条错误或警告"));
        // endsWith pins the two latest problems in log order and leaves whatever introduces them
        // free to change.
        QVERIFY(
            named<QLabel>(page, "issueHint")
                ->text()
                .endsWith(QStringLiteral(
                    "10:03 [agent] ERROR model request failed: 401\nGateway failed to start: port in use")));

        // The same button switches the filter on and off, and its label names what the next click
        // will do.
        QPushButton *problemsOnly = named<LogActionCard>(page, "logsProblemsCard")->primaryButton();
        QCOMPARE(problemsOnly->text(), QStringLiteral("只看错误"));
        QTest::mouseClick(problemsOnly, Qt::LeftButton);
        QCOMPARE(preview->shownLines(), (QStringList{"10:01 [telegram] WARN polling slow",
                                                     "10:03 [agent] ERROR model request failed: 401",
                                                     "Gateway failed to start: port in use"}));
        QCOMPARE(problemsOnly->text(), QStringLiteral("显示全部"));
        // Typed while the problem filter is on, so both conditions apply: of the three problem
        // lines, one contains "model".
        QTest::keyClicks(named<QLineEdit>(preview, "logSearch"), QStringLiteral("model"));
        QCOMPARE(preview->shownLines(), QStringList{"10:03 [agent] ERROR model request failed: 401"});
        QTest::mouseClick(problemsOnly, Qt::LeftButton);
        // setText replaces "model" instead of adding to it. The upper-case word must match the
        // lower-case log text, and the matching line is no problem, so it also proves that the
        // second click switched the filter off.
        named<QLineEdit>(preview, "logSearch")->setText(QStringLiteral("HEARTBEAT"));
        QCOMPARE(preview->shownLines(), QStringList{"10:02 [gateway] info heartbeat"});
        // Nothing matches: the empty view says so instead of claiming there is no log.
        named<QLineEdit>(preview, "logSearch")->setText(QStringLiteral("no such words"));
        QVERIFY(preview->shownLines().isEmpty());
        QCOMPARE(preview->findChild<QPlainTextEdit *>(QStringLiteral("logView"))->placeholderText(),
                 QStringLiteral("没有匹配的日志行"));
    }

    // Lines as OpenClaw writes them (colour codes already removed): which ones are problems.
    void problemLinesOfTheRealLog_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("problem");
        // Near misses sit beside real problems: an available update and a heartbeat must stay
        // quiet, while stack frames, "warn:", "isError=true" and a plain "failed!" must count. Add
        // a row here when a new kind of line is judged wrongly.
        const QList<std::pair<const char *, bool>> rows{
            {"[telegram] [default] starting provider (@pelidor_bot)", false},
            {"[telegram] getUpdates failed!", true},
            {"[telegram] [default] channel exited: Network request for 'getMe' failed!", true},
            {"[gateway] update available (latest): v2026.9.6 (current: v2026.3.24)", false},
            {"[gateway] listening on ws://127.0.0.1:18789 (PID 4242)", false},
            {"[ws] ← open remoteAddr=127.0.0.1 conn=4f1c", false},
            {"[gateway] heartbeat 12", false},
            {"TypeError: fetch failed", true},
            {"    at node:internal/deps/undici/undici:13502:13", true},
            {"    at async Promise.all (index 0)", true},
            {"[agent] embedded run agent end: isError=true error=LLM request failed: network connection "
             "error.",
             true},
            {"Error: connect ECONNREFUSED 127.0.0.1:8000", true},
            {"[diagnostic] lane task error: lane=main durationMs=12 error=\"FailoverError: 401\"", true},
            {"2026-03-24T10:00:00.000Z [plugins] warn: plugin openclaw-weixin has no manifest", true},
            {"[canvas] host mounted at http://127.0.0.1:18789/__openclaw__/canvas/", false},
            {"Config warnings:", true},
        };
        // The line doubles as the row name, so a failure report shows the text itself. fromUtf8 is
        // needed because one row holds an arrow outside ASCII.
        for (const auto &[line, problem] : rows)
            QTest::newRow(line) << QString::fromUtf8(line) << problem;
    }
    void problemLinesOfTheRealLog()
    {
        QFETCH(QString, line);
        QFETCH(bool, problem);
        // Each line is judged without its neighbours, so a stack frame has to be recognised by its
        // own shape and not by the error above it.
        QCOMPARE(log_report::isProblemLine(line), problem);
    }

    // Every secret the folder keeps is hidden by its value, whatever its shape and however the text quotes
    // it; so are credentials in any address and Authorization headers.
    void secretsAreHiddenByValue_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("secret");
        QTest::newRow("proxy password") << "proxy login p@ss w/rd! refused"
                                        << "p@ss w/rd!";
        QTest::newRow("proxy password, percent-encoded")
            << "HTTPS_PROXY=http://bob:p%40ss%20w%2Frd%21@127.0.0.1:3128"
            << "p%40ss%20w%2Frd%21";
        QTest::newRow("credentials in any address") << "connect socks5://alice:hunter22@10.0.0.1:1080 failed"
                                                    << "hunter22";
        QTest::newRow("bare gateway token") << "unauthorized: token tok-0123456789abcdef0123 mismatch"
                                            << "tok-0123456789abcdef0123";
        QTest::newRow("Authorization: Basic") << "header Authorization: Basic YWxhZGRpbjpvcGVuc2VzYW1l sent"
                                              << "YWxhZGRpbjpvcGVuc2VzYW1l";
        QTest::newRow("a key of another shape") << "gemini rejected AIzaSyD-0ther_Shape-9876"
                                                << "AIzaSyD-0ther_Shape-9876";
        QTest::newRow("a WeChat token") << "ilink says wxbot-token-55aa66bb expired"
                                        << "wxbot-token-55aa66bb";
        QTest::newRow("in a settings file that does not parse") << "json5 key k5-commented-secret-77 used"
                                                                << "k5-commented-secret-77";
    }
    void secretsAreHiddenByValue()
    {
        QFETCH(QString, line);
        QFETCH(QString, secret);
        TempProject project;
        project.write(
            QStringLiteral("config/app.json"),
            R"({"proxy":{"mode":"manual","address":"http:\/\/127.0.0.1:3128","username":"bob","password":"p@ss w/rd!"}})");
        project.write(QStringLiteral("config/gateway.token"), "tok-0123456789abcdef0123\n");
        project.write(QStringLiteral("config/model.json"),
                      R"({"models":[{"provider":"google","api_key":"AIzaSyD-0ther_Shape-9876"}]})");
        project.write(QStringLiteral("config/state/openclaw-weixin/accounts/a.json"),
                      R"({"token":"wxbot-token-55aa66bb"})");
        project.write(QStringLiteral("config/extra.json5"),
                      "{\n  // written by hand\n  apiKey: 'k5-commented-secret-77',\n}\n");
        const log_report::FolderSecrets found = log_report::secretsOfFolder(project.paths());
        const QString shown = log_report::redact(line, found.secrets);
        QVERIFY2(!shown.contains(secret), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("***")), qPrintable(shown));
        // The hand-written file could not be read whole: nobody is told that every secret is hidden.
        QCOMPARE(found.unreadable, QStringList{nativePath(QStringLiteral("config/extra.json5"))});
        QVERIFY(log_report::redactionNote(found).contains(QStringLiteral("可能仍含有密钥")));
    }

    // The log folder and every log in it, rotated ones too, are for the owner alone, also when an earlier
    // version made them readable by others.
    void logsAreTheOwnersAlone()
    {
#ifdef _WIN32
        QSKIP("owner-only permission bits are POSIX");
#endif
        TempProject project;
        project.write(QStringLiteral("logs/openclaw.log.1"), "old\n");
        QFile::setPermissions(project.path(QStringLiteral("logs")), QFileDevice::Permissions(0x7755));
        QFile::setPermissions(project.path(QStringLiteral("logs/openclaw.log.1")),
                              QFileDevice::Permissions(0x6644));
        const QString log = project.path(logFile);
        gateway_log::secure(log);
        for (const QString &path : {project.path(QStringLiteral("logs")), log, log + QStringLiteral(".1")})
            QVERIFY2(!openToOthers(path), qPrintable(path));
        // A cut writes its older generation owner-only too.
        appendLog(project, QByteArray(2048, 'x') + '\n');
        QVERIFY(gateway_log::keepUnderCap(log, 1024, 512));
        QVERIFY(!openToOthers(log + QStringLiteral(".1")));
    }

    void keyInformationNamesTheFactsAndNoSecret()
    {
        PageHarness h;
        // The key and the token also go into the settings files below, so they can be recognised
        // in the log by their value. The bearer value in the log is in neither file and has to be
        // caught by its form.
        const QByteArray key = "sk-live-0123456789abcdef";
        const QByteArray token = "7123456789:AAHkQ3dFzzzzzzzzzzzzzzzzzzzzzzzzzzz";
        h.writeSettings(
            QStringLiteral("model.json"),
            R"({"primary_model":"openai/gpt-4o","models":[{"provider":"openai","auth_mode":"api_key","model":"gpt-4o","api_key":")" +
                key + R"("}]})");
        h.writeSettings(QStringLiteral("telegram.json"),
                        R"({"enabled":true,"bot_token":")" + token + R"(","admin_id":"42"})");
        h.project.mkdir(QStringLiteral("logs"));
        appendLog(h.project,
                  "[agent] ERROR upstream rejected key " + key + "\n[telegram] error bot " + token +
                      " unauthorized\n[http] warn header authorization: Bearer abcdefghijklmnop\n");
        auto *page = h.show<LogsPage>();
        // lines() is awaited before the click, since copying earlier could miss the errors the
        // checks below look for.
        QVERIFY(waitUntil([&] { return named<LogPreviewBlock>(page, "logPreview")->lines().size() == 3; }));
        QTest::mouseClick(named<LogActionCard>(page, "logsProblemsCard")->secondaryButton(),
                          Qt::LeftButton); // 复制关键信息
        QVERIFY(h.waitForMessage(QStringLiteral("关键信息已复制，可以直接粘贴给需要帮忙的人。")));
        // Read after the confirmation message, when the new text is in the clipboard and not
        // something left from before.
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY2(copied.contains(QStringLiteral("OpenClaw 2026.3.24")), qPrintable(copied));
        QVERIFY(copied.contains(QStringLiteral("端口：%1").arg(h.port)));
        QVERIFY(copied.contains(QStringLiteral("网关状态：OpenClaw 当前未运行")));
        QVERIFY(copied.contains(QStringLiteral("最近的错误：\n[agent] ERROR upstream rejected key ***")));
        QVERIFY(copied.contains(QStringLiteral("[telegram] error bot *** unauthorized")));
        // These three look through the whole copied text, not just the error excerpt. For the
        // token, a fragment from behind the colon is searched, so masking just the digits in front
        // would fail.
        QVERIFY(!copied.contains(QString::fromLatin1(key)));
        QVERIFY(!copied.contains(QStringLiteral("AAHkQ3dF")));
        QVERIFY(!copied.contains(QStringLiteral("abcdefghijklmnop")));
    }

    void exportAndFolder()
    {
        PageHarness h;
        const QByteArray key = "sk-live-0123456789abcdef";
        h.writeSettings(
            QStringLiteral("model.json"),
            R"({"primary_model":"openai/gpt-4o","models":[{"provider":"openai","auth_mode":"api_key","model":"gpt-4o","api_key":")" +
                key + R"("}]})");
        h.project.mkdir(QStringLiteral("logs"));
        appendLog(h.project, "\x1b[31mred error\x1b[39m\nplain line\nkey " + key + " rejected\n");
        QString asked;
        const QString target = h.project.path(QStringLiteral("export/latest.log"));
        h.context->chooseSaveFile = [&](const QString &title, const QString &) {
            asked = title;
            return target;
        };
        auto *page = h.show<LogsPage>();
        QTest::mouseClick(named<LogActionCard>(page, "logsActionsCard")->secondaryButton(),
                          Qt::LeftButton); // 导出最新日志
        QVERIFY(h.waitForMessage(QStringLiteral("日志已导出到 ") + nativePath(target) +
                                 QStringLiteral("（已隐去密钥和令牌）")));
        QCOMPARE(asked, QStringLiteral("导出最新日志"));
        // Meant to be handed to others: no key in it, and only its owner may read it.
        QCOMPARE(h.project.read(QStringLiteral("export/latest.log")),
                 QByteArray("red error\nplain line\nkey *** rejected\n"));
        QVERIFY(!openToOthers(target));

        // Cancelled: nothing written, nothing said.
        h.context->chooseSaveFile = [](const QString &, const QString &) { return QString(); };
        const int said = int(h.messages->history().size());
        QTest::mouseClick(named<LogActionCard>(page, "logsActionsCard")->secondaryButton(), Qt::LeftButton);
        QTest::qWait(100);
        QCOMPARE(h.messages->history().size(), said);

        QTest::mouseClick(named<LogActionCard>(page, "logsActionsCard")->primaryButton(),
                          Qt::LeftButton); // 打开日志目录
        QCOMPARE(h.runner->calls.last().commandLine(), folderOpener(h.project.path(QStringLiteral("logs"))));
    }

    void reachedFromTheGatewayCardAndAFailedStart()
    {
        PageHarness h;
        h.project.write(QStringLiteral("config/model.json"), readyModelJson);
        // Makes the gateway start fail with a known reason, which must come back word for word in
        // the message below.
        h.standIn(R"({"mode":"fail","reason":"EADDRINUSE 18789"})");
        h.show<WorkspacePage>();
        auto *card = h.find<WorkspaceStatusCard>(QStringLiteral("gatewayCard"));
        // The card settles its state after the page is shown, and a click on a button that is
        // still disabled would do nothing.
        QVERIFY(waitUntil([&] { return named<QPushButton>(card, "gatewayPrimary")->isEnabled(); }));
        QTest::mouseClick(named<QPushButton>(card, "gatewayLogs"), Qt::LeftButton);
        QCOMPARE(h.router->location(), QStringLiteral("/logs"));

        // Goes back to press start on the same card. The pointer found earlier is used again, so
        // the workspace page must survive the trip to the logs and not be rebuilt.
        h.router->go(QStringLiteral("/workspace"));
        QTest::mouseClick(named<QPushButton>(card, "gatewayPrimary"), Qt::LeftButton); // 启动
        QVERIFY(h.waitForMessage(QStringLiteral("启动失败：EADDRINUSE 18789")));
        QPushButton *action = named<QPushButton>(h.messages, "messageBarAction");
        QVERIFY(action->isVisible());
        QCOMPARE(action->text(), QStringLiteral("查看日志"));
        // The message action leads to the same place as the card's own button and also closes the
        // message bar, as the last check requires.
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(h.router->location(), QStringLiteral("/logs"));
        QVERIFY(!h.messages->isVisible());
    }
};

// Provides main with a Qt application for the widgets. The .moc include follows because a Q_OBJECT
// class defined in a .cpp file needs its generated code compiled in the same unit.
QTEST_MAIN(TestLogsPage)
#include "test_logs_page.moc"
