/*
 * Unpacks, inspects, copies, moves and deletes the folders that an update is made of, blocking the
 * calling thread and reporting failures as FileSystemError through one helper. Extraction reads an
 * archive as a stream: each entry's name is decoded, checked to stay under the destination,
 * rewritten to an absolute path and then handed to libarchive's disk writer, while entry and byte
 * counts are held against the limits. Afterwards the package's folder is located in the unpacked
 * tree, and the copy, move and remove functions put it in place. Moving builds on copying and
 * removing when a plain rename does not work. Nothing is shared between calls, so the order of
 * steps and any undoing across them belong to the caller.
 */
#include "core/updates/package_files.h"

#include "core/common/atomic_file.h"
#include "core/common/errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#ifndef Q_OS_WIN
#include <clocale>
#include <locale.h>
#endif

namespace package_files {

namespace {
// Never returns, so the checks that call it need no return or else after them.
[[noreturn]] void fail(const QString &what, const QString &path)
{
    throw FileSystemError(what, path);
}

// Whether a relative path stays inside its base once "." and ".." are resolved.
bool staysInside(const QString &relative)
{
    // Backslashes and colons are refused on every platform, because Windows reads them as
    // separators and drive or stream marks: "a\..\..\b" would otherwise count as one harmless part
    // below. An ordinary file name with a colon is therefore refused too.
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.startsWith(QLatin1Char('/')) ||
        relative.contains(QLatin1Char('\\')) || relative.contains(QLatin1Char(':')))
        return false;
    // The depth below the base is tested after each part, not only at the end. "a/../b" goes 1, 0,
    // 1 and passes; "../a" goes to -1 and is refused at once, although it would end at 0.
    int depth = 0;
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            --depth;
        else if (part != QLatin1String("."))
            ++depth;
        if (depth < 0)
            return false;
    }
    // A path that ends at depth 0, such as "." or "a/..", names the base itself and is accepted.
    return true;
}

using ArchivePtr = std::unique_ptr<archive, int (*)(archive *)>;

// While it lives, this thread reads and writes names as UTF-8 whatever the process's locale: libarchive then
// hands out every entry's name as it is stored (UTF-8-flagged names included, which a "C" locale would make
// unreadable), and the names are decoded here.
class Utf8NamesOnThisThread
{
public:
#ifndef Q_OS_WIN
    // m_utf8 must stay declared before m_previous, as members are initialised in declaration order
    // and the second reads the first. When the locale cannot be created nothing is switched, and
    // the destructor has nothing to undo.
    Utf8NamesOnThisThread()
        : m_utf8(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr))),
          m_previous(m_utf8 ? uselocale(m_utf8) : locale_t(nullptr))
    {}
    ~Utf8NamesOnThisThread()
    {
        if (m_utf8) {
            // The earlier locale comes back before the other is freed, since a locale still in use
            // by a thread must not be freed.
            uselocale(m_previous);
            freelocale(m_utf8);
        }
    }

private:
    locale_t m_utf8;
    locale_t m_previous;
#endif
};

// A stored name: UTF-8 when it is valid UTF-8, otherwise GBK (zips made on Chinese Windows store names in the
// system's code page without saying so).
QString decodeEntryName(const char *raw)
{
    const QByteArray bytes(raw ? raw : "");
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call, so a truncated name falls through to the next decoder.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // GB18030 is a superset of GBK. Whether Qt offers it depends on the build and system, hence
    // the validity check.
    QStringDecoder gbk("GB18030", QStringDecoder::Flag::Stateless);
    if (gbk.isValid()) {
        const QString chinese = gbk.decode(bytes);
        if (!gbk.hasError())
            return chinese;
    }
    // Latin-1 maps every byte to a character, so this last resort cannot fail, though the name may
    // look garbled.
    return QString::fromLatin1(bytes);
}

