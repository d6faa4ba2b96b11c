/*
 * Exercises the settings store on files in a temporary project, and the autostart and menu entries
 * that the POSIX and Windows platform classes make for an app folder. The POSIX cases write
 * entries below a redirected XDG folder, read them back and remove them again. The Windows cases
 * start no program: a recording process runner keeps the command lines for comparison and plays
 * back queued results. Each slot builds its own project, store or platform, while the steps inside
 * a slot build on one another.
 */
#include "core/config/app_settings.h"
#include "core/platform/autostart.h"
#include "core/platform/menu_entry.h"
#include "core/platform/platform.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

class TestAppSettings : public QObject
{
    Q_OBJECT
private slots:
    // One mistyped or unknown member must not cost the others: loading takes what fits, and an
    // update carries over the member it does not know.
    void readsLenientlyAndKeepsUnknownMembers()
    {
        TempProject project;
        const QString path = project.path(QStringLiteral("config/app.json"));
        // The same store object loads first without a file and then with one, so it must not hold
        // on to its first answer.
        AppSettingsStore store(path);
        QCOMPARE(store.load(), AppSettings()); // no file: the defaults
        // Two members have the wrong type, a string for remember_window and the number 7 for
        // runtime, and "future" is a name the settings do not know.
        project.write(
            QStringLiteral("config/app.json"),
            R"({"theme":"system","close_action":"tray","remember_window":"yes","future":{"a":1},)"
            R"("window":{"x":10,"y":20,"width":1200,"height":800},"announced_updates":{"app":"2.0.0","runtime":7}})");
        const AppSettings read = store.load();
        QCOMPARE(read.announcedAppUpdate, QStringLiteral("2.0.0"));
        // The 7 is not turned into the text "7"; the member stays empty.
        QVERIFY(read.announcedRuntimeUpdate.isEmpty());
        QCOMPARE(read.theme, ThemeChoice::System);
        QCOMPARE(read.closeChoice, CloseChoice::Tray);
        QVERIFY(!read.rememberWindow); // a mistyped member keeps its default
        QCOMPARE(read.windowGeometry, std::optional<QRect>(QRect(10, 20, 1200, 800)));

        // The callback sets one member; the others have to come from the file, or the checks below
        // would find defaults.
        store.update([](AppSettings &s) { s.runGatewayAtStart = true; });
        const Json written = json_util::parse(project.read(QStringLiteral("config/app.json")));
        QVERIFY(written["future"] == Json({{"a", 1}}));
        QVERIFY(written["run_gateway_at_start"] == true);
        QVERIFY(written["theme"] == "system");
        // Unlike the unknown member, the mistyped one is not preserved: 7 is written back as an
        // empty string.
        QVERIFY(written["announced_updates"] == Json({{"app", "2.0.0"}, {"runtime", ""}}));
        // A file that parses as an object does not count as broken, even with mistyped members, so
        // no copy is put aside.
        QVERIFY(store.keptCopy().isEmpty());
    }

