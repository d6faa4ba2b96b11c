// The merge of the app's settings into an existing openclaw.json (the input): the result is always a JSON
// object, and a file that was not one (and held more than blanks) is kept, byte for byte, before it is
// replaced.
#include "core/config/services/config_repository.h"
#include "fuzz_support.h"

#include <QCoroTask>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    fuzz::Scratch scratch;
    scratch.write(QStringLiteral("config/model.json"),
                  R"({"primary_model":"openai/gpt-4o","models":[{"provider":"openai","auth_mode":"api_key",)"
                  R"("auth_choice":"openai-api-key","model":"gpt-4o","api_key":"sk-1","enabled":true}]})");
    scratch.write(QStringLiteral("config/telegram.json"),
                  R"({"enabled":true,"bot_token":"1:a","admin_id":"42"})");
    scratch.write(QStringLiteral("config/openclaw.json"), bytes);
    bool readable = false;
    try {
        readable = json_util::parse(bytes).is_object();
    } catch (const AppError &) {
    }
    ProjectContextService context(scratch.root());
    FileConfigRepository repository(context);
    try {
        drive(repository.syncRuntimeFiles());
    } catch (const AppError &) {
        FUZZ_CHECK(scratch.read(QStringLiteral("config/openclaw.json")) == bytes);
        return 0;
    }
    const QByteArray written = scratch.read(QStringLiteral("config/openclaw.json"));
    FUZZ_CHECK(json_util::parse(written).is_object());
    if (!readable && !bytes.trimmed().isEmpty()) {
        bool kept = false;
        for (const QString &name : QDir(scratch.path(QStringLiteral("config"))).entryList(QDir::Files))
            kept = kept || (name.startsWith(QStringLiteral("openclaw.json.")) &&
                            scratch.read(QStringLiteral("config/") + name) == bytes);
        FUZZ_CHECK(kept);
    }
    FUZZ_CHECK(scratch.outsideUntouched());
    return 0;
}
