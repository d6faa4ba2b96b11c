// The app's own rollback as Windows runs it: the batch script written and started through cmd, the copy, the
// removal and the restart, in a folder whose path holds blanks, Chinese and "%". An update hands over to the
// same script with the unpacked package as its source. Built for Windows only (it runs under Wine as well).
#include "core/updates/app_updater.h"
#include "support/test_support.h"

class TestWindowsUpdate : public QObject
{
    Q_OBJECT
private slots:
    void rollbackThroughCmd()
    {
        TempProject project(QStringLiteral("砚溪 助手 100% 便携"));
        QFile probe(buildLocation(QStringLiteral("windows_probe")));
        QVERIFY(probe.open(QIODevice::ReadOnly));
        project.write(QStringLiteral("pelidor.exe"), probe.readAll());
        project.write(QStringLiteral("data/version.txt"), "A");
        project.write(QStringLiteral("old.dll"), "library A");
        project.write(QStringLiteral("config/model.json"), "{}");
        project.write(QStringLiteral("openclaw/openclaw.mjs"), "runtime");
        // What an update leaves: the replaced files in the backup, the new ones in the folder.
        AppUpdater::backupWindowsFiles(project.root(),
                                       project.path(QStringLiteral("update_backups/launcher/app")));
        project.write(QStringLiteral("data/version.txt"), "B");
        project.write(QStringLiteral("old.dll"), "library B");

        std::unique_ptr<Platform> platform(Platform::createNative(std::make_shared<QtProcessRunner>()));
        QCOMPARE(platform->os(), HostOs::Windows);
        int exits = 0;
        RunningApp app;
        app.appDir = project.root();
        app.executable = project.path(QStringLiteral("pelidor.exe"));
        app.pid = QCoreApplication::applicationPid();
        app.exit = [&exits] { ++exits; };
        ProjectContextService context(project.root());
        UpdateServer updates(QStringLiteral("https://127.0.0.1:9"));
        AppUpdater updater(context, updates, platform.get(), app);
        QVERIFY(drive(updater.hasRollback()));

        drive(updater.rollback({}));
        QCOMPARE(exits, 1);
        // The script waits for the app to end, copies the backup back, removes it, starts the app, goes.
        const auto started = [&] {
            return project.exists(QStringLiteral("started.txt")) ? project.read(QStringLiteral("started.txt"))
                                                                 : QByteArray();
        };
        QVERIFY2(waitUntil([&] { return started() == "A\n"; }, 120000), started().constData());
        QVERIFY(waitUntil(
            [&] { return QDir(project.root()).entryList({QStringLiteral("*.bat")}, QDir::Files).isEmpty(); },
            30000));
        QCOMPARE(project.read(QStringLiteral("old.dll")), QByteArray("library A"));
        QVERIFY(!project.exists(QStringLiteral("update_backups/launcher")));
        QCOMPARE(project.read(QStringLiteral("config/model.json")), QByteArray("{}"));
        QCOMPARE(project.read(QStringLiteral("openclaw/openclaw.mjs")), QByteArray("runtime"));
        QVERIFY(!drive(updater.hasRollback()));
    }
};

QTEST_GUILESS_MAIN(TestWindowsUpdate)
#include "test_windows_update.moc"