    void aBrokenFileIsReportedAndKeptBeforeItIsReplaced_data()
    {
        // The rows fail at different points: JSON that breaks off, valid JSON whose top level is
        // no object, and bytes that are not UTF-8.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated") << QByteArray("{\"theme\":\"li");
        QTest::newRow("an array") << QByteArray("[1,2]");
        QTest::newRow("junk") << QByteArray("\xff\xfe not json");
    }
    // Loading must leave the bytes alone, so that the update, which replaces the file, still has
    // them to copy.
    void aBrokenFileIsReportedAndKeptBeforeItIsReplaced()
    {
        QFETCH(QByteArray, content);
        TempProject project;
        project.write(QStringLiteral("config/app.json"), content);
        AppSettingsStore store(project.path(QStringLiteral("config/app.json")));
        QString problem;
        QCOMPARE(store.load(&problem), AppSettings());
        // The message shows the path with the system's own separators, hence nativePath.
        QVERIFY2(problem.contains(nativePath(QStringLiteral("config/app.json"))), qPrintable(problem));
        QCOMPARE(project.read(QStringLiteral("config/app.json")), content); // reading changes nothing

        store.update([](AppSettings &s) { s.closeChoice = CloseChoice::Quit; });
        QVERIFY(!store.keptCopy().isEmpty());
        QFile kept(store.keptCopy());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content); // not a byte lost
        QCOMPARE(store.load().closeChoice, CloseChoice::Quit);
    }

    // An update has to read the file again before it changes it. Writing from what the store saw
    // earlier would put remember_window back to false.
    void aChangeOnDiskSinceTheReadIsNotUndone()
    {
        TempProject project;
        AppSettingsStore store(project.path(QStringLiteral("config/app.json")));
        store.update([](AppSettings &s) { s.theme = ThemeChoice::Light; });
        // Another window changed the file; this update starts from it.
        project.write(QStringLiteral("config/app.json"), R"({"theme":"light","remember_window":true})");
        store.update([](AppSettings &s) { s.startWithSystem = true; });
        const AppSettings now = store.load();
        QVERIFY(now.rememberWindow && now.startWithSystem);
    }

    void xdgAutostartEntryAndItsRemoval()
    {
#ifdef _WIN32
        QSKIP("the Linux desktop's autostart entry");
#endif
        TempProject project;
        const QString home = project.path(QStringLiteral("xdg-config"));
        // The platform takes the base folder from this variable, so the entry lands in the project
        // instead of the user's own configuration.
        qputenv("XDG_CONFIG_HOME", home.toUtf8());
        const QString root = project.path(QStringLiteral("my \"portable\" $folder"));
        const QString executable = root + QStringLiteral("/pelidor");
        PosixPlatform platform(std::make_shared<RecordingProcessRunner>());
        drive(platform.setStartWithSystem(true, executable, root));
        const QString entry = autostart::xdgEntryPath(home, root);
        QVERIFY(QFileInfo(entry).fileName().startsWith(QStringLiteral("pelidor-")));
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Exec is escaped twice: quoting puts a backslash before each double quote and dollar
        // sign, and the string level doubles that backslash, so $folder is stored as \\$folder.
        // Path is not quoted and holds the root as it is. Both values go in through one arg call,
        // so a "%1" inside a path would not be taken for a placeholder.
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QStringLiteral("[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=砚溪助手\n"
                                "Comment=OpenClaw 桌面助手（%1）\n"
                                "Exec=\"%2\"\n"
                                "Path=%1\n"
                                "Terminal=false\n"
                                "X-GNOME-Autostart-enabled=true\n")
                     .arg(root, QString(executable)
                                    .replace(QStringLiteral("\""), QStringLiteral("\\\\\""))
                                    .replace(QStringLiteral("$"), QStringLiteral("\\\\$"))));
        file.close();
        // Another folder has its own entry.
        QVERIFY(autostart::xdgEntryPath(home, root + QStringLiteral("2")) != entry);
        drive(platform.setStartWithSystem(false, executable, root));
        QVERIFY(!QFileInfo::exists(entry));
        drive(platform.setStartWithSystem(false, executable, root)); // already gone: no failure
    }

    // A folder whose name needs quoting still gives a valid menu entry (desktop-file-validate, from Debian's
    // desktop-file-utils) whose Exec names the folder's executable; taking it out removes entry and icon.
    void menuEntryIsValidWhateverTheFolder_data()
    {
        // Blanks need the surrounding quotes; double quote, dollar, backtick and backslash also
        // need escaping inside them; a percent sign would start a field code and is written twice.
        QTest::addColumn<QString>("folder");
        QTest::newRow("blanks and Chinese") << QStringLiteral("我的 工具/砚溪 助手");
        QTest::newRow("quotes, dollar, backtick") << QStringLiteral("it's \"mine\" $HOME `x`");
        QTest::newRow("percent and backslash") << QStringLiteral("100% \\ sure");
    }
    void menuEntryIsValidWhateverTheFolder()
    {
#ifdef _WIN32
        QSKIP("the Linux desktop's menu entry");
#endif
        QFETCH(QString, folder);
        TempProject project;
        const QString home = project.path(QStringLiteral("xdg-data"));
        qputenv("XDG_DATA_HOME", home.toUtf8());
        const QString root = project.path(folder);
        const QString executable = root + QStringLiteral("/pelidor");
        PosixPlatform platform(std::make_shared<RecordingProcessRunner>());
        // The icon bytes are stored as given and need not be a real image; 128 becomes the folder
        // name 128x128.
        drive(platform.setMenuEntry(true, executable, root, QByteArray("\x89PNG icon"), 128));
        const QString entry = menu_entry::xdgEntryPath(home, root);
        const QString icon = menu_entry::xdgIconPath(home, root, 128);
        QCOMPARE(QFileInfo(entry).dir().dirName(), QStringLiteral("applications"));
        QVERIFY(icon.endsWith(QStringLiteral("/icons/hicolor/128x128/apps/") + autostart::entryName(root) +
                              QStringLiteral(".png")));
        // A file that cannot be opened reads as empty, so it fails the comparison below.
        const auto contentOf = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QCOMPARE(contentOf(icon), QByteArray("\x89PNG icon"));

        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(QStringLiteral("desktop-file-validate"), {entry});
        QVERIFY2(validate.waitForStarted(),
                 "desktop-file-validate (Debian package desktop-file-utils) is needed");
        QVERIFY(validate.waitForFinished());
        const QString said = QString::fromUtf8(validate.readAll());
        // Output counts as failure too, so a warning printed with exit code 0 does not slip
        // through.
        QVERIFY2(validate.exitCode() == 0 && said.trimmed().isEmpty(), qPrintable(said));

        // The Exec value read back as the specification says: the string's escapes, then the quoting.
        QString exec;
        for (const QString &line : QString::fromUtf8(contentOf(entry)).split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("Exec=")))
                exec = line.mid(5);
        exec.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        QVERIFY(exec.startsWith(QLatin1Char('"')) && exec.endsWith(QLatin1Char('"')));
        QString argument;
        // The loop skips the outer quotes. The inner ++i drops a backslash and takes the next
        // character literally, even if that is another backslash.
        for (qsizetype i = 1; i < exec.size() - 1; ++i)
            argument += exec.at(i) == QLatin1Char('\\') ? exec.at(++i) : exec.at(i);
        QCOMPARE(argument.replace(QStringLiteral("%%"), QStringLiteral("%")), executable);

        // Removal needs no icon bytes, but still the size, because the icon's path depends on it.
        drive(platform.setMenuEntry(false, executable, root, {}, 128));
        QVERIFY(!QFileInfo::exists(entry) && !QFileInfo::exists(icon));
        drive(platform.setMenuEntry(false, executable, root, {}, 128)); // already gone: no failure
    }

    // Windows: a Start-menu shortcut made by PowerShell, the paths handed over in its environment only.
    void windowsStartMenuShortcut()
    {
        auto runner = std::make_shared<RecordingProcessRunner>();
        WindowsPlatform platform(runner);
        // PowerShell would act on the quote and on $(x) if the path were pasted into the command
        // text.
        const QString root = QStringLiteral("C:/Tools/砚溪 '$(x)'");
        drive(platform.setMenuEntry(true, root + QStringLiteral("/pelidor.exe"), root, {}, 128));
        const RecordingProcessRunner::Call made = runner->calls.last();
        QCOMPARE(made.program, QStringLiteral("powershell"));
        QCOMPARE(made.arguments.mid(0, 5),
                 (QStringList{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command"}));
        QCOMPARE(made.arguments.last(), menu_entry::windowsShortcutScript(true));
        // "Tools" occurs just in the paths, so its absence shows that none of them got into the
        // arguments.
        QVERIFY(!made.arguments.join(QLatin1Char(' ')).contains(QStringLiteral("Tools")));
        QVERIFY(made.environment);
        // The shortcut is named after the last part of the folder's path.
        QCOMPARE(made.environment->value(QStringLiteral("PELIDOR_SHORTCUT_NAME")),
                 QStringLiteral("砚溪助手 - 砚溪 '$(x)'.lnk"));
        QCOMPARE(made.environment->value(QStringLiteral("PELIDOR_SHORTCUT_TARGET")),
                 QStringLiteral("C:\\Tools\\砚溪 '$(x)'\\pelidor.exe"));
        QCOMPARE(made.environment->value(QStringLiteral("PELIDOR_SHORTCUT_FOLDER")),
                 QStringLiteral("C:\\Tools\\砚溪 '$(x)'"));
        QVERIFY(menu_entry::windowsShortcutScript(true).contains(QStringLiteral("CreateShortcut")));

        drive(platform.setMenuEntry(false, root + QStringLiteral("/pelidor.exe"), root, {}, 128));
        QVERIFY(runner->calls.last().arguments.last().contains(QStringLiteral("Remove-Item")));
        // The queued result answers the next call; its exit code 1 makes the operation fail with
        // the error text.
        runner->results << ProcessResult{1, {}, "Access is denied."};
        QCOMPARE(failureOf(platform.setMenuEntry(true, root + QStringLiteral("/pelidor.exe"), root, {}, 128)),
                 QStringLiteral("Access is denied."));
    }

    void windowsRunKeyCommands()
    {
        auto runner = std::make_shared<RecordingProcessRunner>();
        WindowsPlatform platform(runner);
        const QString root = QStringLiteral("C:/Tools/砚溪");
        drive(platform.setStartWithSystem(true, root + QStringLiteral("/pelidor.exe"), root));
        const QString name = autostart::entryName(root);
        // The value name comes from the folder, so another app folder does not overwrite it; /f
        // keeps reg from stopping to ask.
        QCOMPARE(
            runner->calls.last().commandLine(),
            QStringLiteral("reg add HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v %1 /t REG_SZ "
                           "/d \"C:\\Tools\\砚溪\\pelidor.exe\" /f")
                .arg(name));
        // Switching off what is not registered has reached its goal, so this particular error must
        // not become a failure.
        runner->results << ProcessResult{1, {}, "ERROR: The system was unable to find the value."};
        drive(platform.setStartWithSystem(false, root + QStringLiteral("/pelidor.exe"), root));
        QCOMPARE(runner->calls.last().commandLine(),
                 QStringLiteral("reg delete HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v %1 /f")
                     .arg(name));
        // Other errors do reach the caller, with the text of reg unchanged.
        runner->results << ProcessResult{1, {}, "ERROR: Access is denied."};
        QCOMPARE(failureOf(platform.setStartWithSystem(true, root + QStringLiteral("/pelidor.exe"), root)),
                 QStringLiteral("ERROR: Access is denied."));
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc include is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestAppSettings)
#include "test_app_settings.moc"
