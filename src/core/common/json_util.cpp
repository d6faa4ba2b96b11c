/*
 * Converts between bytes, files and JSON values, and words the problems of a settings file for the
 * user. readObjectFile takes a file through parse and rewraps a FormatError with the file's name
 * through fileProblem. optString and optBool then read single members of the object it returned,
 * raising TypeError through wrongType. documentInOutput works the other way round: text that does
 * not parse is a reason to look further, not an error.
 */
#include "core/common/json_util.h"

#include "core/common/atomic_file.h"
#include "core/common/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <sstream>

Q_LOGGING_CATEGORY(lcJson, "pelidor.json")

namespace json_util {

QString textForm(const Json &value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return str(value);
    // With the replace handler, invalid UTF-8 inside a string is written as U+FFFD; the default
    // handler would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QByteArray dumpFile(const Json &value)
{
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    QByteArray bytes(text.data(), qsizetype(text.size()));
    bytes.append('\n');
    return bytes;
}

Json parse(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("内容不是 UTF-8 文本"));
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::parse_error &e) {
        // The parser's own text quotes what it read, which may be a key or token: only the position is
        // logged.
        qCWarning(lcJson, "JSON parse error %d at byte %zu", e.id, e.byte);
        throw FormatError(QStringLiteral("内容不是有效的 JSON"));
    } catch (const Json::exception &e) {
        // A number beyond the range of a double, such as 1e999, raises out_of_range instead of
        // parse_error and ends up here.
        qCWarning(lcJson, "JSON error %d", e.id);
        throw FormatError(QStringLiteral("内容不是有效的 JSON"));
    }
}

std::optional<Json> documentInOutput(const QByteArray &output)
{
    qsizetype from = 0;
    while (from < output.size()) {
        const char first = output.at(from);
        // A log line such as "[warn] x" also starts with a bracket. For "[warn] x", a line feed
        // and {"a":1}, the read at 0 fails, the line feed is found at 8, and the read at 9 gives
        // the object.
        if (first == '{' || first == '[') {
            // A stream read takes one value and leaves what follows it.
            std::istringstream in(std::string(output.constData() + from, size_t(output.size() - from)));
            Json value;
            try {
                in >> value;
                return value;
            } catch (const Json::exception &) {
            }
        }
        const qsizetype next = output.indexOf('\n', from);
        if (next < 0)
            break;
        from = next + 1;
    }
    return std::nullopt;
}

QString fileProblem(const QString &path, const QString &problem)
{
    return QStringLiteral("%1 %2，请用文本编辑器修正它，或删除它后在砚溪助手里重新填写。")
        .arg(displayPath(path), problem);
}

Json readObjectFile(const QString &path, FileStamp *stamp)
{
    QFile file(path);
    if (!QFileInfo(path).isFile()) {
        if (stamp)
            *stamp = FileStamp::absent();
        return Json::object();
    }
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("无法读取 %1：%2").arg(displayPath(path), file.errorString()),
                              path);
    const QByteArray bytes = file.readAll();
    // Taken from the same bytes that are parsed below, and set before parsing, so the caller has
    // it even when FormatError is raised.
    if (stamp)
        *stamp = FileStamp::of(bytes);
    if (bytes.trimmed().isEmpty())
        return Json::object();
    Json value;
    try {
        value = parse(bytes);
    } catch (const FormatError &e) {
        // Completes the line parse has just logged, which gives the position but not the file.
        qCWarning(lcJson) << "in" << path;
        throw FormatError(fileProblem(path, e.message()));
    }
    // Anything but an object would read as "nothing configured" and be replaced by the next save.
    if (!value.is_object())
        throw FormatError(fileProblem(path, QStringLiteral("的内容不是 JSON 对象")));
    return value;
}

namespace {
[[noreturn]] void wrongType(const char *key, const QString &expected)
{
    throw TypeError(QString::fromUtf8(key), expected);
}
} // namespace

QString optString(const Json &object, const char *key, const QString &fallback)
{
    // On a value that is not an object, find gives end(), so the fallback is returned there too.
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        wrongType(key, QStringLiteral("文本"));
    return str(*it);
}

bool optBool(const Json &object, const char *key, bool fallback)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    if (!it->is_boolean())
        wrongType(key, QStringLiteral("true 或 false"));
    return it->get<bool>();
}

} // namespace json_util
