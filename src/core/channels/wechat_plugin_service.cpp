#include "core/channels/wechat_plugin_service.h"

#include "core/common/errors.h"
#include "core/project/plugin_host_links.h"
#include "core/runtime/runtime_process.h"

#include <QFile>
#include <QFileInfo>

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

ProcessSpec openClawSpec(const ProjectPaths &paths, const QStringList &arguments)
{
    ProcessSpec command;
    command.program = *paths.nodeExecutable();
    command.arguments << paths.openClawEntry() << arguments;
    command.workingDirectory = paths.rootDir();
    command.environment = buildRuntimeProcessEnvironment(paths);
    return command;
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
    return QFileInfo::exists(paths.weixinPluginManifest());
}

bool LocalWechatPluginService::_isEnabled(const ProjectPaths &paths)
{
    const auto value = readJsonLeniently(paths.weixinConfig());
    if (!value || !value->is_object())
        return false;
    auto it = value->find("enabled");
    return it != value->end() && it->is_boolean() && it->get<bool>();
}

bool LocalWechatPluginService::_hasConnectedAccounts(const ProjectPaths &paths)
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
    status.connected = _hasConnectedAccounts(paths);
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
                                                                  bool throwOnError)
{
    co_await ensurePortablePluginHostLinks(paths, m_platform);
    _assertNodeReady(paths);
    const ProcessSpec command = openClawSpec(paths, arguments);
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

QCoro::Task<> LocalWechatPluginService::installPlugin()
{
    const ProjectPaths paths = co_await m_context.resolve();
    _assertNodeReady(paths);
    const QStringList install{QStringLiteral("plugins"), QStringLiteral("install"),
                              QStringLiteral("@tencent-weixin/openclaw-weixin")};
    const ProcessResult installResult = co_await _runOpenClaw(paths, install, false);
    if (installResult.exitCode != 0 && !_isInstalled(paths)) {
        const QStringList update{QStringLiteral("plugins"), QStringLiteral("update"),
                                 QStringLiteral("openclaw-weixin")};
        const ProcessResult updateResult = co_await _runOpenClaw(paths, update, false);
        if (updateResult.exitCode != 0 && !_isInstalled(paths))
            throw StateError(_formatProcessError(updateResult, installResult));
    }
    co_await ensurePortablePluginHostLinks(paths, m_platform);
    co_await _enablePlugin(paths);
}