// An entry's names as stored, and the names it is written under. On Windows the library speaks the system's
// code page through its narrow names, which cannot hold Chinese on most systems: there the wide ones are used
// (the zip reader is told that names without the UTF-8 mark are GBK, as Chinese Windows stores them).
#ifdef Q_OS_WIN
QString wideName(const wchar_t *wide, const char *narrow)
{
    return wide ? QString::fromWCharArray(wide) : decodeEntryName(narrow);
}
QString entryName(archive_entry *entry)
{
    return wideName(archive_entry_pathname_w(entry), archive_entry_pathname(entry));
}
std::optional<QString> linkName(const wchar_t *wide, const char *narrow)
{
    // No name in either form means the entry is not a link of this kind; the caller tells that
    // apart from a link by the missing value.
    if (!wide && !narrow)
        return std::nullopt;
    return wideName(wide, narrow);
}
std::optional<QString> symlinkName(archive_entry *entry)
{
    return linkName(archive_entry_symlink_w(entry), archive_entry_symlink(entry));
}
std::optional<QString> hardlinkName(archive_entry *entry)
{
    return linkName(archive_entry_hardlink_w(entry), archive_entry_hardlink(entry));
}
void setPathname(archive_entry *entry, const QString &path)
{
    // The cast holds because wchar_t has 16 bits on Windows, the same as QString's UTF-16 units.
    // libarchive keeps its own copy of the text.
    archive_entry_copy_pathname_w(entry, reinterpret_cast<const wchar_t *>(path.utf16()));
}
void setHardlink(archive_entry *entry, const QString &path)
{
    archive_entry_copy_hardlink_w(entry, reinterpret_cast<const wchar_t *>(path.utf16()));
}
void readNamesAsStored(archive *reader)
{
    archive_read_set_format_option(reader, "zip", "hdrcharset", "CP936");
}
#else
QString entryName(archive_entry *entry)
{
    return decodeEntryName(archive_entry_pathname(entry));
}
std::optional<QString> symlinkName(archive_entry *entry)
{
    const char *link = archive_entry_symlink(entry);
    return link ? std::optional(decodeEntryName(link)) : std::nullopt;
}
std::optional<QString> hardlinkName(archive_entry *entry)
{
    const char *link = archive_entry_hardlink(entry);
    return link ? std::optional(decodeEntryName(link)) : std::nullopt;
}
void setPathname(archive_entry *entry, const QString &path)
{
    archive_entry_set_pathname(entry, QFile::encodeName(path).constData());
}
void setHardlink(archive_entry *entry, const QString &path)
{
    archive_entry_set_hardlink(entry, QFile::encodeName(path).constData());
}
void readNamesAsStored(archive *)
{
    // Without a conversion: the stored bytes, decoded above.
}
#endif
} // namespace

qint64 zipEntryCount(const QString &zipPath)
{
    QFile file(zipPath);
    // 22 bytes is the fixed length of the end record, so a shorter file cannot be a zip archive.
    if (!file.open(QIODevice::ReadOnly) || file.size() < 22)
        return 0;
    // The end-of-central-directory record lies in the last 64 KiB + 22 bytes (its comment is at most 64 KiB).
    const qint64 tailSize = qMin<qint64>(file.size(), 65536 + 22);
    file.seek(file.size() - tailSize);
    const QByteArray tail = file.read(tailSize);
    // Searched from the back, as the record closes the archive and the same four bytes may occur
    // earlier in the data.
    const qsizetype end = tail.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    if (end < 0 || end + 22 > tail.size())
        return 0;
    // Zip numbers are little-endian: the bytes 34 12 give 0x1234.
    const auto u16 = [&](qsizetype at) {
        return quint16(uchar(tail[at])) | quint16(uchar(tail[at + 1])) << 8;
    };
    const quint16 total = u16(end + 10);
    // 0xFFFF marks a count that did not fit in 16 bits; the real one is then in the zip64 record.
    if (total != 0xFFFF)
        return total;
    // Zip64: the locator just before the record names the zip64 record, which holds the 64-bit count.
    const qsizetype locator = end - 20;
    if (locator < 0 || tail.mid(locator, 4) != QByteArrayLiteral("PK\x06\x07"))
        return 0;
    qint64 recordAt = 0;
    // Bytes are taken from the highest down, each shifting the earlier ones up, which reads a
    // little-endian 64-bit offset.
    for (int i = 7; i >= 0; --i)
        recordAt = (recordAt << 8) | uchar(tail[locator + 8 + i]);
    if (!file.seek(recordAt))
        return 0;
    const QByteArray record = file.read(56);
    if (record.size() < 56 || !record.startsWith(QByteArrayLiteral("PK\x06\x06")))
        return 0;
    qint64 count = 0;
    for (int i = 7; i >= 0; --i)
        count = (count << 8) | uchar(record[32 + i]);
    return count;
}

