#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

class FileStamp;

using Json = nlohmann::ordered_json;

namespace json_util {

// Text form of a value: a string as is, null as "", a number as JSON writes it, anything else compact JSON.
QString textForm(const Json &value);

// Two-space indentation, non-ASCII unescaped, one trailing line feed.
QByteArray dumpFile(const Json &value);

// Parses UTF-8 bytes; invalid UTF-8 or invalid JSON raise FormatError.
Json parse(const QByteArray &bytes);

// The JSON document in a command's output, which may follow other lines (a runtime's warnings) and be
// followed by more: the first value that parses from the start of a line; nothing when there is none.
std::optional<Json> documentInOutput(const QByteArray &output);

// Settings-file read: missing, empty and white-space-only files read as {}; invalid UTF-8, invalid JSON and a
// top-level value that is not an object raise FormatError naming the file; an unreadable file raises
// FileSystemError. `stamp`, when given, receives what the file held.
Json readObjectFile(const QString &path, FileStamp *stamp = nullptr);

// "<file> <problem>，请…修正…": the user-facing text for a settings file whose content is wrong.
QString fileProblem(const QString &path, const QString &problem);

// Typed member access with the settings-file rules: absent or null gives the fallback; a member of another
// JSON type raises TypeError naming the member.
QString optString(const Json &object, const char *key, const QString &fallback = {});
bool optBool(const Json &object, const char *key, bool fallback);

inline QString str(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}
inline std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace json_util
