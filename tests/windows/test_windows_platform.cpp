// The Windows programs the app asks about a port and ends process trees with (netstat, tasklist, taskkill),
// run for real. Built for Windows only (it runs under Wine as well).
#include "core/platform/platform.h"
#include "support/test_support.h"

#include <QProcess>

namespace {
bool alive(qint64 pid)
{
    QProcess tasklist;
    tasklist.start(QStringLiteral("tasklist"),
                   {QStringLiteral("/FI"), QStringLiteral("PID eq %1").arg(pid), QStringLiteral("/FO"),
                    QStringLiteral("CSV"), QStringLiteral("/NH")});
    tasklist.waitForFinished(60000);
    return !WindowsPlatform::imageNameFromTasklist(QString::fromLocal8Bit(tasklist.readAllStandardOutput()))
                .isEmpty();
}
} // namespace

class TestWindowsPlatform : public QObject
{
    Q_OBJECT
private slots:
    // The owner of a port is found by netstat and named by tasklist; a program that is not the gateway is
    // reported, not ended; its tree ends with taskkill.
    void portOwnerFoundAndTreeEnded()
    {
        if (underWine())
            QSKIP("Wine's netstat lists no sockets, its tasklist prints nothing and its taskkill refuses /T");
        QTemporaryDir dir;
        const QString ready = dir.filePath(QStringLiteral("listening.txt"));
        QProcess listener;
        listener.start(buildLocation(QStringLiteral("windows_probe")), {QStringLiteral("listen"), ready});
        QVERIFY(listener.waitForStarted(60000));
        QVERIFY(waitUntil([&] { return QFileInfo(ready).size() > 0; }, 60000));
        QFile file(ready);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> words = file.readAll().split(' ');
        const int port = words.value(0).toInt();
        const qint64 child = words.value(1).toLongLong();
        QVERIFY(port > 0 && child > 0);

        std::unique_ptr<Platform> platform(Platform::createNative(std::make_shared<QtProcessRunner>()));
        const QList<PortOwner> owners = drive(platform->portOwners(port, dir.path()), 120000);
        QCOMPARE(owners.size(), 1);
        QCOMPARE(owners.first().pid, listener.processId());
        QCOMPARE(owners.first().name.toLower(), QStringLiteral("pelidor_windows_probe.exe"));
        QVERIFY(!owners.first().ours);
        const QList<PortOwner> foreign = drive(platform->stopProcessesListeningOn(dir.path(), port), 120000);
        QCOMPARE(foreign.size(), 1);
        QVERIFY(listener.state() == QProcess::Running);

        QVERIFY(alive(child));
        drive(platform->killProcessTree(listener.processId(), dir.path()), 120000);
        QVERIFY(listener.waitForFinished(60000));
        QVERIFY(waitUntil([&] { return !alive(child); }, 60000));
        QVERIFY(drive(platform->portOwners(port, dir.path()), 120000).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWindowsPlatform)
#include "test_windows_platform.moc"