// Throws on the first problem and leaves what was already written in the destination;
// RuntimeUpdater::_install unpacks into a working folder that it removes itself.
void extractZip(const QString &zipPath, const QString &destination, const CountProgress &onEntry,
                const ExtractLimits &limits)
{
    const qint64 total = onEntry ? zipEntryCount(zipPath) : 0;
    qint64 done = 0;
    // Counted as written: the sizes an archive announces may lie.
    const qint64 byteCap =
        std::min(limits.maxBytes, std::max(limits.floorBytes, QFileInfo(zipPath).size() * limits.maxRatio));
    // With the default limits, a 100 KiB archive may unpack to 64 MiB (the floor, as 100 times its
    // size is less), a 10 MiB one to 1000 MiB, and one above about 82 MiB to 8 GiB.
    qint64 written = 0;
    ensureDirectory(destination);
    const QString base = QDir(destination).absolutePath();
    // Has to outlive the loop, because names are converted while entries are read and written.
    const Utf8NamesOnThisThread utf8Names;
    ArchivePtr reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    readNamesAsStored(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(zipPath).constData(), 1 << 16) !=
        ARCHIVE_OK)
        fail(QStringLiteral("解压更新包失败：%1").arg(QString::fromUtf8(archive_error_string(reader.get()))),
             zipPath);
    ArchivePtr writer(archive_write_disk_new(), archive_write_free);
    // Names are checked above and then placed under the destination, so the written paths are absolute; the
    // library still refuses ".." steps and writing through a link.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    archive_entry *entry = nullptr;
    while (true) {
        const int next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF)
            break;
        // libarchive's codes fall with severity, so this comparison lets warnings pass and stops
        // on failed or fatal results. The same test is used for the writer.
        if (next < ARCHIVE_WARN)
            fail(QStringLiteral("解压更新包失败：%1")
                     .arg(QString::fromUtf8(archive_error_string(reader.get()))),
                 zipPath);
        // Tested before the entry is written: exactly maxEntries entries succeed, and the next one
        // fails.
        if (done >= limits.maxEntries)
            fail(QStringLiteral("解压更新包失败：更新包中的条目超过 %1 个，已停止解压。")
                     .arg(limits.maxEntries),
                 zipPath);
        const QString name = entryName(entry);
        if (!staysInside(name))
            fail(QStringLiteral("解压更新包失败：“%1”指向解压目录之外，已拒绝解压。").arg(name), zipPath);
        const QString parent = QFileInfo(name).path();
        // A symlink's target counts from the folder the link is in. For "a/link", "../b" resolves
        // to "b" and passes, while "../../b" resolves to "../b" and is refused. The stored target
        // itself is left unchanged.
        if (const std::optional<QString> link = symlinkName(entry)) {
            const QString target = *link;
            if (QDir::isAbsolutePath(target) ||
                !staysInside(QDir::cleanPath(parent + QLatin1Char('/') + target)))
                fail(QStringLiteral("解压更新包失败：链接“%1”指向解压目录之外，已拒绝解压。").arg(name),
                     zipPath);
        }
        // A hard link's target counts from the archive's root, not from the entry's folder. It is
        // made absolute like the entry's own path, or the writer would look for it in the
        // process's working directory.
        if (const std::optional<QString> hard = hardlinkName(entry)) {
            if (!staysInside(*hard))
                fail(QStringLiteral("解压更新包失败：链接“%1”指向解压目录之外，已拒绝解压。").arg(name),
                     zipPath);
            setHardlink(entry, base + QLatin1Char('/') + *hard);
        }
        setPathname(entry, base + QLatin1Char('/') + name);
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            fail(QStringLiteral("解压更新包失败：%1")
                     .arg(QString::fromUtf8(archive_error_string(writer.get()))),
                 zipPath);
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        while (true) {
            const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF)
                break;
            if (read < ARCHIVE_WARN)
                fail(QStringLiteral("解压更新包失败：%1")
                         .arg(QString::fromUtf8(archive_error_string(reader.get()))),
                     zipPath);
            // Added before the block is written, so the block that crosses the cap never reaches
            // the disk.
            written += qint64(size);
            if (written > byteCap)
                fail(QStringLiteral(
                         "解压更新包失败：解压后的内容超过 %1，更新包可能已损坏或被篡改，已停止解压。")
                         .arg(QLocale::system().formattedDataSize(byteCap)),
                     zipPath);
            if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                fail(QStringLiteral("解压更新包失败：%1")
                         .arg(QString::fromUtf8(archive_error_string(writer.get()))),
                     zipPath);
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            fail(QStringLiteral("解压更新包失败：%1")
                     .arg(QString::fromUtf8(archive_error_string(writer.get()))),
                 zipPath);
        ++done;
        // An unreadable count gives a total of 0; the larger value keeps the progress from showing
        // more done than there is.
        if (onEntry)
            onEntry(done, qMax(total, done));
    }
}

