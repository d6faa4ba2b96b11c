#include "core/config/app_settings.h"
#include "core/platform/autostart.h"
#include "core/platform/platform.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>

class TestAppSettings : public QObject
{
    Q_OBJECT
private slots:
    void readsLenientlyAndKeepsUnknownMembers()
    {
        TempProject project;
        const QString path = project.path(QStringLiteral("config/app.json"));
        AppSettingsStore store(path);
        QCOMPARE(store.load(), AppSettings()); // no file: the defaults
        project.write(QStringLiteral("config/app.json"),
                      R"({"theme":"system","close_action":"tray","remember_window":"yes","future":{"a":1},)"
                      R"("window":{"x":10,"y":20,"width":1200,"height":800}})");
        const AppSettings read = store.load();
        QCOMPARE(read.theme, ThemeChoice::System);
        QCOMPARE(read.closeChoice, CloseChoice::Tray);
        QVERIFY(!read.rememberWindow); // a mistyped member keeps its default
        QCOMPARE(read.windowGeometry, std::optional<QRect>(QRect(10, 20, 1200, 800)));

        store.update([](AppSettings &s) { s.runGatewayAtStart = true; });
        const Json written = json_util::parse(project.read(QStringLiteral("config/app.json")));
        QVERIFY(written["future"] == Json({{"a", 1}}));
        QVERIFY(written["run_gateway_at_start"] == true);
        QVERIFY(written["theme"] == "system");
        QVERIFY(store.keptCopy().isEmpty());
    }

    void aBrokenFileIsReportedAndKeptBeforeItIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated") << QByteArray("{\"theme\":\"li");
        QTest::newRow("an array") << QByteArray("[1,2]");
        QTest::newRow("junk") << QByteArray("\xff\xfe not json");
    }
    void aBrokenFileIsReportedAndKeptBeforeItIsReplaced()
    {
        QFETCH(QByteArray, content);
        TempProject project;
        project.write(QStringLiteral("config/app.json"), content);
        AppSettingsStore store(project.path(QStringLiteral("config/app.json")));
        QString problem;
        QCOMPARE(store.load(&problem), AppSettings());
        QVERIFY(problem.contains(QStringLiteral("config/app.json")));
        QCOMPARE(project.read(QStringLiteral("config/app.json")), content); // reading changes nothing

        store.update([](AppSettings &s) { s.closeChoice = CloseChoice::Quit; });
        QVERIFY(!store.keptCopy().isEmpty());
        QFile kept(store.keptCopy());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content); // not a byte lost
        QCOMPARE(store.load().closeChoice, CloseChoice::Quit);
    }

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
        TempProject project;
        const QString home = project.path(QStringLiteral("xdg-config"));
        qputenv("XDG_CONFIG_HOME", home.toUtf8());
        const QString root = project.path(QStringLiteral("my \"portable\" $folder"));
        const QString executable = root + QStringLiteral("/pelidor");
        PosixPlatform platform(std::make_shared<RecordingProcessRunner>());
        drive(platform.setStartWithSystem(true, executable, root));
        const QString entry = autostart::xdgEntryPath(home, root);
        QVERIFY(QFileInfo(entry).fileName().startsWith(QStringLiteral("pelidor-")));
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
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

    void windowsRunKeyCommands()
    {
        auto runner = std::make_shared<RecordingProcessRunner>();
        WindowsPlatform platform(runner);
        const QString root = QStringLiteral("C:/Tools/砚溪");
        drive(platform.setStartWithSystem(true, root + QStringLiteral("/pelidor.exe"), root));
        const QString name = autostart::entryName(root);
        QCOMPARE(
            runner->calls.last().commandLine(),
            QStringLiteral("reg add HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v %1 /t REG_SZ "
                           "/d \"C:\\Tools\\砚溪\\pelidor.exe\" /f")
                .arg(name));
        runner->results << ProcessResult{1, {}, "ERROR: The system was unable to find the value."};
        drive(platform.setStartWithSystem(false, root + QStringLiteral("/pelidor.exe"), root));
        QCOMPARE(runner->calls.last().commandLine(),
                 QStringLiteral("reg delete HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v %1 /f")
                     .arg(name));
        runner->results << ProcessResult{1, {}, "ERROR: Access is denied."};
        QCOMPARE(failureOf(platform.setStartWithSystem(true, root + QStringLiteral("/pelidor.exe"), root)),
                 QStringLiteral("ERROR: Access is denied."));
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "test_app_settings.moc"
