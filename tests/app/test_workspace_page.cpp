#include "features/channels/channels_page.h"
#include "features/channels/telegram_config_card.h"
#include "features/models/models_page.h"
#include "features/shared/compact_toggle.h"
#include "features/theme/app_theme.h"
#include "features/workspace/checkup_report.h"
#include "features/workspace/quick_channel_card.h"
#include "features/workspace/quick_model_card.h"
#include "features/workspace/try_agent_card.h"
#include "features/workspace/workspace_page.h"
#include "features/workspace/workspace_status_card.h"
#include "features/workspace/workspace_status_row.h"
#include "page_harness.h"
#include "support/local_http_server.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>

#include <csignal>

namespace {
// Makes a runtime status by hand, so a card state can be shown without a process in that state.
// Node counts as available throughout, which leaves the text to depend on the three flags:
// statusOf(true, true, false) gives the wording that the "running, not ready" row expects.
RuntimeStatus statusOf(bool installed, bool running, bool ready)
{
    RuntimeStatus s;
    s.installed = installed;
    s.nodeAvailable = true;
    s.running = running;
    s.webUiReady = ready;
    s.version = QStringLiteral("2026.3.24");
    // The text comes from the production function instead of being typed here, so the table in
    // gatewayCardStates_data checks the wording the app really uses. The first argument has to
    // agree with nodeAvailable above.
    s.statusText = RuntimeStatus::statusTextFor(true, installed, running, ready);
    return s;
}
} // namespace

// Qt Test runs the private slots one after another in the same process. There is no init or
// cleanup slot here, so whatever outlives a PageHarness, such as the application's style sheet,
// has to be put back by the test that changed it.
class TestWorkspacePage : public QObject
{
    Q_OBJECT
private:
    // The Workspace over a folder with a model and a stand-in gateway of this behaviour, shown once its card
    // says the gateway waits to be started.
    static WorkspaceStatusCard *showStopped(PageHarness &h, const QByteArray &gateway)
    {
        h.standIn(gateway);
        // Without a model a start is refused, as failedStartShowsTheBareMessage shows, so the
        // callers that press the start button depend on this file.
        h.project.write(QStringLiteral("config/model.json"), readyModelJson);
        WorkspaceStatusCard *card = h.show<WorkspacePage>()->row()->gatewayCard();
        // QVERIFY leaves its function with a bare return, which a function returning a pointer
        // can't have, so the wait sits in a void lambda. A wait that fails is recorded as a
        // failure but leaves just the lambda: the card is still returned and the caller goes on.
        [&] {
            QVERIFY(waitUntil(
                [&] { return named<QLabel>(card, "gatewayStatus")->text() == QStringLiteral("待启动"); }));
        }();
        return card;
    }

private slots:

    // 试一试 waits for a running gateway, then sends one message through it to the agent (the stand-in runs a
    // turn against a model service on 127.0.0.1) and shows the reply; asked to, the bot sends the reply to
    // the Telegram administrator.
    void tryTheAgentFromTheDashboard()
    {
        PageHarness h;
        LocalHttpServer model;
        model.script(
            QStringLiteral("/v1/chat/completions"),
            {LocalHttpServer::answer(200, "{\"choices\":[{\"message\":{\"content\":\"你好呀\"}}]}")});
        LocalHttpServer botApi;
        // Bot API paths carry the token after "bot", so 123:abc here has to be the token that
        // completeTelegramJson holds. With another one the calls would go to paths that have no
        // scripted answer.
        botApi.script(QStringLiteral("/bot123:abc/sendMessage"),
                      {LocalHttpServer::answer(200, "{\"ok\":true,\"result\":{}}")});
        botApi.script(
            QStringLiteral("/bot123:abc/getMe"),
            {LocalHttpServer::answer(200, "{\"ok\":true,\"result\":{\"username\":\"yanxi_bot\"}}")});
        h.project.write(QStringLiteral("openclaw/standin.json"),
                        "{\"telegramApiRoot\": \"" + botApi.baseUrl().toUtf8() + "\"}");
        // The default is named by provider and model joined with a slash: "vllm" and "qwen" make
        // "vllm/qwen". The %1 becomes the local server's address ending in /v1, which together
        // with /chat/completions gives the path scripted above.
        h.project.write(QStringLiteral("config/model.json"),
                        QStringLiteral("{\"primary_model\":\"vllm/qwen\",\"models\":[{\"provider\":\"vllm\","
                                       "\"auth_choice\":\"vllm\",\"model\":\"qwen\",\"base_url\":\"%1\"}]}")
                            .arg(model.url(QStringLiteral("/v1")))
                            .toUtf8());
        h.project.write(QStringLiteral("config/telegram.json"), completeTelegramJson);
        auto *page = h.show<WorkspacePage>();
        auto *card = page->findChild<TryAgentCard *>();
        WorkspaceStatusCard *gateway = page->row()->gatewayCard();
        // The first read must be over before the button is pressed: the card shows 待启动 once it
        // knows the gateway is stopped, and from then on the primary button means start.
        QVERIFY(waitUntil(
            [&] { return named<QLabel>(gateway, "gatewayStatus")->text() == QStringLiteral("待启动"); }));
        named<QLineEdit>(card, "tryAgentInput")->insert(QStringLiteral("你好"));
        // The input already holds text, so the disabled button can be put down to the stopped
        // gateway and not to an empty message.
        QVERIFY(!named<QPushButton>(card, "tryAgentSend")->isEnabled());
        QVERIFY(named<QLabel>(card, "tryAgentHint")->text().startsWith(QStringLiteral("启动 Gateway 后")));

        QTest::mouseClick(named<QPushButton>(gateway, "gatewayPrimary"), Qt::LeftButton);
        // Send becoming enabled is the sign that the try-out card has learned of the running
        // gateway. A process has to start first, hence the wait of up to a minute.
        QVERIFY(waitUntil([&] { return named<QPushButton>(card, "tryAgentSend")->isEnabled(); }, 60000));
        // isHidden() asks about the box itself, whether or not the windows around it are on
        // screen.
        QVERIFY(!named<QCheckBox>(card, "tryAgentToTelegram")->isHidden());
        // Ticked before the click, because the choice belongs to the turn being sent: it shows up
        // as the --deliver part of the command checked at the end.
        named<QCheckBox>(card, "tryAgentToTelegram")->setChecked(true);
        QTest::mouseClick(named<QPushButton>(card, "tryAgentSend"), Qt::LeftButton);
        // Checked with no wait in between: the click itself puts up the waiting text and locks the
        // button, which keeps a second message from being sent while the first is under way.
        QCOMPARE(named<QLabel>(card, "tryAgentReply")->text(), QStringLiteral("正在等待智能体回复…"));
        QVERIFY(!named<QPushButton>(card, "tryAgentSend")->isEnabled());
        QVERIFY2(waitUntil(
                     [&] {
                         return named<QLabel>(card, "tryAgentReply")
                             ->text()
                             .startsWith(QStringLiteral("智能体（用时 "));
                     },
                     60000),
                 qPrintable(named<QLabel>(card, "tryAgentReply")->text()));
        // The part between prefix and ending holds a measured time that differs from run to run,
        // so the two ends are compared separately instead of the whole text.
        QVERIFY2(named<QLabel>(card, "tryAgentReply")->text().endsWith(QStringLiteral("：你好呀")),
                 qPrintable(named<QLabel>(card, "tryAgentReply")->text()));
        // Read without waiting, so the delivery has to be done by the time the reply is shown.
        // Exactly one hit also rules out a reply delivered twice.
        QCOMPARE(botApi.hits(QStringLiteral("/bot123:abc/sendMessage")), 1);
        QByteArray body;
        // The server's list can hold getMe calls as well, so the request is picked by the end of
        // its path. With the single hit checked above there is one body to find.
        for (const LocalHttpServer::Request &request : botApi.requests)
            if (request.path.endsWith(QLatin1String("/sendMessage")))
                body = request.body;
        const Json sent = json_util::parse(body);
        // The id is read as a string, so this checks its type as well as its value: the
        // administrator's id travels as the text "42", not as a number.
        QCOMPARE(QString::fromStdString(sent["chat_id"].get<std::string>()), QStringLiteral("42"));
        QCOMPARE(QString::fromStdString(sent["text"].get<std::string>()), QStringLiteral("你好呀"));
        const QStringList ran = standInCommands(h.project);
        QVERIFY(ran.contains(
            QStringLiteral("agent --agent main --session-id pelidor-try --message 你好 --json --timeout "
                           "120 --deliver --channel telegram --to 42")));
    }

