// The Logs page while the gateway floods its log: the stand-in gateway writes 200 MB (long lines, bad
// bytes, lone carriage returns) and a heartbeat line every few milliseconds into logs/openclaw.log, which
// the app keeps under its cap, while the page follows the file. Reports the longest stall of a 5 ms timer
// on the UI thread and the peak resident memory against the idle figure with the page shown.
// Usage: QT_QPA_PLATFORM=offscreen bench_logs_flood [megabytes]
#include "core/common/errors.h"
#include "features/logs/logs_page.h"
#include "page_harness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>

namespace {
// Kilobytes of a /proc/self/status line (VmRSS now, VmHWM the peak).
long statusKb(const char *key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Peak resident memory from now on: VmHWM restarts when "5" is written to clear_refs.
void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const long megabytes = argc > 1 ? QByteArray(argv[1]).toLong() : 200;
    PageHarness h;
    h.project.write(QStringLiteral("config/model.json"), readyModelJson);
    h.standIn(QByteArray(R"({"mode":"ready","logEveryMs":2,"floodBytes":)") +
              QByteArray::number(megabytes * 1000 * 1000) + "}");
    h.project.mkdir(QStringLiteral("logs"));
    h.show<LogsPage>();
    QTest::qWait(1500);
    const long idleKb = statusKb("VmRSS:");
    resetPeak();

    QElapsedTimer clock;
    qint64 last = 0, longestStall = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestStall = std::max(longestStall, now - last - 5);
        last = now;
    });
    clock.start();
    tick.start(5);

    auto &controller = h.scope->runtimeControllerProvider();
    bool started = false;
    QString failure;
    auto start = [&]() -> QCoro::Task<> {
        try {
            co_await controller.start();
        } catch (...) {
            failure = errorMessage(std::current_exception());
        }
        started = true;
    };
    QCoro::connect(start(), &application, [] {});
    // The stand-in answers only once its flood is written.
    const bool ready = waitUntil([&] { return started; }, 300000);
    const qint64 floodMs = clock.elapsed();
    QTest::qWait(2000); // the page catches up with the last lines
    tick.stop();
    const long peakKb = statusKb("VmHWM:");
    const qint64 logBytes = QFileInfo(h.project.path(QStringLiteral("logs/openclaw.log"))).size();
    std::printf("flood of %ld MB: %s after %lld ms\n", megabytes, ready ? "gateway ready" : "NOT READY",
                static_cast<long long>(floodMs));
    std::printf("longest UI-thread stall: %lld ms (goal < 50)\n", static_cast<long long>(longestStall));
    std::printf("resident memory: idle %.1f MiB, peak %.1f MiB, %.2fx (goal < 1.5x)\n", idleKb / 1024.0,
                peakKb / 1024.0, double(peakKb) / double(idleKb));
    const RuntimeStatus status = drive(controller.readStatus());
    std::printf("running %d held %d; logs: %s\n", status.running,
                static_cast<RuntimeControllerImpl &>(controller).heldProcess() != nullptr,
                qPrintable(QDir(h.project.path(QStringLiteral("logs"))).entryList(QDir::Files).join(u' ')));
    if (!failure.isEmpty())
        std::printf("start failed: %s\n", qPrintable(failure));
    std::printf("log file after the run: %.1f MB\n", logBytes / 1e6);
    return ready ? 0 : 1;
}
