#include "features/channels/channels_page.h"
#include "features/channels/wechat_connect_card.h"
#include "features/channels/wechat_qr_dialog.h"
#include "features/shared/compact_toggle.h"
#include "features/shared/status_pill.h"
#include "page_harness.h"
#include "support/local_http_server.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {
// An empty JSON object at this path is enough for the card to count the plugin as installed.
const QString manifest = QStringLiteral("config/state/extensions/openclaw-weixin/openclaw.plugin.json");
// A list with one id, such as ["bot-a"], makes the card show a connected account.
const QString accountsIndex = QStringLiteral("config/state/openclaw-weixin/accounts.json");
// The query belongs to the key given to script(), so it has to match the request character for
// character.
const QString qrPath = QStringLiteral("/ilink/bot/get_bot_qrcode?bot_type=3");

// The code goes in without URL encoding, so tests keep to plain ones such as "q1".
QString statusPath(const QString &qrcode)
{
    return QStringLiteral("/ilink/bot/get_qrcode_status?qrcode=") + qrcode;
}
// Used both for the server's answer and for the expected dialog link, clipboard text and decoded
// image, so these cannot drift apart.
QString qrLink(const QString &qrcode)
{
    return QStringLiteral("https://liteapp.weixin.qq.com/q/7GiQu1?qrcode=%1&bot_type=3").arg(qrcode);
}
LocalHttpServer::Reply qrAnswer(const QString &qrcode, int delayMs = 0)
{
    // Slashes go out in JSON's escaped form "\/", so the link only comes out right if the answer
    // is parsed as JSON and not cut out of the text. The two-argument arg() fills both places in
    // one pass, so a percent sign in the link is not taken for a placeholder.
    LocalHttpServer::Reply reply = LocalHttpServer::answer(
        200, QStringLiteral("{\"qrcode\":\"%1\",\"qrcode_img_content\":\"%2\"}")
                 .arg(qrcode, QString(qrLink(qrcode)).replace(QLatin1Char('/'), QStringLiteral("\\/")))
                 .toUtf8());
    // Holding the answer back gives a test time to look at the state before it arrives.
    reply.delayMs = delayMs;
    return reply;
}
// Carries the status word alone. A confirmation also needs the token and the bot id, hence the
// separate body below.
LocalHttpServer::Reply status(const char *name, int delayMs = 0)
{
    LocalHttpServer::Reply reply = LocalHttpServer::answer(200, QByteArray("{\"status\":\"") + name + "\"}");
    reply.delayMs = delayMs;
    return reply;
}
const QByteArray confirmed = R"({"status":"confirmed","bot_token":"tok","ilink_bot_id":"bot-a"})";

// A dialog may be hidden and still be a child of the window, so only a visible one counts. Null
// means none is on screen, which the tests compare against.
WechatQrDialog *shownQrDialog(QWidget &window)
{
    for (WechatQrDialog *dialog : window.findChildren<WechatQrDialog *>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

// What zbarimg reads from an image, or the failure.
[[maybe_unused]] QString decodeQr(const QImage &image)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("qr.png"));
    if (!image.save(file))
        return QStringLiteral("<not saved>");
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    if (!zbar.waitForFinished(20000))
        return QStringLiteral("<zbarimg did not finish>");
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}
} // namespace

class TestWechatCard : public QObject
{
    Q_OBJECT
private:
    // Declared before the harness so that it is destroyed after it, the same order cleanup() uses.
    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<PageHarness> h;
    // Set by open() and null before it, so card() and the helpers built on it may only be used
    // afterwards.
    ChannelsPage *page = nullptr;

