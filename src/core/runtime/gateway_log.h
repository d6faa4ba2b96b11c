#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// The gateway's own log, logs/openclaw.log. The gateway writes into it directly (its standard output and
// error opened on the file in append mode), so the file can be renamed or emptied under it: its next write
// lands at the new end of whatever file its descriptor names.
namespace gateway_log {

// At a start, a log over this size becomes the older generation.
inline constexpr qint64 rotateAtStartBytes = 10 * 1024 * 1024;
// While the app runs the file is kept under this size; a cut keeps the newest `keptBytes` in the older
// generation.
inline constexpr qint64 capBytes = 20 * 1024 * 1024;
inline constexpr qint64 keptBytes = 4 * 1024 * 1024;

// Older generations kept beside the log (openclaw.log.1 … .3), so a cut never loses the lines just before
// a failure; each holds at most `capBytes`.
inline constexpr int generations = 3;

// "openclaw.log.1" (the newest older generation) … "openclaw.log.3".
QString olderGeneration(const QString &path, int generation = 1);

// The log folder and every file in it for the owner alone (the gateway logs verbosely; what passes through
// may be private), the log itself made if missing so that the gateway appends to an owner-only file. Folders
// and files made by earlier versions are narrowed too. Raises FileSystemError when the folder cannot be made.
void secure(const QString &path);

// Before a start: a log over `limit` becomes the newest older generation, the older ones move down one and
// the oldest is dropped. A gateway of an earlier run that still writes keeps writing into the renamed file.
// A log over `capBytes`, or one that cannot be renamed while open, has its end copied and is emptied
// instead. Errors are not reported: a start never fails over its log.
void rotateAtStart(const QString &path, qint64 limit = rotateAtStartBytes);

// When the log is over `cap`: the older generations move down one, its newest `kept` bytes (from a line
// start) are written atomically as the newest older generation, and the file is emptied in place. Returns
// whether it cut. Blocking; for a worker thread.
bool keepUnderCap(const QString &path, qint64 cap = capBytes, qint64 kept = keptBytes);

} // namespace gateway_log

// Checks the log's size once a second while the app runs and cuts it on a worker thread when it passed the
// cap, so a flooding gateway never fills the disk.
class GatewayLogKeeper : public QObject
{
    Q_OBJECT
public:
    GatewayLogKeeper(QString path, qint64 cap, qint64 kept, QObject *parent = nullptr);
    explicit GatewayLogKeeper(QString path, QObject *parent = nullptr)
        : GatewayLogKeeper(std::move(path), gateway_log::capBytes, gateway_log::keptBytes, parent)
    {}
    void setInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }
    void setLimits(qint64 cap, qint64 kept)
    {
        m_cap = cap;
        m_kept = kept;
    }
    // Watches only while a gateway of this folder writes: a big log found when the app starts is left alone
    // until a gateway runs (and is rotated when one is started).
    void setActive(bool active);
    bool isActive() const { return m_timer.isActive(); }

signals:
    // The log was cut; readers start again from its beginning.
    void cut();

private:
    void _check();

    QString m_path;
    qint64 m_cap;
    qint64 m_kept;
    QTimer m_timer;
    bool m_cutting = false;
};
