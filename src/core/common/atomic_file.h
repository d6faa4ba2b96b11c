#pragma once

#include <QByteArray>
#include <QString>

enum class FileAccess { Default, OwnerOnly };

// Replaces a file whole: a temporary file in the same folder, flushed, then renamed over the target, so a
// crash or a full disk never leaves a half-written file. Missing parent folders are created. OwnerOnly
// files (keys, tokens) are readable by the owner alone on POSIX. Raises FileSystemError.
void writeFileAtomically(const QString &path, const QByteArray &bytes, FileAccess access = FileAccess::Default);

// Creates a folder and its missing ancestors; raises FileSystemError.
void ensureDirectory(const QString &path);