QString findExtractedRoot(const QString &dir)
{
    const auto holdsPackage = [](const QDir &folder) {
        return QFileInfo(folder.filePath(QStringLiteral("openclaw"))).isDir() ||
               QFileInfo(folder.filePath(QStringLiteral("openclaw-weixin"))).isDir();
    };
    const QDir top(dir);
    if (holdsPackage(top))
        return dir;
    // The list is unsorted, so with several matching subfolders the file system's order decides
    // which is first.
    for (const QFileInfo &entry : top.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (entry.fileName() == QLatin1String("__MACOSX"))
            continue;
        if (holdsPackage(QDir(entry.absoluteFilePath())))
            return entry.absoluteFilePath();
    }
    return dir;
}

namespace {
// Merges rather than mirrors: files found only in the target stay. It stops at the first failure
// and leaves the files copied so far; moveDirectory does the clearing up.
void copyTree(const QString &source, const QString &target, const std::function<void()> &fileDone)
{
    ensureDirectory(target);
    const QDir from(source);
    for (const QFileInfo &entry :
         from.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString destination = target + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            copyTree(entry.absoluteFilePath(), destination, fileDone);
        } else if (entry.isFile()) {
            // QFile::copy does not overwrite, so the old file has to go first.
            if (QFileInfo::exists(destination) && !QFile::remove(destination))
                fail(QStringLiteral("无法替换 %1").arg(displayPath(destination)), destination);
            if (!QFile::copy(entry.absoluteFilePath(), destination))
                fail(QStringLiteral("无法复制 %1").arg(displayPath(entry.absoluteFilePath())), destination);
            if (fileDone)
                fileDone();
        }
    }
}

// Only an estimate for progress: the iterator does not enter linked folders, whereas copyTree does
// and copies their files.
qint64 countFiles(const QString &dir)
{
    qint64 count = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}
} // namespace

void copyDirectory(const QString &source, const QString &target, const CountProgress &onFile)
{
    // Without a listener the extra walk to count the files is saved.
    if (!onFile) {
        copyTree(source, target, {});
        return;
    }
    const qint64 total = countFiles(source);
    qint64 done = 0;
    copyTree(source, target, [&] { onFile(++done, qMax(total, done)); });
}

// A target that already has content makes the rename fail, and the fallback then merges into it;
// callers wanting an exact replacement remove the target first.
void moveDirectory(const QString &source, const QString &target)
{
    if (QDir().rename(source, target))
        return;
    // Another file system: a copy that fails half-way leaves no half folder behind (one it made), and the
    // source whole.
    const bool existed = QFileInfo::exists(target);
    // Only the copy is guarded. Once it is complete, a failure to delete the source must not take
    // the new target away as well.
    try {
        copyDirectory(source, target);
    } catch (...) {
        if (!existed)
            QDir(target).removeRecursively();
        throw;
    }
    removeDirectory(source);
}

void removeDirectory(const QString &path)
{
    QDir folder(path);
    // A missing folder counts as success, so callers can clear a place without checking it first.
    if (folder.exists() && !folder.removeRecursively())
        fail(QStringLiteral("无法删除 %1").arg(displayPath(path)), path);
}

} // namespace package_files
