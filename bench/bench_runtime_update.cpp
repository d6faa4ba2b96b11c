// The runtime update against the command-line tools doing the same: the portable folder's openclaw/ is
// zipped and served over HTTPS from 127.0.0.1; each run installs it into a fresh copy of the folder, once
// through downloadAndInstallRuntime and once as curl + unzip + cp -a (the backup) + mv, one after another.
// Also the longest stall of a 5 ms timer on the UI thread during the app's run. Medians of the runs.
// Usage: bench_runtime_update <portable folder with openclaw/> [runs]
#include "core/updates/runtime_updater.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {
// The server on a thread of its own: its encryption of the package must not count as the app's UI-thread
// work, and it must serve curl as fast as it serves the app.
class ServerThread : public QThread
{
public:
    explicit ServerThread(QByteArray package) : m_package(std::move(package)) {}
    QString url()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_url.isEmpty(); });
        return m_url;
    }

protected:
    void run() override
    {
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        server.script(QStringLiteral("/runtime.zip"), {LocalHttpServer::answer(200, m_package)});
        m_package.clear();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_url = server.url(QStringLiteral("/runtime.zip"));
        }
        m_ready.notify_all();
        exec();
    }

private:
    QByteArray m_package;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    QString m_url;
};

bool shell(const QString &script)
{
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    // The server answers from this thread's event loop, so wait with the loop running.
    while (process.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(5);
    }
    if (process.exitCode() != 0)
        std::fprintf(stderr, "failed: %s\n%s\n", qPrintable(script),
                     process.readAllStandardError().constData());
    return process.exitCode() == 0;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

QString quoted(const QString &path)
{
    return QStringLiteral("'") + QString(path).replace(QStringLiteral("'"), QStringLiteral("'\\''")) +
           QStringLiteral("'");
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_runtime_update <portable folder with openclaw/> [runs]\n");
        return 2;
    }
    const QString portable = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const int runs = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 3;
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("runtime.zip"));
    if (!shell(QStringLiteral("cd %1 && bsdtar --format zip -cf %2 openclaw")
                   .arg(quoted(portable), quoted(zip))))
        return 1;
    QFile file(zip);
    file.open(QIODevice::ReadOnly);
    std::printf("package: %.1f MB\n", double(file.size()) / 1048576.0);
    std::fflush(stdout);
    LocalHttpServer::testCaFile(); // the throwaway CA, made once before the threads use it
    ServerThread serverThread(file.readAll());
    serverThread.start();
    const QString url = serverThread.url();
    const QString base = url.left(url.indexOf(QStringLiteral("/runtime.zip")));

    QList<double> appTimes, toolTimes, stalls;
    for (int run = 0; run < runs; ++run) {
        // The app.
        const QString project = dir.filePath(QStringLiteral("app"));
        if (!shell(QStringLiteral("rm -rf %1 && mkdir -p %1 && cp -a %2/openclaw %1/openclaw")
                       .arg(quoted(project), quoted(portable))))
            return 1;
        ProjectContextService context(project);
        UpdateServer updates(base, LocalHttpServer::testTls());
        RuntimeUpdater service(context, updates);
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        tick.start(5);
        clock.start();
        drive(service.downloadAndInstall(url, {}), 3600000);
        appTimes << clock.elapsed() / 1000.0;
        tick.stop();
        stalls << double(longest);

        // The tools, one after another.
        const QString tools = dir.filePath(QStringLiteral("tools"));
        if (!shell(QStringLiteral("rm -rf %1 %2 && mkdir -p %1 && cp -a %3/openclaw %1/openclaw")
                       .arg(quoted(tools), quoted(project), quoted(portable))))
            return 1;
        clock.restart();
        if (!shell(QStringLiteral(
                       "cd %1 && curl -s --cacert %2 -o update.zip %3 && unzip -q update.zip -d work && "
                       "mkdir -p update_backups/runtime && cp -a openclaw update_backups/runtime/openclaw && "
                       "rm -rf openclaw && mv work/openclaw openclaw && rm -rf work update.zip")
                       .arg(quoted(tools), quoted(LocalHttpServer::testCaFile()), url)))
            return 1;
        toolTimes << clock.elapsed() / 1000.0;
        shell(QStringLiteral("rm -rf %1").arg(quoted(tools)));
        std::printf("run %d: app %.2f s (longest stall %.0f ms), tools %.2f s\n", run + 1, appTimes.last(),
                    stalls.last(), toolTimes.last());
        std::fflush(stdout);
    }
    std::printf("median: app %.2f s, tools %.2f s, ratio %.2f, longest stall %.0f ms\n", median(appTimes),
                median(toolTimes), median(appTimes) / median(toolTimes), median(stalls));
    serverThread.quit();
    serverThread.wait();
    return 0;
}
