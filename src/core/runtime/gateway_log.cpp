/*
 * Bounds the size of a log that another process may hold open, either by renaming it or by copying
 * its end and emptying it in place. Both ways first move the numbered older files up so that .1 is
 * free. The keeper polls the size on its own thread, hands a cut to a worker and announces it once
 * the worker is back.
 */
#include "core/runtime/gateway_log.h"

#include "core/common/atomic_file.h"
#include "core/common/worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

QString gateway_log::olderGeneration(const QString &path, int generation)
{
    return path + QStringLiteral(".%1").arg(generation);
}

namespace {
// The newest `kept` bytes of the file, starting after a line feed when the cut falls inside a line.
QByteArray tailOf(QFile &file, qint64 kept)
{
    const qint64 size = file.size();
    const qint64 from = std::max<qint64>(0, size - kept);
    // With 25 MB and 4 MB kept, reading starts at 21 MB; a tail without any line feed comes back
    // empty.
    if (!file.seek(from))
        return {};
    QByteArray tail = file.read(size - from);
    if (from > 0) {
        const qsizetype newline = tail.indexOf('\n');
        tail = newline >= 0 ? tail.mid(newline + 1) : QByteArray();
    }
    return tail;
}

// Makes room for a new newest older generation: .2 becomes .3 (the oldest is dropped), .1 becomes .2.
void shiftGenerations(const QString &path)
{
    QFile::remove(gateway_log::olderGeneration(path, gateway_log::generations));
    // Runs from the highest number down because QFile::rename does not overwrite: each target must
    // have been vacated by the step before.
    for (int generation = gateway_log::generations - 1; generation >= 1; --generation)
        QFile::rename(gateway_log::olderGeneration(path, generation),
                      gateway_log::olderGeneration(path, generation + 1));
}

// Pass `shift` as false when the caller has already moved the older generations. Returns whether
// the log was emptied, not whether a copy was kept.
bool copyTailAndEmpty(const QString &path, qint64 kept, bool shift = true)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray tail = tailOf(file, kept);
    if (shift)
        shiftGenerations(path);
    try {
        writeFileAtomically(gateway_log::olderGeneration(path), tail, FileAccess::OwnerOnly);
    } catch (...) {
        // No copy kept: the log is still cut, a full disk matters more than old lines.
    }
    // Emptied in place, not replaced, so a writer that appends through an open descriptor stays on
    // this same file.
    return file.resize(0);
}
} // namespace

void gateway_log::secure(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    ensureDirectory(folder, FileAccess::OwnerOnly);
    QFile log(path);
    if (!log.exists() && log.open(QIODevice::Append))
        log.close();
#ifdef Q_OS_UNIX
    // Qt reports the owner's rights under both the Owner and the User flags, so the mask needs
    // both; otherwise an owner-only file would look too wide. Links are skipped because changing
    // their permissions would change the target's.
    const QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        if (!file.isSymLink() && (file.permissions() & ~ownerOnly))
            QFile::setPermissions(file.absoluteFilePath(), ownerOnly);
#endif
}

void gateway_log::rotateAtStart(const QString &path, qint64 limit)
{
    const qint64 size = QFileInfo(path).size();
    if (size <= limit)
        return;
    // With the default limits, 15 MB is renamed whole, while 30 MB leaves only its newest 20 MB in
    // .1.
    if (size > capBytes) {
        copyTailAndEmpty(path, capBytes);
        return;
    }
    shiftGenerations(path);
    // The generations have already moved, so the fallback must not shift them a second time.
    if (!QFile::rename(path, olderGeneration(path)))
        copyTailAndEmpty(path, limit, false);
}

bool gateway_log::keepUnderCap(const QString &path, qint64 cap, qint64 kept)
{
    if (QFileInfo(path).size() <= cap)
        return false;
    return copyTailAndEmpty(path, kept);
}

GatewayLogKeeper::GatewayLogKeeper(QString path, qint64 cap, qint64 kept, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_cap(cap), m_kept(kept)
{
    m_timer.setInterval(std::chrono::seconds(1));
    connect(&m_timer, &QTimer::timeout, this, &GatewayLogKeeper::_check);
}

void GatewayLogKeeper::setActive(bool active)
{
    // Starting a running timer would begin its interval again, so repeated activation leaves it
    // alone.
    if (active && !m_timer.isActive())
        m_timer.start();
    else if (!active)
        m_timer.stop();
}

void GatewayLogKeeper::_check()
{
    // One stat a second on this thread; only a cut goes to a worker.
    if (m_cutting || QFileInfo(m_path).size() <= m_cap)
        return;
    // Stays set until the worker returns, so later ticks cannot start a second cut of the same
    // file.
    m_cutting = true;
    QPointer<GatewayLogKeeper> self(this);
    // The worker gets copies of the path and limits, since the keeper may be destroyed or given
    // other limits meanwhile.
    const auto cutLog = [path = m_path, cap = m_cap, kept = m_kept] {
        return gateway_log::keepUnderCap(path, cap, kept);
    };
    // The pointer and the work are parameters, not captures: a coroutine copies its parameters
    // into its frame, while captures would end with this temporary lambda at the first suspension.
    [](QPointer<GatewayLogKeeper> self, auto work) -> QCoro::Task<> {
        const bool didCut = co_await onWorker(work);
        if (!self)
            co_return;
        self->m_cutting = false;
        if (didCut)
            emit self->cut();
    }(self, cutLog);
}
