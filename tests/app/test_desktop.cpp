/*
 * Drives the settings page, the functions run at start, the main window and the tray against a
 * temporary project, and checks what the user sees as well as what lands in config/app.json. Each
 * test begins with a new PageHarness, whose scope holds the settings and status that the page, the
 * app and the tray share. Tests of the window build a PelidorApp on that scope with showApp, while
 * tests of the page alone show it through the harness. Since the app refers to the scope, it has
 * to go before the harness does.
 */
#include "app/app_tray.h"
#include "app/pelidor_app.h"
#include "app/shell/app_shell_page.h"
#include "app/shell/content_surface.h"
#include "app/shell/window_title_bar.h"
#include "app/startup.h"
#include "core/platform/autostart.h"
#include "core/platform/menu_entry.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/gateway_token.h"
#include "features/settings/proxy_card.h"
#include "features/settings/settings_page.h"
#include "features/shared/compact_toggle.h"
#include "features/shared/config_field.h"
#include "features/theme/app_theme.h"
#include "page_harness.h"
#include "support/local_http_server.h"
#include "support/local_proxy.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>

// Desktop integration: the Settings page and app.json, start with the system, running the gateway at start,
// the close choices and the tray menu.
class TestDesktop : public QObject
{
    Q_OBJECT
private:
    // Declared before m_app because members are destroyed in reverse order: the app goes first,
    // then the scope it was built on.
    std::unique_ptr<PageHarness> m_h;
    std::unique_ptr<PelidorApp> m_app;

    // Parses the file again on each call, so a comparison sees what is on disk now and not what
    // the scope holds in memory.
    Json appJson() { return json_util::parse(m_h->project.read(QStringLiteral("config/app.json"))); }
    // Builds the new app before the assignment destroys one that m_app still holds, so a caller
    // that needs the old one gone first resets m_app itself. A failed QVERIFY in here returns from
    // this helper, not from the test that called it.
    void showApp()
    {
        m_app = std::make_unique<PelidorApp>(*m_h->scope);
        m_app->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&m_app->window()));
    }

