#include "core/config/services/config_repository.h"

#include "core/common/atomic_file.h"

#include <QFileInfo>

void FileConfigRepository::_writeJsonMap(const QString &path, const Json &map)
{
    // Settings files hold API keys and tokens.
    writeFileAtomically(path, json_util::dumpFile(map), FileAccess::OwnerOnly);
}

QCoro::Task<AppConfigSnapshot> FileConfigRepository::loadSnapshot()
{
    const ProjectPaths paths = co_await m_context.resolve();
    AppConfigSnapshot snapshot;
    snapshot.telegramRaw = _readJsonMap(paths.telegramConfig());
    snapshot.feishuRaw = _readJsonMap(paths.feishuConfig());
    snapshot.modelRaw = _readJsonMap(paths.modelConfig());
    co_return snapshot;
}

QCoro::Task<ModelConfig> FileConfigRepository::loadModelConfig()
{
    const ProjectPaths paths = co_await m_context.resolve();
    co_return ModelConfig::fromRaw(_readJsonMap(paths.modelConfig()));
}

QCoro::Task<TelegramConfig> FileConfigRepository::loadTelegramConfig()
{
    const ProjectPaths paths = co_await m_context.resolve();
    co_return TelegramConfig::fromRaw(_readJsonMap(paths.telegramConfig()));
}

QCoro::Task<WeixinConfig> FileConfigRepository::loadWeixinConfig()
{
    const ProjectPaths paths = co_await m_context.resolve();
    co_return WeixinConfig::fromRaw(_readJsonMap(paths.weixinConfig()));
}

QCoro::Task<> FileConfigRepository::_save(QString path, Json map)
{
    const ProjectPaths paths = co_await m_context.resolve();
    ensureDirectory(paths.configDir());
    _writeJsonMap(path, map);
    _rewriteRuntimeFiles(paths);
}

QCoro::Task<> FileConfigRepository::saveModelConfig(ModelConfig config)
{
    co_await _save((co_await m_context.resolve()).modelConfig(), config.toRaw());
}

QCoro::Task<> FileConfigRepository::saveTelegramConfig(TelegramConfig config)
{
    co_await _save((co_await m_context.resolve()).telegramConfig(), config.toRaw());
}

QCoro::Task<> FileConfigRepository::saveWeixinConfig(WeixinConfig config)
{
    co_await _save((co_await m_context.resolve()).weixinConfig(), config.toRaw());
}

QCoro::Task<> FileConfigRepository::syncRuntimeFiles()
{
    _rewriteRuntimeFiles(co_await m_context.resolve());
}

void FileConfigRepository::_rewriteRuntimeFiles(const ProjectPaths &paths) const
{
    const Json telegramRaw = _readJsonMap(paths.telegramConfig());
    const Json feishuRaw = _readJsonMap(paths.feishuConfig());
    const Json weixinRaw = _readJsonMap(paths.weixinConfig());
    const bool pluginInstalled = QFileInfo(paths.weixinPluginManifest()).isFile();
    const ModelConfig modelConfig = ModelConfig::fromRaw(_readJsonMap(paths.modelConfig()));
    m_builder.writeRuntimeFilesNow(feishuRaw, modelConfig, paths, telegramRaw, pluginInstalled, weixinRaw);
}
