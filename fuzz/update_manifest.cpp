// The download server's manifest.json: read as the app reads it, or refused with the app's own error.
#include "core/updates/update_manifest.h"
#include "core/common/errors.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    try {
        const UpdateManifest manifest = UpdateManifest::fromJson(
            json_util::parse(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))));
        (void)manifest.app.currentPlatformUrl();
        for (const QString &key :
             {QStringLiteral("windows"), QStringLiteral("linux"), QStringLiteral("macos")})
            (void)manifest.app.platformUrl(key);
    } catch (const AppError &) {
    }
    return 0;
}
