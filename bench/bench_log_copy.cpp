// How fast the log copy keeps up with a gateway that writes 200 MB as fast as it can, and the longest
// stall of a 5 ms timer on the UI thread meanwhile. Usage: bench_log_copy [megabytes]
#include "core/runtime/gateway_probes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

// A Node child floods its standard output while two coroutines copy its output and error streams
// into one log file. All copying is driven by this thread's event loop, and a timer on the same
// loop shows how long the copy keeps it busy.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 200;
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("openclaw.log"));

    QProcess gateway;
    // A chunk is 512 lines of 120 bytes, 61440 bytes, so 200 MB takes 3414 chunks and ends
    // slightly over. When write returns false the child waits for drain, so it goes no faster than
    // the pipe is emptied.
    gateway.start(
        QStringLiteral("node"),
        {QStringLiteral("-e"),
         QStringLiteral(
             "const line=Buffer.from('x'.repeat(119)+'\\n');const chunk=Buffer.concat(Array(512).fill(line));"
             "let left=%1*1024*1024;function "
             "go(){while(left>0){left-=chunk.length;if(!process.stdout.write(chunk)){process.stdout.once('"
             "drain',go);return;}}}go();")
             .arg(megabytes)});
    if (!gateway.waitForStarted())
        return 1;

    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // This is the whole gap between ticks, so about 5 ms is the normal reading and not a
        // stall.
        longestStall = qMax(longestStall, sinceTick.elapsed());
        sinceTick.restart();
    });
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticker.start();
    bool outDone = false, errDone = false;
    auto copy = [&](int channel, bool &flag) -> QCoro::Task<> {
        co_await pipeRuntimeStreamToLog(gateway, channel, log);
        flag = true;
    };
    copy(QProcess::StandardOutput, outDone);
    copy(QProcess::StandardError, errDone);
    // Both streams must end, even if one stays empty. Sleeping here is fine because the ticker
    // keeps waking the loop, so the flags are checked again.
    while (!(outDone && errDone))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double written = QFileInfo(log).size() / 1024.0 / 1024.0;
    std::printf("copied %.0f MB in %.2f s: %.1f MB/s; longest gap between 5 ms timer ticks: %lld ms\n",
                written, seconds, written / seconds, longestStall);
    return 0;
}
