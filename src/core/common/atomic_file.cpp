#include "core/common/atomic_file.h"

#include "core/common/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

void ensureDirectory(const QString &path)
{
    if (QFileInfo(path).isDir())
        return;
    if (!QDir().mkpath(path))
        throw FileSystemError(QStringLiteral("Creation failed"), path);
}

void writeFileAtomically(const QString &path, const QByteArray &bytes, FileAccess access)
{
    ensureDirectory(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemError(QStringLiteral("Cannot open file: ") + file.errorString(), path);
    if (access == FileAccess::OwnerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileSystemError(QStringLiteral("Write failed: ") + reason, path);
    }
    if (!file.commit())
        throw FileSystemError(QStringLiteral("Write failed: ") + file.errorString(), path);
}
