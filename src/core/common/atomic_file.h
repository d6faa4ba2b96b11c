#pragma once

#include <QByteArray>
#include <QString>

enum class FileAccess { Default, OwnerOnly };

// What a file held when it was read: a digest of its bytes, or "absent". A save that starts from a read
// hands the stamp back, so a file changed on disk since (another window, a hand edit) is never overwritten
// from the older state.
class FileStamp
{
public:
    FileStamp() = default; // unknown: the writer does not compare
    static FileStamp absent();
    static FileStamp of(const QByteArray &bytes);
    // The stamp of what is on disk now; an unreadable file has a stamp no read can match.
    static FileStamp current(const QString &path);

    bool isKnown() const { return m_known; }
    bool operator==(const FileStamp &) const = default;

private:
    bool m_known = false;
    bool m_exists = false;
    QByteArray m_digest;
};

// Replaces a file whole: a temporary file in the same folder, every write and the final sync checked, then
// renamed over the target, so a crash or a full disk never leaves a half-written or empty file: on any
// failure the temporary file is dropped and the original stays. Missing parent folders are created.
// OwnerOnly files (keys, tokens) are readable by the owner alone on POSIX. With a known `expected` stamp the
// write is refused (StaleFileError) when the file no longer holds what that stamp was taken from; writers of
// the same file, in any process, take turns through "<file>.lock" (up to 10 s, then it fails). Raises
// FileSystemError. Returns the stamp of the bytes written.
FileStamp writeFileAtomically(const QString &path, const QByteArray &bytes,
                              FileAccess access = FileAccess::Default,
                              const FileStamp &expected = FileStamp());

// Creates a folder and its missing ancestors; raises FileSystemError. OwnerOnly: the folders it makes and the
// folder itself (even one that was there) are open to the owner alone on POSIX.
void ensureDirectory(const QString &path, FileAccess access = FileAccess::Default);

// Paths as the user knows them: relative to the project folder ("config/model.json") once the folder is
// known, with forward slashes; absolute otherwise. Messages name files this way.
void setDisplayRoot(const QString &rootDir);
QString displayPath(const QString &path);

// Copies a file that could not be read as its format into "<name>.unreadable-<time>" (owner-only) before it
// is replaced, and returns the copy's path; raises FileSystemError.
QString keepUnreadableCopy(const QString &path);
