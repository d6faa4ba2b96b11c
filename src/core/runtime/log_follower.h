#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

// Where a reader of a growing log stopped.
struct LogCursor
{
    qint64 offset = -1; // -1: nothing read yet
    quint64 fileId = 0; // the file's identity (inode); 0 where it cannot be read
};

struct LogChunk
{
    QStringList lines;      // complete lines, decoded (bad bytes replaced), colour sequences removed
    bool restarted = false; // the file was emptied or replaced: what was shown before is gone
    LogCursor cursor;
};

// What the log gained since `cursor`: at the first read, or after the file was emptied or replaced, only
// the last `window` bytes (from a line start); afterwards everything new, the last `window` bytes of it at
// most. An unfinished last line waits for its line feed. A missing file reads as empty. Blocking.
LogChunk readLogSince(const QString &path, LogCursor cursor, qint64 window);

// Follows a log file as it grows, reading on a worker thread a few times a second while started.
class LogFollower : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 window = 512 * 1024;

    explicit LogFollower(QString path, QObject *parent = nullptr);
    const QString &path() const { return m_path; }
    void start();
    void stop();
    void setInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }

signals:
    // New lines; `restarted` when the file was emptied or replaced since the last read (or it is the first).
    void linesRead(const QStringList &lines, bool restarted);

private:
    void _poll();

    QString m_path;
    LogCursor m_cursor;
    QTimer m_timer;
    bool m_reading = false;
};
