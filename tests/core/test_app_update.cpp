/*
 * Follows an app update from the download to the restart, and the rollback from its backup. The
 * updater unpacks a package, backs up the app, writes a script, starts it detached and ends the
 * app; the script then waits for that end, copies the files and starts the app again. The updater
 * cases use a local HTTPS server and a recording runner, so their script is written but not run.
 * The script generators are checked apart from that, as text for both systems and by running the
 * POSIX script under /bin/sh. A marker file beside the backup carries news of a failed copy to the
 * next start.
 */
#include "core/updates/app_update_scripts.h"
#include "core/updates/app_updater.h"
#include "features/updates/update_texts.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

#include <QDirIterator>
#include <QProcess>
#include <csignal>

namespace {
// Every file under a folder with its content, for before-and-after comparisons.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> files;
    // Hidden entries are included so that leftovers in .update_temp_launcher show up. Folders
    // without files do not appear in the result.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // Keys are relative to the folder, and QMap keeps them sorted, so two snapshots compare
        // equal whatever order the iterator used.
        files.insert(QDir(dir).relativeFilePath(path), file.readAll());
    }
    return files;
}

// Lists the top level alone, folders included, so a test can state exactly what a backup holds.
QStringList entries(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The plain string sort gives a fixed order for comparing with a literal list, independent of
    // the folder listing's own order.
    names.sort();
    return names;
}
} // namespace

class TestAppUpdate : public QObject
{
    Q_OBJECT
private:
    // A portable folder with the app's files beside the runtime and the settings, a download server, and
    // the service for the app in it (its script start and its exit recorded).
    struct Fixture
    {
        // The parameter picks the platform class, not the system the test runs on, so both
        // hand-overs are tested everywhere.
        explicit Fixture(HostOs os) : server(LocalHttpServer::Scheme::Https)
        {
            project.write(QStringLiteral("pelidor"), "old app");
            project.write(QStringLiteral("pelidor.exe"), "old exe");
            project.write(QStringLiteral("fonts/a.ttf"), "old font");
            // The runtime and the settings share the folder with the app; an update must neither
            // back them up nor change them.
            project.write(QStringLiteral("openclaw/openclaw.mjs"), "runtime");
            project.write(QStringLiteral("config/model.json"), "{}");
            runner = std::make_shared<RecordingProcessRunner>();
            if (os == HostOs::Windows)
                platform = std::make_unique<WindowsPlatform>(runner);
            else
                platform = std::make_unique<PosixPlatform>(runner);
            RunningApp app;
            app.appDir = project.root();
            app.executable = project.path(QStringLiteral("pelidor"));
            // No process is waited for here, because the runner just records the script's start;
            // the number merely has to reach the updater.
            app.pid = 4242;
            // The lambda holds the fixture's address, so the fixture has to stay where it was
            // constructed.
            app.exit = [this] { ++exits; };
            context = std::make_unique<ProjectContextService>(project.root());
            updates = std::make_unique<UpdateServer>(server.baseUrl(), LocalHttpServer::testTls());
            service = std::make_unique<AppUpdater>(*context, *updates, platform.get(), app);
        }
        // Packs the entries into a zip, loads it into the server's answer for /app.zip and returns
        // that address.
        QString serveZip(const QList<ZipEntry> &zipEntries)
        {
            const QString zip = project.path(QStringLiteral("served.zip"));
            writeZip(zip, zipEntries);
            QFile file(zip);
            file.open(QIODevice::ReadOnly);
            server.script(QStringLiteral("/app.zip"), {LocalHttpServer::answer(200, file.readAll())});
            // The zip was built inside the app folder, so it has to go before a test takes a
            // snapshot or runs a backup.
            QFile::remove(zip);
            return server.url(QStringLiteral("/app.zip"));
        }

