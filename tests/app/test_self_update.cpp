#include "core/updates/app_updater.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <csignal>

namespace {
const QString versionA = QStringLiteral(PELIDOR_APP_A_VERSION);
const QString versionB = QStringLiteral(PELIDOR_APP_B_VERSION);

// Every entry under a folder: a file's digest, a link's target. Byte-for-byte comparisons of folders.
QMap<QString, QByteArray> digestTree(const QString &dir)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString name = QDir(dir).relativeFilePath(entry.filePath());
        if (entry.isSymLink()) {
            tree.insert(name, "link:" + entry.symLinkTarget().toUtf8());
        } else if (entry.isFile()) {
            QFile file(entry.filePath());
            file.open(QIODevice::ReadOnly);
            tree.insert(name, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
        } else {
            tree.insert(name, "folder");
        }
    }
    return tree;
}

QString versionOf(const QString &executable)
{
    QProcess process;
    process.start(executable, {QStringLiteral("--version")});
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The live runs of the app whose executable is `executable`. The update script's own `--version` check of
// the new app is not a run of it: it ends at once, before the script has removed what it copied from.
QList<qint64> runningFrom(const QString &executable)
{
    QList<qint64> pids;
    const QString wanted = QFileInfo(executable).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (exe != wanted || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray fields = stat.readAll();
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const bool versionCheck =
            cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains("--version");
        if (fields.mid(fields.lastIndexOf(')') + 2, 1) != "Z" && !versionCheck)
            pids << pid;
    }
    return pids;
}
} // namespace

// The app replaces itself: version A installs version B from a package served over HTTPS and B starts from
// the same folder with the backup present; the rollback brings A back and the backup goes. The runtime, the
// portable Node and the settings stay byte for byte as they were.
class TestSelfUpdate : public QObject
{
    Q_OBJECT
private slots:
    void updateThenRollBack()
    {
        if (Platform::hostOs() == HostOs::Windows)
            QSKIP(
                "the POSIX script's update and rollback; Windows's batch scripts run in test_windows_update");
        TempProject project(QStringLiteral("砚溪 助手"));
        project.installStandInOpenClaw();
        project.installPortableNode();
        project.write(QStringLiteral("config/model.json"), R"({"primary_model": ""})");
        project.write(QStringLiteral("fonts/ui.ttf"), "font A");
        const QString app = project.path(QStringLiteral("pelidor"));
        QVERIFY(QFile::copy(buildLocation(QStringLiteral("app")), app));
        QCOMPARE(versionOf(app), versionA);
        const auto keptTrees = [&] {
            QMap<QString, QMap<QString, QByteArray>> trees;
            for (const QString &folder :
                 {QStringLiteral("config"), QStringLiteral("openclaw"), QStringLiteral("node_linux")})
                trees.insert(folder, digestTree(project.path(folder)));
            return trees;
        };

        // The application package as the build packs it: pelidor/ with the executable and the fonts.
        TempProject scratch;
        scratch.mkdir(QStringLiteral("pelidor/fonts"));
        QVERIFY(QFile::copy(buildLocation(QStringLiteral("app_next")),
                            scratch.path(QStringLiteral("pelidor/pelidor"))));
        scratch.write(QStringLiteral("pelidor/fonts/ui.ttf"), "font B");
        QCOMPARE(QProcess::execute(QStringLiteral("bsdtar"),
                                   {QStringLiteral("-a"), QStringLiteral("-cf"),
                                    scratch.path(QStringLiteral("b.zip")), QStringLiteral("-C"),
                                    scratch.root(), QStringLiteral("pelidor")}),
                 0);
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        server.script(QStringLiteral("/b.zip"),
                      {LocalHttpServer::answer(200, scratch.read(QStringLiteral("b.zip")))});
        server.script(QStringLiteral("/manifest.json"), {LocalHttpServer::answer(200, "{}")});
        // Every app started here talks to this machine only.
        const ScopedEnv downloads("PELIDOR_DOWNLOAD_BASE_URL", server.baseUrl().toUtf8());
        const ScopedEnv bundle("PELIDOR_CA_BUNDLE", LocalHttpServer::testCaFile().toUtf8());
        const ScopedEnv ilink("PELIDOR_ILINK_BASE_URL", "https://127.0.0.1:9");
        const ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");

        // Version A runs; its update (driven here as the app drives it) ends it and hands over to the script.
        QProcess appA;
        // Whatever happens, no app of this test outlives it.
        const auto cleanup = qScopeGuard([&] {
            appA.kill();
            for (qint64 pid : runningFrom(app))
                killProcess(pid);
        });
        appA.setWorkingDirectory(project.root());
        appA.start(app, {});
        QVERIFY(appA.waitForStarted());
        QVERIFY(waitUntil([&] { return runningFrom(app).contains(appA.processId()); }));
        // The folder as version A keeps it once started (its first start made the gateway token last).
        QVERIFY(waitUntil([&] { return project.exists(QStringLiteral("config/gateway.token")); }));
        const auto before = keptTrees();
        ProjectContextService context(project.root());
        RunningApp running{project.root(), app, appA.processId(), [&appA] { appA.terminate(); }};
        PosixPlatform posix(std::make_shared<QtProcessRunner>());
        UpdateServer updates(server.baseUrl(), LocalHttpServer::testTls());
        AppUpdater service(context, updates, &posix, running);
        drive(service.downloadAndInstall(server.url(QStringLiteral("/b.zip")), {}));
        QVERIFY(waitUntil([&] { return appA.state() == QProcess::NotRunning; }));

        QList<qint64> started;
        // The script starts the new app and then removes itself.
        QVERIFY(waitUntil(
            [&] {
                return !(started = runningFrom(app)).isEmpty() &&
                       !project.exists(QStringLiteral("_update_launcher.sh"));
            },
            20000));
        QCOMPARE(versionOf(app), versionB);
        QCOMPARE(project.read(QStringLiteral("fonts/ui.ttf")), QByteArray("font B"));
        QVERIFY(project.exists(QStringLiteral("update_backups/launcher/app/pelidor")));
        QVERIFY(!project.exists(QStringLiteral(".update_temp_launcher")));
        QCOMPARE(drive(service.hasRollback()), true);

        // Version B rolls back: A comes back, the backup goes.
        const qint64 pidB = started.first();
        RunningApp runningB{project.root(), app, pidB, [pidB] { terminateProcess(pidB); }};
        AppUpdater serviceB(context, updates, &posix, runningB);
        drive(serviceB.rollback({}));
        QVERIFY(waitUntil(
            [&] {
                started = runningFrom(app);
                return !started.isEmpty() && !started.contains(pidB) &&
                       !project.exists(QStringLiteral("_rollback_launcher.sh"));
            },
            20000));
        QCOMPARE(versionOf(app), versionA);
        QCOMPARE(project.read(QStringLiteral("fonts/ui.ttf")), QByteArray("font A"));
        QVERIFY(!project.exists(QStringLiteral("update_backups/launcher")));
        QCOMPARE(keptTrees(), before);
    }
};

QTEST_GUILESS_MAIN(TestSelfUpdate)
#include "test_self_update.moc"
