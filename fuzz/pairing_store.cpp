// The Telegram pairing store and allow list OpenClaw writes (parts: the store, the default account's allow
// list, a code): listing, approving and rejecting work or fail with the app's own error, and nothing is
// written outside the portable folder, whatever account ids the store names.
#include "core/channels/telegram_pairing_service.h"
#include "core/common/errors.h"
#include "fuzz_support.h"

#include <QCoroTask>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> input = fuzz::parts(data, size, 3);
    fuzz::Scratch scratch;
    const ProjectPaths paths = scratch.paths();
    const QString root = scratch.root() + QLatin1Char('/');
    scratch.write(LocalTelegramPairingService::_pairingStoreFile(paths).mid(root.size()), input[0]);
    scratch.write(
        LocalTelegramPairingService::allowListFile(paths, QStringLiteral("default")).mid(root.size()),
        input[1]);
    ProjectContextService context(scratch.root());
    LocalTelegramPairingService service(context);
    QStringList codes{QString::fromUtf8(input[2])};
    try {
        for (const PairingRequest &request : drive(service.listRequests()))
            codes << request.code;
    } catch (const AppError &) {
    }
    for (const QString &code : codes) {
        try {
            drive(service.approve(code));
        } catch (const AppError &) {
        }
        try {
            drive(service.reject(code));
        } catch (const AppError &) {
        }
    }
    FUZZ_CHECK(scratch.outsideUntouched());
    return 0;
}