        TempProject project;
        LocalHttpServer server;
        std::shared_ptr<RecordingProcessRunner> runner;
        std::unique_ptr<Platform> platform;
        std::unique_ptr<ProjectContextService> context;
        std::unique_ptr<UpdateServer> updates;
        // Declared after the objects it was given, so it is destroyed before them.
        std::unique_ptr<AppUpdater> service;
        // Counts the updater's requests to end the app, which here end nothing.
        int exits = 0;
    };

private slots:
    // Paths with blanks, Chinese characters, "%" and quotes survive in both scripts. The batch script names
    // what lies in the app folder relative to it (its working folder), in plain ASCII. The source goes only
    // once the copy went through (and, for an update, the new app answered); otherwise the backup comes back
    // and a marker is left for the next start.
    void windowsScriptText()
    {
        const QString app = QStringLiteral("D:/砚溪 助手 100%");
        // The fields are, in order: the source to copy, the app folder, the executable, the folder
        // to remove after success, the backup to restore from, and the marker file.
        app_update_scripts::Plan update{app + "/.update_temp_launcher/pkg",
                                        app,
                                        app + "/pelidor.exe",
                                        app + "/.update_temp_launcher",
                                        app + "/update_backups/launcher/app",
                                        app + "/update_backups/launcher/unfinished.txt"};
        // The ping passes about two seconds so that the app can end before its files are replaced.
        // "if errorlevel 1" is true for 1 and above. A failed copy or version check jumps to the
        // restore, which leaves "update" in the marker, or "unrestored" if the restore fails as
        // well. The empty first argument of start is the window title; without it the quoted
        // program name would be taken as the title. Deleting the script comes last.
        QCOMPARE(QString::fromUtf8(app_update_scripts::windowsScript(update)),
                 QStringLiteral("@echo off\r\nchcp 65001 >nul\r\nping -n 3 127.0.0.1 >nul\r\n"
                                "xcopy /e /y /q \".update_temp_launcher\\pkg\\*\" \".\\\"\r\n"
                                "if errorlevel 1 goto failed\r\n"
                                "\"pelidor.exe\" --version >nul 2>&1\r\n"
                                "if errorlevel 1 goto failed\r\n"
                                "rd /s /q \".update_temp_launcher\"\r\n"
                                "goto start\r\n"
                                ":failed\r\n"
                                "xcopy /e /y /q \"update_backups\\launcher\\app\\*\" \".\\\"\r\n"
                                "if errorlevel 1 goto unrestored\r\n"
                                "echo update>\"update_backups\\launcher\\unfinished.txt\"\r\n"
                                "goto start\r\n"
                                ":unrestored\r\n"
                                "echo unrestored>\"update_backups\\launcher\\unfinished.txt\"\r\n"
                                ":start\r\n"
                                "start \"\" \"pelidor.exe\"\r\n"
                                "del \"%~nx0\"\r\n"));
        // A rollback copies from the backup itself, so the backup field is empty: the script then
        // has no version check and no second copy. On failure it skips the rd, which keeps the
        // backup, and writes "rollback".
        app_update_scripts::Plan rollback{
            app + "/update_backups/launcher/app", app,       app + "/pelidor.exe",
            app + "/update_backups/launcher",     QString(), app + "/update_backups/launcher/unfinished.txt"};
        QCOMPARE(QString::fromUtf8(app_update_scripts::windowsScript(rollback)),
                 QStringLiteral("@echo off\r\nchcp 65001 >nul\r\nping -n 3 127.0.0.1 >nul\r\n"
                                "xcopy /e /y /q \"update_backups\\launcher\\app\\*\" \".\\\"\r\n"
                                "if errorlevel 1 goto failed\r\n"
                                "rd /s /q \"update_backups\\launcher\"\r\n"
                                "goto start\r\n"
                                ":failed\r\n"
                                "echo rollback>\"update_backups\\launcher\\unfinished.txt\"\r\n"
                                ":start\r\n"
                                "start \"\" \"pelidor.exe\"\r\n"
                                "del \"%~nx0\"\r\n"));
        // A source outside the app folder keeps its whole path, each "%" doubled.
        const QByteArray outside = app_update_scripts::windowsScript(
            {QStringLiteral("C:/100% ok/b"), QStringLiteral("C:/100% ok/app"),
             QStringLiteral("C:/100% ok/app/pelidor.exe"), QStringLiteral("C:/100% ok/b"), QString(),
             QStringLiteral("C:/100% ok/b/unfinished.txt")});
        // A batch file reads a single "%" as the start of a variable, so "100%" has to be written
        // as "100%%".
        QVERIFY(outside.contains("xcopy /e /y /q \"C:\\100%% ok\\b\\*\" \".\\\"\r\n"));
        QVERIFY(outside.contains("rd /s /q \"C:\\100%% ok\\b\"\r\n"));
        QVERIFY(outside.contains("echo rollback>\"C:\\100%% ok\\b\\unfinished.txt\"\r\n"));
        QVERIFY(outside.contains("start \"\" \"pelidor.exe\"\r\n"));
    }

