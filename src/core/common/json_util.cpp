#include "core/common/json_util.h"

#include "core/common/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace json_util {

QString textForm(const Json &value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return str(value);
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
        throw FormatError(QStringLiteral("Invalid UTF-8 byte sequence"));
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception &e) {
        throw FormatError(QString::fromUtf8(e.what()));
    }
}

Json readObjectFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return Json::object();
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot open file: ") + file.errorString(), path);
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().isEmpty())
        return Json::object();
    Json value = parse(bytes);
    return value.is_object() ? value : Json::object();
}

namespace {
[[noreturn]] void wrongType(const char *key, const char *expected, const Json &value)
{
    throw TypeError(QStringLiteral("type '%1' is not a subtype of type '%2' for \"%3\"")
                        .arg(QString::fromUtf8(value.type_name()), QString::fromUtf8(expected),
                             QString::fromUtf8(key)));
}
} // namespace

QString optString(const Json &object, const char *key, const QString &fallback)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        wrongType(key, "String", *it);
    return str(*it);
}

bool optBool(const Json &object, const char *key, bool fallback)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    if (!it->is_boolean())
        wrongType(key, "bool", *it);
    return it->get<bool>();
}

} // namespace json_util
