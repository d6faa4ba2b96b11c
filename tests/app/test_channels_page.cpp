#include "features/channels/channels_page.h"
#include "features/channels/telegram_config_card.h"
#include "features/channels/wechat_connect_card.h"
#include "features/pairing/pairing_management_panel.h"
#include "features/pairing/pairing_page.h"
#include "features/pairing/pairing_request_tile.h"
#include "features/shared/compact_toggle.h"
#include "features/shared/config_field.h"
#include "features/shared/drawer_frame.h"
#include "features/shared/how_to_get.h"
#include "features/shared/status_pill.h"
#include "page_harness.h"
#include "support/local_http_server.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {
const QString telegramFile = QStringLiteral("config/telegram.json");
// The store the runtime lists pairing requests from. While the file does not exist, the panel
// shows an empty queue, not an error.
const QString storeFile = QStringLiteral("config/state/credentials/telegram-pairing.json");
const QString incomplete = QStringLiteral("启用 Telegram 时，请先填写 Bot Token 和管理员 ID。");

// Reads the file at each call. A Json kept from an earlier call does not follow later saves.
Json telegramOnDisk(const PageHarness &h)
{
    return json_util::parse(h.project.read(telegramFile));
}

// A complete request, one with neither ID nor code, and one without a creation time or metadata.
// The second still gets a tile, but it cannot be approved.
const QByteArray threeRequests = "{\"version\": 1, \"requests\": ["
                                 "{\"id\": \"101\", \"code\": \"ABCD2345\", \"createdAt\": "
                                 "\"2026-12-15T09:00:00Z\", \"meta\": {\"accountId\": \"default\"}},"
                                 "{\"id\": \"\", \"code\": \"\"},"
                                 "{\"id\": \"303\", \"code\": \"QWER7788\"}]}";
} // namespace

class TestChannelsPage : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<PageHarness> h;
    // Borrowed: the harness deletes the page it shows. The pointer is valid from open() or show()
    // until the harness goes.
    ChannelsPage *page = nullptr;

    // Empty content writes no file and leaves what a test stored beforehand. The file is written
    // before the page is built, so that the first read already finds it.
    ChannelsPage *open(const QByteArray &telegram = QByteArray())
    {
        if (!telegram.isEmpty())
            h->project.write(telegramFile, telegram);
        page = h->show<ChannelsPage>();
        // QVERIFY leaves its function with a bare return, which does not compile in one that
        // returns a pointer, so it gets a void lambda. On a timeout the test is marked as failed,
        // but open() still goes on and returns the page.
        [&] {
            QVERIFY(waitUntil(
                [&] { return !page->isLoadingShown() && !h->scope->telegramConfigProvider().isLoading(); }));
        }();
        return page;
    }
    TelegramConfigCard *card() const { return page->telegramCard(); }
    void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    // The button toggles, so clicking it on an open card would close it; hence the test for
    // isExpanded(). The body may appear later than the expanded state, so it is awaited
    // separately. A failure here returns from this helper, not from the test that called it.
    void expandTelegram()
    {
        if (!card()->isExpanded())
            click(named<QPushButton>(card(), "channelExpand"));
        QVERIFY(waitUntil([&] { return card()->isBodyShown(); }));
    }