    void posixScriptText()
    {
        // A single-quoted shell string cannot contain an apostrophe. The string is closed, an
        // escaped quote added and a new one opened, so it's becomes 'it'\''s'.
        const QString app = QStringLiteral("/home/u/砚溪 it's");
        const QByteArray script = app_update_scripts::posixScript(
            {app + "/.update_temp_launcher/pelidor", app, app + "/pelidor", app + "/.update_temp_launcher",
             app + "/update_backups/launcher/app", app + "/update_backups/launcher/unfinished.txt"},
            4242, 60);
        const QString text = QString::fromUtf8(script);
        QVERIFY(text.startsWith(QStringLiteral("#!/bin/sh\n")));
        QVERIFY(text.contains(QStringLiteral("pid=4242\n")));
        // The limit of 60 passed above appears as 600, ten counts for each unit.
        QVERIFY(text.contains(QStringLiteral("-ge 600 ]")));
        // The "/." after the source copies the folder's content, hidden files included, rather
        // than the folder itself, and -p keeps the executable bit. The && runs the version check
        // after a successful copy; the working folder is removed when both succeed.
        QVERIFY2(text.contains(QStringLiteral(
                     "if cp -R -p -f -- '/home/u/砚溪 it'\\''s/.update_temp_launcher/pelidor'/. "
                     "'/home/u/砚溪 it'\\''s'/ && answers '/home/u/砚溪 it'\\''s/pelidor' "
                     "--version >/dev/null 2>&1 </dev/null; then\n"
                     "  rm -rf -- '/home/u/砚溪 it'\\''s/.update_temp_launcher'\nelse\n")),
                 qPrintable(text));
        // nohup and the "&" let the app live on after the script has ended.
        QVERIFY(text.contains(QStringLiteral("nohup '/home/u/砚溪 it'\\''s/pelidor' >/dev/null 2>&1 &\n")));
        QVERIFY(text.endsWith(QStringLiteral("rm -f -- \"$0\"\n")));
    }

