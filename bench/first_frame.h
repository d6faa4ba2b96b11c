#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <cstdio>

// Prints the wall-clock time of the first paint of the watched window (ms since the epoch) and the resident
// memory 200 ms after it, then quits (unless FIRST_FRAME_HOLD is set). The driver script compares it with
// the launch time.
class FirstFrameProbe : public QObject
{
public:
    explicit FirstFrameProbe(QString windowName = {}) : m_windowName(std::move(windowName)) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done &&
            (m_windowName.isEmpty() || watched->objectName() == m_windowName)) {
            m_done = true;
            const qint64 at = QDateTime::currentMSecsSinceEpoch();
            QTimer::singleShot(200, [at] {
                QFile status(QStringLiteral("/proc/self/status"));
                status.open(QIODevice::ReadOnly);
                const QList<QByteArray> lines = status.readAll().split('\n');
                const auto kb = [&lines](const char *field) {
                    for (const QByteArray &line : lines)
                        if (line.startsWith(field))
                            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
                    return 0L;
                };
                // Resident memory, and its anonymous part (heap, stacks, the window's buffer): the rest is
                // mapped files (libraries, fonts), which the kernel may map in large pieces.
                std::printf("first_frame_ms=%lld rss_kb=%ld anon_kb=%ld\n", at, kb("VmRSS:"), kb("RssAnon:"));
                std::fflush(stdout);
                // Kept running on request, for a look at its memory map (smaps, heaptrack).
                if (qEnvironmentVariableIsEmpty("FIRST_FRAME_HOLD"))
                    QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_windowName;
    bool m_done = false;
};
