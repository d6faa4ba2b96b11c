#include "core/platform/single_instance.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>

namespace {
// The app's environment in tests: no screen, and every outside address a closed port on this machine.
QProcessEnvironment appEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("PELIDOR_DOWNLOAD_BASE_URL"), QStringLiteral("https://127.0.0.1:9"));
    environment.insert(QStringLiteral("PELIDOR_ILINK_BASE_URL"), QStringLiteral("https://127.0.0.1:9"));
    return environment;
}

// Whether a running app holds the folder as its home (it answers on the folder's local socket).
bool holdsFolder(const QString &root)
{
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::serverName(root));
    return socket.waitForConnected(100);
}
} // namespace

// One app per project folder.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondClaimInTheSameFolderHandsOver()
    {
        TempProject project;
        TempProject other;
        SingleInstance first(project.root());
        QVERIFY(first.claim());
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        // The same folder by another spelling of its path.
        SingleInstance second(project.root() + QStringLiteral("/./config/.."));
        QVERIFY(!second.claim());
        QVERIFY(asked.wait(5000));
        SingleInstance elsewhere(other.root());
        QVERIFY(elsewhere.claim());
    }

    // A socket file left by a run that crashed (nobody listens on it) is taken over.
    void staleSocketIsRecovered()
    {
        TempProject project;
        const QString name = SingleInstance::serverName(project.root());
        const QString leftOver = QDir::tempPath() + QLatin1Char('/') + name;
        QFile dead(leftOver);
        QVERIFY(dead.open(QIODevice::WriteOnly));
        dead.close();
        SingleInstance next(project.root());
        QVERIFY(next.claim());
        SingleInstance later(project.root());
        QVERIFY(!later.claim());
    }

    // The app copied into a portable folder and started from another working directory that looks like a
    // project (a clone called openclaw in the home folder, OpenClaw's own /tmp/openclaw): the program's
    // folder is its home, and nothing is written where it was started from.
    void aStartElsewhereKeepsTheProgramsFolder()
    {
        TempProject project;
        project.installStandInOpenClaw();
        project.installPortableNode();
        const QString app = project.path(QStringLiteral("pelidor"));
        QVERIFY(QFile::copy(buildLocation(QStringLiteral("app")), app));
        TempProject elsewhere;
        elsewhere.mkdir(QStringLiteral("openclaw"));
        elsewhere.write(QStringLiteral("CMakeLists.txt"), "project(other)\n");
        QProcess started;
        started.setWorkingDirectory(elsewhere.root());
        started.setProcessEnvironment(appEnvironment());
        started.start(app, {});
        QVERIFY(started.waitForStarted());
        QVERIFY(waitUntil([&] { return holdsFolder(project.root()); }, 20000));
        QVERIFY(!holdsFolder(elsewhere.root()));
        started.kill();
        started.waitForFinished();
        QVERIFY(!elsewhere.exists(QStringLiteral("config")));
    }

    // Two real starts of the app in one folder: the second asks the first and ends; the first stays.
    void twoRealStarts()
    {
        TempProject project;
        project.installStandInOpenClaw();
        project.installPortableNode();
        QProcess first;
        first.setWorkingDirectory(project.root());
        const QProcessEnvironment environment = appEnvironment();
        first.setProcessEnvironment(environment);
        first.start(buildLocation(QStringLiteral("app")), {});
        QVERIFY(first.waitForStarted());
        // Wait until the first app holds the folder (its window is up).
        QVERIFY(waitUntil([&] { return holdsFolder(project.root()); }, 20000));
        QProcess second;
        second.setWorkingDirectory(project.root());
        second.setProcessEnvironment(environment);
        second.start(buildLocation(QStringLiteral("app")), {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        first.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
