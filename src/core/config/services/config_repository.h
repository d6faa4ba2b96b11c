#pragma once

#include "core/config/models/channel_config.h"
#include "core/config/models/model_config.h"
#include "core/config/services/runtime_config_builder.h"
#include "core/project/project_context_service.h"

#include <QCoroTask>

// The store over the app's settings files in config/. Keeps no cache: every load reads the disk.
class ConfigRepository
{
public:
    virtual ~ConfigRepository() = default;
    virtual QCoro::Task<AppConfigSnapshot> loadSnapshot() = 0;
    virtual QCoro::Task<ModelConfig> loadModelConfig() = 0;
    virtual QCoro::Task<TelegramConfig> loadTelegramConfig() = 0;
    virtual QCoro::Task<WeixinConfig> loadWeixinConfig() = 0;
    virtual QCoro::Task<> saveModelConfig(ModelConfig config) = 0;
    virtual QCoro::Task<> saveTelegramConfig(TelegramConfig config) = 0;
    virtual QCoro::Task<> saveWeixinConfig(WeixinConfig config) = 0;
    virtual QCoro::Task<> syncRuntimeFiles() = 0;
};

class FileConfigRepository : public ConfigRepository
{
public:
    FileConfigRepository(ProjectContextService &context, OpenClawRuntimeConfigBuilder builder = OpenClawRuntimeConfigBuilder())
        : m_context(context), m_builder(builder)
    {
    }

    QCoro::Task<AppConfigSnapshot> loadSnapshot() override;
    QCoro::Task<ModelConfig> loadModelConfig() override;
    QCoro::Task<TelegramConfig> loadTelegramConfig() override;
    QCoro::Task<WeixinConfig> loadWeixinConfig() override;
    QCoro::Task<> saveModelConfig(ModelConfig config) override;
    QCoro::Task<> saveTelegramConfig(TelegramConfig config) override;
    QCoro::Task<> saveWeixinConfig(WeixinConfig config) override;
    QCoro::Task<> syncRuntimeFiles() override;

    static Json _readJsonMap(const QString &path) { return json_util::readObjectFile(path); }
    static void _writeJsonMap(const QString &path, const Json &map);

private:
    QCoro::Task<> _save(QString path, Json map);
    void _rewriteRuntimeFiles(const ProjectPaths &paths) const;

    ProjectContextService &m_context;
    OpenClawRuntimeConfigBuilder m_builder;
};