    WechatConnectCard *card() const { return page->wechatCard(); }
    // Drops the label in front, leaving just the state word to compare.
    QString pillText() const { return card()->statusPill()->text().remove(QStringLiteral("状态：")); }
    // isHidden() reads the button's own flag, so the answer does not depend on whether its parents
    // are visible.
    bool openQrShown() const { return !named<QPushButton>(card(), "openWechatQr")->isHidden(); }
    void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    void open()
    {
        page = h->show<ChannelsPage>();
        // The page's two loading flags and the plugin status provider finish separately. Without
        // all three, a test could read the card before the files it wrote have taken effect.
        QVERIFY(waitUntil([&] {
            return !page->isLoadingShown() && !page->isWechatLoadingShown() &&
                   !h->scope->wechatPluginStatusProvider().isLoading();
        }));
    }
    // An empty list means that none of the four main actions can be clicked. The cancel button is
    // left out on purpose of the count: it has to stay usable while an install blocks the others.
    QList<QPushButton *> enabledButtons() const
    {
        QList<QPushButton *> enabled;
        for (QPushButton *button :
             {named<QPushButton>(card(), "wechatPrimary"), named<QPushButton>(card(), "openWechatQr"),
              named<QPushButton>(card(), "refreshWechat"), named<QPushButton>(card(), "clearWechat")})
            if (!button->isHidden() && button->isEnabled())
                enabled << button;
        return enabled;
    }
    void closeQrDialog()
    {
        WechatQrDialog *dialog = shownQrDialog(h->window);
        QVERIFY(dialog);
        click(dialog->closeButton());
        // Waits for the page's own flag and not just for the dialog to vanish, since the page
        // decides by its state whether another dialog may open.
        QVERIFY(waitUntil([&] { return !page->isQrDialogOpen(); }));
    }

private slots:
    void init()
    {
        m_server = std::make_unique<LocalHttpServer>();
        // Starts from the service's own defaults and replaces only the address and the times, so
        // the other options stay as the application uses them.
        WechatLoginOptions options = LocalWechatPluginService::defaultLoginOptions();
        options.baseUrl = m_server->baseUrl();
        // Shorter than the 1500 ms reply in scanningFromStartToConnected(), which makes that poll
        // time out. The two 10 ms pauses keep retries from slowing the tests.
        options.statusTimeout = std::chrono::milliseconds(500);
        options.qrRetryStep = std::chrono::milliseconds(10);
        options.pollRetryPause = std::chrono::milliseconds(10);
        h = std::make_unique<PageHarness>(QString(), std::nullopt, options);
    }
    void cleanup()
    {
        // The harness goes first, so the page and its running polls end while the server still
        // exists. The page pointer is cleared because the page belonged to that harness.
        h.reset();
        m_server.reset();
        page = nullptr;
    }

