#include "core/channels/wechat_plugin_service.h"

#include "core/common/version_numbers.h"

#include "core/common/errors.h"
#include "core/common/worker.h"
#include "core/project/plugin_allow_list.h"
#include "core/project/plugin_host_links.h"
#include "core/runtime/plugin_list.h"
#include "core/runtime/runtime_process.h"
#include "pinned_versions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
const char *nodeMissingMessage = "未找到项目自带的 Node 运行环境，暂时无法安装微信插件。";

// A file decoded leniently: any read or decode failure gives nothing.
std::optional<Json> readJsonLeniently(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        return json_util::parse(file.readAll());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

LocalWechatPluginService::LocalWechatPluginService(ProjectContextService &context,
                                                   ConfigRepository &repository, Platform &platform,
                                                   WechatLoginOptions options)
    : m_context(context), m_repository(repository), m_platform(platform), m_options(std::move(options)),
      m_events(std::make_unique<WechatLoginEventStream>())
{}

LocalWechatPluginService::~LocalWechatPluginService() = default;

bool LocalWechatPluginService::_isInstalled(const ProjectPaths &paths)
{
    return plugin_allow::weixinPluginRoot(paths).has_value();
}

bool LocalWechatPluginService::_isEnabled(const ProjectPaths &paths)
{
    const auto value = readJsonLeniently(paths.weixinConfig());
    if (!value || !value->is_object())
        return false;
    auto it = value->find("enabled");
    return it != value->end() && it->is_boolean() && it->get<bool>();
}

bool LocalWechatPluginService::hasConnectedAccounts(const ProjectPaths &paths)
{
    const auto value =
        readJsonLeniently(paths.join(QStringLiteral("config/state/openclaw-weixin/accounts.json")));
    return value && value->is_array() && !value->empty();
}

void LocalWechatPluginService::_assertNodeReady(const ProjectPaths &paths)
{
    const auto node = paths.nodeExecutable();
    if (!node || !QFileInfo(*node).isFile() || !QFileInfo(paths.openClawEntry()).isFile())
        throw StateError(QString::fromUtf8(nodeMissingMessage));
}

QString LocalWechatPluginService::_formatProcessError(const ProcessResult &result,
                                                      const std::optional<ProcessResult> &second)
{
    QList<ProcessResult> results{result};
    if (second)
        results << *second;
    return commandFailureMessage(results, QStringLiteral("刷新状态"));
}

QCoro::Task<WechatPluginStatus> LocalWechatPluginService::detectStatus()
{
    const ProjectPaths paths = co_await m_context.resolve();
    co_await ensurePortablePluginHostLinks(paths, m_platform);
    WechatPluginStatus status;
    status.installed = _isInstalled(paths);
    status.enabled = _isEnabled(paths);
    status.connected = hasConnectedAccounts(paths);
    co_return status;
}

QCoro::Task<> LocalWechatPluginService::setEnabled(bool enabled)
{
    FileStamp stamp;
    const WeixinConfig config = co_await m_repository.loadWeixinConfig(&stamp);
    const WeixinConfig changed = config.copyWith(enabled);
    co_await m_repository.saveWeixinConfig(changed, stamp);
}

QCoro::Task<ProcessResult> LocalWechatPluginService::_runOpenClaw(ProjectPaths paths, QStringList arguments,
                                                                  bool throwOnError,
                                                                  std::function<void(const QString &)> onLine,
                                                                  QPointer<Cancellation> cancel)
{
    co_await ensurePortablePluginHostLinks(paths, m_platform);
    std::optional<ProcessSpec> found = openClawCommand(paths, arguments);
    if (!found)
        throw StateError(QString::fromUtf8(nodeMissingMessage));
    ProcessSpec command = std::move(*found);
    command.onOutputLine = std::move(onLine);
    command.cancel = cancel;
    // The install runs npm below the runtime: a cancel ends them all.
    command.endTree = [this, root = paths.rootDir()](qint64 pid) {
        return m_platform.killProcessTree(pid, root);
    };
    const ProcessResult result = co_await m_platform.runner().run(command);
    if (throwOnError && result.exitCode != 0)
        throw StateError(_formatProcessError(result));
    co_return result;
}

QCoro::Task<> LocalWechatPluginService::_enablePlugin(ProjectPaths paths)
{
    const QStringList arguments{QStringLiteral("plugins"), QStringLiteral("enable"),
                                QStringLiteral("openclaw-weixin")};
    co_await _runOpenClaw(paths, arguments, true);
}

namespace {
// The install could not reach where plugins come from (the runtime's hub or npm).
bool isNetworkFailure(const QString &output)
{
    static const QRegularExpression network(
        QStringLiteral("fetch failed|ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ENETUNREACH|"
                       "EHOSTUNREACH|network|socket hang up|getaddrinfo"),
        QRegularExpression::CaseInsensitiveOption);
    return network.match(output).hasMatch();
}

// The runtime refused the install until the plugin's capabilities are consented to.
bool asksCapabilityConsent(const ProcessResult &result)
{
    return (result.standardOutput + result.standardError).contains("--accept-capabilities");
}

// Whether `plugins list --json` names the plugin; nothing when its output is no such list (a runtime that
// does not offer it), and then the manifest on disk is the only witness.
std::optional<bool> listsPlugin(const QByteArray &output, const std::string &id)
{
    // The answer may follow warning lines ("[plugins] …").
    const std::optional<Json> found = json_util::documentInOutput(output);
    if (!found)
        return std::nullopt;
    const Json &parsed = *found;
    const Json *list = nullptr;
    if (parsed.is_array())
        list = &parsed;
    else if (parsed.is_object() && parsed.contains("plugins") && parsed["plugins"].is_array())
        list = &parsed["plugins"];
    if (!list)
        return std::nullopt;
    bool named = false;
    for (const Json &plugin : *list) {
        if (!plugin.is_object() || !plugin.contains("id") || !plugin["id"].is_string())
            continue;
        named = true;
        if (plugin["id"] == id)
            return true;
    }
    // A list whose entries carry no ids is not one this check understands.
    return named ? std::optional<bool>(false) : std::nullopt;
}
} // namespace

QString LocalWechatPluginService::fittingPluginPackage(const QString &runtimeVersion)
{
    // The plugin's newest release needs a newer runtime than some users have: each runtime gets the
    // plugin release made for it, never whatever is newest.
    const QString package = QString::fromUtf8(pinned_versions::weixinPluginPackage);
    const bool before2_4 =
        !runtimeVersion.isEmpty() && versionNumbers(runtimeVersion) < QList<int>{2026, 5, 12};
    return package + QLatin1Char('@') +
           (before2_4 ? QStringLiteral("2.1.6") : QString::fromUtf8(pinned_versions::weixinPlugin));
}

QCoro::Task<> LocalWechatPluginService::installPlugin(std::function<void(const QString &)> onLine,
                                                      QPointer<Cancellation> cancel)
{
    const ProjectPaths paths = co_await m_context.resolve();
    _assertNodeReady(paths);
    const bool wasInstalled = _isInstalled(paths);
    const QStringList install{
        QStringLiteral("plugins"), QStringLiteral("install"),
        fittingPluginPackage(readOpenClawVersion(paths.openClawDir() + QStringLiteral("/package.json")))};
    ProcessResult installResult;
    std::optional<ProcessResult> updateResult;
    bool cancelled = false;
    try {
        installResult = co_await _runOpenClaw(paths, install, false, onLine, cancel);
        if (installResult.exitCode != 0 && !_isInstalled(paths) && asksCapabilityConsent(installResult)) {
            // Later releases install a plugin only with the user's consent to what it may do; asking for
            // the WeChat plugin by its button is that consent.
            const QStringList consented = install + QStringList{QStringLiteral("--accept-capabilities")};
            installResult = co_await _runOpenClaw(paths, consented, false, onLine, cancel);
        }
        if (installResult.exitCode != 0 && !_isInstalled(paths)) {
            const QStringList update{QStringLiteral("plugins"), QStringLiteral("update"),
                                     QStringLiteral("openclaw-weixin")};
            updateResult = co_await _runOpenClaw(paths, update, false, onLine, cancel);
        }
    } catch (const CancelledError &) {
        cancelled = true;
    }
    // What follows (the list, the enable) is short and is not cut: 取消 is offered no longer.
    if (cancel)
        cancel->seal();
    if (cancelled) {
        // Stopped part-way: what it got of a plugin that was not there before goes, and so does its entry.
        if (!wasInstalled) {
            if (const std::optional<QString> dir = plugin_allow::weixinPluginRoot(paths)) {
                const auto remove = [dir = *dir] { QDir(dir).removeRecursively(); };
                co_await onWorker(remove);
            }
        }
        co_await m_repository.syncRuntimeFiles();
        throw CancelledError(QStringLiteral("已取消安装微信插件。"));
    }
    // Installed means the runtime lists it, where it keeps it (its list says where: releases differ), and
    // it is there. An exit code of 0 is not proof (an update with nothing to update succeeds without
    // installing anything). The list also renews plugins.allow, which must name the new plugin.
    bool listed = true;
    const bool ran = installResult.exitCode == 0 || (updateResult && updateResult->exitCode == 0);
    if (ran || _isInstalled(paths)) {
        const QStringList list{QStringLiteral("plugins"), QStringLiteral("list"), QStringLiteral("--json")};
        const ProcessResult answer = co_await _runOpenClaw(paths, list, false);
        if (answer.exitCode == 0) {
            listed = listsPlugin(answer.standardOutput, "openclaw-weixin").value_or(true);
            plugin_list::keep(paths, answer.standardOutput);
        }
    }
    const bool onDisk = _isInstalled(paths);
    if (!onDisk || !listed) {
        // What the attempt left in openclaw.json goes: no entry may name a plugin that is not installed,
        // or every later start fails over it.
        co_await m_repository.syncRuntimeFiles();
        if (onDisk)
            throw StateError(QStringLiteral("微信插件已下载，但 OpenClaw 没有识别它，请重试。"));
        // The update's words first: it is the later attempt.
        const QString output = updateResult ? _formatProcessError(*updateResult, installResult)
                                            : _formatProcessError(installResult);
        if (isNetworkFailure(output))
            throw StateError(QStringLiteral("无法连接到插件下载源，请检查网络后重试。"));
        throw StateError(output);
    }
    co_await ensurePortablePluginHostLinks(paths, m_platform);
    co_await _enablePlugin(paths);
    // openclaw.json takes the renewed plugins.allow and the plugin's channel now, not at the next start.
    co_await m_repository.syncRuntimeFiles();
}
