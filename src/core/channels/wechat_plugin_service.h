#pragma once

#include "core/config/services/config_repository.h"
#include "core/platform/platform.h"
#include "core/project/project_context_service.h"

#include <QCoroTask>
#include <optional>

struct WechatPluginStatus
{
    bool installed = false;
    bool enabled = false;
    bool connected = false;
    bool operator==(const WechatPluginStatus &) const = default;
};

// Everything WeChat-related outside the pages: the OpenClaw WeChat plugin's state, its enabled flag and
// its installation through the OpenClaw command line. (The QR login joins this service later.)
class WechatPluginService
{
public:
    virtual ~WechatPluginService() = default;
    virtual QCoro::Task<WechatPluginStatus> detectStatus() = 0;
    virtual QCoro::Task<> setEnabled(bool enabled) = 0;
    virtual QCoro::Task<> installPlugin() = 0;
};

class LocalWechatPluginService : public WechatPluginService
{
public:
    LocalWechatPluginService(ProjectContextService &context, ConfigRepository &repository, Platform &platform)
        : m_context(context), m_repository(repository), m_platform(platform)
    {}

    QCoro::Task<WechatPluginStatus> detectStatus() override;
    QCoro::Task<> setEnabled(bool enabled) override;
    QCoro::Task<> installPlugin() override;

    static bool _isInstalled(const ProjectPaths &paths);
    static bool _isEnabled(const ProjectPaths &paths);
    static bool _hasConnectedAccounts(const ProjectPaths &paths);
    static void _assertNodeReady(const ProjectPaths &paths);
    QCoro::Task<ProcessResult> _runOpenClaw(ProjectPaths paths, QStringList arguments,
                                            bool throwOnError = true);
    QCoro::Task<> _enablePlugin(ProjectPaths paths);
    static QString _formatProcessError(const ProcessResult &result,
                                       const std::optional<ProcessResult> &second = {});

private:
    ProjectContextService &m_context;
    ConfigRepository &m_repository;
    Platform &m_platform;
};
