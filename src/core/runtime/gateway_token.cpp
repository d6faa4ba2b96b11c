/*
 * Keeps one gateway secret per project folder in a file. ensure() returns the stored token when it
 * passes isUsable(), and otherwise writes a fresh one atomically. If the file turns out to have
 * changed meanwhile, a usable token found there wins over the fresh one, so both writers share a
 * secret.
 */
#include "core/runtime/gateway_token.h"

#include "core/common/atomic_file.h"
#include "core/common/errors.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

QString gateway_token::filePath(const ProjectPaths &paths)
{
    return QDir(paths.configDir()).filePath(QStringLiteral("gateway.token"));
}

bool gateway_token::isUsable(const QString &token)
{
    if (token.size() < 16)
        return false;
    // Both bounds are strict, so 0x21 to 0x7e pass while the space and DEL do not.
    return std::all_of(token.cbegin(), token.cend(),
                       [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

namespace {

QString freshToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // The range is counted in 32-bit words: 32 / 4 = 8 of them fill the buffer.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

std::optional<QString> readUsable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Trimming drops the line feed that ensure() appends, which isUsable() would reject.
    const QString token = QString::fromUtf8(file.read(4096)).trimmed();
    if (!gateway_token::isUsable(token))
        return std::nullopt;
    return token;
}

} // namespace

QString gateway_token::ensure(const ProjectPaths &paths)
{
    const QString path = filePath(paths);
    const QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    if (const std::optional<QString> kept = readUsable(path)) {
#ifdef Q_OS_UNIX
        // Mode 0644 leaves the group and other read bits after the mask and is narrowed; 0600
        // leaves none.
        if (QFile::permissions(path) & ~ownerOnly)
            QFile::setPermissions(path, ownerOnly);
#endif
        return *kept;
    }
    const QString made = freshToken();
    try {
        // Made only over what was read: a token another process made meanwhile is the one kept.
        writeFileAtomically(path, made.toLatin1() + '\n', FileAccess::OwnerOnly, FileStamp::current(path));
    } catch (const StaleFileError &) {
        if (const std::optional<QString> other = readUsable(path))
            return *other;
        throw;
    }
    return made;
}
