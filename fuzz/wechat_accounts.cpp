// The WeChat plugin's account files (parts: the account index, one account file, openclaw.json for the
// route tag, a user id): read as the app reads them; clearing an earlier login of the same user removes
// files in the accounts folder only, whatever ids the index holds.
#include "core/channels/wechat_plugin_service.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> input = fuzz::parts(data, size, 4);
    fuzz::Scratch scratch;
    const ProjectPaths paths = scratch.paths();
    scratch.write(QStringLiteral("config/state/openclaw-weixin/accounts.json"), input[0]);
    const QStringList ids = LocalWechatPluginService::readIndexedAccountIds(
        scratch.path(QStringLiteral("config/state/openclaw-weixin/accounts.json")));
    if (!ids.isEmpty())
        scratch.write(QStringLiteral("config/state/openclaw-weixin/accounts/") +
                          LocalWechatPluginService::normalizeAccountId(ids.first()) + QStringLiteral(".json"),
                      input[1]);
    scratch.write(QStringLiteral("config/openclaw.json"), input[2]);
    (void)LocalWechatPluginService::hasConnectedAccounts(paths);
    (void)LocalWechatPluginService::readRouteTag(paths);
    for (const QString &id : ids) {
        const QString normalized = LocalWechatPluginService::normalizeAccountId(id);
        FUZZ_CHECK(!normalized.isEmpty() && !normalized.contains(QLatin1Char('/')) &&
                   !normalized.contains(QStringLiteral("..")));
    }
    const QString user = input[3].isEmpty() ? QStringLiteral("u") : QString::fromUtf8(input[3]);
    LocalWechatPluginService::clearStaleAccountsForUserId(paths, QStringLiteral("keep"), user);
    FUZZ_CHECK(scratch.outsideUntouched());
    return 0;
}