    // A reply that streams in over the gateway's connection shows as it grows.
    void aReplyShowsAsItStreamsIn()
    {
        // The card is built without a page or a gateway and its send callback does nothing, so
        // what it shows follows from the View handed to setView alone.
        TryAgentCard card([](QString, bool) {});
        TryAgentCard::View view;
        view.gatewayRunning = true;
        view.busy = true;
        card.setView(view);
        QCOMPARE(named<QLabel>(&card, "tryAgentReply")->text(), QStringLiteral("正在等待智能体回复…"));
        // Busy with no partial text gives the waiting line; as soon as there is some text the same
        // busy state shows it, with "…" at the end to mark it unfinished. "你好" becomes "智能体：你好…",
        // without the elapsed time a finished reply carries.
        view.partialReply = QStringLiteral("你好");
        card.setView(view);
        QCOMPARE(named<QLabel>(&card, "tryAgentReply")->text(), QStringLiteral("智能体：你好…"));
        // The accessible name has to be renewed with each change of the text, or a screen reader
        // would go on reading the waiting line while the reply grows on screen.
        QCOMPARE(named<QLabel>(&card, "tryAgentReply")->accessibleName(),
                 named<QLabel>(&card, "tryAgentReply")->text());
    }

    // A start from the dashboard asks the new gateway how the Telegram bot connects: a token the Bot API
    // refuses is said on the platform card without opening any other page.
    void aStartShowsWhetherTheBotConnects()
    {
        PageHarness h;
        LocalHttpServer botApi;
        // getMe is how the Bot API confirms a token. Answering it with 401 makes the token refused
        // although the gateway itself starts normally.
        botApi.script(QStringLiteral("/bot123:abc/getMe"),
                      {LocalHttpServer::answer(
                          401, "{\"ok\":false,\"error_code\":401,\"description\":\"Unauthorized\"}")});
        h.project.write(QStringLiteral("openclaw/standin.json"),
                        "{\"telegramApiRoot\": \"" + botApi.baseUrl().toUtf8() + "\"}");
        h.project.write(QStringLiteral("config/model.json"), readyModelJson);
        h.project.write(QStringLiteral("config/telegram.json"), completeTelegramJson);
        auto *page = h.show<WorkspacePage>();
        WorkspaceStatusCard *card = page->row()->gatewayCard();
        auto *channels = page->findChild<QuickChannelCard *>();
        QVERIFY(waitUntil(
            [&] { return named<QLabel>(card, "gatewayStatus")->text() == QStringLiteral("待启动"); }));
        // Before the start nobody has asked the Bot API, so the card must not claim anything about
        // the connection yet.
        QVERIFY(named<QLabel>(channels, "telegramCheckLine")->isHidden());
        QTest::mouseClick(named<QPushButton>(card, "gatewayPrimary"), Qt::LeftButton);
        QVERIFY(waitUntil(
            [&] {
                return named<QLabel>(channels, "telegramCheckLine")
                    ->text()
                    .startsWith(QStringLiteral("Telegram 拒绝了这个 Bot Token"));
            },
            60000));
        // A hidden label can hold text too, so finding the right words in the wait above doesn't
        // prove that the user sees them.
        QVERIFY(!named<QLabel>(channels, "telegramCheckLine")->isHidden());
        QCOMPARE(named<QLabel>(channels, "telegramCheckLine")->property("textStyle").toString(),
                 QStringLiteral("error"));
        // From there the user goes to fix it: the Channels page opens with the Telegram card open.
        QTest::mouseClick(named<QPushButton>(channels, "setPlatforms"), Qt::LeftButton);
        // Two things are checked: the route, and the provider holding which card is expanded. The
        // route alone would also be right if the user landed on a page of closed cards.
        QCOMPARE(h.router->location(), QStringLiteral("/channels"));
        QCOMPARE(h.scope->expandedChannelProvider().get(), QStringLiteral("telegram"));
    }
    // Rows for gatewayCardStates. "setup" is a keyword which that test turns into a provider
    // state. "note" is the whole expected text, with @URL@ where the address goes, since the port
    // is known only at run time. "enabled" has one digit per button in the order given below:
    // "110" means open and primary can be pressed and restart cannot.
    void gatewayCardStates_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("enabled"); // open, primary, restart
        QTest::newRow("first read in flight") << "loading"
                                              << "未就绪"
                                              << "尚未开始检测运行时状态\n当前版本：未安装"
                                              << "启动"
                                              << "000";
        // A failed read shows the same words as one still running, but the buttons differ: "110"
        // against "000". After a failure the user can still try to open or start, while during the
        // first read there is nothing to act on yet.
        QTest::newRow("first read failed") << "failed"
                                           << "未就绪"
                                           << "尚未开始检测运行时状态\n当前版本：未安装"
                                           << "启动"
                                           << "110";
        QTest::newRow("not installed") << "not installed"
                                       << "未就绪"
                                       << "未检测到 OpenClaw 运行时目录\n当前版本：未安装"
                                       << "启动"
                                       << "110";
        QTest::newRow("stopped") << "stopped"
                                 << "待启动"
                                 << "OpenClaw 当前未运行\n当前版本：2026.3.24"
                                 << "启动"
                                 << "110";
        QTest::newRow("running, not ready")
            << "waiting"
            << "启动中"
            << "OpenClaw 进程已启动，正在等待 Web UI 就绪\n当前版本：2026.3.24"
            << "停止"
            << "111";
        // This row is the one with @URL@ in its note, so it is also the one expected to show a
        // link.
        QTest::newRow("running and ready") << "ready"
                                           << "运行中"
                                           << "OpenClaw 运行中，可访问 @URL@\n当前版本：2026.3.24"
                                           << "停止"
                                           << "111";
        // An action in flight is what the card says, not the state it leaves behind.
        const QString slowNote = QStringLiteral("已用时 0 秒，较忙的电脑上可能需要一分钟");
        // For a pending action the label column holds the progress text and the primary button
        // names the action. Start and restart add the remark about busy computers to the seconds;
        // a stop gives the seconds alone. The count is 0 because the test reads the card right
        // after setting the action.
        QTest::newRow("start pending") << "pending start"
                                       << "正在启动 OpenClaw…" << slowNote << "启动中"
                                       << "000";
        QTest::newRow("stop pending") << "pending stop"
                                      << "正在停止…"
                                      << "已用时 0 秒"
                                      << "停止中"
                                      << "000";
        QTest::newRow("restart pending") << "pending restart"
                                         << "正在重启 OpenClaw…" << slowNote << "重启中"
                                         << "000";
    }
    // Brings the providers into the state the row names, then checks the words, the link, the
    // accessible text, the buttons and their layout. "pending stop", for instance, waits for the
    // real first read, replaces it with a running and ready status, then marks Stop as pending;
    // the card must then say 停止中 with all three buttons off.
    void gatewayCardStates()
    {
        QFETCH(QString, setup);
        QFETCH(QString, label);
        QFETCH(QString, note);
        QFETCH(QString, primary);
        QFETCH(QString, enabled);
#ifdef _WIN32
        if (setup == QLatin1String("loading"))
            QSKIP("the first read asks netstat through the test's runner, which answers at once: it is never "
                  "caught in flight");
#endif
        PageHarness h;
        // Removed before the page is shown, so that the first read already finds no runtime
        // directory.
        if (setup == QLatin1String("not installed"))
            QDir(h.project.path(QStringLiteral("openclaw"))).removeRecursively();
        auto &status = h.scope->runtimeStatusProvider();
        // The error is placed before the page is built, so the page meets a provider that has
        // failed rather than one still reading.
        if (setup == QLatin1String("failed"))
            status.setError(std::make_exception_ptr(StateError(QStringLiteral("读取失败"))));
        auto *page = h.show<WorkspacePage>();
        // Lets the first real read finish before values are set by hand, since a result arriving
        // later would replace them. The two setups left out are about having no result at all, so
        // nothing is awaited for them.
        if (setup != QLatin1String("loading") && setup != QLatin1String("failed"))
            drive(status.next());
        if (setup == QLatin1String("waiting"))
            status.setValue(statusOf(true, true, false));
        // Stopping and restarting make sense over a running gateway, so those two pending rows
        // start from the ready status. "pending start" stays on the stopped status that the real
        // read gave.
        if (setup == QLatin1String("ready") || setup == QLatin1String("pending stop") ||
            setup == QLatin1String("pending restart"))
            status.setValue(statusOf(true, true, true));
        // Only the pending marker is set and no action is run, so the card stays in its
        // in-progress state for as long as the checks need. The last branch takes every other
        // "pending " setup, which in this table is the restart.
        if (setup.startsWith(QLatin1String("pending ")))
            h.scope->runtimePendingActionProvider().set(
                setup == QLatin1String("pending start")  ? RuntimeAction::Start
                : setup == QLatin1String("pending stop") ? RuntimeAction::Stop
                                                         : RuntimeAction::Restart);
        WorkspaceStatusCard *card = page->row()->gatewayCard();
        QCOMPARE(named<QLabel>(card, "gatewayStatus")->text(), label);
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(h.port);
        // Both sides are booleans: a link is there exactly when the row's note has the @URL@ mark,
        // so a stray link on a stopped card fails just as a missing one does.
        QCOMPARE(named<QLabel>(card, "gatewayNote")->text().contains(QLatin1String("<a href")),
                 note.contains(QLatin1String("@URL@")));
        // A plain note can be compared whole. A note with a link contains markup, so here just the
        // address is looked for; its full wording is covered by the accessible name checked next.
        if (named<QLabel>(card, "gatewayNote")->textFormat() == Qt::PlainText)
            QCOMPARE(named<QLabel>(card, "gatewayNote")->text(), note);
        else
            QVERIFY(named<QLabel>(card, "gatewayNote")->text().contains(url));
        // What assistive technology reads is what is shown, the address plain (no joiners inside it).
        const QString shown = QString(note).replace(QStringLiteral("@URL@"), url);
        QCOMPARE(QAccessible::queryAccessibleInterface(named<QLabel>(card, "gatewayNote"))
                     ->text(QAccessible::Name),
                 shown);
        QCOMPARE(named<QPushButton>(card, "gatewayPrimary")->text(), primary);
        // Each bool becomes 0 or 1 and the three are joined in the order open, primary, restart. A
        // ready gateway gives "111", a stopped one "110".
        QCOMPARE(QString::fromLatin1("%1%2%3")
                     .arg(int(named<QPushButton>(card, "gatewayOpen")->isEnabled()))
                     .arg(int(named<QPushButton>(card, "gatewayPrimary")->isEnabled()))
                     .arg(int(named<QPushButton>(card, "gatewayRestart")->isEnabled())),
                 enabled);
        // Beside the text, the three buttons share one row in every state, the text wrapping instead: the
        // app's own style, the page as wide as beside the sidebar of a 1080 px window.
        qApp->setStyleSheet(AppTheme::of(ThemeMode::Light).styleSheet());
        h.window.resize(840, 700);
        // The resize and the new style leave layout requests in the event queue. They are
        // delivered here, or the positions read below would still be those of the old layout.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        // Positions are mapped to the card, which makes them comparable even if the buttons sit in
        // different inner widgets.
        const int row = named<QPushButton>(card, "gatewayPrimary")->mapTo(card, QPoint()).y();
        const int openRow = named<QPushButton>(card, "gatewayOpen")->mapTo(card, QPoint()).y();
        const int restartRow = named<QPushButton>(card, "gatewayRestart")->mapTo(card, QPoint()).y();
        // Put back before the comparisons, not after: QCOMPARE returns from the test when it
        // fails, and the style sheet would then stay on the application for the tests that follow.
        qApp->setStyleSheet(QString());
        QCOMPARE(openRow, row);
        QCOMPARE(restartRow, row);
        if (setup == QLatin1String("ready")) {
            // The address in the note is a link that opens the Web UI (here no gateway answers to sign in).
            emit named<QLabel>(card, "gatewayNote")->linkActivated(url);
            // The whole list is compared, so exactly one address was opened, and the bare one. The
            // status was merely set to ready here; a gateway that really runs adds a sign-in part,
            // as startAndStopFromTheDashboard shows.
            QVERIFY(waitUntil([&] { return h.openedUrls() == QStringList{url}; }));
        }
    }

    // Goes through a full cycle with one button: gatewayPrimary starts a stopped gateway and stops
    // a running one, so its text is checked at each stage to tell what the next press will do.
    void startAndStopFromTheDashboard()
    {
        PageHarness h;
        WorkspaceStatusCard *card = showStopped(h, R"({"mode":"ready","delayMs":200})");
        QTest::mouseClick(named<QPushButton>(card, "gatewayPrimary"), Qt::LeftButton);
        // No wait here: the button must change and lock within the click itself, or a quick second
        // click could submit another action.
        QCOMPARE(named<QPushButton>(card, "gatewayPrimary")->text(), QStringLiteral("启动中"));
        QVERIFY(!named<QPushButton>(card, "gatewayPrimary")->isEnabled());
        QVERIFY(h.waitForMessage(QStringLiteral("已提交启动")));
        // The message is what the test waits for, and the card is read straight after it. So the
        // card has to show the new state by the time the message appears.
        QCOMPARE(named<QLabel>(card, "gatewayStatus")->text(), QStringLiteral("运行中"));
        QCOMPARE(named<QPushButton>(card, "gatewayPrimary")->text(), QStringLiteral("停止"));
        QVERIFY(named<QPushButton>(card, "gatewayRestart")->isEnabled());
        // The Web UI was opened once, signed in with the runtime's one-time handoff, not the token.
        QCOMPARE(h.openedUrls().size(), 1);
        // What follows bootstrapToken= is different for each sign-in, so just the beginning is
        // compared. QVERIFY2 prints the address when it doesn't match.
        QVERIFY2(
            h.openedUrls()[0].startsWith(QStringLiteral("http://127.0.0.1:%1/#bootstrapToken=").arg(h.port)),
            qPrintable(h.openedUrls()[0]));
        QTest::mouseClick(named<QPushButton>(card, "gatewayPrimary"), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("已提交停止")));
        QCOMPARE(named<QLabel>(card, "gatewayStatus")->text(), QStringLiteral("待启动"));
    }

    // Slower than the 20 s a start used to be given: the card counts the seconds and ends in 运行中; a kill
    // from outside then shows 待启动 without any action of the user's.
    void aSlowStartIsWaitedForAndAKillFromOutsideIsShown()
    {
        PageHarness h;
        WorkspaceStatusCard *card = showStopped(h, R"({"mode":"ready","delayMs":21000})");
        // Remembered before the start, to be compared once the note is counting seconds: the
        // changing text must not push the button about under the user's pointer.
        const int primaryX = named<QPushButton>(card, "gatewayPrimary")->mapTo(card, QPoint()).x();
        QTest::mouseClick(named<QPushButton>(card, "gatewayPrimary"), Qt::LeftButton);
        QCOMPARE(named<QLabel>(card, "gatewayStatus")->text(), QStringLiteral("正在启动 OpenClaw…"));
        // The seconds go on (a busy machine may skip one): any count from 2 on.
        static const QRegularExpression counting(QStringLiteral("^已用时 ([2-9]|\\d{2,}) 秒"));
        // The pattern takes a single digit from 2 to 9 or a number of two or more digits, so "1 秒"
        // doesn't match while "2 秒" and "12 秒" do. Reaching 2 proves that the count moves on after
        // the start.
        QVERIFY(
            waitUntil([&] { return counting.match(named<QLabel>(card, "gatewayNote")->text()).hasMatch(); }));
        QCOMPARE(named<QPushButton>(card, "gatewayPrimary")->mapTo(card, QPoint()).x(), primaryX);
        QVERIFY(h.waitForMessage(QStringLiteral("已提交启动"), 120000));
        QCOMPARE(named<QLabel>(card, "gatewayStatus")->text(), QStringLiteral("运行中"));

        const qint64 gateway = h.project.read(QStringLiteral("openclaw/gateway.pid")).trimmed().toLongLong();
        // toLongLong() gives 0 when the file is missing or holds no number. That must stop the
        // test before the kill, since on POSIX systems a pid of 0 stands for the caller's own
        // process group.
        QVERIFY(gateway > 0);
        // The spy is attached before the kill, because an exit noticed quickly would otherwise be
        // announced with nobody listening.
        QSignalSpy exited(&h.scope->runtimeStatusNotifier(), &RuntimeStatusNotifier::gatewayExited);
        killProcess(gateway);
        QVERIFY(waitUntil(
            [&] { return named<QLabel>(card, "gatewayStatus")->text() == QStringLiteral("待启动"); }));
        QCOMPARE(named<QPushButton>(card, "gatewayPrimary")->text(), QStringLiteral("启动"));
        // The signal may already have come while the status was awaited. QSignalSpy::wait() waits
        // for a new emission, so without the count check first an early signal would cost the full
        // 30 seconds and then fail.
        QVERIFY(exited.count() > 0 || exited.wait(30000));
        QCOMPARE(exited[0][0].toString(),
                 QStringLiteral("OpenClaw 已退出：进程意外结束，日志中没有说明原因") + killedBySignal +
                     QStringLiteral("。"));
    }

    // A start that waits on the runtime fetching a plugin from npm says so while it does, then goes on as any
    // start.
    void aStartWaitingOnAPluginDownloadSaysSo()
    {
        if (Platform::hostOs() == HostOs::Windows)
            QSKIP(
                "the wait is read from the runtime's npm command line, which Windows does not give: a start "
                "there shows its seconds as any start");
        PageHarness h;
        WorkspaceStatusCard *card =
            showStopped(h, R"({"mode":"ready","fetchPlugin":"@openclaw/codex@2026.9.6"})");
        QTest::mouseClick(named<QPushButton>(card, "gatewayPrimary"), Qt::LeftButton);
        static const QRegularExpression fetching(
            QStringLiteral("^正在下载 OpenClaw 插件 codex…（已用时 \\d+ 秒）$"));
        QVERIFY(waitUntil(
            [&] { return fetching.match(named<QLabel>(card, "gatewayNote")->text()).hasMatch(); }, 60000));
        QCOMPARE(named<QLabel>(card, "gatewayStatus")->text(), QStringLiteral("正在启动 OpenClaw…"));
        h.project.write(QStringLiteral("openclaw/fetched"), "");
        QVERIFY(h.waitForMessage(QStringLiteral("已提交启动"), 120000));
        QCOMPARE(named<QLabel>(card, "gatewayStatus")->text(), QStringLiteral("运行中"));
        // Once the gateway runs, the download line has to be gone and not linger beside the
        // running status.
        QVERIFY(!named<QLabel>(card, "gatewayNote")->text().contains(QStringLiteral("插件")));
    }

    // Automatic restarts that keep failing: the card says the app gave up and why, until the user starts the
    // gateway again.
    void givenUpRestartsAreShownUntilTheUserStarts()
    {
        // The keeper's waits are set through the scope's options, before anything is running.
        // Three waits of 20 ms let it use up its attempts almost at once, where longer ones would
        // hold up the test.
        PageHarness h({}, std::nullopt, std::nullopt, {}, [](AppScopeOptions &options) {
            options.gatewayKeeper.waitsMs = {20, 20, 20};
        });
        h.standIn(R"({"mode":"fail","reason":"disk on fire"})");
        h.project.write(QStringLiteral("config/model.json"), readyModelJson);
        // Automatic restarts are a setting. It is switched on in the file before the page is
        // shown, since with it off there would be no attempts to give up on.
        h.project.write(QStringLiteral("config/app.json"), R"({"auto_restart_gateway":true})");
        auto *page = h.show<WorkspacePage>();
        WorkspaceStatusCard *card = page->row()->gatewayCard();
        QVERIFY(waitUntil(
            [&] { return named<QLabel>(card, "gatewayStatus")->text() == QStringLiteral("待启动"); }));
        emit h.scope->runtimeStatusNotifier().gatewayExited(QStringLiteral("OpenClaw 已退出：进程意外结束"));
        const QString gaveUp = QStringLiteral("OpenClaw 多次自动重启后仍然退出，已停止自动重启。");
        QVERIFY2(
            waitUntil([&] { return named<QLabel>(card, "gatewayNote")->text().startsWith(gaveUp); }, 60000),
            qPrintable(named<QLabel>(card, "gatewayNote")->text()));
        QVERIFY2(named<QLabel>(card, "gatewayNote")->text().contains(QStringLiteral("disk on fire")),
                 qPrintable(named<QLabel>(card, "gatewayNote")->text()));
        QCOMPARE(named<QLabel>(card, "gatewayStatus")->text(), QStringLiteral("待启动"));

        QTest::mouseClick(named<QPushButton>(card, "gatewayPrimary"), Qt::LeftButton);
        // Starting by hand withdraws the give-up notice at once, without waiting for the outcome.
        QVERIFY(!named<QLabel>(card, "gatewayNote")->text().contains(gaveUp));
        QVERIFY(waitUntil(
            [&] { return named<QPushButton>(card, "gatewayPrimary")->text() == QStringLiteral("启动"); },
            60000));
        QVERIFY(!named<QLabel>(card, "gatewayNote")->text().contains(gaveUp));
    }

    // Covers opening the web page in two awkward cases: with the gateway stopped, where the
    // browser opens but finds nothing, and with no browser to be had, where the address is offered
    // for copying.
    void openingTheWebUiSaysWhatTheUserWillFind()
    {
        PageHarness h;
        auto *page = h.show<WorkspacePage>();
        WorkspaceStatusCard *card = page->row()->gatewayCard();
        QVERIFY(waitUntil([&] { return named<QPushButton>(card, "gatewayOpen")->isEnabled(); }));
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(h.port);
        // Stopped: the browser opens, and the user learns why it shows nothing.
        QTest::mouseClick(named<QPushButton>(card, "gatewayOpen"), Qt::LeftButton);
        QVERIFY(
            h.waitForMessage(QStringLiteral("已打开网页界面，但 OpenClaw 当前未运行，请先点击「启动」。")));
        QVERIFY(h.runner->calls.last().detached); // the last thing run: the browser, with the address
        // value() gives an empty string for an index out of range, so an empty list makes the
        // comparison fail instead of ending the program as operator[] might.
        QCOMPARE(h.openedUrls().value(h.openedUrls().size() - 1), url);
        // No browser to open: said in Chinese, with the address to copy.
        h.runner->failDetached = true;
        // The button is locked while an opening is under way, so the second click has to wait
        // until the first is completely over, or it would be lost.
        QVERIFY(waitUntil([&] { return named<QPushButton>(card, "gatewayOpen")->isEnabled(); }));
        QTest::mouseClick(named<QPushButton>(card, "gatewayOpen"), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("无法打开浏览器，请手动访问 ") + url));
        QVERIFY(named<QPushButton>(h.messages, "messageBarAction")->isVisible());
        QTest::mouseClick(named<QPushButton>(h.messages, "messageBarAction"), Qt::LeftButton);
        // The clipboard must hold the bare address, ready to paste into a browser, and not the
        // sentence shown in the message bar.
        QCOMPARE(QGuiApplication::clipboard()->text(), url);
    }

    // The runtime takes seconds to hand out the one-time sign-in: until the browser was asked the card says
    // so, counting, and its button waits.
    void openingTheWebUiWaitsVisibly()
    {
        PageHarness h;
        h.standIn(R"({"mode":"ready"})");
        // standIn() has already written this file, so it is read back and one key is added.
        // Writing a fresh file would drop the behaviour set up above.
        Json behaviour = json_util::parse(h.project.read(QStringLiteral("openclaw/standin.json")));
        behaviour["dashboardUntil"] = "signed";
        h.project.write(QStringLiteral("openclaw/standin.json"), QByteArray::fromStdString(behaviour.dump()));
        h.project.write(QStringLiteral("config/model.json"), readyModelJson);
        auto *page = h.show<WorkspacePage>();
        WorkspaceStatusCard *card = page->row()->gatewayCard();
        // Started through the notifier instead of the card, so the click on gatewayOpen further
        // down is the first press this test makes.
        drive(h.scope->runtimeStatusNotifier().startQuietly(), 60000);
        QVERIFY(waitUntil(
            [&] { return named<QLabel>(card, "gatewayStatus")->text() == QStringLiteral("运行中"); }));
        // The gateway's load under its links, read from the system while the card is shown (its memory where
        // the system's process files tell it: not on Windows yet).
        const bool memoryKnown = Platform::hostOs() != HostOs::Windows;
        // The memory part is compared with memoryKnown rather than simply required: where it can't
        // be known it must be absent, not shown as some made-up value. The log part is expected on
        // every system.
        QVERIFY(waitUntil([&] {
            const QString heard = named<QWidget>(card, "gatewayLoad")->accessibleName();
            return heard.contains(QStringLiteral("内存 ")) == memoryKnown &&
                   heard.contains(QStringLiteral("日志 "));
        }));
        QVERIFY(waitUntil([&] { return named<QPushButton>(card, "gatewayOpen")->isEnabled(); }));
        QTest::mouseClick(named<QPushButton>(card, "gatewayOpen"), Qt::LeftButton);
        // Read straight after the click, so the wait has to be visible at once. The seconds that
        // follow are left out of the comparison.
        QVERIFY(named<QLabel>(card, "gatewayNote")
                    ->text()
                    .startsWith(QStringLiteral("正在打开网页界面…（已用时 ")));
        QVERIFY(!named<QPushButton>(card, "gatewayOpen")->isEnabled());
        // Lets the sign-in through. The message, the finished address and the unlocked button can
        // come only after this.
        h.project.write(QStringLiteral("openclaw/signed"), "");
        QVERIFY(h.waitForMessage(QStringLiteral("已打开网页界面")));
        QVERIFY(h.openedUrls().value(h.openedUrls().size() - 1).contains(QStringLiteral("#bootstrapToken=")));
        // The button and note are read without a further wait, so the card must have left its
        // opening state by the time the message is shown. The note then returns to the ordinary
        // running text.
        QVERIFY(named<QPushButton>(card, "gatewayOpen")->isEnabled());
        QVERIFY(!named<QLabel>(card, "gatewayNote")->text().contains(QStringLiteral("正在打开网页界面")));
        QVERIFY(named<QLabel>(card, "gatewayNote")->text().contains(QStringLiteral("OpenClaw 运行中")));
        // Stopped, the card shows no load of a process that is gone.
        drive(h.scope->runtimeStatusNotifier().stop(), 60000);
        QVERIFY(waitUntil(
            [&] { return named<QLabel>(card, "gatewayStatus")->text() == QStringLiteral("待启动"); }));
        const QString heard = named<QWidget>(card, "gatewayLoad")->accessibleName();
        // Just the memory part is checked for absence, as it belongs to the process that has
        // ended; this makes no demand on the log part.
        QVERIFY2(!heard.contains(QStringLiteral("内存 ")), qPrintable(heard));
    }

    // 体检 runs the runtime's doctor and shows its findings in a drawer, most serious first: a check the app
    // knows in the user's words with the runtime's text under 详情, another in the runtime's words.
    void aCheckupShowsWhatTheDoctorFound()
    {
        PageHarness h;
        // The warning is listed before the error on purpose: the drawer is expected to show the
        // error first, which the order of the report alone would not give. The first check is one
        // the app has its own words for, the second is unknown to it.
        h.project.write(QStringLiteral("openclaw/standin.json"),
                        R"({"doctor": {"schemaVersion": 1, "ok": false,
            "checksRun": 35, "findings": [
              {"checkId": "core/doctor/node-hosting-preconditions", "severity": "warning",
               "message": "Gateway is only bound to loopback."},
              {"checkId": "core/doctor/something-new", "severity": "error", "message": "A new check failed.",
               "fixHint": "Run openclaw doctor --fix."}]}})");
        auto *page = h.show<WorkspacePage>();
        WorkspaceStatusCard *card = page->row()->gatewayCard();
        QVERIFY(waitUntil([&] { return named<QPushButton>(card, "gatewayCheckup")->isEnabled(); }));
        QTest::mouseClick(named<QPushButton>(card, "gatewayCheckup"), Qt::LeftButton);
        // The click itself starts the progress text and locks the button, so one checkup can't be
        // started on top of another.
        QVERIFY(named<QLabel>(card, "gatewayNote")->text().startsWith(QStringLiteral("正在体检…")));
        QVERIFY(!named<QPushButton>(card, "gatewayCheckup")->isEnabled());
        CheckupReport *report = nullptr;
        // The predicate also stores what it finds, so report points at the drawer once the wait
        // has succeeded. QVERIFY leaves the test if it is still null.
        QVERIFY(
            waitUntil([&] { return (report = h.window.findChild<CheckupReport *>()) != nullptr; }, 60000));
        // Gathers the texts of the labels with one object name, in the order findChildren gives
        // them. The comparisons below use whole lists, so they check order and number as well as
        // wording.
        const auto texts = [report](const char *name) {
            QStringList shown;
            for (QLabel *label : report->findChildren<QLabel *>(QString::fromLatin1(name)))
                shown << label->text();
            return shown;
        };
        // The 35 is the report's checksRun and the 2 is the number of findings, so both figures
        // can be traced to the JSON above.
        QCOMPARE(texts("checkupSummary"),
                 QStringList{QStringLiteral("体检完成：OpenClaw 做了 35 项检查，发现 2 项需要留意。")});
        QCOMPARE(texts("checkupGroup"), (QStringList{QStringLiteral("错误"), QStringLiteral("警告")}));
        QCOMPARE(texts("checkupTitle"), (QStringList{QStringLiteral("A new check failed."),
                                                     QStringLiteral("Gateway 只在本机可用")}));
        // One next step for two findings: the app has advice of its own for the check it knows.
        // The unknown check's fixHint is not treated as such advice but goes into the details.
        QCOMPARE(texts("checkupNextStep"),
                 QStringList{QStringLiteral("砚溪助手有意只让本机访问 Gateway，无需处理。")});
        // The detail holds what the title leaves out. The unknown check already has its message as
        // the title, so its detail is the hint and the check's id; the known one has the app's
        // title, so its detail is the runtime's message and the id.
        QCOMPARE(texts("checkupDetail"),
                 (QStringList{QStringLiteral("详情：Run openclaw doctor --fix. core/doctor/something-new"),
                              QStringLiteral("详情：Gateway is only bound to loopback. "
                                             "core/doctor/node-hosting-preconditions")}));
        QVERIFY(waitUntil([&] { return named<QPushButton>(card, "gatewayCheckup")->isEnabled(); }));
        QVERIFY(!named<QLabel>(card, "gatewayNote")->text().contains(QStringLiteral("正在体检")));
        QCOMPARE(standInCommands(h.project).last(), QStringLiteral("doctor --json"));
        // A doctor that gives no report: said, in the runtime's words. Asked this time through the link's
        // accessible action, as a screen reader's user does; its name is what it shows.
        h.project.write(QStringLiteral("openclaw/standin.json"), "{}");
        // The accessible interface is what a screen reader talks to. Pressing through it takes a
        // different way into the button than the mouse click above and has to lead to the same
        // checkup.
        QAccessibleInterface *link =
            QAccessible::queryAccessibleInterface(named<QPushButton>(card, "gatewayCheckup"));
        QCOMPARE(link->text(QAccessible::Name), QStringLiteral("体检"));
        link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(waitUntil(
            [&] {
                // last() must not be called on an empty list, hence the check before it. The
                // history is searched instead of the current message, so the text counts even if
                // the bar has moved on.
                const QStringList said = h.messages->history();
                return !said.isEmpty() &&
                       said.last().startsWith(QStringLiteral("体检没有完成：doctor: no report"));
            },
            60000));
        QVERIFY(named<QPushButton>(card, "gatewayCheckup")->isEnabled());
    }

    // 一键修复 from the 体检 drawer, once confirmed: the settings backed up, the running gateway stopped, the
    // runtime's repairs, the gateway started again and a new 体检 shown. A repair that fails is said with the
    // runtime's words, the gateway running again all the same.
    void aRepairBacksUpStopsRepairsAndStartsAgain()
    {
        PageHarness h;
        h.standIn(R"({"mode":"ready"})");
        Json behaviour = json_util::parse(h.project.read(QStringLiteral("openclaw/standin.json")));
        behaviour["doctor"] = json_util::parse(QByteArray(R"({"ok": false, "checksRun": 35, "findings": [
            {"checkId": "core/doctor/heartbeat-cadence-migration", "severity": "warning", "message": "No heartbeat."}]})"));
        behaviour["doctorAfterFix"] =
            json_util::parse(QByteArray(R"({"ok": true, "checksRun": 35, "findings": []})"));
        h.project.write(QStringLiteral("openclaw/standin.json"), QByteArray::fromStdString(behaviour.dump()));
        h.project.write(QStringLiteral("config/model.json"), readyModelJson);
        auto *page = h.show<WorkspacePage>();
        WorkspaceStatusCard *card = page->row()->gatewayCard();
        drive(h.scope->runtimeStatusNotifier().startQuietly(), 60000);
        // Kept for comparison after the repair: a different pid is the proof that the gateway was
        // really stopped and started, not just left running.
        const qint64 before = h.project.read(QStringLiteral("openclaw/gateway.pid")).trimmed().toLongLong();
        QVERIFY(waitUntil([&] { return named<QPushButton>(card, "gatewayCheckup")->isEnabled(); }));
        QTest::mouseClick(named<QPushButton>(card, "gatewayCheckup"), Qt::LeftButton);
        CheckupReport *report = nullptr;
        QVERIFY(
            waitUntil([&] { return (report = h.window.findChild<CheckupReport *>()) != nullptr; }, 60000));
        // Asked through its accessible action; nothing happens before the user confirms.
        QAccessibleInterface *fix =
            QAccessible::queryAccessibleInterface(named<QPushButton>(report, "checkupRepair"));
        QCOMPARE(fix->text(QAccessible::Name), QStringLiteral("一键修复"));
        fix->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(waitUntil([] { return openDialog() != nullptr; }));
        QVERIFY(!standInCommands(h.project).contains(QStringLiteral("doctor --fix --non-interactive")));
        QTest::mouseClick(named<QPushButton>(openDialog(), "confirmationConfirm"), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("一键修复完成。修复前的设置已备份，可在“更新维护”中恢复。"),
                                 120000));
        // The first drawer may still exist beside the new one, so all of them are searched for the
        // summary without findings instead of trusting the first that findChild returns.
        QVERIFY(waitUntil([&] {
            const auto reports = h.window.findChildren<CheckupReport *>();
            for (CheckupReport *shown : reports)
                for (QLabel *label : shown->findChildren<QLabel *>(QStringLiteral("checkupSummary")))
                    if (label->text() == QStringLiteral("体检完成：OpenClaw 做了 35 项检查，没有发现问题。"))
                        return true;
            return false;
        }));
        // The repair is in the record and a plain doctor --json is last, so the new drawer comes
        // from a checkup made after the repair and not from the old report.
        const QStringList commands = standInCommands(h.project);
        QVERIFY(commands.contains(QStringLiteral("doctor --fix --non-interactive")));
        QCOMPARE(commands.last(), QStringLiteral("doctor --json"));
        // One repair, one backup. The second round below adds to this count.
        QCOMPARE(drive(h.scope->settingsBackupsProvider().list()).size(), 1);
        const qint64 after = h.project.read(QStringLiteral("openclaw/gateway.pid")).trimmed().toLongLong();
        QVERIFY(after > 0 && after != before);
        QVERIFY(waitUntil(
            [&] { return named<QLabel>(card, "gatewayStatus")->text() == QStringLiteral("运行中"); }));

        behaviour["doctorFix"] = "fail";
        QFile::remove(h.project.path(QStringLiteral("openclaw/doctor-fixed")));
        h.project.write(QStringLiteral("openclaw/standin.json"), QByteArray::fromStdString(behaviour.dump()));
        QTest::mouseClick(named<QPushButton>(card, "gatewayCheckup"), Qt::LeftButton);
        QVERIFY(waitUntil(
            [&] {
                // Drawers from the first round may still be around, so the one wanted is
                // recognised by a repair button that is visible. The return both stores that
                // drawer and gives true, as shown is not null here.
                for (CheckupReport *shown : h.window.findChildren<CheckupReport *>())
                    if (QPushButton *button =
                            shown->findChild<QPushButton *>(QStringLiteral("checkupRepair"));
                        button && button->isVisible())
                        return (report = shown) != nullptr;
                return false;
            },
            60000));
        QTest::mouseClick(named<QPushButton>(report, "checkupRepair"), Qt::LeftButton);
        QVERIFY(waitUntil([] { return openDialog() != nullptr; }));
        QTest::mouseClick(named<QPushButton>(openDialog(), "confirmationConfirm"), Qt::LeftButton);
        QVERIFY2(waitUntil(
                     [&] {
                         const QStringList said = h.messages->history();
                         return !said.isEmpty() &&
                                said.last().startsWith(QStringLiteral("一键修复没有完成："));
                     },
                     120000),
                 qPrintable(h.messages->history().join(QLatin1Char('|'))));
        // The wait above recognised the beginning of the message. Now the runtime's own reason and
        // the closing hint about the backup are checked, with whatever lies between them left
        // open.
        const QString said = h.messages->history().last();
        QVERIFY2(said.startsWith(QStringLiteral("一键修复没有完成：doctor: the state database is locked")) &&
                     said.endsWith(QStringLiteral("修复前的设置已备份，可在“更新维护”中恢复。")),
                 qPrintable(said));
        QVERIFY(waitUntil(
            [&] { return named<QLabel>(card, "gatewayStatus")->text() == QStringLiteral("运行中"); }));
        // The backup is made before the repair is tried, so the failed round leaves one too: one
        // from the first round and one from this make two.
        QCOMPARE(drive(h.scope->settingsBackupsProvider().list()).size(), 2);
    }

    // The test program itself plays the foreign program by holding the gateway's port, so the name
    // and PID expected in the message are its own. Stopping the holder would end the test run.
    void aForeignProgramOnThePortIsShownAndNeverStopped()
    {
        PageHarness h;
        h.project.write(QStringLiteral("config/model.json"), readyModelJson);
        QTcpServer foreign;
        // Listening has to begin before the page is shown, so that the first read already finds
        // the port taken.
        QVERIFY(foreign.listen(QHostAddress::LocalHost, quint16(h.port)));
        const QString taken = QStringLiteral("端口 %1 被其他程序占用：test_workspace_page (PID %2)")
                                  .arg(h.port)
                                  .arg(QCoreApplication::applicationPid());
        auto *page = h.show<WorkspacePage>();
        WorkspaceStatusCard *card = page->row()->gatewayCard();
        QVERIFY(waitUntil([&] { return named<QLabel>(card, "gatewayNote")->text().startsWith(taken); }));
        QCOMPARE(named<QLabel>(card, "gatewayStatus")->text(), QStringLiteral("待启动"));
        QTest::mouseClick(named<QPushButton>(card, "gatewayPrimary"), Qt::LeftButton);
        // Pressing start must be refused with the same explanation as the note gives, and without
        // touching the program on the port.
        QVERIFY(h.waitForMessage(taken));
        QVERIFY(foreign.isListening());
    }

    void failedStartShowsTheBareMessage()
    {
        // No model.json is written here, which is what makes the start fail. The runtime itself is
        // present, so the message is about the model and not about the installation.
        PageHarness h;
        auto *page = h.show<WorkspacePage>();
        WorkspaceStatusCard *card = page->row()->gatewayCard();
        QVERIFY(waitUntil([&] { return named<QPushButton>(card, "gatewayPrimary")->isEnabled(); }));
        QTest::mouseClick(named<QPushButton>(card, "gatewayPrimary"), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("未设置模型，请先设置一个模型。")));
        QCOMPARE(named<QLabel>(card, "gatewayStatus")->text(),
                 QStringLiteral("待启动")); // the previous status is kept
        // The refused start must release the button, so the user can try again after choosing a
        // model.
        QVERIFY(named<QPushButton>(card, "gatewayPrimary")->isEnabled());
    }

    // Rows for modelCard: the content of model.json, the two lines expected on the card and the
    // entries of the switch menu in order.
    void modelCard_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fallbacks");
        QTest::addColumn<QStringList>("menu");
        QTest::newRow("nothing set") << QByteArray("{}") << "当前模型：待设置"
                                     << "回退模型：暂无回退模型" << QStringList{};
        // " 主力 " loses its surrounding spaces and is put before the reference; an alias of spaces
        // alone counts as none, so that entry is just anthropic/c. A fallback that isn't
        // registered (x/unknown) is still listed, and a model with enabled false is still offered
        // in the menu.
        QTest::newRow("aliases and bare references")
            << QByteArray(
                   R"({"primary_model":"openai/gpt-4o","fallback_models":["anthropic/c","x/unknown"],"models":[
                 {"provider":"openai","model":"gpt-4o","alias":" 主力 "},{"provider":"anthropic","model":"c","alias":"  "},
                 {"provider":"z","model":"off","enabled":false}]})")
            << "当前模型：主力 - openai/gpt-4o"
            << "回退模型：anthropic/c / x/unknown"
            << QStringList{"主力 - openai/gpt-4o", "anthropic/c", "z/off"};
        // The default a/b is not among the registered models, so the card says that none is set
        // instead of showing a model that can't be used. "c/d" has no provider field: its model
        // field is already the full reference.
        QTest::newRow("default not registered")
            << QByteArray(R"({"primary_model":"a/b","models":[{"model":"c/d"}]})") << "当前模型：待设置"
            << "回退模型：暂无回退模型" << QStringList{"c/d"};
    }
    void modelCard()
    {
        QFETCH(QByteArray, model);
        QFETCH(QString, current);
        QFETCH(QString, fallbacks);
        QFETCH(QStringList, menu);
        PageHarness h;
        h.project.write(QStringLiteral("config/model.json"), model);
        auto *page = h.show<WorkspacePage>();
        // Waits for the settings to be read, since the card's lines and menu are filled from that
        // snapshot.
        drive(h.scope->configSnapshotProvider().next());
        QuickModelCard *card = page->row()->modelCard();
        QCOMPARE(named<QLabel>(card, "currentModel")->text(), current);
        QCOMPARE(named<QLabel>(card, "fallbackModels")->text(), fallbacks);
        QStringList entries;
        for (QAction *action : card->menu()->actions())
            entries << action->text();
        QCOMPARE(entries, menu);
        // The button can be pressed exactly when there is something to choose, so an empty menu
        // never opens.
        QCOMPARE(named<QPushButton>(card, "switchModel")->isEnabled(), !menu.isEmpty());
    }

    void choosingAModelSavesIt()
    {
        PageHarness h;
        // The model to be chosen, b/two, is also the fallback. That shows whether switching the
        // default leaves the fallback list alone.
        h.project.write(
            QStringLiteral("config/model.json"),
            R"({"primary_model":"a/one","fallback_models":["b/two"],"models":[{"model":"a/one"},{"model":"b/two"}]})");
        auto *page = h.show<WorkspacePage>();
        drive(h.scope->configSnapshotProvider().next());
        QuickModelCard *card = page->row()->modelCard();
        QTest::mouseClick(named<QPushButton>(card, "switchModel"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return card->menu()->isVisible(); }));
        QVERIFY(card->menu()->width() >= 320);
        // The entries follow the order of the file, so index 1 is b/two. trigger() has the effect
        // of choosing the entry without needing its position on screen.
        card->menu()->actions()[1]->trigger();
        QVERIFY(h.waitForMessage(QStringLiteral("当前模型已更新")));
        // Read back through ModelConfig, so this checks the meaning of the saved file and not its
        // formatting.
        const ModelConfig saved =
            ModelConfig::fromRaw(json_util::parse(h.project.read(QStringLiteral("config/model.json"))));
        QCOMPARE(saved.primaryModelRef, QStringLiteral("b/two"));
        QCOMPARE(saved.fallbackModelRefs, QStringList{QStringLiteral("b/two")}); // still a fallback too
        QVERIFY(waitUntil([&] {
            return named<QLabel>(card, "currentModel")->text() == QStringLiteral("当前模型：b/two");
        }));
        // Saving the model also regenerates openclaw.json. This is a search in the raw text, so
        // the space after the colon has to match the way the file is written.
        QVERIFY(h.project.read(QStringLiteral("config/openclaw.json")).contains("\"primary\": \"b/two\""));
    }

    void aBrokenChannelFileHidesNothingElse()
    {
        PageHarness h;
        h.project.write(QStringLiteral("config/model.json"), readyModelJson);
        // The text breaks off inside a string, so it can't be parsed as JSON. The token's
        // beginning is there so that the test can check below that it isn't repeated on screen.
        h.project.write(QStringLiteral("config/telegram.json"),
                        "{\"enabled\": true, \"bot_token\": \"123456:SEC");
        auto *page = h.show<WorkspacePage>();
        drive(h.scope->configSnapshotProvider().next());
        QCOMPARE(named<QLabel>(page->row()->modelCard(), "currentModel")->text(),
                 QStringLiteral("当前模型：openai/gpt-4o"));
        const QString problems = h.text(QStringLiteral("settingsProblems"));
        QVERIFY2(problems.startsWith(QStringLiteral("config/telegram.json ")), qPrintable(problems));
        // The problem line names the file but must not quote from it, because the part that can't
        // be read holds the bot token.
        QVERIFY(!problems.contains(QStringLiteral("123456")));
        QVERIFY(h.find(QStringLiteral("settingsProblems"))->isVisible());
        // The model can still be switched; the save says that openclaw.json could not be regenerated.
        QTest::mouseClick(named<QPushButton>(page->row()->modelCard(), "switchModel"), Qt::LeftButton);
        page->row()->modelCard()->menu()->actions()[0]->trigger();
        // The two files are treated apart: the model is saved, while openclaw.json needs the
        // Telegram settings too and so can't be regenerated. The message has to tell both and name
        // the file to blame.
        QVERIFY(waitUntil([&] {
            return h.messages->currentText().startsWith(QStringLiteral(
                "设置已写入 config/model.json，但无法重新生成 config/openclaw.json：config/telegram.json"));
        }));
    }

    void aDashboardSwitchThenAModelsSaveKeepsBoth()
    {
        // The Models page rereads on every visit, so its save starts from the switch made here.
        PageHarness h;
        h.project.write(
            QStringLiteral("config/model.json"),
            R"({"primary_model":"a/one","models":[{"model":"a/one"},{"model":"b/two"},{"model":"c/three"}]})");
        auto &controller = h.scope->modelCenterControllerProvider();
        // Loads the Models page's state while the default is still a/one. Were that state reused
        // after the switch, the save further down would write a/one back.
        drive(controller.state().next()); // a first visit of the Models page
        auto *page = h.show<WorkspacePage>();
        drive(h.scope->configSnapshotProvider().next());
        QTest::mouseClick(named<QPushButton>(page->row()->modelCard(), "switchModel"), Qt::LeftButton);
        page->row()->modelCard()->menu()->actions()[1]->trigger();
        QVERIFY(h.waitForMessage(QStringLiteral("当前模型已更新")));
        delete h.page;
        // The deleted page must not stay behind in the harness as a dangling pointer, so it is
        // cleared before the next page is shown.
        h.page = nullptr;
        h.show<ModelsPage>();
        drive(controller.state().next());
        QCOMPARE(drive(controller.toggleFallback(QStringLiteral("c/three"))),
                 OptionalMessage(QStringLiteral("回退模型已更新。")));
        // Both changes have to be in the file: b/two comes from the dashboard and c/three from the
        // Models page. A save made from the earlier state would have a/one as its default.
        const ModelConfig saved =
            ModelConfig::fromRaw(json_util::parse(h.project.read(QStringLiteral("config/model.json"))));
        QCOMPARE(saved.primaryModelRef, QStringLiteral("b/two"));
        QCOMPARE(saved.fallbackModelRefs, QStringList{QStringLiteral("c/three")});
    }

    // Rows for platformCard. A null QByteArray means that the file is not written at all.
    // "toggles" lists the platforms that have a switch on the card, "badges" those shown with a
    // badge instead.
    void platformCard_data()
    {
        QTest::addColumn<QByteArray>("telegram");
        QTest::addColumn<QByteArray>("feishu");
        QTest::addColumn<QByteArray>("weixin");
        QTest::addColumn<QByteArray>("accounts");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("toggles");
        QTest::addColumn<QStringList>("badges");
        QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray() << QByteArray()
                                 << QStringList{"暂无已设置平台"} << QStringList{} << QStringList{};
        QTest::newRow("telegram complete")
            << completeTelegramJson << QByteArray() << QByteArray() << QByteArray() << QStringList{"Telegram"}
            << QStringList{"Telegram"} << QStringList{};
        QTest::newRow("telegram switched off")
            << QByteArray(R"({"enabled":false,"bot_token":"t","admin_id":"42"})") << QByteArray()
            << QByteArray() << QByteArray() << QStringList{"Telegram"} << QStringList{"Telegram"}
            << QStringList{};
        // A token without an administrator is not a finished setup, so Telegram gets no line. The
        // row before it differs: complete but switched off, it keeps both line and switch.
        QTest::newRow("telegram without admin")
            << QByteArray(R"({"enabled":true,"bot_token":"t"})") << QByteArray() << QByteArray()
            << QByteArray() << QStringList{"暂无已设置平台"} << QStringList{} << QStringList{};
        // For 微信 the enabled flag alone isn't enough: without an entry in accounts.json nothing is
        // connected and the platform isn't listed.
        QTest::newRow("wechat enabled, not connected")
            << QByteArray() << QByteArray() << QByteArray(R"({"enabled":true})") << QByteArray()
            << QStringList{"暂无已设置平台"} << QStringList{} << QStringList{};
        // Here 微信 is connected but switched off, so it has a line with its switch off. 飞书 appears
        // with a badge and no switch. The lines come in the card's own order, not in the order of
        // the columns.
        QTest::newRow("everything") << completeTelegramJson << QByteArray(R"({"enabled":true,"app_id":"a"})")
                                    << QByteArray(R"({"enabled":false})") << QByteArray(R"(["bot@im"])")
                                    << QStringList{"微信", "Telegram", "飞书"}
                                    << QStringList{"微信", "Telegram"} << QStringList{"飞书"};
    }
    void platformCard()
    {
        QFETCH(QByteArray, telegram);
        QFETCH(QByteArray, feishu);
        QFETCH(QByteArray, weixin);
        QFETCH(QByteArray, accounts);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, toggles);
        QFETCH(QStringList, badges);
        PageHarness h;
        // isNull() tells "no file" from a file with some content, which a test for emptiness would
        // blur.
        if (!telegram.isNull())
            h.project.write(QStringLiteral("config/telegram.json"), telegram);
        if (!feishu.isNull())
            h.project.write(QStringLiteral("config/feishu.json"), feishu);
        if (!weixin.isNull())
            h.project.write(QStringLiteral("config/weixin.json"), weixin);
        if (!accounts.isNull())
            h.project.write(QStringLiteral("config/state/openclaw-weixin/accounts.json"), accounts);
        auto *page = h.show<WorkspacePage>();
        drive(h.scope->configSnapshotProvider().next());
        // The 微信 state comes from a provider of its own and can arrive after the settings, so the
        // snapshot awaited above isn't enough for that line.
        QVERIFY(waitUntil([&] { return !h.scope->wechatPluginStatusProvider().isLoading(); }));
        // Runs the event loop a little longer, so the card can take in the last result before its
        // lines are compared.
        QTest::qWait(20);
        QuickChannelCard *card = page->row()->channelCard();
        QCOMPARE(card->platformLines(), lines);
        QCOMPARE(card->toggleNames(), toggles);
        QCOMPARE(card->badgeNames(), badges);
        // The one row with a 微信 switch has enabled false, so the switch must be off although the
        // account is connected.
        if (toggles.contains(QStringLiteral("微信")))
            QVERIFY(!card->toggle(QStringLiteral("微信"))->value());
    }

    // Switched off, Telegram keeps its line and its switch, and is switched on again from there.
    void switchingTelegramOffSavesAndOnAgain()
    {
        PageHarness h;
        h.project.write(QStringLiteral("config/telegram.json"), completeTelegramJson);
        auto *page = h.show<WorkspacePage>();
        drive(h.scope->configSnapshotProvider().next());
        QuickChannelCard *card = page->row()->channelCard();
        auto *toggle = card->toggle(QStringLiteral("Telegram"));
        QVERIFY(toggle && toggle->value());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("Telegram 状态已更新")));
        // Read straight after the message, so the file has to be written before the user is told
        // that the state was updated.
        QCOMPARE(
            TelegramConfig::fromRaw(json_util::parse(h.project.read(QStringLiteral("config/telegram.json"))))
                .enabled,
            false);
        // The switch is asked for again from the card instead of using the pointer from above, so
        // the check doesn't depend on the card keeping the same widget after a save.
        QVERIFY(waitUntil([&] { return !card->toggle(QStringLiteral("Telegram"))->value(); }));
        QCOMPARE(card->platformLines(), QStringList{QStringLiteral("Telegram")});
        QTest::mouseClick(card->toggle(QStringLiteral("Telegram")), Qt::LeftButton);
        QVERIFY(waitUntil([&] {
            return TelegramConfig::fromRaw(
                       json_util::parse(h.project.read(QStringLiteral("config/telegram.json"))))
                .enabled;
        }));
        QVERIFY(waitUntil([&] { return card->toggle(QStringLiteral("Telegram"))->value(); }));
    }

    // A save on one page reaches every other page over the same settings at once, whichever page saved.
    void aSaveOnOnePageReachesTheOthers()
    {
        PageHarness h;
        h.project.write(QStringLiteral("config/telegram.json"), completeTelegramJson);
        h.project.write(
            QStringLiteral("config/model.json"),
            R"({"primary_model":"a/1","models":[{"provider":"a","model":"1"},{"provider":"b","model":"2"}]})");
        auto *workspace = h.show<WorkspacePage>();
        // show() put up the dashboard; build() makes the other two pages beside it and the layout
        // takes them in, so three pages over one scope are alive together and can be seen to
        // follow each other.
        auto *channels = h.build<ChannelsPage>();
        auto *models = h.build<ModelsPage>();
        h.window.layout()->addWidget(channels);
        h.window.layout()->addWidget(models);
        QuickChannelCard *quick = workspace->row()->channelCard();
        // The card may have no switch yet, which gives an empty optional. Compared with true that
        // is false, so the waits simply go on until the switch is there and on.
        const auto quickTelegram = [&] {
            CompactToggle *toggle = quick->toggle(QStringLiteral("Telegram"));
            return toggle ? std::optional<bool>(toggle->value()) : std::nullopt;
        };
        CompactToggle *channelsTelegram = channels->telegramCard()->toggle();
        QVERIFY(waitUntil([&] { return quickTelegram() == true && channelsTelegram->value(); }));

        // First from the dashboard to the Channels page, then back the other way, so neither page
        // is the only one that tells the others.
        QTest::mouseClick(quick->toggle(QStringLiteral("Telegram")), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !channelsTelegram->value(); }));
        QTest::mouseClick(channelsTelegram, Qt::LeftButton);
        QVERIFY(waitUntil([&] { return quickTelegram() == true; }));
        // A screen reader's Toggle on a switch does what a click does: Telegram is switched off and saved,
        // and the switch says so.
        const auto saved = [&h] {
            return json_util::parse(h.project.read(QStringLiteral("config/telegram.json")))["enabled"] ==
                   true;
        };
        // The save from the last click has to reach the file first. Otherwise the wait after the
        // toggle could take the file's older "off" for its result.
        QVERIFY(waitUntil(saved));
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(channelsTelegram);
        face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(waitUntil([&] { return !saved() && !channelsTelegram->value(); }));
        // The accessible state is checked apart from the widget's value, because it is what a
        // screen reader announces.
        QVERIFY(!face->state().checked);

        // findData() gives -1 until the Models page has loaded its choices, so this also makes
        // sure that the index used below is a real one.
        QVERIFY(waitUntil([&] {
            return named<QComboBox>(models->preview(), "defaultModelDropdown")
                       ->findData(QStringLiteral("b/2")) >= 0;
        }));
        QComboBox *const dropdown = named<QComboBox>(models->preview(), "defaultModelDropdown");
        dropdown->setCurrentIndex(dropdown->findData(QStringLiteral("b/2")));
        // Setting the index by program doesn't emit activated, which Qt keeps for a choice made by
        // the user, so the signal is emitted here to stand for that choice.
        emit dropdown->activated(dropdown->currentIndex());
        QVERIFY(waitUntil([&] {
            return named<QLabel>(workspace->row()->modelCard(), "currentModel")->text() ==
                   QStringLiteral("当前模型：b/2");
        }));
        QTest::mouseClick(named<QPushButton>(workspace->row()->modelCard(), "switchModel"), Qt::LeftButton);
        QMenu *menu = workspace->row()->modelCard()->menu();
        QVERIFY(waitUntil([&] { return menu->isVisible(); }));
        const QList<QAction *> choices = menu->actions();
        // The entry is found by its text, so the test doesn't depend on the order of the menu. The
        // check after it keeps the end iterator from being used.
        const auto first = std::find_if(choices.cbegin(), choices.cend(), [](QAction *action) {
            return action->text().contains(QStringLiteral("a/1"));
        });
        QVERIFY(first != choices.cend());
        (*first)->trigger();
        QVERIFY(h.waitForMessage(QStringLiteral("当前模型已更新")));
        // The Models page reads model.json afresh on each visit.
        delete models;
        // The old page is gone, so the variable is given the new one. Its dropdown must start at
        // a/1, the model just chosen on the dashboard.
        models = h.build<ModelsPage>();
        h.window.layout()->addWidget(models);
        QVERIFY(waitUntil([&] {
            return named<QComboBox>(models->preview(), "defaultModelDropdown")->currentData().toString() ==
                   QStringLiteral("a/1");
        }));
    }

    void switchingWechatSavesItsFlag()
    {
        PageHarness h;
        // An account makes 微信 connected while weixin.json doesn't exist yet, so its switch starts
        // off and the click has to create the file.
        h.project.write(QStringLiteral("config/state/openclaw-weixin/accounts.json"), R"(["a"])");
        auto *page = h.show<WorkspacePage>();
        QVERIFY(waitUntil([&] { return page->row()->channelCard()->toggle(QStringLiteral("微信")); }));
        // A QPointer turns null if the card deletes the switch. The wait below can then fail in an
        // orderly way, where a plain pointer would be left dangling.
        QPointer<CompactToggle> toggle = page->row()->channelCard()->toggle(QStringLiteral("微信"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("微信状态已更新")));
        QCOMPARE(h.project.read(QStringLiteral("config/weixin.json")),
                 QByteArray("{\n  \"enabled\": true\n}\n"));
        // The same switch slides to on: it is not rebuilt in its final position.
        QList<double> positions;
        // Each poll records where the knob is, from before the move until it rests at exactly 1.0
        // with the value on.
        QVERIFY(waitUntil([&] {
            if (toggle)
                positions << toggle->knobPosition();
            return toggle && toggle->value() && toggle->knobPosition() == 1.0;
        }));
        // Two proofs that the switch moved and wasn't replaced: the card still returns the same
        // widget, and at least one recorded position lies strictly between the two ends, as with 0
        // and 1 alone the knob would have jumped.
        QCOMPARE(page->row()->channelCard()->toggle(QStringLiteral("微信")), toggle.data());
        QVERIFY(std::any_of(positions.cbegin(), positions.cend(), [](double p) { return p > 0 && p < 1; }));
    }

    void everyVisitDetectsWechatAgain()
    {
        PageHarness h;
        auto &wechat = h.scope->wechatPluginStatusProvider();
        // A first detection is finished before the account file exists, so the provider already
        // holds "not connected". The later change can then come only from detecting again.
        drive(wechat.next());
        QVERIFY(!wechat.value().connected);
        h.project.write(QStringLiteral("config/state/openclaw-weixin/accounts.json"), R"(["a"])");
        h.show<WorkspacePage>();
        QVERIFY(waitUntil([&] { return wechat.hasValue() && wechat.value().connected; }));
        // Coming back to the foreground detects it again too.
        h.project.write(QStringLiteral("config/state/openclaw-weixin/accounts.json"), R"([])");
        // Emitted by hand, since a test can't count on the desktop bringing its window to the
        // front. Every account has been removed just before, so the expected answer is the
        // opposite of the last one.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        // The provider must also have finished loading, so the answer accepted is a settled one
        // and not the state in the middle of a new detection.
        QVERIFY(
            waitUntil([&] { return wechat.hasValue() && !wechat.value().connected && !wechat.isLoading(); }));
    }
};

// Supplies main() with an application object and runs the slots of the class. The class with
// Q_OBJECT is declared in this .cpp, so the moc output has to be included below it.
QTEST_MAIN(TestWorkspacePage)
#include "test_workspace_page.moc"
