// iLink's answers to the QR code request and to the status long poll (the two parts): read into the
// login's fields or refused with the app's own error.
#include "core/channels/wechat_plugin_service.h"
#include "core/common/errors.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    const QList<QByteArray> input = fuzz::parts(data, size, 2);
    try {
        const detail::WechatQrCodeResponse code = detail::parseQrCodeAnswer(input[0]);
        FUZZ_CHECK(!code.qrcode.isEmpty() && !code.qrUrl.isEmpty());
    } catch (const AppError &) {
    }
    try {
        const detail::WechatQrStatusResponse status = detail::parseQrStatusAnswer(input[1]);
        FUZZ_CHECK(!status.botToken || !status.botToken->isEmpty());
    } catch (const AppError &) {
    }
    return 0;
}
