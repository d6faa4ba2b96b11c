// The settings files as the app reads them: the first byte chooses model.json, telegram.json, weixin.json,
// feishu.json or app.json, the rest is the file. Every read and the regeneration of openclaw.json from what
// was read either work or fail with the app's own error, and never change the user's file.
#include "core/config/app_settings.h"
#include "core/config/services/config_repository.h"
#include "fuzz_support.h"

#include <QCoroTask>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const QString files[] = {QStringLiteral("model.json"), QStringLiteral("telegram.json"),
                                    QStringLiteral("weixin.json"), QStringLiteral("feishu.json"),
                                    QStringLiteral("app.json")};
    const QString file = QStringLiteral("config/") + files[data[0] % 5];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    fuzz::Scratch scratch;
    scratch.write(file, bytes);
    ProjectContextService context(scratch.root());
    FileConfigRepository repository(context);
    const auto attempt = [](auto &&task) {
        try {
            drive(std::move(task));
        } catch (const AppError &) {
        }
    };
    attempt(repository.loadSnapshot());
    attempt(repository.loadModelConfig());
    attempt(repository.loadTelegramConfig());
    attempt(repository.loadWeixinConfig());
    attempt(repository.syncRuntimeFiles());
    QString problem;
    const AppSettings settings =
        AppSettingsStore(scratch.path(QStringLiteral("config/app.json"))).load(&problem);
    FUZZ_CHECK(AppSettings::fromRaw(settings.mergedInto(Json::object())) == settings);
    FUZZ_CHECK(scratch.read(file) == bytes);
    const QByteArray generated = scratch.read(QStringLiteral("config/openclaw.json"));
    if (!generated.isEmpty())
        FUZZ_CHECK(json_util::parse(generated).is_object());
    FUZZ_CHECK(scratch.outsideUntouched());
    return 0;
}
