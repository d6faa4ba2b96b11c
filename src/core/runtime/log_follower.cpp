#include "core/runtime/log_follower.h"

#include "core/common/worker.h"
#include "core/runtime/gateway_log.h"
#include "core/runtime/gateway_probes.h"

#include <QFile>
#include <QPointer>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {
quint64 fileIdOf(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        return quint64(info.st_ino);
#else
    Q_UNUSED(path);
#endif
    return 0;
}

// Complete lines (each ended by a line feed) as text.
QStringList splitLines(const QByteArray &bytes)
{
    LogLineSplitter splitter;
    QStringList lines = QString::fromUtf8(splitter.feed(bytes)).split(QLatin1Char('\n'));
    lines.removeLast(); // what follows the last line feed
    for (QString &line : lines)
        line = withoutAnsi(line);
    return lines;
}
} // namespace

LogChunk readLogSince(const QString &path, LogCursor cursor, qint64 window)
{
    LogChunk chunk;
    QFile file(path);
    const quint64 id = fileIdOf(path);
    if (!file.open(QIODevice::ReadOnly)) {
        chunk.restarted = cursor.offset > 0;
        chunk.cursor = LogCursor{0, 0};
        return chunk;
    }
    const qint64 size = file.size();
    qint64 from = cursor.offset;
    if (from < 0 || size < from || (cursor.fileId != 0 && id != cursor.fileId)) {
        chunk.restarted = true;
        from = 0;
    }
    bool cutInLine = false;
    if (size - from > window) {
        from = size - window;
        cutInLine = true;
    }
    file.seek(from);
    QByteArray bytes = file.read(size - from);
    qsizetype start = 0;
    if (cutInLine) {
        const qsizetype newline = bytes.indexOf('\n');
        start = newline >= 0 ? newline + 1 : bytes.size();
    }
    // Up to the last line feed; the rest is read again when its line is finished.
    const qsizetype end = bytes.lastIndexOf('\n') + 1;
    if (end > start)
        chunk.lines = splitLines(bytes.mid(start, end - start));
    chunk.cursor = LogCursor{from + std::max(end, start), id};
    // Just cut (or first read after a rotation) and still empty: the recent lines are in the newest older
    // generation, and a reader shows them rather than an empty log.
    const bool fresh = chunk.restarted || (cursor.offset == 0 && cursor.fileId == 0);
    if (fresh && size == 0) {
        const LogChunk older = readLogSince(gateway_log::olderGeneration(path), LogCursor{0, 1}, window);
        chunk.lines = older.lines;
        chunk.restarted = true;
    }
    return chunk;
}

LogFollower::LogFollower(QString path, QObject *parent) : QObject(parent), m_path(std::move(path))
{
    m_timer.setInterval(std::chrono::milliseconds(400));
    connect(&m_timer, &QTimer::timeout, this, &LogFollower::_poll);
}

void LogFollower::start()
{
    m_timer.start();
    _poll();
}

void LogFollower::stop()
{
    m_timer.stop();
}

void LogFollower::_poll()
{
    if (m_reading)
        return;
    m_reading = true;
    const auto read = [path = m_path, cursor = m_cursor] { return readLogSince(path, cursor, window); };
    [](QPointer<LogFollower> self, auto read) -> QCoro::Task<> {
        const LogChunk chunk = co_await onWorker(read);
        if (!self)
            co_return;
        self->m_reading = false;
        self->m_cursor = chunk.cursor;
        if (!chunk.lines.isEmpty() || chunk.restarted)
            emit self->linesRead(chunk.lines, chunk.restarted);
    }(QPointer<LogFollower>(this), read);
}