private slots:
    void init() { h = std::make_unique<PageHarness>(); }
    // Runs after a failed test as well. Resetting the harness stops a gateway that is still
    // running and deletes the page, after which the pointer here would dangle.
    void cleanup()
    {
        h.reset();
        page = nullptr;
    }

    // With the gateway running, the card asks it how the bot connects: the pill names the bot, and a token
    // that the Bot API refuses is said in Chinese under the fields right after 保存. The WeChat card shows
    // the accounts the same answer names.
    void theCardShowsWhatTheGatewaySaysOfTheBot()
    {
        LocalHttpServer botApi;
        // The Bot API carries the token in the path, so the two tokens can be scripted separately:
        // 123:abc is accepted as yanxi_bot and 123:xyz is refused with 401.
        botApi.script(
            QStringLiteral("/bot123:abc/getMe"),
            {LocalHttpServer::answer(200, "{\"ok\":true,\"result\":{\"id\":1,\"username\":\"yanxi_bot\"}}")});
        botApi.script(QStringLiteral("/bot123:xyz/getMe"),
                      {LocalHttpServer::answer(
                          401, "{\"ok\":false,\"error_code\":401,\"description\":\"Unauthorized\"}")});
        // Both sections go into one write, because writing standin.json again would replace the
        // whole file. This and the settings below are in place before the gateway starts.
        h->project.write(
            QStringLiteral("openclaw/standin.json"),
            "{\"telegramApiRoot\": \"" + botApi.baseUrl().toUtf8() +
                "\", \"wechatAccounts\": [{\"accountId\": \"b0f5@im.bot\", \"configured\": true, "
                "\"running\": false, \"lastError\": \"session expired\"}]}");
        h->project.write(telegramFile, completeTelegramJson);
        h->project.write(QStringLiteral("config/model.json"), readyModelJson);
        // The gateway is up before the page exists, so the page has to find it running by itself;
        // it sees no start happen.
        drive(h->scope->runtimeControllerProvider().start());
        open();
        QVERIFY(waitUntil(
            [&] { return card()->statusPill()->text() == QStringLiteral("状态：已连接 @yanxi_bot"); },
            60000));
        expandTelegram();
        QCOMPARE(named<QLabel>(card(), "telegramCheckLine")->text(),
                 QStringLiteral("机器人 @yanxi_bot 已连上 Telegram。"));
        // The same probe names the WeChat accounts the gateway runs.
        QCOMPARE(
            named<QLabel>(page->wechatCard(), "wechatAccounts")->text(),
            QStringLiteral(
                "运行中的 Gateway：微信账号 b0f5@im.bot 已配置，没有运行（最近的错误：session expired）"));

        // The stored token is selected first so that the typed one replaces it. Otherwise the
        // characters would be added to 123:abc.
        card()->botTokenField()->selectAll();
        QTest::keyClicks(card()->botTokenField(), QStringLiteral("123:xyz"));
        click(named<QPushButton>(card(), "saveTelegram"));
        QVERIFY(waitUntil(
            [&] {
                // The line still holds the earlier answer when 保存 is clicked, so its text is
                // polled until the refusal arrives. Only the beginning is compared, as more text
                // may follow.
                return named<QLabel>(card(), "telegramCheckLine")
                    ->text()
                    .startsWith(QStringLiteral("Telegram 拒绝了这个 Bot Token"));
            },
            60000));
        QCOMPARE(card()->statusPill()->text(), QStringLiteral("状态：Token 被拒绝"));
        QCOMPARE(named<QLabel>(card(), "telegramCheckLine")->property("textStyle").toString(),
                 QStringLiteral("error"));
        // One save leads to one question about the new token.
        QCOMPARE(botApi.hits(QStringLiteral("/bot123:xyz/getMe")), 1);
    }

    void firstVisitWithEmptySettings()
    {
        // This is not empty, so a file is written: a valid object without any keys. What is
        // missing reads as empty text and as switched off.
        open("{}");
        QCOMPARE(card()->botTokenField()->text(), QString());
        QCOMPARE(card()->adminIdField()->text(), QString());
        QVERIFY(!card()->toggle()->value());
        // Nothing is stored that could be switched on. With a token and an ID in the file the
        // switch is usable, as touchingTheFormHoldsTheSwitch() shows.
        QVERIFY(!card()->toggle()->isEnabled());
        QCOMPARE(card()->statusPill()->text(), QStringLiteral("状态：未启用"));
        QVERIFY(!named<QPushButton>(card(), "openPairing")->isEnabled());
        QVERIFY(!card()->isExpanded());
        QVERIFY(!page->wechatCard()->isExpanded());
        // The token is a secret: masked until asked for, and every field is named for a screen reader.
        QCOMPARE(card()->botTokenField()->echoMode(), QLineEdit::Password);
        auto *reveal = card()->findChild<QToolButton *>(QStringLiteral("revealSecret"));
        QCOMPARE(reveal->accessibleName(), QStringLiteral("显示Bot Token"));
        expandTelegram();
        click(reveal);
        QCOMPARE(card()->botTokenField()->echoMode(), QLineEdit::Normal);
        // The button is named after what the next press does, so its name changes along with the
        // echo mode.
        QCOMPARE(reveal->accessibleName(), QStringLiteral("隐藏Bot Token"));
        QCOMPARE(card()->adminIdField()->accessibleName(), QStringLiteral("管理员 ID"));
        QCOMPARE(card()->toggle()->accessibleName(), QStringLiteral("Telegram 开关"));
    }

    // Moving the caret changes no text, yet it has to hold the switch just as typing does.
    void touchingTheFormHoldsTheSwitch_data()
    {
        QTest::addColumn<bool>("typeCharacter");
        QTest::newRow("typing one character") << true;
        QTest::newRow("moving the caret only") << false;
    }
    void touchingTheFormHoldsTheSwitch()
    {
        QFETCH(bool, typeCharacter);
        open(R"({"enabled": true, "bot_token": "123:abc", "admin_id": "42"})");
        expandTelegram();
        QVERIFY(card()->toggle()->isEnabled());
        QLineEdit *admin = card()->adminIdField();
        admin->setFocus();
        if (typeCharacter)
            QTest::keyClick(admin, Qt::Key_7);
        else
            QTest::keyClick(admin, Qt::Key_Home);
        // Dirty means touched, not different: after Home the text is still 42, but the page counts
        // as dirty and the switch is held until a save.
        QVERIFY(page->isDirty());
        QVERIFY(!card()->toggle()->isEnabled());
        // The user's text stays while the stored settings are read again.
        h->scope->telegramConfigProvider().invalidate();
        QVERIFY(waitUntil([&] { return !h->scope->telegramConfigProvider().isLoading(); }));
        // The 7 lands behind the stored 42 and gives 427. Had the reload refilled the form, the
        // field would be back at 42.
        QCOMPARE(admin->text(), typeCharacter ? QStringLiteral("427") : QStringLiteral("42"));
        // Enter in a field saves as the button does.
        if (typeCharacter)
            QTest::keyClick(admin, Qt::Key_Return);
        else
            click(named<QPushButton>(card(), "saveTelegram"));
        QVERIFY(h->waitForMessage(QStringLiteral("Telegram 配置已保存。")));
        QVERIFY(!page->isDirty());
        QVERIFY(card()->toggle()->isEnabled());
        QCOMPARE(json_util::str(telegramOnDisk(*h)["admin_id"]), admin->text());
    }

    void switchingOffSavesTheTrimmedFieldsSilently()
    {
        open(R"({"enabled": true, "bot_token": "123:abc", "admin_id": "42"})");
        expandTelegram();
        card()->botTokenField()->setText(QStringLiteral("  456:def  "));
        // Touched: the switch waits for a save. Saved, it may be used again.
        click(named<QPushButton>(card(), "saveTelegram"));
        QVERIFY(h->waitForMessage(QStringLiteral("Telegram 配置已保存。")));
        // Counted after the save's own message has arrived, so that anything added from here on
        // would come from the switch.
        const int messages = int(h->messages->history().size());
        click(card()->toggle());
        QVERIFY(waitUntil([&] { return !telegramOnDisk(*h)["enabled"].get<bool>(); }));
        const Json saved = telegramOnDisk(*h);
        // The token was entered with two blanks on either side; the file holds it without them.
        QCOMPARE(json_util::str(saved["bot_token"]), QStringLiteral("456:def"));
        QCOMPARE(json_util::str(saved["admin_id"]), QStringLiteral("42"));
        // A message could still follow the write seen above, so it gets a moment to appear before
        // the count is compared.
        QTest::qWait(100);
        QCOMPARE(h->messages->history().size(), messages);
        QVERIFY(!card()->toggle()->value());
        QCOMPARE(card()->statusPill()->text(), QStringLiteral("状态：未启用"));
        // The Workspace reads the same settings: it sees the change without a restart.
        QVERIFY(waitUntil([&] {
            // The snapshot is loaded again after the change. Its value is looked at only once a
            // load has finished and left one.
            const auto &snapshot = h->scope->configSnapshotProvider();
            return !snapshot.isLoading() && snapshot.hasValue() &&
                   !snapshot.value().telegramRaw["enabled"].get<bool>();
        }));
    }

    // A save in the way is refused at the field it is about: the reason under it, the caret in it, nothing
    // written and no message bar over the form.
    void savingChecksTheFields_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("admin");
        QTest::addColumn<QString>("field"); // the field refused, "" when the save goes through
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("expected"); // "" when nothing may be written
        const QByteArray on = R"({"enabled": true, "bot_token": "123:abc", "admin_id": "42"})";
        // Three blanks count as no token, so an enabled bot cannot be saved with them.
        QTest::newRow("switch on, token of blanks") << on << "   "
                                                    << "42"
                                                    << "botToken" << incomplete << QByteArray();
        QTest::newRow("a user name for the administrator")
            << on << "123:abc"
            << "@yanxi"
            << "adminId" << QStringLiteral("管理员 ID 应是一串数字") << QByteArray();
        // The tg: prefix is accepted beside plain digits and is stored as typed, not stripped.
        QTest::newRow("an ID written the runtime's way")
            << on << "123:abc"
            << "tg:42"
            << "" << QStringLiteral("Telegram 配置已保存。")
            << QByteArray(R"({"enabled": true, "bot_token": "123:abc", "admin_id": "tg:42"})");
        // With the switch off, incomplete settings may be saved. The stored 123:abc is then
        // replaced by an empty token.
        QTest::newRow("switch off, both empty")
            << QByteArray(R"({"enabled": false, "bot_token": "123:abc", "admin_id": ""})") << ""
            << ""
            << "" << QStringLiteral("Telegram 配置已保存。")
            << QByteArray(R"({"enabled": false, "bot_token": "", "admin_id": ""})");
    }
    void savingChecksTheFields()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, token);
        QFETCH(QString, admin);
        QFETCH(QString, field);
        QFETCH(QString, message);
        QFETCH(QByteArray, expected);
        open(stored);
        expandTelegram();
        const QByteArray before = h->project.read(telegramFile);
        card()->botTokenField()->setText(token);
        card()->adminIdField()->setText(admin);
        click(named<QPushButton>(card(), "saveTelegram"));
        if (field.isEmpty()) {
            QVERIFY(h->waitForMessage(message));
            // Both sides are parsed and dumped again, so the spacing of the expected text does not
            // matter, while a missing or additional key does.
            QCOMPARE(QString::fromStdString(telegramOnDisk(*h).dump()),
                     QString::fromStdString(json_util::parse(expected).dump()));
            return;
        }
        ConfigField *input =
            field == QLatin1String("botToken") ? card()->botTokenInput() : card()->adminIdInput();
        // Checked without waiting: the refusal has to be on screen by the time the click returns.
        QVERIFY(named<QLabel>(input, "fieldProblem")->isVisible());
        QVERIFY2(named<QLabel>(input, "fieldProblem")->text().startsWith(message),
                 qPrintable(named<QLabel>(input, "fieldProblem")->text()));
        QVERIFY(input->field()->hasFocus());
        // The reason is also the field's accessible description, so a screen reader can read it
        // with the field that has the focus.
        QCOMPARE(input->field()->accessibleDescription(), named<QLabel>(input, "fieldProblem")->text());
        // Gives a mistaken write or message time to happen before the file and the history are
        // compared.
        QTest::qWait(100);
        QCOMPARE(h->project.read(telegramFile), before);
        QVERIFY(h->messages->history().isEmpty());
    }

    // The administrator ID is judged as it is typed.
    void theAdministratorIsJudgedAsTyped()
    {
        open(R"({"enabled": false, "bot_token": "123:abc", "admin_id": ""})");
        expandTelegram();
        // Nothing is saved in this test. The text alone decides: abc brings up the hint, and
        // 123456789 takes it away.
        QTest::keyClicks(card()->adminIdField(), QStringLiteral("abc"));
        QVERIFY(named<QLabel>(card()->adminIdInput(), "fieldProblem")->isVisible());
        QVERIFY(named<QLabel>(card()->adminIdInput(), "fieldProblem")
                    ->text()
                    .contains(QStringLiteral("@userinfobot")));
        card()->adminIdField()->clear();
        QTest::keyClicks(card()->adminIdField(), QStringLiteral("123456789"));
        QVERIFY(!named<QLabel>(card()->adminIdInput(), "fieldProblem")->isVisible());
    }

    // "如何获取？" under each field opens the steps in place, with the official page's address to copy.
    void howToGetOpensTheStepsInPlace()
    {
        open(R"({"enabled": false, "bot_token": "", "admin_id": ""})");
        expandTelegram();
        auto *help = card()->findChild<HowToGet *>(QStringLiteral("howToGetToken"));
        QVERIFY(help);
        // isHidden() looks at the panel's own state. The isVisible() below also needs its parents
        // to be shown, so it proves that the steps can really be seen.
        QVERIFY(help->panel()->isHidden());
        QCOMPARE(named<QPushButton>(help, "howToGet")->accessibleName(), QStringLiteral("如何获取Bot Token"));
        click(named<QPushButton>(help, "howToGet"));
        QVERIFY(help->panel()->isVisible());
        QVERIFY(named<QLabel>(help, "howToGetSteps")
                    ->text()
                    .startsWith(QStringLiteral("1. 在 Telegram 中搜索并打开 @BotFather")));
        QCOMPARE(named<QLabel>(help, "howToGetAddress")->text(), QStringLiteral("https://t.me/BotFather"));
        help->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://t.me/BotFather"));
        // Closed from the keyboard as well.
        named<QPushButton>(help, "howToGet")->setFocus();
        // Space presses the focused button, and as the button toggles, this second press closes
        // the panel.
        QTest::keyClick(named<QPushButton>(help, "howToGet"), Qt::Key_Space);
        QVERIFY(help->panel()->isHidden());
        QCOMPARE(named<QPushButton>(help, "howToGet")->accessibleName(), QStringLiteral("如何获取Bot Token"));
        auto *adminHelp = card()->findChild<HowToGet *>(QStringLiteral("howToGetAdminId"));
        click(named<QPushButton>(adminHelp, "howToGet"));
        QVERIFY(named<QLabel>(adminHelp, "howToGetSteps")->text().contains(QStringLiteral("@userinfobot")));
    }

    void aFileChangedElsewhereIsNotOverwritten()
    {
        open(R"({"enabled": false, "bot_token": "123:abc", "admin_id": "42"})");
        expandTelegram();
        card()->adminIdField()->setText(QStringLiteral("99"));
        // Written straight to disk, without invalidating a provider as writeSettings() does. The
        // page therefore still holds the stamp of the file it read, and the save has to notice the
        // difference itself.
        h->project.write(telegramFile, R"({"enabled": true, "bot_token": "777:xyz", "admin_id": "42"})");
        click(named<QPushButton>(card(), "saveTelegram"));
        QVERIFY(h->waitForMessage(StaleFileError(h->project.path(telegramFile)).message()));
        QCOMPARE(json_util::str(telegramOnDisk(*h)["bot_token"]), QStringLiteral("777:xyz"));
        // The user's text is kept; saving again, now knowing the file, writes it.
        QCOMPARE(card()->adminIdField()->text(), QStringLiteral("99"));
        // The refused save is followed by a new read, which brings the stamp of the changed file.
        // A second save before that has ended could be refused again.
        QVERIFY(waitUntil([&] { return !h->scope->telegramConfigProvider().isLoading(); }));
        click(named<QPushButton>(card(), "saveTelegram"));
        QVERIFY(h->waitForMessage(QStringLiteral("Telegram 配置已保存。")));
        QCOMPARE(json_util::str(telegramOnDisk(*h)["admin_id"]), QStringLiteral("99"));
    }

    void clearingAsksFirst()
    {
        const QByteArray stored = R"({"enabled": true, "bot_token": "123:abc", "admin_id": "42"})";
        open(stored);
        expandTelegram();
        const QByteArray before = h->project.read(telegramFile);
        click(named<QPushButton>(card(), "clearTelegram"));
        QVERIFY(waitUntil([] { return openDialog() != nullptr; }));
        click(named<QPushButton>(openDialog(), "confirmationCancel"));
        // openDialog() counts visible dialogs only, so a null result tells that the dialog has
        // been closed.
        QVERIFY(waitUntil([] { return openDialog() == nullptr; }));
        // A clear started by mistake would reach the file within this wait.
        QTest::qWait(50);
        QCOMPARE(h->project.read(telegramFile), before);
        QCOMPARE(card()->botTokenField()->text(), QStringLiteral("123:abc"));

        click(named<QPushButton>(card(), "clearTelegram"));
        QVERIFY(waitUntil([] { return openDialog() != nullptr; }));
        click(named<QPushButton>(openDialog(), "confirmationConfirm"));
        QVERIFY(h->waitForMessage(QStringLiteral("Telegram 配置已清空。")));
        // Clearing does not delete the file: the three keys stay, with the switch off and both
        // texts empty.
        QCOMPARE(QString::fromStdString(telegramOnDisk(*h).dump()),
                 QStringLiteral(R"({"enabled":false,"bot_token":"","admin_id":""})"));
        QCOMPARE(card()->botTokenField()->text(), QString());
        QVERIFY(!page->isDirty());
        QVERIFY(!card()->toggle()->value());
    }

    void oneCardExpandedAtATime()
    {
        open("{}");
        click(named<QPushButton>(page->wechatCard(), "channelExpand"));
        QCOMPARE(page->expandedChannel(), QStringLiteral("wechat"));
        QVERIFY(waitUntil([&] { return page->wechatCard()->isBodyShown(); }));
        // A point 4 px in from the right and top edges of the lead, to show that a click there
        // opens the card without the button.
        QTest::mouseClick(card()->lead(), Qt::LeftButton, {}, QPoint(card()->lead()->width() - 4, 4));
        QCOMPARE(page->expandedChannel(), QStringLiteral("telegram"));
        // Opening one card closes the other, and both changes are awaited together because neither
        // has to be finished when the click returns.
        QVERIFY(waitUntil([&] { return !page->wechatCard()->isBodyShown() && card()->isBodyShown(); }));
        QCOMPARE(named<QPushButton>(page->wechatCard(), "channelExpand")->text(), QStringLiteral("展开配置"));
        QCOMPARE(named<QPushButton>(card(), "channelExpand")->text(), QStringLiteral("收起配置"));
        click(named<QPushButton>(card(), "channelExpand"));
        // Closing the open card leaves none expanded, which is reported as an empty name.
        QCOMPARE(page->expandedChannel(), QString());
        QVERIFY(waitUntil([&] { return !card()->isBodyShown(); }));
    }

    // The page is built anew at every visit; the card the user was working in stays open for the app's run.
    void theOpenCardStaysOpenAcrossVisits()
    {
        open("{}");
        click(named<QPushButton>(card(), "channelExpand"));
        QVERIFY(waitUntil([&] { return card()->isBodyShown(); }));
        // The harness still holds this pointer and would delete it again at the end, so the show()
        // on the next line has to replace it at once.
        delete page;
        page = h->show<ChannelsPage>();
        QCOMPARE(page->expandedChannel(), QStringLiteral("telegram"));
        QVERIFY(waitUntil([&] { return card()->isBodyShown(); }));
        QCOMPARE(named<QPushButton>(card(), "channelExpand")->text(), QStringLiteral("收起配置"));
    }

    void layoutFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("760") << 760 << true;
        QTest::newRow("759") << 759 << false;
    }
    void layoutFollowsTheWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, sideBySide);
        open("{}");
        expandTelegram();
        card()->resize(width, card()->height());
        QCOMPARE(card()->isSideBySide(), sideBySide);
        // The fields stand side by side from 720 px of the body's width.
        QWidget *body =
            card()->botTokenField()->parentWidget()->parentWidget()->parentWidget()->parentWidget();
        // The body gets 40 px less than the card: 760 gives 720 and the fields stand side by side,
        // 759 gives 719 and they are stacked. It was found as the fourth parent above the token
        // field, so another wrapper in between would make this resize the wrong widget.
        body->resize(width - 40, body->height());
        QCOMPARE(card()->fieldsSideBySide(), width - 40 >= 720);
    }

    void unreadableSettingsReplaceThePage()
    {
        // The JSON breaks off after the colon. A failed read ends the loading as a good one does,
        // so open() returns normally.
        open("{\"enabled\": ");
        QVERIFY(
            page->failureText().startsWith(QStringLiteral("读取 Telegram 配置失败：config/telegram.json")));
    }

    // ---- pairing ------------------------------------------------------------------------------------

    void pairingPanelWithoutAStore()
    {
        // The runtime answers only once the wait has been seen.
        const QString answer = h->project.path(QStringLiteral("answer-now"));
        h->project.write(
            QStringLiteral("openclaw/standin.json"),
            QByteArray::fromStdString(Json{{"pairing", {{"listWaitsFor", answer.toStdString()}}}}.dump()));
        open(R"({"enabled": true, "bot_token": "123:abc", "admin_id": "42"})");
        expandTelegram();
        // Opened by a screen reader's press as by a click.
        QAccessible::queryAccessibleInterface(named<QPushButton>(card(), "openPairing"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        PairingManagementPanel *panel = nullptr;
        // The assignment inside the condition is intended: each poll looks for the panel again,
        // and the last result is kept for the checks below.
        QVERIFY(
            waitUntil([&] { return (panel = h->window.findChild<PairingManagementPanel *>()) != nullptr; }));
        QVERIFY(h->window.findChild<DrawerFrame *>());
        // In the drawer the panel comes without the hero card and the back button, both of which
        // the pairing page has.
        QVERIFY(!panel->hasHeroCard());
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("pairingBack")));
        // While the runtime is asked, nothing is claimed about the queue.
        QVERIFY(waitUntil([&] {
            return panel->queueMessage() == QStringLiteral("正在向 OpenClaw 读取待审请求，请稍候…");
        }));
        // The file's existence is the signal, so it may be empty.
        h->project.write(QStringLiteral("answer-now"), "");
        // No request yet (OpenClaw has not made its store): the normal first state, not an error.
        QVERIFY(waitUntil([&] {
            return panel->queueMessage() ==
                   QStringLiteral("暂无待审请求。有人私聊你的 Telegram 机器人时，会在这里等待你的批准。");
        }));
        QVERIFY(!named<QPushButton>(panel, "approvePairing")->isEnabled());
        QVERIFY(!named<QPushButton>(panel, "rejectPairing")->isEnabled());
        QCOMPARE(panel->detailMessage(), QStringLiteral("先从待审列表里选中一个请求。"));
    }

    void pairingPanelApprovesAndMovesOn()
    {
        h->project.write(storeFile, threeRequests);
        auto *pairing = h->show<PairingPage>();
        PairingManagementPanel *panel = pairing->panel();
        QVERIFY(panel->hasHeroCard());
        // The tiles alone are not enough: the approve button is usable only after the list has
        // been loaded and a request is selected.
        QVERIFY(waitUntil([&] {
            return panel->tiles().size() == 3 && named<QPushButton>(panel, "approvePairing")->isEnabled();
        }));
        QCOMPARE(panel->statusText(), QStringLiteral("已加载待审请求：3"));
        // Holds the tiles of this moment. Checks after a click ask the panel again, as the
        // selection or the queue may have changed by then.
        QList<PairingRequestTile *> tiles = panel->tiles();
        QCOMPARE(tiles[0]->isSelected(), true);
        // A request without a user ID has nothing to make a badge from and shows a question mark.
        QCOMPARE(tiles[1]->badgeText(), QStringLiteral("?"));
        QCOMPARE(panel->detailLines(),
                 QStringList({QStringLiteral("配对码：ABCD2345"), QStringLiteral("用户 ID：101"),
                              QStringLiteral("创建时间：2026-12-15T09:00:00Z"),
                              QStringLiteral("元数据：{\"accountId\":\"default\"}")}));

        QTest::mouseClick(tiles[2], Qt::LeftButton);
        QVERIFY(panel->tiles()[2]->isSelected());
        // The third request has no createdAt. Its line stays in place and says so, which keeps the
        // other lines at their positions.
        QCOMPARE(panel->detailLines().value(2), QStringLiteral("创建时间：未提供"));
        // Back to the first request, so that the approval below is for ABCD2345 and user 101.
        QTest::mouseClick(panel->tiles()[0], Qt::LeftButton);

        click(named<QPushButton>(panel, "approvePairing"));
        QVERIFY(h->waitForMessage(QStringLiteral("已批准当前配对。")));
        QVERIFY(waitUntil([&] {
            return panel->tiles().size() == 2 && named<QPushButton>(panel, "approvePairing")->isEnabled();
        }));
        // The approved request is gone and the selection has moved to the first one left, here the
        // one without ID and code.
        QVERIFY(panel->tiles()[0]->isSelected());
        QCOMPARE(panel->tiles()[0]->badgeText(), QStringLiteral("?"));
        QCOMPARE(panel->detailLines().value(1), QStringLiteral("用户 ID：未提供"));
        const Json allow = json_util::parse(
            h->project.read(QStringLiteral("config/state/credentials/telegram-default-allowFrom.json")));
        // The runtime's list of allowed users receives the user ID of the request, not its pairing
        // code.
        QCOMPARE(QString::fromStdString(allow["allowFrom"].dump()), QStringLiteral("[\"101\"]"));

        // A request without a code cannot be approved; the failure is said and the selection stays.
        click(named<QPushButton>(panel, "approvePairing"));
        QVERIFY(h->waitForMessage(QStringLiteral("批准配对失败：批准配对前，请先选择一个待审核请求。")));
        // An action in progress disables the button, and a click on a disabled button is lost.
        // Waiting for it shows that the failed approval is over.
        QVERIFY(waitUntil([&] { return named<QPushButton>(panel, "approvePairing")->isEnabled(); }));
        QVERIFY(panel->tiles()[0]->isSelected());
        QTest::mouseClick(panel->tiles()[1], Qt::LeftButton);
        click(named<QPushButton>(panel, "rejectPairing"));
        QVERIFY(h->waitForMessage(QStringLiteral("已拒绝当前配对。")));
        // Of the three requests one was approved and one rejected. The one without a code remains.
        QVERIFY(waitUntil([&] { return panel->tiles().size() == 1; }));

        click(named<QPushButton>(panel, "pairingBack"));
        // The back button goes through the router, so the new location can be checked although the
        // harness shows no other page.
        QCOMPARE(h->router->location(), QStringLiteral("/channels"));
    }

    // The two columns need 880 px of panel width; one pixel less stacks them.
    void pairingColumnsFollowTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("880") << 880 << true;
        QTest::newRow("879") << 879 << false;
    }
    void pairingColumnsFollowTheWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, sideBySide);
        auto *pairing = h->show<PairingPage>();
        pairing->panel()->resize(width, 600);
        QCOMPARE(pairing->panel()->isSideBySide(), sideBySide);
    }
};

QTEST_MAIN(TestChannelsPage)
#include "test_channels_page.moc"
