/*
 * Drives the updates page and the start-up update prompt with simulated clicks, while a local
 * HTTPS server plays the publisher. A test scripts the server's replies first, builds a harness
 * pointed at that server, shows the page or the whole shell, and waits for the manifest's answer
 * before it clicks. Results are read from what a user would see (dialog labels, card facts,
 * messages) and from what changed in the temporary project folder. Downloads, dialogs and file
 * work finish on later turns of the event loop, so checks on them wait for a condition instead of
 * reading once.
 */
#include "app/shell/app_shell_page.h"
#include "core/project/runtime_version.h"
#include "features/shared/drawer_frame.h"
#include "features/shared/maintenance_action_card.h"
#include "features/updates/backup_list_panel.h"
#include "features/updates/startup_update_prompt.h"
#include "features/updates/update_info_dialog.h"
#include "features/updates/updates_page.h"
#include "page_harness.h"
#include "support/local_http_server.h"

#include <QAccessible>
#include <QCryptographicHash>
#include <QDialog>
#include <QFile>
#include <QPushButton>

namespace {
// Finds the update dialog by object name among the application's top-level windows, so a caller
// needs no pointer to whoever opened it. The null result is used both ways: tests wait for it to
// end, and later wait for it to return.
QDialog *updateDialog()
{
    // Visibility is part of the test because a closed dialog can stay in this list until its
    // deferred deletion runs. The cast is unchecked: the object name is the one proof of the type.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("updateInfoDialog") && widget->isVisible())
            return static_cast<QDialog *>(widget);
    return nullptr;
}

// The card's button once it can be pressed, then 开始更新 in the dialog it opens; false when either never
// came.
bool startUpdateFrom(MaintenanceActionCard *card)
{
    // The card keeps its button disabled until the first manifest answer is in, and a click on a
    // disabled button does nothing, so clicking at once would be lost.
    if (!waitUntil([&] { return card->primaryButton()->isEnabled(); }))
        return false;
    QTest::mouseClick(card->primaryButton(), Qt::LeftButton);
    if (!waitUntil([] { return updateDialog() != nullptr; }))
        return false;
    // Use this helper only with a manifest that offers a newer version: the dialog for an
    // up-to-date runtime has no such button, and the lookup would then give null.
    QTest::mouseClick(updateDialog()->findChild<QPushButton *>(QStringLiteral("startUpdate")),
                      Qt::LeftButton);
    return true;
}

// Collects the text of the labels at any depth, as set and not as rendered. An expected string
// must therefore carry the markup too, such as the bold tags around a version number.
QStringList dialogTexts(QDialog *dialog)
{
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}
} // namespace

// Tests that need a server declare it before the harness, so the harness and its page are
// destroyed first and the server outlives whatever they still ask of it.
class TestUpdatesPage : public QObject
{
    Q_OBJECT
private:
    // @HERE@ names this system's package, @OTHER@ another system's.
    LocalHttpServer::Reply manifest(QByteArray json, int delayMs = 0)
    {
        // The marks are replaced in the raw text before it is served. On Linux @HERE@ becomes
        // linux and @OTHER@ becomes windows; on Windows it is the reverse. The two always differ,
        // and a manifest without marks passes through unchanged.
        const QByteArray here = Platform::hostOsKey().toUtf8();
        json.replace("@HERE@", here).replace("@OTHER@", here == "windows" ? "linux" : "windows");
        LocalHttpServer::Reply reply = LocalHttpServer::answer(200, json);
        reply.delayMs = delayMs;
        return reply;
    }

