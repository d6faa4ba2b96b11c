#pragma once

#include "core/common/atomic_file.h"
#include "core/common/errors.h"
#include "core/config/models/channel_config.h"
#include "core/config/models/model_config.h"
#include "core/config/services/runtime_config_builder.h"
#include "core/project/project_context_service.h"

#include <QCoroTask>
#include <functional>

// The settings files the store writes.
enum class SettingsFile {
    Model,
    Telegram,
    Weixin,
};

// The store over the app's settings files in config/. Keeps no cache: every load reads the disk.
//
// A load can hand out the stamp of what it read; a save given that stamp is refused (StaleFileError) when
// the file changed on disk in between, so one window never writes over another's change from an older
// state. A save answers the stamp of what it wrote, for the next save from the same state.
class ConfigRepository
{
public:
    virtual ~ConfigRepository() = default;
    virtual QCoro::Task<AppConfigSnapshot> loadSnapshot() = 0;
    virtual QCoro::Task<ModelConfig> loadModelConfig(FileStamp *stamp = nullptr) = 0;
    virtual QCoro::Task<TelegramConfig> loadTelegramConfig(FileStamp *stamp = nullptr) = 0;
    virtual QCoro::Task<WeixinConfig> loadWeixinConfig(FileStamp *stamp = nullptr) = 0;
    virtual QCoro::Task<FileStamp> saveModelConfig(ModelConfig config, FileStamp base = {}) = 0;
    virtual QCoro::Task<FileStamp> saveTelegramConfig(TelegramConfig config, FileStamp base = {}) = 0;
    virtual QCoro::Task<FileStamp> saveWeixinConfig(WeixinConfig config, FileStamp base = {}) = 0;
    virtual QCoro::Task<> syncRuntimeFiles() = 0;
};

// A save that wrote its settings file but could not regenerate config/openclaw.json from the settings.
class RegenerationError : public AppError
{
public:
    RegenerationError(const QString &savedFile, const QString &reason);
};

class FileConfigRepository : public ConfigRepository
{
public:
    // `notice` receives what the user must be told although nothing failed (a hand-edited openclaw.json that
    // did not parse was kept under another name before it was regenerated).
    FileConfigRepository(ProjectContextService &context,
                         OpenClawRuntimeConfigBuilder builder = OpenClawRuntimeConfigBuilder(),
                         std::function<void(const QString &)> notice = {})
        : m_context(context), m_builder(builder), m_notice(std::move(notice))
    {}

    QCoro::Task<AppConfigSnapshot> loadSnapshot() override;
    QCoro::Task<ModelConfig> loadModelConfig(FileStamp *stamp = nullptr) override;
    QCoro::Task<TelegramConfig> loadTelegramConfig(FileStamp *stamp = nullptr) override;
    QCoro::Task<WeixinConfig> loadWeixinConfig(FileStamp *stamp = nullptr) override;
    QCoro::Task<FileStamp> saveModelConfig(ModelConfig config, FileStamp base = {}) override;
    QCoro::Task<FileStamp> saveTelegramConfig(TelegramConfig config, FileStamp base = {}) override;
    QCoro::Task<FileStamp> saveWeixinConfig(WeixinConfig config, FileStamp base = {}) override;
    QCoro::Task<> syncRuntimeFiles() override;
    // Called after every write of the runtime files (openclaw.json).
    void setRuntimeFilesWritten(std::function<void()> written) { m_written = std::move(written); }
    // Called after every save's attempt to write a settings file: it wrote it (even when openclaw.json then
    // could not be regenerated), or it was refused because the file changed elsewhere, or it failed. What
    // holds a copy of the file reads it again here, so no caller of a save has to.
    void setSettingsChanged(std::function<void(SettingsFile)> changed) { m_changed = std::move(changed); }

    static FileStamp writeJsonMap(const QString &path, const Json &map, const FileStamp &base = {});

private:
    // Writes one settings file (refused when it changed since `base`), then regenerates openclaw.json.
    QCoro::Task<FileStamp> _save(SettingsFile file, Json map, FileStamp base);
    void _rewriteRuntimeFiles(const ProjectPaths &paths) const;

    ProjectContextService &m_context;
    OpenClawRuntimeConfigBuilder m_builder;
    std::function<void(const QString &)> m_notice;
    std::function<void()> m_written;
    std::function<void(SettingsFile)> m_changed;
};
