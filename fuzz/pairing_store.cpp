// Telegram pairing as the runtime reports it (parts: the early releases' store file, what `pairing list`
// prints, a code): listing, approving and rejecting work or fail with the app's own error, and nothing is
// written outside the portable folder.
#include "core/channels/telegram_pairing_service.h"
#include "core/common/errors.h"
#include "core/platform/platform.h"
#include "core/runtime/runtime_asker.h"
#include "fuzz_support.h"

#include <QCoroTask>

namespace {
// Every runtime command answers with the fuzzed output.
class ScriptedRunner : public ProcessRunner
{
public:
    explicit ScriptedRunner(QByteArray output) : m_output(std::move(output)) {}
    QCoro::Task<ProcessResult> run(ProcessSpec) override { co_return ProcessResult{0, m_output, {}}; }
    void startDetached(ProcessSpec) override {}

private:
    QByteArray m_output;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> input = fuzz::parts(data, size, 3);
    fuzz::Scratch scratch;
    const ProjectPaths paths = scratch.paths();
    const QString root = scratch.root() + QLatin1Char('/');
    scratch.write(LocalTelegramPairingService::pairingStoreFile(paths).mid(root.size()), input[0]);
    scratch.write(QStringLiteral("openclaw/openclaw.mjs"), "");
    scratch.write(QStringLiteral("node_linux/bin/node"), "");
    ProjectContextService context(scratch.root());
    PosixPlatform platform(std::make_shared<ScriptedRunner>(input[1]));
    RuntimeAsker runtime(context, platform, 1);
    LocalTelegramPairingService service(context, runtime);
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
