#include "core/common/atomic_file.h"

#include "core/common/errors.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QThread>

FileStamp FileStamp::absent()
{
    FileStamp stamp;
    stamp.m_known = true;
    return stamp;
}

FileStamp FileStamp::of(const QByteArray &bytes)
{
    FileStamp stamp;
    stamp.m_known = true;
    stamp.m_exists = true;
    stamp.m_digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return stamp;
}

FileStamp FileStamp::current(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).exists())
        return absent();
    if (!file.open(QIODevice::ReadOnly)) {
        FileStamp unreadable;
        unreadable.m_known = true;
        unreadable.m_exists = true; // an empty digest never equals a read's
        return unreadable;
    }
    return of(file.readAll());
}

void ensureDirectory(const QString &path, FileAccess access)
{
    // Qt names the owner twice: as the file's owner and as the user running the app.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser | QFileDevice::ExeUser;
    const auto cannot = [&path] {
        return FileSystemError(QStringLiteral("无法创建文件夹 %1。").arg(displayPath(path)), path);
    };
    if (access == FileAccess::Default) {
        if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
            throw cannot();
        return;
    }
    // Each missing folder on the way is made owner-only as it is made; the target itself is narrowed even
    // when it was there before. Folders that existed on the way are left as they are.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo(absolute).isDir()) {
        const QString parent = QFileInfo(absolute).absolutePath();
        if (parent != absolute)
            ensureDirectory(parent, QFileInfo(parent).isDir() ? FileAccess::Default : FileAccess::OwnerOnly);
        if (!QDir().mkdir(absolute) && !QFileInfo(absolute).isDir())
            throw cannot();
    }
#ifdef Q_OS_UNIX
    if (QFile::permissions(absolute) & ~ownerOnly)
        QFile::setPermissions(absolute, ownerOnly);
#endif
}

namespace {
// Qt takes over a stale lock under a helper lock ("<lock>.rmlock") whose own stale time is fixed at 30 s:
// a process killed between creating that helper and writing its name into it (likelier on a busy machine,
// where it can be preempted right there) would block every later save for 30 s. A save takes
// milliseconds, so an empty helper older than 3 s belongs to no live process and goes.
bool takeLock(QLockFile &lock, const QString &lockPath)
{
    const QString helper = lockPath + QStringLiteral(".rmlock");
    QDeadlineTimer deadline(std::chrono::seconds(10));
    for (;;) {
        if (lock.tryLock(std::chrono::milliseconds(250)))
            return true;
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return false;
        const QFileInfo info(helper);
        if (info.exists() && info.size() == 0 &&
            info.lastModified().msecsTo(QDateTime::currentDateTime()) > 3000)
            QFile::remove(helper);
    }
}
} // namespace

FileStamp writeFileAtomically(const QString &path, const QByteArray &bytes, FileAccess access,
                              const FileStamp &expected)
{
    // A secret's missing folders are made owner-only too; folders that exist are not touched.
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        ensureDirectory(QFileInfo(path).absolutePath(), access);
    auto failed = [&path](const QString &reason) {
        return FileSystemError(QStringLiteral("无法写入 %1：%2").arg(displayPath(path), reason), path);
    };
    // Another process (a second window's app, a tool) saving the same file waits here, so its check of
    // the stamp and its rename never fall between this one's: no save goes over a change it did not see.
    // A lock left by a process that died is taken over: at once when it names that process, after 3 s when
    // it died before it could write its name. A save takes milliseconds, so no live holder is that old.
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(std::chrono::seconds(3));
    if (!takeLock(lock, path + QStringLiteral(".lock")))
        throw failed(lock.error() == QLockFile::LockFailedError
                         ? QStringLiteral("另一个程序正在写入它，请稍后再试。")
                         : QStringLiteral("无法创建锁文件（磁盘已满或没有写入权限）。"));
    if (expected.isKnown() && FileStamp::current(path) != expected)
        throw StaleFileError(path);

        // Windows refuses to replace a file that another program is reading at that moment (the gateway, a
        // second window of the app, a virus scanner): the replacement is tried again for a short while there.
        // On POSIX a rename never waits for readers.
#ifdef Q_OS_WIN
    constexpr int attempts = 100; // 2 s at most
#else
    constexpr int attempts = 1;
#endif
    for (int attempt = 1;; ++attempt) {
        QSaveFile file(path);
        // Unbuffered, so every write reaches the file system and reports its own failure: a buffered write
        // that fails late (a full disk) can otherwise still end in a "successful" commit of a short file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw failed(file.errorString());
        if (access == FileAccess::OwnerOnly)
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
            if (written <= 0) {
                const QString reason = file.errorString();
                file.cancelWriting();
                throw failed(reason);
            }
            done += written;
        }
        if (!file.flush() || file.error() != QFileDevice::NoError) {
            const QString reason = file.errorString();
            file.cancelWriting();
            throw failed(reason);
        }
        if (file.commit())
            return FileStamp::of(bytes);
        if (attempt == attempts)
            throw failed(file.errorString());
        QThread::msleep(20);
    }
}

namespace {
QMutex displayRootLock;
QString displayRoot;
} // namespace

void setDisplayRoot(const QString &rootDir)
{
    QMutexLocker lock(&displayRootLock);
    displayRoot = QDir::cleanPath(rootDir);
}

QString displayPath(const QString &path)
{
    QString root;
    {
        QMutexLocker lock(&displayRootLock);
        root = displayRoot;
    }
    const QString clean = QDir::cleanPath(path);
    if (!root.isEmpty() && clean.startsWith(root + QLatin1Char('/')))
        return clean.mid(root.size() + 1);
    return QDir::toNativeSeparators(clean);
}

QString keepUnreadableCopy(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("无法读取 %1：%2").arg(displayPath(path), file.errorString()),
                              path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    writeFileAtomically(target, file.readAll(), FileAccess::OwnerOnly);
    return target;
}