    // The script itself, run by sh: it waits for the app's process, copies, checks that the new app answers,
    // removes the working folder, starts the app and deletes itself; past its wait limit it changes nothing.
    // A copy that fails (a full disk: a cap on file sizes) or a new app that does not answer brings the old
    // app back from its backup, keeps the backup and leaves a marker that the next start reads.
    void posixScriptRuns_data()
    {
        // appEnds decides whether the process the script waits for ends within its limit; trouble
        // names what goes wrong after that, empty for nothing.
        QTest::addColumn<bool>("appEnds");
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QByteArray>("started"); // which app the script started
        QTest::newRow("the app exits") << true << "" << QByteArray("new");
        // Past the limit the script starts no app at all, hence the empty expectation.
        QTest::newRow("the app never exits") << false << "" << QByteArray();
        QTest::newRow("the disk is full") << true << "full disk" << QByteArray("old");
        QTest::newRow("the new app does not answer") << true << "no answer" << QByteArray("old");
    }
    void posixScriptRuns()
    {
#ifdef _WIN32
        QSKIP("the POSIX script runs under /bin/sh");
#else
        QFETCH(bool, appEnds);
        QFETCH(QString, trouble);
        QFETCH(QByteArray, started);
        // The blank, the apostrophe and the Chinese characters put the quoting to the test in a
        // real shell.
        TempProject project(QStringLiteral("砚溪 it's"));
        const QString app = project.root();
        const QString work = app + QStringLiteral("/.update_temp_launcher");
        // Answers --version and leaves before the line that writes "started", so the version check
        // itself does not look like a start of the app.
        const QByteArray answer = "[ \"$1\" = --version ] && { echo 2; exit 0; }\n";
        project.write(QStringLiteral("pelidor"), "#!/bin/sh\necho old > started\n");
        project.write(QStringLiteral("update_backups/launcher/app/pelidor"),
                      "#!/bin/sh\n" + answer + "echo old > started\n");
        project.write(QStringLiteral("config/model.json"), "{}");
        // The app that does not answer exits with 3 on each call, before it could write "started".
        // In that row the file can therefore come from the restored app alone.
        project.write(QStringLiteral(".update_temp_launcher/pkg/pelidor"),
                      "#!/bin/sh\n" +
                          (trouble == QLatin1String("no answer") ? QByteArray("exit 3\n") : answer) +
                          "echo new > started\n");
        // For the full disk the font has 256 KiB, four times the cap set below, so copying it
        // fails while the small pelidor script fits. The app folder may then be half replaced,
        // which is what the restore has to undo.
        project.write(QStringLiteral(".update_temp_launcher/pkg/fonts/b.ttf"),
                      trouble == QLatin1String("full disk") ? QByteArray(256 * 1024, 'f')
                                                            : QByteArray("font"));
        // The script runs both files by their path, so they need the executable bit. The copy in
        // the app folder gets it through cp -p.
        for (const QString &executable : {work + QStringLiteral("/pkg/pelidor"),
                                          app + QStringLiteral("/update_backups/launcher/app/pelidor")})
            QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The app is not this test's child, as it is not the script's: nobody here has to reap it.
        qint64 appPid = 0;
        // The sleep of 0.3 seconds ends within the script's limit of 1; the one of 30 outlasts it.
        QVERIFY(QProcess::startDetached(QStringLiteral("sleep"),
                                        {appEnds ? QStringLiteral("0.3") : QStringLiteral("30")}, QString(),
                                        &appPid));
        const QString script = app + QStringLiteral("/_update_launcher.sh");
        const QString marker = app + QStringLiteral("/update_backups/launcher/unfinished.txt");
        // The script needs no executable bit, since sh gets it as an argument.
        project.write(QStringLiteral("_update_launcher.sh"),
                      app_update_scripts::posixScript(
                          {work + QStringLiteral("/pkg"), app, app + QStringLiteral("/pelidor"), work,
                           app + QStringLiteral("/update_backups/launcher/app"), marker},
                          appPid, 1));
        QProcess sh;
        // The modifier runs in the child process before sh starts, so the cap applies to sh and
        // the cp it calls, not to this test. With SIGXFSZ ignored, a write past the cap returns an
        // error instead of killing cp, much as on a full disk.
        if (trouble == QLatin1String("full disk"))
            sh.setChildProcessModifier([] {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{64 * 1024, 64 * 1024};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        sh.start(QStringLiteral("/bin/sh"), {script});
        QVERIFY(sh.waitForFinished(10000));
        // Holds in all four rows: the script deletes itself after giving up, too.
        QVERIFY(!QFileInfo::exists(script));
        if (appEnds) {
            QCOMPARE(sh.exitCode(), 0);
            // The app runs in the background and may write after sh has ended, hence the polling.
            // "started" is a relative name, and sh gets no working directory here, so the script
            // itself has to change to the app folder.
            QVERIFY(waitUntil([&] { return project.read(QStringLiteral("started")) == started + "\n"; }));
        } else {
            QCOMPARE(sh.exitCode(), 1);
            // After giving up, the unpacked package is still there and the old app untouched.
            QVERIFY(QFileInfo::exists(work + QStringLiteral("/pkg/pelidor")));
            QVERIFY(!project.exists(QStringLiteral("started")));
            QVERIFY(project.read(QStringLiteral("pelidor")).contains("old"));
            // Otherwise the 30-second sleep would outlive the test.
            killProcess(appPid);
        }
        if (started == "new") {
            QVERIFY(!QFileInfo::exists(work));
            QCOMPARE(project.read(QStringLiteral("fonts/b.ttf")), QByteArray("font"));
            QVERIFY(!QFileInfo::exists(marker));
        } else if (started == "old") {
            // The old app is back, its backup kept, and the next start says what happened, once.
            QVERIFY(project.read(QStringLiteral("pelidor")).contains("echo old"));
            QVERIFY(project.exists(QStringLiteral("update_backups/launcher/app/pelidor")));
            // Reading the notice uses up the marker, so the second call below finds nothing and
            // the user is told once.
            const std::optional<QString> notice = app_update_scripts::takeUnfinishedNotice(marker);
            QVERIFY(notice);
            QVERIFY2(notice->startsWith(QStringLiteral("上次更新没有完成，已恢复原来的版本")),
                     qPrintable(*notice));
            QVERIFY(!app_update_scripts::takeUnfinishedNotice(marker));
        }
        // The settings survive in each row, whether the app was replaced, restored or left alone.
        QCOMPARE(project.read(QStringLiteral("config/model.json")), QByteArray("{}"));
#endif
    }

    // A rollback whose copy fails keeps its backup (the source it copies from) and says so at the next start.
    void aFailedRollbackKeepsTheBackup()
    {
#ifdef _WIN32
        QSKIP("the POSIX script runs under /bin/sh");
#else
        TempProject project;
        const QString app = project.root();
        const QString backupRoot = app + QStringLiteral("/update_backups/launcher");
        project.write(QStringLiteral("pelidor"), "#!/bin/sh\necho new > started\n");
        project.write(QStringLiteral("update_backups/launcher/app/pelidor"),
                      "#!/bin/sh\necho old > started\n");
        // At 256 KiB this file exceeds the 64 KiB cap set below, so copying it out of the backup
        // fails. Writing it here works because the cap applies to the child process alone.
        project.write(QStringLiteral("update_backups/launcher/app/data.bin"), QByteArray(256 * 1024, 'd'));
        QFile::setPermissions(app + QStringLiteral("/pelidor"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString marker = backupRoot + QStringLiteral("/unfinished.txt");
        // The process number lies above Linux's ceiling of 4194304, so there is no app to wait
        // for. The empty fifth field marks a rollback, which has nothing further to restore from.
        project.write(
            QStringLiteral("_rollback_launcher.sh"),
            app_update_scripts::posixScript({backupRoot + QStringLiteral("/app"), app,
                                             app + QStringLiteral("/pelidor"), backupRoot, QString(), marker},
                                            999999999, 1));
        QProcess sh;
        sh.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        sh.start(QStringLiteral("/bin/sh"), {app + QStringLiteral("/_rollback_launcher.sh")});
        QVERIFY(sh.waitForFinished(10000));
        // The full size shows that the script did not remove the backup root, as it does after a
        // successful copy. Removing it here would lose the one good copy.
        QCOMPARE(project.read(QStringLiteral("update_backups/launcher/app/data.bin")).size(), 256 * 1024);
        const std::optional<QString> notice = app_update_scripts::takeUnfinishedNotice(marker);
        QVERIFY(notice);
        // The text differs from that of a failed update, so the marker's content must tell the two
        // apart.
        QVERIFY2(notice->startsWith(QStringLiteral("上次回滚没有完成")), qPrintable(*notice));
#endif
    }

    void backupSelection_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QStringList>("expected");
        // On Windows the choice goes by kind, at the top level of the app folder: b.DLL matches
        // despite its capitals, while c.txt, sub/z.exe and the folder Data2 stay out.
        QTest::newRow("windows: executables, libraries, data")
            << true << QStringList{"a.exe", "b.DLL", "data", "pelidor.exe"};
        // On Linux the choice is what app and package have in common. brand-new.txt has no old
        // version to save and a.exe is not replaced; openclaw and config are in both but stay out.
        QTest::newRow("linux: what the package replaces, never the runtime or settings")
            << false << QStringList{"fonts", "notes.txt", "pelidor"};
    }
    void backupSelection()
    {
        QFETCH(bool, windows);
        QFETCH(QStringList, expected);
        TempProject project;
        for (const char *file : {"app/pelidor", "app/pelidor.exe", "app/a.exe", "app/b.DLL", "app/c.txt",
                                 "app/data/x.bin", "app/Data2/y.bin", "app/sub/z.exe", "app/fonts/f.ttf",
                                 "app/notes.txt", "app/openclaw/openclaw.mjs", "app/config/model.json",
                                 "app/node_linux/bin/node", "pkg/pelidor", "pkg/fonts/f.ttf", "pkg/notes.txt",
                                 "pkg/config/model.json", "pkg/openclaw/x", "pkg/brand-new.txt"})
            project.write(QString::fromLatin1(file), "x");
        project.mkdir(QStringLiteral("backup"));
        // The package is passed just for POSIX, where it decides what gets replaced.
        if (windows)
            AppUpdater::backupWindowsFiles(project.path("app"), project.path("backup"));
        else
            AppUpdater::backupPosixFiles(project.path("app"), project.path("pkg"), project.path("backup"));
        // This compares the top level; the check after it looks one level deeper, to see that a
        // folder was copied with its content.
        QCOMPARE(entries(project.path("backup")), expected);
        if (windows)
            QVERIFY(project.exists(QStringLiteral("backup/data/x.bin")));
        else
            QVERIFY(project.exists(QStringLiteral("backup/fonts/f.ttf")));
    }

    // Download, unpack, back up, hand over to the script, end the app; the progress texts in order.
    void updateHandsOverToTheScript_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("executable");
        // The package's top folder can have another name than the app, here with a version in it.
        QTest::newRow("linux") << false << "pelidor-1.2/pelidor";
        QTest::newRow("windows, other letter case") << true << "App/PELIDOR.exe";
    }
    void updateHandsOverToTheScript()
    {
        QFETCH(bool, windows);
        QFETCH(QString, executable);
        Fixture f(windows ? HostOs::Windows : HostOs::Linux);
        // The part before the first slash, so "App/PELIDOR.exe" gives "App".
        const QString folder = executable.section(QLatin1Char('/'), 0, 0);
        // The package brings its own settings file, which must not replace the user's.
        const QString url = f.serveZip({{executable, "new app", {}},
                                        {folder + QStringLiteral("/fonts/a.ttf"), "new font", {}},
                                        {folder + QStringLiteral("/config/model.json"), "hostile", {}}});
        QStringList progress;
        QStringList counted;
        // Keeps each text in order and notes separately those that come with a fraction.
        const ProgressCallback record = [&](const UpdateProgress &step) {
            progress << updateProgressText(step);
            if (updateProgressFraction(step))
                counted << progress.last();
        };
        drive(f.service->downloadAndInstall(url, record));
        QCOMPARE(f.exits, 1);
        QStringList steps;
        // Leaves the bare step titles: the download texts go by their prefix, and counts such as
        // "3 / 3" because they carry a fraction.
        for (const QString &text : progress)
            if (!text.startsWith(QStringLiteral("正在下载：")) && !counted.contains(text))
                steps << text;
        // The blank at the end of the filter skips the bare title, so the last match is the final
        // count: three entries in the zip, three unpacked.
        QCOMPARE(progress.filter(QStringLiteral("正在解压更新包... ")).last(),
                 QStringLiteral("正在解压更新包... 3 / 3"));
        QCOMPARE(steps, QStringList({"正在解压更新包...", "正在备份当前版本...", "正在清理临时文件...",
                                     "正在重启应用..."}));
        QVERIFY(progress.first().startsWith(QStringLiteral("正在下载：")));
        const QString script = f.project.path(windows ? QStringLiteral("_update_launcher.bat")
                                                      : QStringLiteral("_update_launcher.sh"));
        // The script is still there because the runner did not run it; a real run would end by
        // deleting it.
        QVERIFY(QFileInfo::exists(script));
        QCOMPARE(f.runner->calls.size(), 1);
        const RecordingProcessRunner::Call call = f.runner->calls.first();
        // The script waits for the app to end, so it must not end with it.
        QVERIFY(call.detached);
        QCOMPARE(call.program, windows ? QStringLiteral("cmd") : QStringLiteral("/bin/sh"));
        QCOMPARE(call.arguments, windows ? QStringList({"/c", script}) : QStringList({script}));
        const QString package = f.project.path(QStringLiteral(".update_temp_launcher/") + folder);
        const QByteArray text = f.project.read(QFileInfo(script).fileName());
        // The batch script runs in the app folder and names the package relative to it.
        QCOMPARE(call.workingDirectory, f.project.root());
        QVERIFY(windows ? text.contains((QStringLiteral(".update_temp_launcher\\") + folder).toUtf8())
                        : text.contains(app_update_scripts::shellQuote(package).toUtf8()));
        // The backup holds the app as it is now; the runtime and settings are not in it, and the package's
        // copy of the settings never reaches the app folder.
        const QString backup = QStringLiteral("update_backups/launcher/app/");
        QCOMPARE(f.project.read(backup + (windows ? "pelidor.exe" : "pelidor")),
                 QByteArray(windows ? "old exe" : "old app"));
        QVERIFY(!f.project.exists(backup + "openclaw") && !f.project.exists(backup + "config"));
        // The script copies everything in the package folder, so config has to be gone from it
        // before the hand-over.
        if (!windows)
            QVERIFY(!QFileInfo::exists(package + QStringLiteral("/config")));
        QCOMPARE(f.project.read(QStringLiteral("config/model.json")), QByteArray("{}"));
        // The zip goes once it is unpacked; the package stays for the script to copy.
        QVERIFY(!f.project.exists(QStringLiteral(".update_temp_launcher/launcher_update.zip")));
    }

    // Failures before the hand-over leave the app, the older backup and nothing of the working folder.
    void failuresLeaveTheAppAlone_data()
    {
        // One row gets through download and unpacking and fails at the search for the app; the
        // other fails at the download, as the server has no answer set for that path.
        QTest::addColumn<bool>("served");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no executable in the package") << true << "更新包中未找到应用文件。";
        QTest::newRow("download fails") << false << "Download failed: HTTP 404";
    }
    void failuresLeaveTheAppAlone()
    {
        QFETCH(bool, served);
        QFETCH(QString, failure);
        Fixture f(HostOs::Linux);
        // A failed attempt must not cost the backup of an earlier update, or a rollback would no
        // longer be possible.
        f.project.write(QStringLiteral("update_backups/launcher/app/pelidor"), "older backup");
        const QString url = served ? f.serveZip({{QStringLiteral("pkg/readme.txt"), "no app here", {}}})
                                   : f.server.url(QStringLiteral("/missing.zip"));
        // Taken after serveZip has removed its zip, so the two snapshots differ just by what the
        // updater does.
        const auto before = snapshot(f.project.root());
        QCOMPARE(failureOf(f.service->downloadAndInstall(url, {})), failure);
        QCOMPARE(snapshot(f.project.root()), before);
        // Asked separately because the snapshot would miss an empty folder.
        QVERIFY(!f.project.exists(QStringLiteral(".update_temp_launcher")));
        // The app keeps running: ending it without a script to start it again would leave the user
        // with nothing.
        QCOMPARE(f.exits, 0);
        QVERIFY(f.runner->calls.isEmpty());
    }

    void rollbackNeedsABackup()
    {
        Fixture f(HostOs::Linux);
        // Without a backup the rollback fails before it ends the app; the empty callback shows
        // that progress is optional.
        QCOMPARE(failureOf(f.service->rollback({})), QStringLiteral("没有找到可回滚的备份。"));
        QCOMPARE(f.exits, 0);
        f.project.write(QStringLiteral("update_backups/launcher/app/pelidor"), "previous");
        QStringList progress;
        const ProgressCallback record = [&](const UpdateProgress &step) {
            progress << updateProgressText(step);
        };
        drive(f.service->rollback(record));
        // A rollback neither downloads nor unpacks, so the restart is its one step.
        QCOMPARE(progress, QStringList({"正在重启应用..."}));
        QCOMPARE(f.exits, 1);
        const QByteArray script = f.project.read(QStringLiteral("_rollback_launcher.sh"));
        QVERIFY(script.contains(
            app_update_scripts::shellQuote(f.project.path(QStringLiteral("update_backups/launcher/app")))
                .toUtf8() +
            "/. "));
        // The folder removed is the parent of the one copied from, so a successful rollback uses
        // up its backup.
        QVERIFY(script.contains("rm -rf -- " + app_update_scripts::shellQuote(
                                                   f.project.path(QStringLiteral("update_backups/launcher")))
                                                   .toUtf8()));
    }
};

// The macro defines main, so this class and the settings tests have to be built as separate
// programs.
QTEST_GUILESS_MAIN(TestAppUpdate)
#include "test_app_update.moc"
