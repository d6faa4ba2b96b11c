/*
 * Drives the app's main window with synthetic clicks, keys and accessibility calls, and checks
 * navigation, theme, dialogs, messages and layout. init() builds a temporary project folder, an
 * AppScope on that folder and a PelidorApp on that scope, in this order, and cleanup() takes them
 * down in reverse, so a test starts without the state of the one before. A typical test acts
 * through a widget found by object name, then reads the result both from the scope's providers and
 * from what the widgets show. Effects that arrive through the event loop are waited for with
 * waitUntil or qWait, since reading them straight after the action could see the old state. A few
 * tests build a second scope, a second app or a bare host widget of their own beside the shared
 * ones.
 */
#include "app/pelidor_app.h"
#include "app/shell/app_shell_page.h"
#include "app/shell/content_surface.h"
#include "app/shell/shell_nav_tile.h"
#include "app/shell/shell_sidebar.h"
#include "app/shell/theme_mode_toggle.h"
#include "app/shell/window_drag_area.h"
#include "app/shell/window_title_bar.h"
#include "app/startup.h"
#include "core/state/app_scope.h"
#include "features/shared/confirmation_dialog.h"
#include "features/shared/icon_widget.h"
#include "features/shared/message_bar.h"
#include "features/shared/page_content_layout.h"
#include "features/shared/section_card.h"
#include "features/shared/side_drawer.h"
#include "features/theme/app_theme.h"
#include "page_harness.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>

namespace {
// The colour of the most opaque pixel of a drawing: the ink it was drawn with.
QColor inkOf(const QImage &drawing)
{
    // The drawing may come in whatever format a pixmap or render produced; one known format with
    // an alpha channel makes the alpha comparison below mean the same for each caller.
    const QImage image = drawing.convertToFormat(QImage::Format_ARGB32);
    // The search starts at alpha 0 and replaces only on a strictly higher alpha. Soft edge pixels
    // therefore lose to solid ones, the first of equally opaque pixels wins, and a blank drawing
    // gives back transparent.
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > best.alpha())
                best = pixel;
        }
    return best;
}