private slots:
    void init() { m_h = std::make_unique<PageHarness>(); }
    void cleanup()
    {
        // The app goes before the harness, whose scope it was given by reference.
        m_app.reset();
        m_h.reset();
    }

    void gearButtonOpensTheSettingsPageWhoseChoicesAreStoredAndApplied()
    {
        showApp();
        WindowTitleBar *bar = m_app->shell().surface()->titleBar();
        QCOMPARE(named<QAbstractButton>(bar, "titleSettings")->accessibleName(), QStringLiteral("设置"));
        QTest::mouseClick(named<QAbstractButton>(bar, "titleSettings"), Qt::LeftButton);
        QCOMPARE(m_app->appRouterProvider().location(), QStringLiteral("/settings"));
        auto *page = m_app->window().findChild<SettingsPage *>();
        QVERIFY(page);

        QTest::mouseClick(page->choice(QStringLiteral("themeLight")), Qt::LeftButton);
        QCOMPARE(m_h->scope->themeModeProvider().get(), ThemeMode::Light);
        QVERIFY(appJson()["theme"] == "light");
        // The choice in force is the button whose variant is "filled", so this shows that the page
        // follows the stored value as well as writing it.
        QCOMPARE(page->choice(QStringLiteral("themeLight"))->property("variant").toString(),
                 QStringLiteral("filled"));
        QTest::mouseClick(page->choice(QStringLiteral("themeSystem")), Qt::LeftButton);
        QVERIFY(appJson()["theme"] == "system");

        QTest::mouseClick(named<CompactToggle>(page, "runGatewayAtStart"), Qt::LeftButton);
        QTest::mouseClick(named<CompactToggle>(page, "rememberWindow"), Qt::LeftButton);
        // The switches are keyboard controls too: Space turns one over, and it says whether it is on.
        auto *notifications = page->findChild<CompactToggle *>(QStringLiteral("desktopNotifications"));
        auto *autoRestart = page->findChild<CompactToggle *>(QStringLiteral("autoRestartGateway"));
        QVERIFY(notifications && autoRestart);
        // Pins the starting values, notifications on and automatic restart off. One flip of each
        // must then give the opposite pair, false and true, in the stored file.
        QVERIFY(notifications->value() && !autoRestart->value());
        // Key events are meant for the focused control, so the switch takes the focus before Space
        // is sent.
        autoRestart->setFocus();
        QTest::keyClick(autoRestart, Qt::Key_Space);
        // The accessible interface is what a screen reader reads, so its checked state is tested
        // apart from the switch's own value.
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(autoRestart);
        QVERIFY(face->state().checkable && face->state().checked);
        QTest::mouseClick(notifications, Qt::LeftButton);
        QVERIFY(!QAccessible::queryAccessibleInterface(notifications)->state().checked);
        QTest::mouseClick(page->choice(QStringLiteral("closeQuit")), Qt::LeftButton);
        // Read once after the last click, so the checks below also prove that a later choice did
        // not overwrite an earlier one.
        const Json stored = appJson();
        QVERIFY(stored["run_gateway_at_start"] == true && stored["remember_window"] == true);
        QVERIFY(stored["auto_restart_gateway"] == true && stored["desktop_notifications"] == false);
        QVERIFY(stored["close_action"] == "quit");
        // "最小化到托盘" is offered only where the desktop has a tray.
        QCOMPARE(page->choice(QStringLiteral("closeTray")) != nullptr, AppTray::available());

        // Every setting can be found by name.
        for (const QString &name :
             {QStringLiteral("开机时启动砚溪助手"), QStringLiteral("启动后自动运行 OpenClaw"),
              QStringLiteral("记住窗口大小和位置"), QStringLiteral("桌面通知"),
              QStringLiteral("OpenClaw 意外退出时自动重启"), QStringLiteral("关闭窗口时：询问"),
              QStringLiteral("关闭窗口时：直接退出"), QStringLiteral("主题：夜间"),
              QStringLiteral("主题：日间"), QStringLiteral("主题：跟随系统"),
              QStringLiteral("复制项目目录路径"), QStringLiteral("复制日志路径")}) {
            bool found = false;
            // Looks through the buttons of every kind on the page, switches included, because the
            // name matters here and not the widget class. A miss prints the name that was not
            // found.
            for (QAbstractButton *button : page->findChildren<QAbstractButton *>())
                found = found || button->accessibleName() == name;
            QVERIFY2(found, qPrintable(name));
        }
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("copyLogs")), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), nativePath(m_h->project.path(QStringLiteral("logs"))));
    }

    // 网络代理: a typed address is judged as it is typed and saved only when usable; the saved proxy is
    // checked through a recording proxy on 127.0.0.1 that alone knows "downloads.test"; its password is never
    // shown.
    void aTypedProxyIsJudgedSavedAndChecked()
    {
        LocalHttpServer target(LocalHttpServer::Scheme::Https);
        // The target has an answer for "/", the path that the check address below asks for.
        target.script(QStringLiteral("/"), {LocalHttpServer::answer(200)});
        LocalProxy proxy;
        proxy.requireCredentials(QStringLiteral("me"), QStringLiteral("s3cret-pw"));
        m_h = std::make_unique<PageHarness>(
            QString(), LocalHttpServer::testTls(), std::nullopt,
            QStringLiteral("https://downloads.test:%1/").arg(QUrl(target.baseUrl()).port()));
        auto *page = m_h->show<SettingsPage>();
        ProxyCard *card = named<ProxyCard>(page, "proxyCard");
        // Gives an empty string when app.json does not exist yet or its proxy object has no mode,
        // so "nothing saved" can be compared like any other mode.
        const auto savedMode = [&] {
            return m_h->project.exists(QStringLiteral("config/app.json"))
                       ? QString::fromStdString(appJson()["proxy"].value("mode", std::string()))
                       : QString();
        };
        QCOMPARE(card->choice(QStringLiteral("proxySystem"))->property("variant").toString(),
                 QStringLiteral("filled"));
        QVERIFY(!named<ConfigField>(card, "proxyAddress")->isVisible());

        QTest::mouseClick(card->choice(QStringLiteral("proxyManual")), Qt::LeftButton);
        QVERIFY(named<ConfigField>(card, "proxyAddress")->isVisible());
        QTest::keyClicks(named<ConfigField>(card, "proxyAddress")->field(), QStringLiteral("127.0.0.1:7890"));
        QVERIFY(named<QLabel>(named<ConfigField>(card, "proxyAddress"), "fieldProblem")->isVisible());
        QVERIFY2(named<QLabel>(named<ConfigField>(card, "proxyAddress"), "fieldProblem")
                     ->text()
                     .contains(QStringLiteral("http://")),
                 qPrintable(named<QLabel>(named<ConfigField>(card, "proxyAddress"), "fieldProblem")->text()));
        // Save is clicked with the problem still showing, and must leave the disk as it was.
        QTest::mouseClick(named<QPushButton>(card, "proxySave"), Qt::LeftButton);
        QCOMPARE(savedMode(), QString()); // nothing saved

        named<ConfigField>(card, "proxyAddress")->field()->clear();
        QTest::keyClicks(named<ConfigField>(card, "proxyAddress")->field(), proxy.url());
        QVERIFY(!named<QLabel>(named<ConfigField>(card, "proxyAddress"), "fieldProblem")->isVisible());
        QTest::keyClicks(named<ConfigField>(card, "proxyUsername")->field(), QStringLiteral("me"));
        QTest::keyClicks(named<ConfigField>(card, "proxyPassword")->field(), QStringLiteral("s3cret-pw"));
        QTest::mouseClick(named<QPushButton>(card, "proxySave"), Qt::LeftButton);
        // Waits for the file itself, since the message that follows says only that saving was
        // reported.
        QVERIFY(waitUntil([&] { return savedMode() == QLatin1String("manual"); }));
        QCOMPARE(QString::fromStdString(appJson()["proxy"].value("address", std::string())), proxy.url());
        QVERIFY(waitUntil(
            [&] { return m_h->messages->history().join('\n').contains(QStringLiteral("代理已保存")); }));

        // The check is made after saving because it goes through the saved proxy, not through what
        // the fields hold.
        QTest::mouseClick(named<QPushButton>(card, "proxyCheck"), Qt::LeftButton);
        // The check makes a real trip through the local proxy to the HTTPS target, so it gets up
        // to 30 seconds.
        QVERIFY(waitUntil(
            [&] {
                return named<QLabel>(card, "proxyCheckLine")->text().startsWith(QStringLiteral("代理可用"));
            },
            30000));
        // One passage to this host proves that the request went through the proxy, and that one
        // click made one trip.
        QCOMPARE(proxy.passagesTo(QStringLiteral("downloads.test")), 1);
        // Searches for the first part of the password, so a message that shows a shortened form of
        // it fails too. The joined history covers the messages from saving as well as from
        // checking.
        QVERIFY(!m_h->messages->history().join('\n').contains(QLatin1String("s3cret")));
        QVERIFY(!named<QLabel>(card, "proxyCheckLine")->text().contains(QLatin1String("s3cret")));

        // Turning the proxy off needs no click on Save: the mode reaches the file from the choice
        // alone.
        QTest::mouseClick(card->choice(QStringLiteral("proxyOff")), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return savedMode() == QLatin1String("off"); }));
        QVERIFY(!named<ConfigField>(card, "proxyAddress")->isVisible());
        QVERIFY(!named<QPushButton>(card, "proxyCheck")->isVisible());
        // The typed proxy is kept for a later switch back.
        QCOMPARE(QString::fromStdString(appJson()["proxy"].value("address", std::string())), proxy.url());
    }

    // The switches for the desktop's own entries write the entry (and the menu's icon) and remove them.
    // By a click, by the keyboard, or by a screen reader's Toggle (which flips a checkable button without a
    // click): the same.
    void desktopEntriesAreWrittenAndRemoved_data()
    {
        // Each row names the switch and the way it is flipped; "menu" false means the start with
        // the system.
        QTest::addColumn<bool>("menu");
        QTest::addColumn<QString>("how");
        QTest::newRow("开机时启动, click") << false << "click";
        QTest::newRow("开机时启动, Space") << false << "key";
        QTest::newRow("开机时启动, accessible Toggle") << false << "toggle";
        QTest::newRow("添加到应用菜单, click") << true << "click";
        QTest::newRow("添加到应用菜单, accessible Toggle") << true << "toggle";
    }
    void desktopEntriesAreWrittenAndRemoved()
    {
        QFETCH(bool, menu);
        QFETCH(QString, how);
        const QString home = m_h->project.path(QStringLiteral("xdg"));
        // Points the base directory at the temporary project before any flip, so the entries are
        // written there and not in the user's own folders. Menu entries and icons belong under
        // XDG_DATA_HOME, autostart entries under XDG_CONFIG_HOME.
        qputenv(menu ? "XDG_DATA_HOME" : "XDG_CONFIG_HOME", home.toUtf8());
        auto *page = m_h->show<SettingsPage>();
        CompactToggle *toggle =
            menu ? named<CompactToggle>(page, "menuEntry") : named<CompactToggle>(page, "startWithSystem");
        // Reads the setting in the shared scope, so the test can tell a stored choice from a
        // switch that merely looks flipped.
        const auto chosen = [&] {
            const AppSettings &settings = m_h->scope->appSettingsProvider().get();
            return menu ? settings.menuEntry : settings.startWithSystem;
        };
        const QString root = m_h->project.root();
        // The menu switch owns two files, the entry and then its icon, and the order matters
        // because the icon is read back below as element 1.
        const QStringList files =
            menu ? QStringList{menu_entry::xdgEntryPath(home, root), menu_entry::xdgIconPath(home, root, 128)}
                 : QStringList{autostart::xdgEntryPath(home, root)};
        // Asks whether every file is in the wanted state. If the entry were removed but the icon
        // left behind, both allThere(true) and allThere(false) would give false, so a
        // half-finished removal does not pass.
        const auto allThere = [&files](bool there) {
            return std::all_of(files.begin(), files.end(),
                               [there](const QString &file) { return QFileInfo::exists(file) == there; });
        };
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(toggle);
        // Flips the switch in the way the row names. The same call turns it on and later off, so
        // each way is tried in both directions.
        const auto flip = [&] {
            if (how == QLatin1String("click")) {
                QTest::mouseClick(toggle, Qt::LeftButton);
            } else if (how == QLatin1String("key")) {
                toggle->setFocus();
                QTest::keyClick(toggle, Qt::Key_Space);
            } else {
                // A screen reader can use only the actions that are offered, so the name is looked
                // up before the action is run. A failure here ends the lambda, not the test.
                QVERIFY(face->actionInterface()->actionNames().contains(
                    QAccessibleActionInterface::toggleAction()));
                face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            }
        };
        flip();
        // File and setting are awaited together, because either may be in place before the other.
        QVERIFY(waitUntil([&] { return allThere(true) && chosen(); }));
        QVERIFY(toggle->value());
        QVERIFY(face->state().checked);
        // Loading the icon proves that it is a readable picture, where the existence check would
        // accept an empty file.
        if (menu)
            QVERIFY(!QImage(files.at(1)).isNull());
        // The second flip starts from the state just proved, so the files it must remove are known
        // to have existed.
        flip();
        QVERIFY(waitUntil([&] { return allThere(false) && !chosen(); }));
        QVERIFY(!toggle->value());
        QVERIFY(!face->state().checked);
    }

    void theGatewayRunsAtStartOnceAndNeverTwice()
    {
        m_h->project.write(QStringLiteral("config/model.json"), readyModelJson);
        m_h->standIn(R"({"mode":"ready"})");
        // The model is ready and the gateway could start, so the false result comes from the
        // setting, which is off by default.
        QVERIFY(!drive(runGatewayIfChosen(*m_h->scope))); // not chosen: nothing
        m_h->scope->updateAppSettings([](AppSettings &s) { s.runGatewayAtStart = true; });
        QVERIFY(drive(runGatewayIfChosen(*m_h->scope)));
        QVERIFY(m_h->scope->runtimeStatusProvider().value().webUiReady);
        QVERIFY(m_h->runner->calls.isEmpty());            // no browser
        QVERIFY(!drive(runGatewayIfChosen(*m_h->scope))); // already running
        QCOMPARE(m_h->project.read(QStringLiteral("openclaw/invocations.jsonl")).count("\"gateway\""), 1);
    }

    // A gateway an earlier run (or an earlier version) left running is started again once when it does not
    // ask for this folder's token; one that does is left alone.
    void aGatewayLeftRunningWithoutTheTokenIsStartedAgainWithIt_data()
    {
        // The rows differ in what the earlier gateway asks for and which token it was given;
        // "restarted" is the result expected from lockRunningGateway.
        QTest::addColumn<QByteArray>(
            "auth"); // openclaw.json's gateway.auth when it started; empty: none runs
        QTest::addColumn<QString>("itsToken"); // in its environment; "@folder@": this folder's token
        QTest::addColumn<bool>("restarted");
        QTest::newRow("an earlier version's open gateway")
            << QByteArray(R"({"mode":"none"})") << QString() << true;
        QTest::newRow("started with another token")
            << QByteArray(R"({"mode":"token"})") << "a-token-from-before-0123456789" << true;
        QTest::newRow("started with this folder's token")
            << QByteArray(R"({"mode":"token"})") << "@folder@" << false;
        QTest::newRow("no gateway running") << QByteArray() << QString() << false;
    }
    void aGatewayLeftRunningWithoutTheTokenIsStartedAgainWithIt()
    {
        QFETCH(QByteArray, auth);
        QFETCH(QString, itsToken);
        QFETCH(bool, restarted);
        TempProject &project = m_h->project;
        project.write(QStringLiteral("config/model.json"), readyModelJson);
        m_h->standIn(R"({"mode":"ready"})");
        // Lives as long as the test, and QProcess kills a child that is still running when it is
        // destroyed. That ends the gateway in the row where it is left alone.
        QProcess earlier;
        if (!auth.isEmpty()) {
            // Fills in the port first and the auth object second. Port 5000 with the first row's
            // auth gives {"gateway":{"port":5000,"auth":{"mode":"none"}}}.
            project.write(QStringLiteral("config/openclaw.json"),
                          QStringLiteral("{\"gateway\":{\"port\":%1,\"auth\":%2}}")
                              .arg(m_h->port)
                              .arg(QString::fromUtf8(auth))
                              .toUtf8());
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("OPENCLAW_STATE_DIR"),
                               project.path(QStringLiteral("config/state")));
            environment.insert(QStringLiteral("OPENCLAW_CONFIG_PATH"),
                               project.path(QStringLiteral("config/openclaw.json")));
            // A token inherited from the test's own environment would spoil the row that is to run
            // without one, so it is removed before the row's value is set.
            environment.remove(QString::fromLatin1(gateway_token::environmentKey));
            // The real token is not known when the rows are made, so "@folder@" stands in the
            // table and is swapped here for the one belonging to this project.
            if (!itsToken.isEmpty())
                environment.insert(QString::fromLatin1(gateway_token::environmentKey),
                                   itsToken == QLatin1String("@folder@")
                                       ? gateway_token::ensure(project.paths())
                                       : itsToken);
            earlier.setProcessEnvironment(environment);
            earlier.setWorkingDirectory(project.path(QStringLiteral("openclaw")));
            earlier.start(machineNode(),
                          {project.path(QStringLiteral("openclaw/openclaw.mjs")), QStringLiteral("gateway"),
                           QStringLiteral("--port"), QString::number(m_h->port)});
            // The earlier gateway must be answering before it is judged; otherwise the call below
            // could find nothing running and return false for the wrong reason.
            QVERIFY(waitUntil([&] { return drive(isRuntimeWebUiReady(m_h->port)); }));
        }

        // True means that a gateway was started again. A restart stops one process and waits for
        // another, hence the limit of 60 seconds.
        QCOMPARE(drive(lockRunningGateway(*m_h->scope), 60000), restarted);
        const QString token = gateway_token::ensure(project.paths());
        QVERIFY(!openToOthers(project.path(QStringLiteral("config/state"))));
        // With no gateway there is no door to probe; the checks on the result and on the state
        // folder have been made by now.
        if (auth.isEmpty())
            return;
        // The state is looked at first because waitForFinished returns false for a process that
        // has already ended.
        if (restarted)
            QVERIFY(earlier.state() == QProcess::NotRunning || earlier.waitForFinished(10000));
        else
            QCOMPARE(earlier.state(), QProcess::Running);
        // Whichever runs now asks for this folder's token; the browser was not opened for it.
        QCOMPARE(drive(probeGatewayDoor(m_h->port, token)), GatewayDoor::Locked);
        QVERIFY(m_h->openedUrls().isEmpty());
        if (restarted) // the status the restart left
            QVERIFY(m_h->scope->runtimeStatusNotifier().state().value().webUiReady);
        // Asked once: the next start of the app finds it locked.
        QVERIFY(!drive(lockRunningGateway(*m_h->scope), 60000));
    }

    // A start from the card opens the browser; where none can be opened the user gets the address in
    // Chinese, not the launcher's own error.
    void aStartWithoutABrowserGivesTheAddress()
    {
        // The app is shown before the start because the message is looked for in the app's own
        // history, not in the harness's.
        showApp();
        m_h->project.write(QStringLiteral("config/model.json"), readyModelJson);
        m_h->standIn(R"({"mode":"ready"})");
        // Makes the runner fail the detached launch that would open the browser, while the gateway
        // itself can still start.
        m_h->runner->failDetached = true;
        drive(m_h->scope->runtimeStatusNotifier().start());
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(m_h->port);
        // History is a list, so contains matches a whole entry: the address has to end the message
        // with nothing after it.
        QVERIFY(waitUntil([&] {
            return m_app->messages().history().contains(
                QStringLiteral("OpenClaw 已启动，但无法打开浏览器，请手动访问 ") + url);
        }));
        // Goes through the whole history, so the launcher's raw error may not appear as a second
        // message beside the Chinese one either.
        for (const QString &message : m_app->messages().history())
            QVERIFY2(!message.contains(QLatin1String("No such file")), qPrintable(message));
    }

    void theWindowComesBackWhereItWasLeft()
    {
        // Remembering is switched on before the window exists, so the move below is made with it
        // already in force.
        m_h->scope->updateAppSettings([](AppSettings &s) { s.rememberWindow = true; });
        showApp();
        const QRect place(120, 80, 1200, 760);
        m_app->window().setGeometry(place);
        // Kept shortly after a move, and at the latest when the app ends.
        QVERIFY(waitUntil([&] { return m_h->scope->appSettingsProvider().get().windowGeometry == place; }));
        QVERIFY(appJson()["window"] == Json({{"x", 120}, {"y", 80}, {"width", 1200}, {"height", 760}}));
        // The scope outlives the app, so the next window finds the place that this one left in the
        // settings.
        m_app->quit();
        showApp();
        QCOMPARE(m_app->window().geometry(), place);

        // A place on a screen that is gone, or remembering turned off: centred at the start size again.
        m_app.reset();
        // The app is ended before this change because an app that is closing stores its window's
        // place, which would overwrite the value set here. The point 50000, 50000 is meant to lie
        // beyond any connected screen.
        m_h->scope->updateAppSettings(
            [](AppSettings &s) { s.windowGeometry = QRect(50000, 50000, 1200, 760); });
        showApp();
        QCOMPARE(m_app->window().size(), MainWindow::startSize);
        m_app.reset();
        // The place is a usable one this time, so a window of the start size, not 1200 by 760, can
        // only come from remembering being off.
        m_h->scope->updateAppSettings([place](AppSettings &s) {
            s.windowGeometry = place;
            s.rememberWindow = false;
        });
        showApp();
        QCOMPARE(m_app->window().size(), MainWindow::startSize);
    }

    void followingTheDesktopTracksItsSchemeOnlyWhenChosen()
    {
        showApp();
        m_h->scope->updateAppSettings([](AppSettings &s) { s.theme = ThemeChoice::System; });
        // Passes the desktop's scheme in directly, so the result does not depend on the theme of
        // the machine running the test.
        m_app->followDesktopScheme(ThemeMode::Light);
        QCOMPARE(m_h->scope->themeModeProvider().get(), ThemeMode::Light);
        m_app->followDesktopScheme(ThemeMode::Dark);
        QCOMPARE(m_h->scope->themeModeProvider().get(), ThemeMode::Dark);
        QVERIFY(appJson()["theme"] == "system"); // following is not a choice of its own
        m_h->scope->updateAppSettings([](AppSettings &s) { s.theme = ThemeChoice::Light; });
        // The desktop says dark but the user chose light, and the choice wins.
        m_app->followDesktopScheme(ThemeMode::Dark);
        QCOMPARE(m_h->scope->themeModeProvider().get(), ThemeMode::Light);
        // The desktop's theme change event leads to a fresh look at its palette (light here), and the app's
        // own palette is back in place afterwards.
        m_h->scope->updateAppSettings([](AppSettings &s) { s.theme = ThemeChoice::System; });
        // Starts from dark so that the light palette found after the event is a visible change and
        // the wait cannot pass at once.
        m_app->followDesktopScheme(ThemeMode::Dark);
        QCOMPARE(m_h->scope->themeModeProvider().get(), ThemeMode::Dark);
        QEvent change(QEvent::ThemeChange);
        // sendEvent delivers the event before it returns, but the new look at the palette may come
        // later, so the result is awaited.
        QCoreApplication::sendEvent(m_app->window().windowHandle(), &change);
        QVERIFY(waitUntil([&] { return m_h->scope->themeModeProvider().get() == ThemeMode::Light; }));
        // Compares the application's window colour with the light theme's own, which shows that
        // the desktop's palette was not left in force.
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 AppTheme::of(ThemeMode::Light).palette().color(QPalette::Window));
    }

    // "asks" tells whether the close button must bring up the dialog. The tray row depends on the
    // machine: with a tray the window hides, without one it asks.
    void closeChoices_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("asks");
        QTest::newRow("ask") << "ask" << true;
        QTest::newRow("quit") << "quit" << false;
        // Without a tray the window is never hidden out of reach: it asks.
        QTest::newRow("tray without a tray") << "tray" << !AppTray::available();
    }
    void closeChoices()
    {
        QFETCH(QString, choice);
        QFETCH(bool, asks);
        // Written before the app is built, so the choice comes from the file as it would at a
        // normal start.
        m_h->project.write(QStringLiteral("config/app.json"),
                           QStringLiteral("{\"close_action\":\"%1\"}").arg(choice).toUtf8());
        showApp();
        QTest::mouseClick(m_app->shell().surface()->titleBar()->closeButton(), Qt::LeftButton);
        if (asks) {
            QVERIFY(waitUntil([] { return openDialog() != nullptr; }));
            // Cancelling must close the dialog and nothing else; the window stays visible.
            QTest::mouseClick(named<QPushButton>(openDialog(), "confirmationCancel"), Qt::LeftButton);
            QVERIFY(waitUntil([] { return openDialog() == nullptr; }));
            QVERIFY(m_app->window().isVisible());
        } else {
            // Quitting and hiding in the tray both take the window off the screen, so one check
            // serves both rows, together with the absence of a dialog.
            QVERIFY(waitUntil([&] { return !m_app->window().isVisible(); }));
            QVERIFY(!openDialog());
        }
    }

    void trayMenuFollowsTheSharedStatus()
    {
        m_h->project.write(QStringLiteral("config/model.json"), readyModelJson);
        m_h->standIn(R"({"mode":"ready","delayMs":300})");
        // The tray is given two callbacks for opening and quitting; counting their calls shows
        // that each action runs its own exactly once.
        int opened = 0, quits = 0;
        AppTray tray(
            *m_h->scope, [&] { ++opened; }, [&] { ++quits; });
        // The action is disabled at first, until the status is known, so its text is worth reading
        // only after this wait.
        QVERIFY(waitUntil([&] { return tray.startStopAction()->isEnabled(); }));
        QCOMPARE(tray.startStopAction()->text(), QStringLiteral("启动"));
        QVERIFY(!tray.webUiAction()->isEnabled());
        QCOMPARE(tray.toolTip(), QStringLiteral("OpenClaw 未运行"));
        tray.startStopAction()->trigger();
        QVERIFY(!tray.startStopAction()->isEnabled()); // disabled while the start runs
        // Text and enabled state are awaited together, because a new label on an action that is
        // still disabled would mean the change is not finished.
        QVERIFY(waitUntil([&] {
            return tray.startStopAction()->text() == QStringLiteral("停止") &&
                   tray.startStopAction()->isEnabled();
        }));
        QVERIFY(tray.webUiAction()->isEnabled());
        QCOMPARE(tray.toolTip(), QStringLiteral("OpenClaw 运行中"));
        tray.openAction()->trigger();
        tray.quitAction()->trigger();
        QCOMPARE(opened, 1);
        QCOMPARE(quits, 1);
        // The same action now stops the gateway, and the return to "启动" leaves it stopped for the
        // failing start below.
        tray.startStopAction()->trigger();
        QVERIFY(waitUntil([&] { return tray.startStopAction()->text() == QStringLiteral("启动"); }));

        // A start from the menu that fails is said, not swallowed.
        QSignalSpy failed(&tray, &AppTray::actionFailed);
        m_h->standIn(R"({"mode":"fail","reason":"config broken"})");
        QVERIFY(waitUntil([&] { return tray.startStopAction()->isEnabled(); }));
        tray.startStopAction()->trigger();
        // The count is checked first because wait sees only signals that arrive after it begins; a
        // failure already reported would otherwise run into the full 60 seconds.
        QVERIFY(failed.count() > 0 || failed.wait(60000));
        QCOMPARE(failed[0][0].toString(), QStringLiteral("启动失败：config broken"));
        // After a failed start the action offers to start again and is not left at "停止".
        QCOMPARE(tray.startStopAction()->text(), QStringLiteral("启动"));
    }
};

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