    // A package of the stand-in runtime (release 2026.9.1) with this behaviour, served with its manifest.
    void serveStandInRuntime(LocalHttpServer &server, const QByteArray &behaviour)
    {
        // The scratch folder lasts only for this call. The finished zip is read back into the
        // reply's body below, so the server does not need the file afterwards.
        TempProject scratch;
        QFile standIn(fixturePath(QStringLiteral("openclaw/openclaw.mjs")));
        QVERIFY(standIn.open(QIODevice::ReadOnly));
        writeZip(
            scratch.path(QStringLiteral("r.zip")),
            {{QStringLiteral("openclaw/package.json"), R"({"name": "openclaw", "version": "2026.9.1"})", {}},
             {QStringLiteral("openclaw/openclaw.mjs"), standIn.readAll(), {}},
             {QStringLiteral("openclaw/standin.json"), behaviour, {}}});
        server.script(QStringLiteral("/r.zip"),
                      {LocalHttpServer::answer(200, scratch.read(QStringLiteral("r.zip")))});
        // The package address contains the server's own address, which is known only once the
        // server exists, so the manifest is assembled here and not written as a constant.
        server.script(QStringLiteral("/manifest.json"),
                      {manifest(QStringLiteral("{\"runtime\": {\"version\": \"2026.9.1\", \"url\": \"%1\"}}")
                                    .arg(server.url(QStringLiteral("/r.zip")))
                                    .toUtf8())});
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so a version
    // that startupPrompt sets, even the empty one, does not reach the next test.
    void init() { QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0")); }

    // The start-up prompt: once per run, only when both versions are known, the local one is not empty and
    // the manifest names another; "关闭" is final for the run, and a reload does not ask again.
    void startupPrompt_data()
    {
        // Columns are the app's own version, the manifest, whether a dialog is expected, and the
        // version it should name. The last is read only in rows that ask, so the others leave it
        // empty.
        QTest::addColumn<QString>("local");
        QTest::addColumn<QByteArray>("manifestJson");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<QString>("latestShown");
        QTest::newRow("equal versions")
            << "1.0.0" << QByteArray(R"({"launcher": {"version": "1.0.0"}})") << false << "";
        QTest::newRow("empty local version")
            << "" << QByteArray(R"({"launcher": {"version": "2.0.0"}})") << false << "";
        // This row has a package for this platform, so the version alone decides: 0.9.0 differs
        // from 1.0.0 but is lower. A plain "not equal" check would wrongly ask here.
        QTest::newRow("older published version")
            << "1.0.0"
            << QByteArray(
                   R"({"launcher": {"version": "0.9.0", "packages": {"@HERE@": "https:\/\/x/l.zip"}}})")
            << false << "";
        // The one row that asks: 1.1.0 is higher than 1.0.0 and this platform has a package. The
        // \/ is JSON's escaped slash, and the address is not fetched because the test closes the
        // dialog without accepting.
        QTest::newRow("newer published version")
            << "1.0.0"
            << QByteArray(
                   R"({"launcher": {"version": "1.1.0", "packages": {"@HERE@": "https:\/\/x/l.zip"}}})")
            << true << "1.1.0";
        // The manifest is valid but speaks of the runtime alone, so there is no published app
        // version to compare with.
        QTest::newRow("launcher without version")
            << "1.0.0" << QByteArray(R"({"runtime": {"version": "x"}})") << false << "";
        // Nothing this platform can install: no offer that would lead nowhere.
        QTest::newRow("no package for this platform")
            << "1.0.0"
            << QByteArray(
                   R"({"launcher": {"version": "2.0.0", "packages": {"@OTHER@": "https:\/\/x/w.zip"}}})")
            << false << "";
    }
    // Runs in two rounds. The first checks what the prompt does with the first answer; the second
    // reloads the same manifest and expects silence in every row, including the one that asked
    // before.
    void startupPrompt()
    {
        QFETCH(QString, local);
        QFETCH(QByteArray, manifestJson);
        QFETCH(bool, asks);
        QFETCH(QString, latestShown);
        // Replaces the version from init, and must come before the shell is built so that the
        // prompt compares against the row's value.
        QCoreApplication::setApplicationVersion(local);
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        server.script(QStringLiteral("/manifest.json"), {manifest(manifestJson)});
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        auto *shell = new AppShellPage(*h.context, *h.scope, *h.router);
        h.window.layout()->addWidget(shell);
        h.window.show();
        // Without this wait a missing dialog would prove nothing, since the answer might simply
        // not have arrived yet.
        QVERIFY(waitUntil([&] { return h.scope->updateManifestProvider().hasValue(); }));
        if (!asks) {
            // Absence cannot be waited for, so the event loop runs for a moment to give an
            // unwanted dialog its chance to open.
            QTest::qWait(100);
            QVERIFY(!updateDialog());
            // Deciding not to ask counts as a decision too. With 1.0.0 as the local version the
            // flag is true though no dialog came; with an empty local version the prompt had
            // nothing to compare and stays undecided.
            QCOMPARE(shell->updatePrompt()->hasDecided(), !local.isEmpty());
        } else {
            QVERIFY(waitUntil([] { return updateDialog() != nullptr; }));
            QVERIFY(
                dialogTexts(updateDialog()).contains(QStringLiteral("最新版本：<b>%1</b>").arg(latestShown)));
            QTest::mouseClick(updateDialog()->findChild<QPushButton *>(QStringLiteral("closeUpdateInfo")),
                              Qt::LeftButton);
            QVERIFY(waitUntil([] { return updateDialog() == nullptr; }));
        }
        // The reload brings the same versions, so in the asking row 1.1.0 is still newer than
        // 1.0.0. Silence now can come only from the decision already taken.
        h.scope->updateManifestProvider().invalidate();
        QVERIFY(waitUntil([&] { return !h.scope->updateManifestProvider().isLoading(); }));
        QTest::qWait(100);
        QVERIFY(!updateDialog());
        // Closing the dialog must not navigate; accepting it is what leads to the updates page.
        QCOMPARE(h.router->location(), QStringLiteral("/welcome"));
        // Deleted by hand while the harness still lives, because the shell was built on the
        // harness's context, scope and router.
        delete shell;
    }

    // The prompt asks for the manifest once its frame has been painted, not while the frame is built.
    void startupPromptWaitsForTheFirstPaint()
    {
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        server.script(
            QStringLiteral("/manifest.json"),
            {manifest(R"({"launcher": {"version": "2.0.0", "packages": {"@HERE@": "https:\/\/x/l.zip"}}})")});
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        auto *shell = new AppShellPage(*h.context, *h.scope, *h.router);
        h.window.layout()->addWidget(shell);
        // The shell is in the layout but the window is still hidden, so nothing is painted. The
        // wait keeps the event loop turning, so a request sent too early would reach the server
        // and be counted below.
        QTest::qWait(200);
        QCOMPARE(server.hits(QStringLiteral("/manifest.json")), 0);
        QVERIFY(!shell->updatePrompt()->hasDecided());
        // Showing the window leads to the first paint, which is what releases the prompt's
        // request.
        h.window.show();
        QVERIFY(waitUntil([] { return updateDialog() != nullptr; }));
        // One request serves the whole start: neither the paint nor the opened dialog may cause a
        // second.
        QCOMPARE(server.hits(QStringLiteral("/manifest.json")), 1);
        QTest::mouseClick(updateDialog()->findChild<QPushButton *>(QStringLiteral("closeUpdateInfo")),
                          Qt::LeftButton);
        delete shell;
    }

    // Accepting opens the Updates page and installs there; a failure is said and clears the progress.
    void startupPromptAcceptedGoesToUpdates()
    {
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        // No reply is scripted for the package path, so the offer is real but its download ends in
        // HTTP 404. That takes the test through acceptance, navigation and failure without
        // replacing anything.
        server.script(QStringLiteral("/manifest.json"),
                      {manifest(QStringLiteral("{\"launcher\": {\"version\": \"2.0.0\", \"packages\": "
                                               "{\"@HERE@\": \"%1\"}}}")
                                    .arg(server.url(QStringLiteral("/gone.zip")))
                                    .toUtf8())});
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        auto *shell = new AppShellPage(*h.context, *h.scope, *h.router);
        h.window.layout()->addWidget(shell);
        h.window.show();
        QVERIFY(waitUntil([] { return updateDialog() != nullptr; }));
        QTest::mouseClick(updateDialog()->findChild<QPushButton *>(QStringLiteral("startUpdate")),
                          Qt::LeftButton);
        // The click first changes the route. The failure message below comes from the installation
        // that goes on after it.
        QVERIFY(waitUntil([&] { return h.router->location() == QStringLiteral("/updates"); }));
        QVERIFY(
            h.waitForMessage(QStringLiteral("砚溪助手更新失败：服务器上没有找到所需的内容（HTTP 404）。")));
        // The progress must be back to nothing, or the card would go on looking busy after the
        // failure. The app must not have asked to end either, since no script is waiting to
        // replace it.
        QCOMPARE(h.scope->appUpdateProgressProvider().get(), std::nullopt);
        QCOMPARE(h.appExits, 0);
        delete shell;
    }

    // A counted step with files done of files total fills the bar that far; any other step keeps it running.
    void countedProgressFillsTheBar()
    {
        // No server is needed here: the test sets the shared progress provider directly and reads
        // the card at once, as the card follows the provider and not a particular download.
        PageHarness h;
        auto *page = h.show<UpdatesPage>();
        // 30 of 120 files is 30 * 100 / 120 = 25 percent, and both numbers also appear in the
        // text.
        h.scope->runtimeUpdateProgressProvider().set(
            UpdateProgress{UpdateProgress::Step::Extracting, 30, 120});
        QCOMPARE(named<MaintenanceActionCard>(page, "runtimeCard")->progressText(),
                 QStringLiteral("正在解压更新包... 30 / 120"));
        QCOMPARE(named<MaintenanceActionCard>(page, "runtimeCard")->progressPercent(), 25);
        // This step carries no counts, so there is no share to show. The card reports -1, its
        // value for a bar that runs without a filled part, and leaves numbers out of the text.
        h.scope->runtimeUpdateProgressProvider().set(UpdateProgress{UpdateProgress::Step::ReplacingRuntime});
        QCOMPARE(named<MaintenanceActionCard>(page, "runtimeCard")->progressText(),
                 QStringLiteral("正在替换运行时..."));
        QCOMPARE(named<MaintenanceActionCard>(page, "runtimeCard")->progressPercent(), -1);
        h.scope->runtimeUpdateProgressProvider().set(std::nullopt);
    }

    void checkButtonsWaitForTheFirstAnswer_data()
    {
        // Both rows get the same body and differ only in the status, so a 500 must count as a
        // failure even though the JSON inside it could be read. The two cards word that failure
        // differently.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("appLine");
        QTest::addColumn<QString>("runtimeLine");
        QTest::newRow("answered") << 200 << "发现新版本: 9.9.9"
                                  << "已是最新版本";
        QTest::newRow("failed") << 500 << "检查更新失败，请检查网络连接。"
                                << "检查失败";
    }
    void checkButtonsWaitForTheFirstAnswer()
    {
        QFETCH(int, status);
        QFETCH(QString, appLine);
        QFETCH(QString, runtimeLine);
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        LocalHttpServer::Reply reply = LocalHttpServer::answer(
            status, R"({"launcher": {"version": "9.9.9"}, "runtime": {"version": "2026.3.24"}})");
        // Holds the answer back long enough for the checks right after show to see the page while
        // it is still checking. An instant answer could enable the buttons before they are looked
        // at.
        reply.delayMs = 300;
        server.script(QStringLiteral("/manifest.json"), {reply});
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        auto *page = h.show<UpdatesPage>();
        QVERIFY(!named<MaintenanceActionCard>(page, "appCard")->primaryButton()->isEnabled());
        QVERIFY(!named<MaintenanceActionCard>(page, "runtimeCard")->primaryButton()->isEnabled());
        QCOMPARE(named<MaintenanceActionCard>(page, "appCard")->firstFact(), QStringLiteral("正在检查..."));
        QVERIFY(waitUntil(
            [&] { return named<MaintenanceActionCard>(page, "runtimeCard")->primaryButton()->isEnabled(); }));
        // Checked without a wait of its own: both cards depend on the same manifest answer, so
        // what frees one button must free the other.
        QVERIFY(named<MaintenanceActionCard>(page, "appCard")->primaryButton()->isEnabled());
        QCOMPARE(named<MaintenanceActionCard>(page, "appCard")->firstFact(), appLine);
        // The installed version is read from the project folder and not from the manifest, so it
        // can arrive separately and needs its own wait. For the same reason it is shown in the
        // failed row too.
        QVERIFY(waitUntil([&] {
            return named<MaintenanceActionCard>(page, "runtimeCard")->secondFact() ==
                   QStringLiteral("2026.3.24");
        }));
        QCOMPARE(named<MaintenanceActionCard>(page, "runtimeCard")->firstFact(), runtimeLine);
        QVERIFY(!named<MaintenanceActionCard>(page, "runtimeCard")
                     ->secondaryButton()
                     ->isEnabled()); // nothing to roll back to
    }

    void checkingOfflineSaysSo()
    {
        // A free port has no listener, so the connection is refused. The first check therefore
        // fails without a server having to be scripted.
        PageHarness h(QStringLiteral("https://127.0.0.1:%1").arg(freeLocalPort()),
                      LocalHttpServer::testTls());
        auto *page = h.show<UpdatesPage>();
        // A failed first check must still enable the button, as pressing it is how the user tries
        // again.
        QVERIFY(waitUntil(
            [&] { return named<MaintenanceActionCard>(page, "runtimeCard")->primaryButton()->isEnabled(); }));
        QTest::mouseClick(named<MaintenanceActionCard>(page, "runtimeCard")->primaryButton(), Qt::LeftButton);
        // Only the start is compared, because the cause of the failure follows it. The history is
        // tested for being empty first, since last() on an empty list is not allowed.
        QVERIFY(waitUntil([&] {
            return !h.messages->history().isEmpty() &&
                   h.messages->history().last().startsWith(QStringLiteral("检查更新失败，请检查网络连接。 "));
        }));
        // Without a manifest there is no version to show, so the message takes the place of the
        // dialog.
        QVERIFY(!updateDialog());
    }

    void upToDateRuntimeOffersNothing()
    {
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        server.script(QStringLiteral("/manifest.json"),
                      {manifest(R"({"runtime": {"version": "2026.3.24"}})")});
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        auto *page = h.show<UpdatesPage>();
        QVERIFY(waitUntil(
            [&] { return named<MaintenanceActionCard>(page, "runtimeCard")->primaryButton()->isEnabled(); }));
        QTest::mouseClick(named<MaintenanceActionCard>(page, "runtimeCard")->primaryButton(), Qt::LeftButton);
        // The dialog opens even when there is nothing to install, so the press always gets an
        // answer. What differs is its content: a line saying so, and no start button, which the
        // next checks confirm.
        QVERIFY(waitUntil([] { return updateDialog() != nullptr; }));
        QDialog *dialog = updateDialog();
        QVERIFY(dialogTexts(dialog).contains(QStringLiteral("已是最新版本，无需更新。")));
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("startUpdate")));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("closeUpdateInfo")),
                          Qt::LeftButton);
        QVERIFY(waitUntil([] { return updateDialog() == nullptr; }));
    }

    void applicationPackageMissingForThisPlatform()
    {
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        // The version is newer but the package is for another system. Where the start-up prompt
        // stays silent on such a manifest, the card opens the dialog, since the user asked, and
        // says what is missing after the start is pressed.
        server.script(
            QStringLiteral("/manifest.json"),
            {manifest(
                R"({"launcher": {"version": "9.9.9", "packages": {"@OTHER@": "https:\/\/x/w.zip"}}})")});
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        auto *page = h.show<UpdatesPage>();
        QVERIFY(waitUntil(
            [&] { return named<MaintenanceActionCard>(page, "appCard")->primaryButton()->isEnabled(); }));
        QTest::mouseClick(named<MaintenanceActionCard>(page, "appCard")->primaryButton(), Qt::LeftButton);
        QVERIFY(waitUntil([] { return updateDialog() != nullptr; }));
        QTest::mouseClick(updateDialog()->findChild<QPushButton *>(QStringLiteral("startUpdate")),
                          Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("当前平台暂无可用的更新包。")));
    }

    // The application card: the package for this platform is downloaded and handed to the script, which the
    // app starts before it ends; a failure says why and leaves the card usable; the rollback does the same.
    void applicationUpdateAndRollback_data()
    {
        // With false the package path stays unscripted and the server answers 404, so one test
        // covers both the hand-over and its failure.
        QTest::addColumn<bool>("served");
        QTest::newRow("package served") << true;
        QTest::newRow("package missing") << false;
    }
    void applicationUpdateAndRollback()
    {
        QFETCH(bool, served);
        // Only the served row is skipped on Windows. The row with the missing package ends before
        // any script is written, so it runs on every system.
        if (served && Platform::hostOs() == HostOs::Windows)
            QSKIP("the POSIX package and script's hand-over; Windows's batch scripts run in "
                  "test_windows_update");
        TempProject scratch;
        writeZip(scratch.path(QStringLiteral("a.zip")), {{QStringLiteral("pelidor/pelidor"), "new app", {}}});
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        if (served)
            server.script(QStringLiteral("/a.zip"),
                          {LocalHttpServer::answer(200, scratch.read(QStringLiteral("a.zip")))});
        server.script(QStringLiteral("/manifest.json"),
                      {manifest(QStringLiteral("{\"launcher\": {\"version\": \"9.9.9\", \"packages\": "
                                               "{\"@HERE@\": \"%1\"}}}")
                                    .arg(server.url(QStringLiteral("/a.zip")))
                                    .toUtf8())});
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        // This text stands for the installed program. It is recognised again in the backup folder
        // further down, which shows that the old file was kept and not the new one.
        h.project.write(QStringLiteral("pelidor"), "old app");
        auto *page = h.show<UpdatesPage>();
        QVERIFY(waitUntil(
            [&] { return named<MaintenanceActionCard>(page, "appCard")->primaryButton()->isEnabled(); }));
        QTest::mouseClick(named<MaintenanceActionCard>(page, "appCard")->primaryButton(), Qt::LeftButton);
        QVERIFY(waitUntil([] { return updateDialog() != nullptr; }));
        QTest::mouseClick(updateDialog()->findChild<QPushButton *>(QStringLiteral("startUpdate")),
                          Qt::LeftButton);
        // The failure row ends here: progress cleared, the button usable again and no request to
        // end the app, so the user can simply retry.
        if (!served) {
            QVERIFY(h.waitForMessage(
                QStringLiteral("砚溪助手更新失败：服务器上没有找到所需的内容（HTTP 404）。")));
            QCOMPARE(h.scope->appUpdateProgressProvider().get(), std::nullopt);
            QVERIFY(named<MaintenanceActionCard>(page, "appCard")->primaryButton()->isEnabled());
            QCOMPARE(h.appExits, 0);
            return;
        }
        // The harness counts the app's requests to end, so the test goes on and can look at what
        // would have been left behind.
        QVERIFY(waitUntil([&] { return h.appExits == 1; }));
        // Unlike after a failure, the progress is not cleared on success: it stays at the
        // restarting step so that nothing else can be started while the script waits for the app
        // to go.
        QCOMPARE(h.scope->appUpdateProgressProvider().get(),
                 ProgressState(UpdateProgress{UpdateProgress::Step::Restarting}));
        QCOMPARE(named<MaintenanceActionCard>(page, "appCard")->progressText(),
                 QStringLiteral("正在重启应用..."));
        QVERIFY(!named<MaintenanceActionCard>(page, "appCard")
                     ->primaryButton()
                     ->isEnabled()); // busy until the app has gone
        // The script's full path is the sole argument of the last recorded call. Together with the
        // exit count this shows that the script was started before the app would have gone.
        QCOMPARE(h.runner->calls.last().arguments,
                 QStringList({h.project.path(QStringLiteral("_update_launcher.sh"))}));
        // The backup must already be there at the moment the app ends, because the rollback
        // depends on it.
        QCOMPARE(h.project.read(QStringLiteral("update_backups/launcher/app/pelidor")),
                 QByteArray("old app"));

        // Made again after the restart: the backup offers the rollback.
        h.scope->appUpdateProgressProvider().set(std::nullopt);
        // The provider still holds its answer from before the update, when there was no backup. A
        // real restart would ask afresh; here the cached answer has to be dropped by hand.
        h.scope->hasAppRollbackProvider().invalidate();
        QVERIFY(waitUntil(
            [&] { return named<MaintenanceActionCard>(page, "appCard")->secondaryButton()->isVisible(); }));
        QTest::mouseClick(named<MaintenanceActionCard>(page, "appCard")->secondaryButton(), Qt::LeftButton);
        ConfirmationDialog *confirm = nullptr;
        QVERIFY(waitUntil([&] { return (confirm = openDialog()) != nullptr; }));
        QTest::mouseClick(named<QPushButton>(confirm, "confirmationConfirm"), Qt::LeftButton);
        // The count goes from 1 to 2 because the rollback hands over to a script and ends the app
        // just as the update does.
        QVERIFY(waitUntil([&] { return h.appExits == 2; }));
        QVERIFY(h.project.exists(QStringLiteral("_rollback_launcher.sh")));
    }

    // The start-up prompt and a page's dialog asked for in the same turn of the event loop: one shows and
    // takes the clicks; the other opens once it is closed, and takes them then.
    void oneDialogAtATime()
    {
        PageHarness h;
        h.show<UpdatesPage>();
        std::optional<bool> promptAnswer;
        // The outer optional tells whether the coroutine has finished, the inner one is what the
        // confirmation returned. With a single level, "still open" and "closed without an answer"
        // would look the same.
        std::optional<std::optional<bool>> pageAnswer;
        // Both lambdas are coroutines that capture by reference, so they are kept in named
        // variables. A temporary lambda would be destroyed at the first suspension and the rest of
        // the body would use dead captures.
        const auto prompt = [&]() -> QCoro::Task<> {
            promptAnswer =
                co_await askUpdate(&h.window, QStringLiteral("砚溪助手更新"), QStringLiteral("1.0.0"),
                                   QStringLiteral("1.1.0"), QString(), true);
        };
        const auto pageDialog = [&]() -> QCoro::Task<> {
            pageAnswer =
                co_await ConfirmationDialog::ask(&h.window, QStringLiteral("确认回退到上一个版本？"));
        };
        // QCoro tasks start running at the call and return at their first suspension, so both
        // requests are made before the event loop turns once. Their order matters: the first to
        // ask is the first to be shown.
        prompt();
        pageDialog();
        QVERIFY(waitUntil([] { return updateDialog() != nullptr; }));
        // The second dialog must not be open at all, not even behind the first, where the two
        // would compete for clicks.
        QCOMPARE(openDialog(), nullptr);
        QTest::mouseClick(updateDialog()->findChild<QPushButton *>(QStringLiteral("closeUpdateInfo")),
                          Qt::LeftButton);
        QVERIFY(waitUntil([&] { return promptAnswer.has_value(); }));
        QCOMPARE(*promptAnswer, false);
        ConfirmationDialog *confirm = nullptr;
        QVERIFY(waitUntil([&] { return (confirm = openDialog()) != nullptr; }));
        // Checked after the second dialog has appeared, so the two were not visible together at
        // the change-over either.
        QCOMPARE(updateDialog(), nullptr);
        QTest::mouseClick(named<QPushButton>(confirm, "confirmationConfirm"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return pageAnswer.has_value(); }));
        QCOMPARE(*pageAnswer, std::optional<bool>(true));
    }

    // Every download offers 取消 in place of the rollback; it stops the download, says so, and leaves
    // neither the partial package nor its working folder.
    void aDownloadCanBeCancelled_data()
    {
        QTest::addColumn<bool>("runtime");
        QTest::newRow("runtime") << true;
        QTest::newRow("application") << false;
    }
    void aDownloadCanBeCancelled()
    {
        QFETCH(bool, runtime);
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        // Exactly 1024 * 1024 bytes, so that the total reads 1.00 MB and the half that is sent
        // reads 0.50 MB and 50%.
        LocalHttpServer::Reply stalls = LocalHttpServer::answer(200, QByteArray(1048576, 'z'));
        stalls.bodyPauseMs = 600000; // half of it, then nothing while the test runs
        server.script(QStringLiteral("/p.zip"), {stalls});
        const QString url = server.url(QStringLiteral("/p.zip"));
        server.script(
            QStringLiteral("/manifest.json"),
            {manifest(runtime ? QStringLiteral("{\"runtime\": {\"version\": \"2026.9.1\", \"url\": \"%1\"}}")
                                    .arg(url)
                                    .toUtf8()
                              : QStringLiteral("{\"launcher\": {\"version\": \"9.9.9\", \"packages\": "
                                               "{\"@HERE@\": \"%1\"}}}")
                                    .arg(url)
                                    .toUtf8())});
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        auto *page = h.show<UpdatesPage>();
        MaintenanceActionCard *card = runtime ? named<MaintenanceActionCard>(page, "runtimeCard")
                                              : named<MaintenanceActionCard>(page, "appCard");
        QVERIFY(startUpdateFrom(card));
        // Waiting for the exact halfway text makes sure the download has begun and now stands
        // still, so the cancel falls in its middle and cannot lose a race against completion.
        QVERIFY(waitUntil(
            [&] { return card->progressText() == QStringLiteral("正在下载：0.50 / 1.00 MB (50%)"); }));
        // The same button serves both purposes: its text changes while a download runs. It must be
        // enabled even though there is no earlier version to roll back to.
        QCOMPARE(card->secondaryButton()->text(), QStringLiteral("取消"));
        QVERIFY(card->secondaryButton()->isEnabled());
        QTest::mouseClick(card->secondaryButton(), Qt::LeftButton);
        QVERIFY(h.waitForMessage(runtime ? QStringLiteral("已取消运行时更新，当前版本未作改动。")
                                         : QStringLiteral("已取消砚溪助手更新，当前版本未作改动。")));
        // The message can appear before the card is idle again, so the end of the progress is
        // awaited before the button's text and state are read.
        QVERIFY(waitUntil([&] { return card->progressText().isEmpty(); }));
        QCOMPARE(card->secondaryButton()->text(), QStringLiteral("回退上个版本"));
        QVERIFY(card->primaryButton()->isEnabled());
        // The two updates work in separate folders, so each row looks for its own. Its absence
        // covers the partial package inside it as well.
        QVERIFY(!h.project.exists(runtime ? QStringLiteral(".update_temp")
                                          : QStringLiteral(".update_temp_launcher")));
        QCOMPARE(h.appExits, 0);
    }

    void runtimeUpdateThenRollback()
    {
        TempProject scratch;
        // The new script is a single comment line, which does nothing when run. That is enough
        // here because no gateway was started before the update.
        writeZip(
            scratch.path(QStringLiteral("r.zip")),
            {{QStringLiteral("openclaw/package.json"), R"({"name": "openclaw", "version": "2026.9.1"})", {}},
             {QStringLiteral("openclaw/openclaw.mjs"), "// new", {}}});
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        // Kept in a variable because the served body, the size and the SHA-256 in the manifest
        // must come from the very same bytes; a zip written a second time could differ.
        const QByteArray package = scratch.read(QStringLiteral("r.zip"));
        server.script(QStringLiteral("/r.zip"), {LocalHttpServer::answer(200, package)});
        // A package the manifest describes: it is checked before anything is replaced.
        server.script(
            QStringLiteral("/manifest.json"),
            {manifest(
                QStringLiteral("{\"runtime\": {\"version\": \"2026.9.1\", \"releaseNotes\": \"新功能\", "
                               "\"url\": \"%1\", \"size\": %2, \"sha256\": \"%3\"}}")
                    .arg(server.url(QStringLiteral("/r.zip")))
                    .arg(package.size())
                    .arg(QString::fromLatin1(
                        QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex()))
                    .toUtf8())});
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        auto *page = h.show<UpdatesPage>();
        QVERIFY(waitUntil(
            [&] { return named<MaintenanceActionCard>(page, "runtimeCard")->primaryButton()->isEnabled(); }));
        QCOMPARE(named<MaintenanceActionCard>(page, "runtimeCard")->firstFact(),
                 QStringLiteral("发现新版本: 2026.9.1"));
        QTest::mouseClick(named<MaintenanceActionCard>(page, "runtimeCard")->primaryButton(), Qt::LeftButton);
        QVERIFY(waitUntil([] { return updateDialog() != nullptr; }));
        QVERIFY(dialogTexts(updateDialog()).contains(QStringLiteral("新功能")));
        QTest::mouseClick(updateDialog()->findChild<QPushButton *>(QStringLiteral("startUpdate")),
                          Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("运行时更新完成，微信插件已同步更新。")));
        // The card refreshes after the message, so the new version and the enabled rollback button
        // are awaited together. The button can be enabled now because the update left the previous
        // runtime behind.
        QVERIFY(waitUntil([&] {
            return named<MaintenanceActionCard>(page, "runtimeCard")->secondFact() ==
                       QStringLiteral("2026.9.1") &&
                   named<MaintenanceActionCard>(page, "runtimeCard")->secondaryButton()->isEnabled();
        }));
        QCOMPARE(named<MaintenanceActionCard>(page, "runtimeCard")->progressText(), QString());

        QTest::mouseClick(named<MaintenanceActionCard>(page, "runtimeCard")->secondaryButton(),
                          Qt::LeftButton);
        QVERIFY(waitUntil([] { return openDialog() != nullptr; }));
        QTest::mouseClick(named<QPushButton>(openDialog(), "confirmationConfirm"), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("已回滚到上一个版本。")));
        // The rollback uses up its backup: the version returns to 2026.3.24 and the button is
        // disabled again, so a second rollback has nothing to go to.
        QVERIFY(waitUntil([&] {
            return named<MaintenanceActionCard>(page, "runtimeCard")->secondFact() ==
                       QStringLiteral("2026.3.24") &&
                   !named<MaintenanceActionCard>(page, "runtimeCard")->secondaryButton()->isEnabled();
        }));
    }

    // The new runtime reads the saved settings before anything of the folder changes: one it would refuse is
    // not installed, and the refusal says why in its words; the running gateway stays as it was.
    void anUpdateTheNewRuntimeWouldRefuseIsNotMade()
    {
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        // The packaged runtime is told to report one issue, with the path of the setting it
        // objects to. The download and unpacking succeed, so the refusal is the only thing that
        // can stop the update.
        serveStandInRuntime(
            server,
            R"({"validate": {"issues": [{"path": "channels.telegram.streaming", "message": "Expected object"}]}})");
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        h.project.write(QStringLiteral("config/model.json"), readyModelJson);
        // Runs to its end before the page is shown, so that the settings have been written out for
        // the new runtime to judge.
        drive(h.scope->configRepositoryProvider().syncRuntimeFiles());
        auto *page = h.show<UpdatesPage>();
        auto *card = named<MaintenanceActionCard>(page, "runtimeCard");
        QVERIFY(startUpdateFrom(card));
        // Matches the beginning of the latest message, as the refusal's own words follow it. The
        // long limit leaves room for the download, the unpacking and a run of the new runtime.
        QVERIFY(waitUntil(
            [&] {
                const QStringList said = h.messages->history();
                return !said.isEmpty() && said.last().startsWith(QStringLiteral("运行时更新失败："));
            },
            60000));
        const QString said = h.messages->history().last();
        // Both the explanation and the setting's path must be in the text, so the user learns what
        // to change. The whole message is printed if the check fails.
        QVERIFY2(said.contains(QStringLiteral("新版本的 OpenClaw 不接受现在的配置，没有更新：")) &&
                     said.contains(QStringLiteral("channels.telegram.streaming")),
                 qPrintable(said));
        // Three traces are checked: the installed version is the old one, the working folder is
        // gone, and no backup exists. The last shows that the refusal came before the old runtime
        // was set aside.
        QCOMPARE(readOpenClawVersion(h.project.paths().openClawPackageJson()), QStringLiteral("2026.3.24"));
        QVERIFY(!h.project.exists(QStringLiteral(".update_temp")));
        QVERIFY(!h.project.exists(QStringLiteral("update_backups/runtime/openclaw")));
    }

    // The card promises that a gateway running before the update runs after it; the runtime's old verdicts
    // on openclaw.json are dropped and the new runtime is asked.
    void aRunningGatewayRunsAgainAfterTheUpdateAndRollback()
    {
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        serveStandInRuntime(server, R"({"gateway": {"mode": "ready"}})");
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        h.standIn(R"({"mode":"ready"})");
        h.project.write(QStringLiteral("config/model.json"), readyModelJson);
        drive(h.scope->runtimeStatusNotifier().startQuietly());
        // The process number tells the old gateway from the new one. A missing or unreadable file
        // would convert to 0, which is why the later value is also checked for being above zero.
        const qint64 before = h.project.read(QStringLiteral("openclaw/gateway.pid")).trimmed().toLongLong();
        auto *page = h.show<UpdatesPage>();
        QVERIFY(startUpdateFrom(named<MaintenanceActionCard>(page, "runtimeCard")));
        QVERIFY(h.waitForMessage(QStringLiteral("运行时更新完成，微信插件已同步更新。")));
        // The completion message alone does not mean that the gateway is back. The card's progress
        // ends last, so the status is read after that.
        QVERIFY(waitUntil(
            [&] { return named<MaintenanceActionCard>(page, "runtimeCard")->progressText().isEmpty(); },
            60000));
        // Held by reference, so the checks after the rollback read the provider's state at that
        // time and not a copy from now.
        const auto &status = h.scope->runtimeStatusProvider();
        QVERIFY(status.hasValue() && status.value().running && status.value().webUiReady);
        QCOMPARE(status.value().version, QStringLiteral("2026.9.1"));
        const qint64 after = h.project.read(QStringLiteral("openclaw/gateway.pid")).trimmed().toLongLong();
        QVERIFY(after > 0 && after != before); // the new runtime's gateway

        // Rolled back through the button's accessible action, as a screen reader's user does.
        QAccessibleInterface *back = QAccessible::queryAccessibleInterface(
            named<MaintenanceActionCard>(page, "runtimeCard")->secondaryButton());
        // The accessible name adds the card's title to the button's text, since several cards have
        // a button with the same words and a screen reader's user could not tell them apart.
        QCOMPARE(back->text(QAccessible::Name), QStringLiteral("回退上个版本：OpenClaw 更新"));
        back->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(waitUntil([] { return openDialog() != nullptr; }));
        QTest::mouseClick(named<QPushButton>(openDialog(), "confirmationConfirm"), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("已回滚到上一个版本。")));
        // The rollback restarts the gateway too, so the same wait is needed before its status
        // means anything.
        QVERIFY(waitUntil(
            [&] { return named<MaintenanceActionCard>(page, "runtimeCard")->progressText().isEmpty(); },
            60000));
        QVERIFY(status.hasValue() && status.value().running);
        QCOMPARE(status.value().version, QStringLiteral("2026.3.24"));
        // The gateway is a real process of its own, so it is stopped and waited for before the
        // temporary folder it runs in is removed.
        drive(h.scope->runtimeStatusNotifier().stop());
    }

    void backupsFromCardToDrawer()
    {
        // No reply is scripted, since the test looks at the backup card alone, which works on the
        // project folder and not on the manifest.
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        // Gives the backup a settings file to save.
        h.project.write(QStringLiteral("config/model.json"), "{}");
        auto *page = h.show<UpdatesPage>();
        QVERIFY(waitUntil([&] {
            return named<MaintenanceActionCard>(page, "backupCard")->secondFact() ==
                   QStringLiteral("暂无备份");
        }));
        QTest::mouseClick(named<MaintenanceActionCard>(page, "backupCard")->primaryButton(), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("配置已备份。")));
        // The time cannot be known beforehand, so only its form is checked: date and time to the
        // minute, with nothing before or after.
        QVERIFY(waitUntil([&] {
            return QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$"))
                .match(named<MaintenanceActionCard>(page, "backupCard")->secondFact())
                .hasMatch();
        }));
        QTest::mouseClick(named<MaintenanceActionCard>(page, "backupCard")->secondaryButton(),
                          Qt::LeftButton);
        BackupListPanel *panel = nullptr;
        // The panel does not exist until the drawer opens, and then it reads its list
        // asynchronously. Both conditions are needed, or the rows could be counted while the list
        // is still empty.
        QVERIFY(waitUntil([&] {
            panel = h.window.findChild<BackupListPanel *>();
            return panel && !panel->isLoading();
        }));
        QCOMPARE(panel->rowTexts().size(), 1);
        // Card and list must show the same backup with the same time: the row is the card's text
        // followed by a colon and the rest.
        QVERIFY(panel->rowTexts().first().startsWith(
            named<MaintenanceActionCard>(page, "backupCard")->secondFact() + QLatin1Char(':')));
        QTest::mouseClick(panel->deleteButton(0), Qt::LeftButton);
        QVERIFY(waitUntil([] { return openDialog() != nullptr; }));
        QTest::mouseClick(named<QPushButton>(openDialog(), "confirmationConfirm"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return panel->emptyText() == QStringLiteral("暂无备份"); }));
        // The card behind the drawer must follow the deletion by itself; otherwise it would go on
        // naming a backup that is gone.
        QVERIFY(waitUntil([&] {
            return named<MaintenanceActionCard>(page, "backupCard")->secondFact() ==
                   QStringLiteral("暂无备份");
        }));
    }
};

// These tests create widgets and so need the QApplication that QTEST_MAIN sets up; the guiless
// variant provides only a core application.
QTEST_MAIN(TestUpdatesPage)
#include "test_updates_page.moc"