// Compares a painted colour with a palette token, leaving room for rounding in blending: a channel
// of 100 in the token accepts 97 to 103.
bool sameInk(const QColor &painted, const QColor &token)
{
    // The alpha check comes first because inkOf() returns transparent for a blank drawing, and
    // transparent has black channels: without it, nothing painted would pass for a black token.
    return painted.alpha() > 0 && qAbs(painted.red() - token.red()) <= 3 &&
           qAbs(painted.green() - token.green()) <= 3 && qAbs(painted.blue() - token.blue()) <= 3;
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data exists, with init() before and cleanup() after each run.
class TestShell : public QObject
{
    Q_OBJECT
private:
    // Declared in order of dependence: the scope is given the project's root, and the app is given
    // the scope by reference. Keep the order, so that implicit destruction also runs from the app
    // back to the folder.
    std::unique_ptr<TempProject> m_project;
    std::unique_ptr<AppScope> m_scope;
    std::unique_ptr<PelidorApp> m_app;

    // Collects the label of each selected tile instead of returning the first one, so a comparison
    // with a one-element list also fails when no tile or more than one is selected.
    QStringList selectedTiles()
    {
        QStringList selected;
        for (ShellNavTile *tile : m_app->shell().sidebar()->tiles())
            if (tile->isSelected())
                selected << tile->item().label;
        return selected;
    }

private slots:
    void init()
    {
        m_project = std::make_unique<TempProject>();
        // The scope works on the temporary folder and on a port that was free a moment ago, so a
        // run does not depend on a fixed port being available.
        m_scope = std::make_unique<AppScope>(localScopeOptions(m_project->root(), nullptr, freeLocalPort()));
        m_app = std::make_unique<PelidorApp>(*m_scope);
        m_app->showWindow();
        // Tests click widgets and read their visibility and geometry, so none begins before the
        // window system has exposed the window.
        QVERIFY(QTest::qWaitForWindowExposed(&m_app->window()));
    }
    void cleanup()
    {
        // The app goes first because it was built on a reference to the scope, and the folder goes
        // last because the scope was set up on its root.
        m_app.reset();
        m_scope.reset();
        m_project.reset();
    }

    void startsOnWelcomeInDarkAtStartSize()
    {
        // The start size is also the minimum size, so the window can grow from here but not
        // shrink.
        QCOMPARE(m_app->window().size(), QSize(1080, 700));
        QCOMPARE(m_app->window().minimumSize(), QSize(1080, 700));
        QVERIFY(m_app->window().windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(m_app->window().windowTitle(), QStringLiteral("砚溪助手"));
        QCOMPARE(m_app->appRouterProvider().location(), QStringLiteral("/welcome"));
        QCOMPARE(selectedTiles(), QStringList{QStringLiteral("欢迎")});
        QCOMPARE(m_scope->themeModeProvider().get(), ThemeMode::Dark);
        QCOMPARE(ShellPalette::currentMode(), ThemeMode::Dark);
        QCOMPARE(m_app->shell().findChild<QLabel *>(QStringLiteral("tagline"))->text(),
                 QStringLiteral("让 OpenClaw 简单启动，强大运行"));
        QCOMPARE(m_app->shell().findChild<QLabel *>(QStringLiteral("brandName"))->text(),
                 QStringLiteral("砚溪助手"));
    }

    void sidebarTilesNavigate_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("route");
        // Rows come from the same list of items that the app declares, so an entry added there is
        // tested without a change here. The route doubles as the row's name.
        for (const ShellNavItem &item : shellNavItems())
            QTest::newRow(qPrintable(item.route)) << item.label << item.route;
    }
    void sidebarTilesNavigate()
    {
        QFETCH(QString, label);
        QFETCH(QString, route);
        // Object names are built from the route without its slash: "/welcome" gives "navwelcome"
        // for the tile and "pagewelcome" for the page.
        ShellNavTile *tile = m_app->shell().findChild<ShellNavTile *>(QStringLiteral("nav") + route.mid(1));
        QVERIFY(tile);
        QCOMPARE(tile->accessibleName(), label);
        QTest::mouseClick(tile, Qt::LeftButton);
        QCOMPARE(m_app->appRouterProvider().location(), route);
        QCOMPARE(selectedTiles(), QStringList{label});
        QCOMPARE(m_app->shell().currentPage()->objectName(), QStringLiteral("page") + route.mid(1));
    }

    void clickingTheSelectedTileBuildsThePageAnew()
    {
        // A QPointer turns null when the old page is deleted. A raw pointer could equal the new
        // page's address if the memory were used again, and the comparison below would then fail
        // by chance.
        QPointer<QWidget> before = m_app->shell().currentPage();
        QTest::mouseClick(m_app->shell().findChild<ShellNavTile *>(QStringLiteral("navwelcome")),
                          Qt::LeftButton);
        QVERIFY(m_app->shell().currentPage() != before.data());
    }

    void routesWithoutEntrySelectNothing_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("pairing") << "/pairing";
        QTest::newRow("settings") << "/settings";
    }
    void routesWithoutEntrySelectNothing()
    {
        QFETCH(QString, route);
        // No tile leads to these routes, so the router is told directly. The previous selection
        // has to be cleared too, which is why an empty list is expected and not the welcome tile.
        m_app->appRouterProvider().go(route);
        QCOMPARE(selectedTiles(), QStringList());
        QCOMPARE(m_app->shell().currentPage()->objectName(), QStringLiteral("page") + route.mid(1));
    }

    void startUpRestoresAMaximisedWindowToItsStartSize()
    {
        m_app->window().showMaximized();
        QVERIFY(waitUntil([&] { return m_app->window().isMaximized(); }, 2000));
        // The same call that init() made on a new window, now on one already showing and
        // maximised: it has to undo the maximised state as well as set size and position.
        m_app->showWindow();
        QVERIFY(waitUntil([&] { return !m_app->window().isMaximized(); }, 2000));
        QCOMPARE(m_app->window().size(), QSize(1080, 700));
        const QRect area = m_app->window().screen()->availableGeometry();
        // Centres are whole pixels, so halving odd sizes can shift them by one; two pixels of
        // slack absorb that. On failure the actual centre is printed.
        QVERIFY2(qAbs(m_app->window().geometry().center().x() - area.center().x()) <= 2 &&
                     qAbs(m_app->window().geometry().center().y() - area.center().y()) <= 2,
                 qPrintable(QStringLiteral("%1,%2")
                                .arg(m_app->window().geometry().center().x())
                                .arg(m_app->window().geometry().center().y())));
    }

    void themeSwitch()
    {
        auto *toggle = m_app->shell().findChild<ThemeModeToggle *>();
        QVERIFY(named<ThemePill>(toggle, "themeDark")->isHighlighted());
        QTest::mouseClick(named<ThemePill>(toggle, "themeLight"), Qt::LeftButton);
        QCOMPARE(m_scope->themeModeProvider().get(), ThemeMode::Light);
        QCOMPARE(ShellPalette::currentMode(), ThemeMode::Light);
        QVERIFY(named<ThemePill>(toggle, "themeLight")->isHighlighted());
        QVERIFY(!named<ThemePill>(toggle, "themeDark")->isHighlighted());
        // A plain label takes the light body colour from the generated style sheet.
        QLabel probe(QStringLiteral("文字"), &m_app->window());
        // A widget that has never been shown gets its style sheet only when polished. Without this
        // call the palette read next could still be the default one.
        probe.ensurePolished();
        QCOMPARE(probe.palette().color(QPalette::WindowText).rgb(),
                 AppTheme::lightTheme().bodyLarge.color.rgb());
        QTest::mouseClick(named<ThemePill>(toggle, "themeDark"), Qt::LeftButton);
        QCOMPARE(m_scope->themeModeProvider().get(), ThemeMode::Dark);
        // A screen reader's press on a pill does what the click does; each pill is read by its name.
        QAccessibleInterface *light =
            QAccessible::queryAccessibleInterface(named<ThemePill>(toggle, "themeLight"));
        QCOMPARE(light->text(QAccessible::Name), QStringLiteral("日间"));
        light->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); // an animated click
        // The press takes effect after doAction() has returned, so the mode is waited for, unlike
        // after the mouse clicks above.
        QVERIFY(waitUntil([this] { return m_scope->themeModeProvider().get() == ThemeMode::Light; }));
        QAccessible::queryAccessibleInterface(named<ThemePill>(toggle, "themeDark"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(waitUntil([this] { return m_scope->themeModeProvider().get() == ThemeMode::Dark; }));
        // A new run starts dark whatever the last one used.
        QTest::mouseClick(named<ThemePill>(toggle, "themeLight"), Qt::LeftButton);
        // Built on the same project folder while the shared scope is in light mode, so a mode
        // remembered in that folder would show up here.
        AppScope fresh(localScopeOptions(m_project->root(), nullptr, 1));
        QCOMPARE(fresh.themeModeProvider().get(), ThemeMode::Dark);
    }

    void themeSwitchLeavesNothingOfTheOtherTheme_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("welcome") << "/welcome";
        QTest::newRow("workspace") << "/workspace";
        QTest::newRow("models with its drawer") << "/models";
        // Not a route but a marker: the test then opens the exit confirmation and inspects that
        // dialog instead of the window.
        QTest::newRow("confirmation dialog") << "dialog";
    }
    // The page, drawer or dialog is opened while the theme is still dark and only then is the
    // theme switched. Widgets created after the switch would have light colours from the start and
    // would prove nothing about updating.
    void themeSwitchLeavesNothingOfTheOtherTheme()
    {
        QFETCH(QString, route);
        // A finished step (check badge, done title) and a registered model (sign-in block, drawer).
        m_project->write(
            QStringLiteral("config/model.json"),
            R"({"models":[{"provider":"openai","auth_choice":"openai-codex","auth_mode":"browser_auth","model":"gpt-5"}]})");
        // The app was already running when the model file was written. A first read is completed,
        // then invalidated and repeated, so that the pages opened below work from the new file.
        drive(m_scope->configSnapshotProvider().next());
        m_scope->configSnapshotProvider().invalidate();
        drive(m_scope->configSnapshotProvider().next());
        // The tree to inspect: the main window, or the dialog once it is open.
        QWidget *root = &m_app->window();
        if (route == QLatin1String("dialog")) {
            QTest::mouseClick(m_app->shell().surface()->titleBar()->closeButton(), Qt::LeftButton);
            QVERIFY(waitUntil([] { return openDialog() != nullptr; }));
            root = openDialog();
        } else {
            m_app->appRouterProvider().go(route);
            // Gives the page's asynchronous content time to arrive, so its widgets exist before
            // the theme changes.
            QTest::qWait(300);
            if (route == QLatin1String("/models")) {
                auto *create = m_app->window().findChild<QPushButton *>(QStringLiteral("createModel"));
                QVERIFY(create);
                QTest::mouseClick(create, Qt::LeftButton);
                QVERIFY(waitUntil([&] {
                    return m_app->window().findChild<QWidget *>(QStringLiteral("signInBadge")) != nullptr;
                }));
                auto *choice = m_app->window().findChild<QComboBox *>(QStringLiteral("choiceBox"));
                const int codex = choice->findData(QStringLiteral("openai-codex"));
                choice->setCurrentIndex(codex);
                // Qt emits activated only for a choice made by the user, not for
                // setCurrentIndex(). Emitting it by hand makes the drawer react as it would to a
                // real choice.
                emit choice->activated(codex);
            }
        }
        QTest::mouseClick(named<QWidget>(m_app->shell().findChild<ThemeModeToggle *>(), "themeLight"),
                          Qt::LeftButton);
        QCOMPARE(ShellPalette::currentMode(), ThemeMode::Light);
        // Lets events posted by the switch run before colours are read.
        QTest::qWait(50);

        // Every icon is painted in its role's light colour.
        int icons = 0;
        for (IconWidget *icon : root->findChildren<IconWidget *>()) {
            // Visibility is judged relative to the inspected tree, so icons in hidden parts of it
            // are left out.
            if (!icon->isVisibleTo(root))
                continue;
            QImage image(icon->size(), QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            // The image starts transparent and the flags leave out the window background. With a
            // background drawn, its pixels could be the most opaque ones and inkOf() would report
            // them instead of the icon.
            icon->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            QVERIFY2(sameInk(inkOf(image), roleColor(icon->role())), qPrintable(icon->objectName()));
            ++icons;
        }
        // Guards against an empty pass: if the search found no visible icon, the loop would have
        // checked nothing.
        QVERIFY(icons > 0);
        // Drawn button icons follow the theme too.
        for (const QString &name : {QStringLiteral("confirmationClose"), QStringLiteral("drawerClose"),
                                    QStringLiteral("switchModel")})
            if (auto *button = root->findChild<QAbstractButton *>(name))
                QVERIFY2(sameInk(inkOf(button->icon().pixmap(16).toImage()),
                                 ShellPalette::current().secondaryText),
                         qPrintable(name));
        // Styled labels carry the light tokens.
        for (QLabel *label : root->findChildren<QLabel *>()) {
            // Only the two styles compared below are checked; labels with another style, or
            // without the property, pass through.
            const QString style = label->property("textStyle").toString();
            if (style == QLatin1String("doneTitle"))
                QCOMPARE(label->palette().color(QPalette::WindowText).rgb(),
                         ShellPalette::current().success.rgb());
            else if (style == QLatin1String("nav"))
                QCOMPARE(label->palette().color(QPalette::WindowText).rgb(),
                         ShellPalette::current().secondaryText.rgb());
        }
        // Proves that the model file really produced a finished step, so the checks above covered
        // its badge and title.
        if (route == QLatin1String("/welcome"))
            QVERIFY(root->findChild<QWidget *>(QStringLiteral("stepCheck")));
        if (route == QLatin1String("dialog"))
            static_cast<ConfirmationDialog *>(root)->closeWith(false);
    }

    void closeAsksFirst_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("closes");
        QTest::newRow("cancel") << "confirmationCancel" << false;
        QTest::newRow("header close icon") << "confirmationClose" << false;
        QTest::newRow("confirm") << "confirmationConfirm" << true;
    }
    void closeAsksFirst()
    {
        QFETCH(QString, button);
        QFETCH(bool, closes);
        QTest::mouseClick(m_app->shell().surface()->titleBar()->closeButton(), Qt::LeftButton);
        QVERIFY(waitUntil([] { return openDialog() != nullptr; }));
        ConfirmationDialog *dialog = openDialog();
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmationMessage"))->text(),
                 QStringLiteral("确认退出砚溪助手吗？"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmationTitle"))->text(),
                 QStringLiteral("提示"));
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(button), Qt::LeftButton);
        QVERIFY(waitUntil([] { return openDialog() == nullptr; }));
        QTest::qWait(20);
        // After the dialog has gone, the short wait lets a delayed close reach the window. In the
        // cancel rows this would catch a window that closes late; in the confirm row the window
        // must be hidden by now.
        QCOMPARE(m_app->window().isVisible(), !closes);
    }

    void maximiseTooltipFollowsWindowState()
    {
        WindowTitleBar *bar = m_app->shell().surface()->titleBar();
        QCOMPARE(named<QAbstractButton>(bar, "titleMaximise")->toolTip(), QStringLiteral("最大化"));
        QCOMPARE(named<QAbstractButton>(bar, "titleMinimise")->toolTip(), QStringLiteral("最小化"));
        QCOMPARE(bar->closeButton()->toolTip(), QStringLiteral("关闭"));
        // Maximising goes through a double click on the drag area and restoring through the
        // button, so both ways in are covered.
        QTest::mouseDClick(m_app->shell().surface()->dragArea(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return m_app->window().isMaximized(); }));
        // The tooltip is waited for separately, as it may follow the window's state by an event or
        // two.
        QVERIFY(waitUntil([&] {
            return named<QAbstractButton>(bar, "titleMaximise")->toolTip() == QStringLiteral("还原");
        }));
        QTest::mouseClick(named<QAbstractButton>(bar, "titleMaximise"), Qt::LeftButton);
        QVERIFY(waitUntil([&] {
            return named<QAbstractButton>(bar, "titleMaximise")->toolTip() == QStringLiteral("最大化");
        }));
        QVERIFY(!m_app->window().isMaximized());
    }

    // Every page, as a screen reader meets it: each control the keyboard reaches has a name, no two showing
    // controls share one, and no label's name stands in for the text it shows.
    void everyPageCanBeWalkedByAScreenReader()
    {
        QWidget &window = m_app->window();
        // A progress bar whose maximum is 0 is Qt's busy indicator. While a visible one remains
        // the page is still loading, and its final controls may not be there yet.
        const auto settled = [&window] {
            for (QProgressBar *bar : window.findChildren<QProgressBar *>())
                if (bar->isVisibleTo(&window) && bar->maximum() == 0)
                    return false;
            return true;
        };
        // Problems are gathered over all routes and reported together at the end, so one run shows
        // the full list instead of stopping at the first.
        QStringList problems;
        for (const RouteDef &route : m_app->appRouterProvider().routes()) {
            m_app->appRouterProvider().go(route.path);
            // Both conditions matter: the page's object name shows that the new route is in place,
            // and settled() that its loading indicators are gone. The old page could satisfy the
            // second alone.
            QVERIFY(waitUntil([&] {
                return m_app->shell().currentPage() &&
                       m_app->shell().currentPage()->objectName() ==
                           QStringLiteral("page") + route.path.mid(1) &&
                       settled();
            }));
            QHash<QString, QString> seen; // name -> the control that has it
            for (QWidget *widget : window.findChildren<QWidget *>()) {
                if (!widget->isVisibleTo(&window))
                    continue;
                // A widget without an accessible interface is treated as one with an empty name,
                // and so is reported below if the Tab key can reach it.
                QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
                const QString name = face ? face->text(QAccessible::Name).trimmed() : QString();
                const QString what = route.path + QLatin1Char(' ') + widget->metaObject()->className() +
                                     QLatin1Char(' ') + widget->objectName();
                if (auto *label = qobject_cast<QLabel *>(widget)) {
                    // Markup is not what a user reads, so rich text is reduced to plain text
                    // first: "<b>Go</b>" is compared as "Go". The second condition catches labels
                    // that leave Qt to detect the format.
                    const QString shown =
                        label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())
                            ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                            : label->text();
                    if (!label->accessibleName().isEmpty() && !shown.trimmed().isEmpty() &&
                        label->accessibleName() != shown)
                        problems << what + QStringLiteral(": the name \"") + label->accessibleName() +
                                        QStringLiteral("\" hides the text \"") + shown + QLatin1Char('"');
                    // Labels end here: they are not subject to the focus checks, and their names
                    // do not count as duplicates of a control's name.
                    continue;
                }
                // Tests the Tab bit alone, so a widget that takes focus by Tab and click is
                // included and one that takes it by click only is not.
                if (!(widget->focusPolicy() & Qt::TabFocus))
                    continue;
                // Reported without skipping the rest, so the same button can also be listed for a
                // missing or repeated accessible name.
                if (qobject_cast<QAbstractButton *>(widget) && widget->objectName().isEmpty())
                    problems << what + QStringLiteral(": a button without an object name");
                if (name.isEmpty()) {
                    problems << what + QStringLiteral(": no name");
                    continue;
                }
                if (seen.contains(name))
                    problems << what + QStringLiteral(": the name \"") + name +
                                    QStringLiteral("\" is also ") + seen.value(name);
                // The latest holder replaces the earlier one, so a third control with the same
                // name is reported against the second.
                seen.insert(name, what);
            }
        }
        for (const QString &problem : problems)
            qWarning().noquote() << problem;
        QVERIFY2(problems.isEmpty(),
                 qPrintable(QString::number(problems.size()) + QStringLiteral(" problems")));
    }

    // Start-up has to go on when making the plugin link fails: the window appears and the
    // command's error text ends up in the message bar.
    void startUpShowsTheWindowEvenWhenThePluginLinkFails()
    {
        TempProject project;
        project.mkdir(QStringLiteral("openclaw"));
        project.mkdir(QStringLiteral("config/state/extensions/openclaw-weixin"));
        auto runner = std::make_shared<RecordingProcessRunner>();
        // The failure prepared for the first command: result 1 with an error text. The Windows
        // platform object is given this recording runner, so the command line can be checked on
        // other systems too.
        runner->results << ProcessResult{1, QByteArray(), QByteArray("Access is denied.")};
        AppScope scope(
            localScopeOptions(std::nullopt, std::make_shared<WindowsPlatform>(runner), freeLocalPort()));
        const QString previous = QDir::currentPath();
        QDir::setCurrent(project.root()); // start-up finds the folder from the working directory
        // Declared after the scope it is built on, so it is destroyed before it when the test
        // returns.
        std::unique_ptr<PelidorApp> app;
        drive(startUp(scope, app));
        // Restored before the first check, because a failing QVERIFY returns at once and would
        // leave later tests in this temporary folder.
        QDir::setCurrent(previous);
        QVERIFY(app && app->window().isVisible());
        QVERIFY(!runner->calls.isEmpty()); // the Welcome page's WeChat check tries the link again
        QVERIFY(runner->calls[0].commandLine().startsWith(QStringLiteral("cmd /d /s /c \"mklink /J \"")));
        QCOMPARE(app->messages().currentText(), QStringLiteral("Access is denied."));
    }

    void messageBarShowsForFourSeconds()
    {
        MessageBar &bar = m_app->messages();
        bar.showMessage(QStringLiteral("模型已保存。"));
        QCOMPARE(bar.durationMs(), 4000);
        bar.showMessage(QStringLiteral("已保存"), 200);
        QCOMPARE(bar.currentText(), QStringLiteral("已保存"));
        // The limit of 2000 ms is below the default 4000 ms, so the message must have gone by its
        // own 200 ms and not by the default duration.
        QVERIFY(waitUntil([&] { return bar.currentText().isEmpty(); }, 2000));
    }

    void messagesReachScreenReadersAndLeaveTheSidebarFree()
    {
        MessageBar &bar = m_app->messages();
        bar.showMessage(QStringLiteral("模型已保存。"));
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&bar);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("模型已保存。"));
        bar.showMessage(QStringLiteral("已提交启动"));
        // The interface obtained for the first message is used again, so the name has to follow
        // the text currently shown.
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("已提交启动"));
        // Centred on the content surface, clear of the sidebar.
        QWidget *surface = m_app->shell().surface();
        // The surface and the sidebar are mapped to window coordinates so that their rectangles
        // can be compared with the bar's geometry.
        const QRect area(surface->mapTo(&m_app->window(), QPoint(0, 0)), surface->size());
        QVERIFY(qAbs(bar.geometry().center().x() - area.center().x()) <= 2);
        const QRect sidebar(m_app->shell().sidebar()->mapTo(&m_app->window(), QPoint(0, 0)),
                            m_app->shell().sidebar()->size());
        QVERIFY(!bar.geometry().intersects(sidebar));
    }

    void aKeptGatewayFileIsAnnounced()
    {
        // The comment makes this invalid as strict JSON, and it stands for a file edited by hand.
        // The message must say that the original was kept under a new name; only the fixed
        // beginning of that name is compared.
        m_project->write(QStringLiteral("config/openclaw.json"), "{ // mine\n}");
        drive(m_scope->configRepositoryProvider().syncRuntimeFiles());
        QVERIFY(waitUntil(
            [&] {
                return m_app->messages().currentText().contains(
                    QStringLiteral("原文件已另存为 config/openclaw.json.unreadable-"));
            },
            5000));
    }

    void aGatewayThatEndsOnItsOwnIsAnnouncedWithTheWayToItsLog()
    {
        m_project->installStandInOpenClaw();
        m_project->installPortableNode();
        m_project->write(QStringLiteral("config/model.json"), readyModelJson);
        m_project->write(QStringLiteral("openclaw/standin.json"),
                         R"({"gateway":{"mode":"ready","exitAfterMs":1000,"exitReason":"disk on fire"}})");
        drive(m_scope->runtimeControllerProvider().start());
        QVERIFY(waitUntil(
            [&] {
                return m_app->messages().currentText() ==
                       QStringLiteral("OpenClaw 已退出：[gateway] fatal: disk on fire");
            },
            8000));
        // The announcement alone is not enough: the runtime status has to agree that nothing is
        // running any more.
        QVERIFY(!m_scope->runtimeStatusProvider().value().running);
        QPushButton *action = named<QPushButton>(&m_app->messages(), "messageBarAction");
        QCOMPARE(action->text(), QStringLiteral("查看日志"));
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(m_app->appRouterProvider().location(), QStringLiteral("/logs"));
    }

    void aFailingStartUpEndsTheAppWithItsMessage()
    {
        // As text, not as bytes: a narrow string is read in the system's code page, which on Windows need not
        // be UTF-8.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QRegularExpression::anchoredPattern(
                                 QRegularExpression::escape(QStringLiteral("砚溪助手无法启动：没有窗口")))));
        // Queued so that it runs inside exec() below. A request to exit made before the event loop
        // has started would have no effect, and exec() would not return.
        QTimer::singleShot(0, [] {
            runStartUp([]() -> QCoro::Task<> {
                throw StateError(QStringLiteral("没有窗口"));
                // Never reached, but its presence makes the lambda a coroutine. Without it the
                // exception would leave the call directly instead of being delivered through the
                // returned task.
                co_return;
            });
        });
        QCOMPARE(QCoreApplication::exec(), 1);
    }

    void drawerClosesWithEsc()
    {
        auto *content = new QLabel(QStringLiteral("抽屉"));
        // The drawer is expected to delete itself once closed. The QPointer turns null when that
        // happens, which is what the last wait looks for.
        QPointer<SideDrawer> drawer = new SideDrawer(&m_app->window(), content, 480);
        drawer->open();
        QVERIFY(drawer->isVisible());
        // It slides and fades in: hidden when opened, whole once the animation has run (however slowly a
        // busy machine samples it in between).
        QVERIFY(drawer->reveal() < 1.0);
        QVERIFY(waitUntil([&] { return drawer->reveal() == 1.0; }, 30000));
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(drawer->panel()->graphicsEffect());
        QVERIFY(fade);
        QTest::keyClick(drawer, Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return drawer.isNull(); }, 3000));
    }

    void pagesAreCentredAndClippedToTheRoundedSurface()
    {
        m_app->window().resize(1600, 800);
        m_app->appRouterProvider().go(QStringLiteral("/about"));
        QTest::qWait(100);
        QWidget *page = m_app->shell().surface()->page();
        auto *card = page->findChild<CardBox *>();
        QVERIFY(card);
        const QRect box(card->mapTo(page, QPoint(0, 0)), card->size());
        QVERIFY2(box.width() <= maximumContentWidth(PageContentWidth::wide),
                 qPrintable(QString::number(box.width())));
        // QRect::right() is left plus width minus 1, hence the extra 1. In a page 1400 wide, a
        // card at 100 with width 1200 has its right edge at 1299, which leaves 1400 - 1299 - 1 =
        // 100 on the other side.
        QVERIFY(qAbs(box.left() - (page->width() - box.right() - 1)) <= 2);
        // The page area is masked to the surface's rounded bottom corners.
        QWidget *holder = page->parentWidget();
        const QRegion mask = holder->mask();
        // An empty region would mean that no mask is set. The bottom left pixel must be cut away
        // while the middle stays visible.
        QVERIFY(!mask.isEmpty());
        QVERIFY(!mask.contains(QPoint(0, holder->height() - 1)));
        QVERIFY(mask.contains(QPoint(holder->width() / 2, holder->height() / 2)));
    }

    void contentWidthClasses_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("maximum");
        QTest::newRow("compact") << int(PageContentWidth::compact) << 1040;
        QTest::newRow("wide") << int(PageContentWidth::wide) << 1440;
        // As wide as the host below, so the fluid class is expected to fill it instead of stopping
        // at a limit.
        QTest::newRow("fluid") << int(PageContentWidth::fluid) << 2000;
    }
    void contentWidthClasses()
    {
        QFETCH(int, width);
        QFETCH(int, maximum);
        QWidget host;
        host.resize(2000, 600);
        auto *layoutBox = new QVBoxLayout(&host);
        // Without margins the page gets the host's full 2000 pixels, so what narrows the card
        // comes from the page layout.
        layoutBox->setContentsMargins(0, 0, 0, 0);
        auto *card = new SectionCard(QStringLiteral("标题"), QStringLiteral("说明"),
                                     new QLabel(QStringLiteral("内容")));
        auto *page = new PageContentLayout(card, PageContentWidth(width));
        layoutBox->addWidget(page);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QRect box = card->geometry();
        // The card plus 20 pixels must lie within 20 below the maximum: for compact, 1020 to 1040,
        // so a card of 1000 to 1020. The lower bound catches a card that stays narrow although
        // there is room.
        QVERIFY2(box.width() + 20 <= maximum && box.width() + 20 >= maximum - 20,
                 qPrintable(QString::number(box.width())));
        const int left = box.left(), right = card->parentWidget()->width() - box.right() - 1;
        QVERIFY(qAbs(left - right) <= 2); // centred
    }
};

// Creates a full QApplication, which the widgets in these tests need.
QTEST_MAIN(TestShell)
#include "test_shell.moc"