    // Each row gives three facts about the disk and then what the card must show for them. The
    // switch is usable exactly in the rows with an account, and the pill says 已启用 only when the
    // channel is both connected and enabled.
    void cardFollowsThePluginState_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("detailStart");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<bool>("switchUsable");
        QTest::addColumn<QString>("statusText");
        QTest::newRow("nothing") << false << false << false << "先安装微信插件"
                                 << "会调用 OpenClaw 插件安装命令"
                                 << "安装插件" << false << "未启用";
        QTest::newRow("enabled, no plugin") << false << true << false << "先安装微信插件"
                                            << "当前已设为启用，但还没安装微信插件"
                                            << "安装插件" << false << "未启用";
        QTest::newRow("installed") << true << false << false << "插件已安装，下一步扫码"
                                   << "点击“开始扫码”后，会直接在应用内生成二维码"
                                   << "开始扫码" << false << "未启用";
        // The setting alone is not enough: weixin.json says enabled, yet without an account the
        // pill reads 未启用 and the switch cannot be used.
        QTest::newRow("enabled, not connected: switch stays off")
            << true << true << false << "插件已安装，下一步扫码"
            << "当前已设为启用，但还没完成扫码接入"
            << "开始扫码" << false << "未启用";
        QTest::newRow("connected, off") << true << false << true << "微信已接入"
                                        << "微信已经完成接入"
                                        << "开始扫码" << true << "未启用";
        QTest::newRow("connected, on") << true << true << true << "微信已接入"
                                       << "微信已经完成接入"
                                       << "开始扫码" << true << "已启用";
    }
    void cardFollowsThePluginState()
    {
        QFETCH(bool, installed);
        QFETCH(bool, enabled);
        QFETCH(bool, connected);
        QFETCH(QString, headline);
        QFETCH(QString, detailStart);
        QFETCH(QString, primary);
        QFETCH(bool, switchUsable);
        QFETCH(QString, statusText);
        // Each true flag becomes one file and a false one writes nothing, so "off" is tested as a
        // missing file. The files must be there before open() reads the state.
        if (installed)
            h->project.write(manifest, "{}");
        if (enabled)
            h->project.write(QStringLiteral("config/weixin.json"), R"({"enabled": true})");
        if (connected)
            h->project.write(accountsIndex, R"(["bot-a"])");
        open();
        QCOMPARE(named<QLabel>(card(), "wechatHeadline")->text(), headline);
        // Only the start of the detail text is fixed by the row; on failure the whole text is
        // printed.
        QVERIFY2(named<QLabel>(card(), "wechatDetail")->text().startsWith(detailStart),
                 qPrintable(named<QLabel>(card(), "wechatDetail")->text()));
        QCOMPARE(named<QPushButton>(card(), "wechatPrimary")->text(), primary);
        QCOMPARE(card()->toggle()->isEnabled(), switchUsable);
        QCOMPARE(pillText(), statusText);
        // Holds for every row: no login has been started, so there is no code to open, even where
        // scanning is the next step.
        QVERIFY(!openQrShown());
    }

    // Start to connected: busy while it starts, the dialog opening once by itself, again on request, the
    // link copied, the code in the image, and the account connected at the end.
    void scanningFromStartToConnected()
    {
        h->project.write(manifest, "{}");
        m_server->script(qrPath, {qrAnswer(QStringLiteral("q1"), 300)});
        m_server->script(statusPath(QStringLiteral("q1")),
                         {status("wait", 100), status("scaned", 100), status("scaned", 100),
                          status("wait", 1500), LocalHttpServer::answer(200, confirmed)});
        open();
        click(named<QPushButton>(card(), "wechatPrimary"));
        QCOMPARE(card()->shownBusyMessage(),
                 std::optional<QString>(QStringLiteral("安装完成，正在打开扫码窗口...")));
        QVERIFY(enabledButtons().isEmpty());
        QVERIFY(!card()->toggle()->isEnabled());

        QVERIFY(waitUntil([&] { return shownQrDialog(h->window) != nullptr; }));
        WechatQrDialog *dialog = shownQrDialog(h->window);
        QCOMPARE(dialog->link(), qrLink(QStringLiteral("q1")));
        QCOMPARE(named<QLabel>(dialog, "wechatQrImage")->accessibleName(), QStringLiteral("qr code"));
        QCOMPARE(named<QLabel>(dialog, "wechatQrImage")->size(), QSize(280, 280));
#ifndef _WIN32 // the reader that checks the image, zbarimg, is a Linux program
        QCOMPARE(decodeQr(named<QLabel>(dialog, "wechatQrImage")->pixmap().toImage()),
                 qrLink(QStringLiteral("q1")));
#endif
        QVERIFY(h->waitForMessage(QStringLiteral("微信二维码已准备好。")));
        QCOMPARE(page->expandedChannel(), QStringLiteral("wechat"));
        QCOMPARE(card()->shownBusyMessage(), std::nullopt);
        QVERIFY(openQrShown());
        QCOMPARE(named<QLabel>(card(), "wechatHeadline")->text(), QStringLiteral("插件已安装，下一步扫码"));

        click(dialog->copyButton());
        QCOMPARE(QGuiApplication::clipboard()->text(), qrLink(QStringLiteral("q1")));
        QVERIFY(h->messages->history().contains(QStringLiteral("微信扫码链接已复制。")));
        closeQrDialog();

        QVERIFY(h->waitForMessage(QStringLiteral("已扫码，正在等待微信确认。")));
        QCOMPARE(shownQrDialog(h->window), nullptr); // the same link does not open it again by itself
        click(named<QPushButton>(card(), "openWechatQr"));
        QVERIFY(shownQrDialog(h->window));
        // A second request while one is open stacks nothing.
        QMetaObject::invokeMethod(named<QPushButton>(card(), "openWechatQr"), &QPushButton::click);
        QCOMPARE(h->window.findChildren<WechatQrDialog *>().size(), 1);
        closeQrDialog();

        QVERIFY(h->waitForMessage(QStringLiteral("微信已连接成功。")));
        QCOMPARE(h->messages->history().count(QStringLiteral("已扫码，正在等待微信确认。")), 1);
        QVERIFY(waitUntil(
            [&] { return named<QLabel>(card(), "wechatHeadline")->text() == QStringLiteral("微信已接入"); }));
        QVERIFY(card()->toggle()->isEnabled());
        QCOMPARE(pillText(), QStringLiteral("已启用"));
        QVERIFY(!openQrShown());
    }

    // A failed login forgets the link it showed: a new login with the same link opens the dialog again. The
    // failure's message is shown once, however often the state changes afterwards.
    void aFailedLoginOpensTheSameLinkAgain()
    {
        h->project.write(manifest, "{}");
        m_server->script(qrPath, {qrAnswer(QStringLiteral("q1"))});
        // "wait" holds the failure back for 200 ms, time for the dialog to appear and be closed;
        // "cancelled" then ends the login.
        m_server->script(statusPath(QStringLiteral("q1")), {status("wait", 200), status("cancelled")});
        open();
        click(named<QPushButton>(card(), "wechatPrimary"));
        QVERIFY(waitUntil([&] { return shownQrDialog(h->window) != nullptr; }));
        closeQrDialog();
        QVERIFY(h->waitForMessage(QStringLiteral("微信登录状态异常，请重试。")));
        QVERIFY(!openQrShown());

        // Only the status is scripted anew, before the click, so the second login stays waiting.
        // The code request must give q1 again, since the same link is the point of the test.
        m_server->script(statusPath(QStringLiteral("q1")), {status("wait", 200)});
        click(named<QPushButton>(card(), "wechatPrimary"));
        QVERIFY(waitUntil([&] { return shownQrDialog(h->window) != nullptr; }));
        closeQrDialog();
        click(named<QPushButton>(card(), "refreshWechat"));
        QVERIFY(h->waitForMessage(QStringLiteral("微信状态已刷新。")));
        QCOMPARE(h->messages->history().count(QStringLiteral("微信登录状态异常，请重试。")), 1);
        // One for each of the two logins.
        QCOMPARE(h->messages->history().count(QStringLiteral("微信二维码已准备好。")), 2);
        QVERIFY(openQrShown()); // not connected: the running login's code stays
    }

    void aStartThatFailsSaysWhy()
    {
        h->project.write(manifest, "{}");
        // The very first request fails, so the login never gets a code.
        m_server->script(qrPath, {LocalHttpServer::answer(503, "busy")});
        open();
        click(named<QPushButton>(card(), "wechatPrimary"));
        QVERIFY(waitUntil([&] { return !card()->shownBusyMessage().has_value(); }));
        QVERIFY(h->waitForMessage(QStringLiteral("服务器暂时出错（HTTP 503），请稍后重试。")));
        QCOMPARE(shownQrDialog(h->window), nullptr);
        // Three of the four buttons in enabledButtons(): with no code to show, openWechatQr is not
        // offered.
        QCOMPARE(enabledButtons().size(), 3);
        // A login that did not start must not leave the channel switched on.
        QVERIFY(!h->project.exists(QStringLiteral("config/weixin.json")));
    }

    // Refreshing with a connected account drops the QR code of a login that still runs.
    void refreshWhileConnectedClearsTheCode()
    {
        h->project.write(manifest, "{}");
        m_server->script(qrPath, {qrAnswer(QStringLiteral("q1"))});
        // This login never gets as far as "confirmed", so the connection can only come from the
        // account file written below.
        m_server->script(statusPath(QStringLiteral("q1")), {status("wait", 200)});
        open();
        click(named<QPushButton>(card(), "wechatPrimary"));
        QVERIFY(waitUntil([&] { return shownQrDialog(h->window) != nullptr; }));
        closeQrDialog();
        // Written while the login still runs. The card learns of it through the refresh, which
        // then has to drop the code; in aFailedLoginOpensTheSameLinkAgain() no account exists and
        // the code stays.
        h->project.write(accountsIndex, R"(["bot-a"])");
        click(named<QPushButton>(card(), "refreshWechat"));
        QVERIFY(h->waitForMessage(QStringLiteral("微信状态已刷新。")));
        QVERIFY(!openQrShown());
        QCOMPARE(named<QLabel>(card(), "wechatHeadline")->text(), QStringLiteral("微信已接入"));
    }

    void installRunsTheCommandsWhileBusy()
    {
        QStringList seenDuringInstall;
        // The card is recorded from inside the runner's hook, because the busy state is over by
        // the time the test sees the final message.
        h->runner->onRun = [&](const RecordingProcessRunner::Call &call) {
            // value() gives an empty string past the end of the list, so commands with fewer
            // arguments simply do not match.
            if (call.arguments.value(1) == QLatin1String("plugins") &&
                call.arguments.value(2) == QLatin1String("install")) {
                // The busy box as it stands, its seconds (which a busy machine may have counted) aside.
                static const QRegularExpression seconds(QStringLiteral("已用时 \\d+ 秒"));
                seenDuringInstall << card()
                                         ->shownBusyMessage()
                                         .value_or(QStringLiteral("<none>"))
                                         .replace(seconds, QStringLiteral("已用时 N 秒"));
                seenDuringInstall << QString::number(enabledButtons().size());
                // Does on disk what the real command would do. Without it the next status read
                // would still find no plugin and the button would not change to 开始扫码.
                h->project.write(manifest, "{}");
            }
        };
        open();
        click(named<QPushButton>(card(), "wechatPrimary"));
        QVERIFY(h->waitForMessage(QStringLiteral("微信插件已安装，现在可以点“开始扫码”。")));
        QVERIFY(h->messages->history().contains(QStringLiteral("已开始安装微信插件，请稍候。")));
        QCOMPARE(seenDuringInstall,
                 QStringList({QStringLiteral("正在安装微信插件...，已用时 N 秒"), QStringLiteral("0")}));
        QVERIFY(waitUntil([&] {
            return named<QPushButton>(card(), "wechatPrimary")->text() == QStringLiteral("开始扫码");
        }));
        QCOMPARE(card()->shownBusyMessage(), std::nullopt);
    }

    // The install shows the runtime's latest line and its time, and 取消 stops it and says so.
    void installShowsItsProgressAndCanBeCancelled()
    {
        // The second line is wrapped in terminal colour codes and ends with a line break. The card
        // must show it without either, which the endsWith() below checks.
        h->runner->results << ProcessResult{
            0, "Resolving @tencent-weixin/openclaw-weixin\n\x1b[33mDownloading 2.4.9\x1b[39m\n", {}};
        // Holds only the install open until it is cancelled; other commands finish at once.
        h->runner->runsUntilCancelled = [](const RecordingProcessRunner::Call &call) {
            return call.arguments.value(2) == QLatin1String("install");
        };
        open();
        click(named<QPushButton>(card(), "wechatPrimary"));
        // Gives an empty text when the card is not busy, so the waits below just go on instead of
        // failing on a missing value.
        const auto busy = [&] { return card()->shownBusyMessage().value_or(QString()); };
        QVERIFY(waitUntil([&] { return busy().endsWith(QLatin1String("\nDownloading 2.4.9")); }));
        // The seconds go on (a busy machine may skip one).
        static const QRegularExpression counting(
            QStringLiteral("^正在安装微信插件...，已用时 [1-9]\\d* 秒\n"));
        QVERIFY(waitUntil([&] { return counting.match(busy()).hasMatch(); }));
        QVERIFY(!named<QPushButton>(card(), "wechatCancel")->isHidden());
        QVERIFY(!named<QPushButton>(card(), "wechatPrimary")->isEnabled());
        click(named<QPushButton>(card(), "wechatCancel"));
        QVERIFY(h->waitForMessage(QStringLiteral("已取消安装微信插件。")));
        // No manifest was written, so the card falls back to offering the install.
        QVERIFY(waitUntil([&] { return named<QPushButton>(card(), "wechatPrimary")->isEnabled(); }));
        QCOMPARE(named<QPushButton>(card(), "wechatPrimary")->text(), QStringLiteral("安装插件"));
        QCOMPARE(card()->shownBusyMessage(), std::nullopt);
        QVERIFY(named<QPushButton>(card(), "wechatCancel")->isHidden());
    }

    // No network: the install fails, the update that follows has nothing to update and succeeds. The card
    // says the install failed, in Chinese, and still offers the install; openclaw.json names no plugin.
    void aFailedInstallIsSaidAndLeavesNothingBehind()
    {
        // Taken in order, install first and update second. The last command ends with 0, so the
        // card has to judge by the install's own result, and "fetch failed" has to become the
        // Chinese network message.
        h->runner->results << ProcessResult{1, {}, "Error: fetch failed"} << ProcessResult{0, {}, {}};
        open();
        click(named<QPushButton>(card(), "wechatPrimary"));
        QVERIFY(
            h->waitForMessage(QStringLiteral("微信插件安装失败：无法连接到插件下载源，请检查网络后重试。")));
        QVERIFY(!h->messages->history().contains(QStringLiteral("微信插件已安装，现在可以点“开始扫码”。")));
        QVERIFY(waitUntil([&] { return named<QPushButton>(card(), "wechatPrimary")->isEnabled(); }));
        QCOMPARE(named<QPushButton>(card(), "wechatPrimary")->text(), QStringLiteral("安装插件"));
        const Json config = json_util::parse(h->project.read(QStringLiteral("config/openclaw.json")));
        // Either there is no plugins section at all or its entries leave this plugin out; the
        // first test keeps the lookup from running without a section.
        QVERIFY(!config.contains("plugins") || !config["plugins"]["entries"].contains("openclaw-weixin"));
    }

    void clearingSwitchesTheChannelOff()
    {
        // Starts fully connected and enabled, so each change seen below comes from the clearing.
        h->project.write(manifest, "{}");
        h->project.write(accountsIndex, R"(["bot-a"])");
        h->project.write(QStringLiteral("config/weixin.json"), R"({"enabled": true})");
        open();
        click(named<QPushButton>(card(), "clearWechat"));
        ConfirmationDialog *dialog = nullptr;
        // The assignment inside the condition keeps the dialog that ended the wait, so it need not
        // be looked up again.
        QVERIFY(waitUntil([&] { return (dialog = openDialog()) != nullptr; }));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmationMessage"))->text(),
                 QStringLiteral("确认清空微信设置？这会停用微信接入。"));
        click(named<QPushButton>(dialog, "confirmationConfirm"));
        QVERIFY(h->waitForMessage(QStringLiteral("微信设置已清空。")));
        // The file is kept and set to false, not deleted.
        QVERIFY(json_util::parse(h->project.read(QStringLiteral("config/weixin.json")))["enabled"] ==
                Json(false));
        // The runtime is told too: a configured account without "enabled": false counts as enabled.
        QVERIFY(waitUntil([&] {
            const Json config = json_util::parse(h->project.read(QStringLiteral("config/openclaw.json")));
            return config["channels"]["openclaw-weixin"]["enabled"] == Json(false);
        }));
        QVERIFY(h->project.exists(accountsIndex)); // the plugin and its accounts stay
        QVERIFY(waitUntil([&] { return pillText() == QStringLiteral("未启用"); }));
    }

    // The plugin's state cannot be read: the card shows nothing installed, and its actions only say why.
    void anUnreadableStateOnlySaysWhy()
    {
        h->project.write(manifest, "{}");
        // A plain file where a folder is expected makes the read fail, although the manifest
        // beside it is in place.
        h->project.write(QStringLiteral("config/state/extensions/openclaw-weixin/node_modules"),
                         "not a folder");
        open();
        // Makes sure the read really failed; without an error the rest would only test an ordinary
        // install.
        QVERIFY(h->scope->wechatPluginStatusProvider().hasError());
        const QString error = h->scope->wechatPluginStatusProvider().errorTextForm();
        QCOMPARE(named<QPushButton>(card(), "wechatPrimary")->text(), QStringLiteral("安装插件"));
        click(named<QPushButton>(card(), "wechatPrimary"));
        QVERIFY(h->waitForMessage(error));
        // The button reads 安装插件, but with the state unknown it must not run any command.
        QVERIFY(h->runner->calls.isEmpty());
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included at the end.
QTEST_MAIN(TestWechatCard)
#include "test_wechat_card.moc"
