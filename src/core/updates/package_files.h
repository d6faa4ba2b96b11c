#pragma once

#include <QString>
#include <functional>

// Blocking file work of the updates; callers run it on a worker thread.
namespace package_files {

// Unpacks a zip archive into `destination`. An entry that would land outside it (an absolute path, a ".."
// step, a link pointing out) fails the whole extraction; so does a damaged archive. Raises FileSystemError.
// `onEntry` (optional) hears after each entry how many are done of how many the archive holds.
using CountProgress = std::function<void(qint64 done, qint64 total)>;
// What an archive may unpack to, whatever it claims: more entries, or more bytes than `maxRatio` times the
// archive's own size (at least `floorBytes`, at most `maxBytes`), fails the extraction (a zip bomb).
struct ExtractLimits
{
    qint64 maxEntries = 200000;
    qint64 maxRatio = 100;
    qint64 floorBytes = qint64(64) * 1024 * 1024;
    qint64 maxBytes = qint64(8) * 1024 * 1024 * 1024;
};
void extractZip(const QString &zipPath, const QString &destination, const CountProgress &onEntry = {},
                const ExtractLimits &limits = {});

// The number of entries a zip archive's central directory announces (zip64 included); 0 when unreadable.
qint64 zipEntryCount(const QString &zipPath);

// The folder that holds the package's `openclaw` or `openclaw-weixin` folder: `dir` itself, or the first of
// its direct subfolders (skipping "__MACOSX") that does; `dir` when none does.
QString findExtractedRoot(const QString &dir);

// Copies the folder's content into `target` (created as needed), replacing files of the same name; links are
// followed, broken ones skipped.
// `onFile` (optional) hears after each file how many are done of how many the folder holds.
void copyDirectory(const QString &source, const QString &target, const CountProgress &onFile = {});

// Renames `source` to `target`, or, when that fails (another file system), copies and then deletes `source`;
// a copy that fails removes what it made of `target` and leaves `source` as it was.
void moveDirectory(const QString &source, const QString &target);

// Deletes a folder with everything in it when it exists.
void removeDirectory(const QString &path);

} // namespace package_files
