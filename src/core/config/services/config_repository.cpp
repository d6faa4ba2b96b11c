/*
 * Loads and saves the settings files under config/ and regenerates config/openclaw.json from them.
 * Reads go through readChecked, which parses a file and tries its conversion, so a member of the
 * wrong type is reported under the file's name. Each save method turns its record into JSON for
 * _save, which writes it against the caller's stamp, announces the change and rebuilds the runtime
 * files. The rebuild reads the settings back from disk, so the settings file has to be written
 * first.
 */
#include "core/config/services/config_repository.h"
#include "core/project/plugin_allow_list.h"

#include <QFileInfo>

// Both texts go into one arg() call, so a "%2" inside the file name is not taken for a
// placeholder.
RegenerationError::RegenerationError(const QString &savedFile, const QString &reason)
    : AppError(
          QStringLiteral("设置已写入 %1，但无法重新生成 config/openclaw.json：%2").arg(savedFile, reason))
{}

FileStamp FileConfigRepository::writeJsonMap(const QString &path, const Json &map, const FileStamp &base)
{
    // Settings files hold API keys and tokens.
    return writeFileAtomically(path, json_util::dumpFile(map), FileAccess::OwnerOnly, base);
}

namespace {
// Reads a settings file and checks it the way its record reads it; a member of the wrong type is a problem
// of that file, named like a file that does not parse.
template <typename Check> Json readChecked(const QString &path, Check check, FileStamp *stamp = nullptr)
{
    Json raw = json_util::readObjectFile(path, stamp);
    try {
        check(raw);
    } catch (const TypeError &e) {
        throw FormatError(json_util::fileProblem(path, QStringLiteral("中") + e.message()));
    }
    return raw;
}

// The same, with a failure kept for that file alone.
template <typename Check>
void readInto(Json &raw, std::exception_ptr &error, FileStamp &stamp, const QString &path, Check check)
{
    try {
        raw = readChecked(path, check, &stamp);
    } catch (...) {
        // An empty object keeps the raw value convertible, while the stored exception outlives
        // this handler and tells a failed read from an empty file.
        raw = Json::object();
        error = std::current_exception();
    }
}

// The converted record is dropped; the conversion runs only for the TypeError it may raise.
void checkTelegram(const Json &raw)
{
    (void)TelegramConfig::fromRaw(raw);
}

void checkWeixin(const Json &raw)
{
    (void)WeixinConfig::fromRaw(raw);
}

void checkModel(const Json &raw)
{
    (void)ModelConfig::fromRaw(raw);
}

void checkFeishu(const Json &raw)
{
    (void)json_util::optBool(raw, "enabled", false);
    for (const char *key : {"app_id", "app_secret", "admin_id"})
        (void)json_util::optString(raw, key);
}
} // namespace

// A broken Telegram file fills telegramError and the model settings still load; a failure to
// resolve the project paths fails the whole load.
QCoro::Task<AppConfigSnapshot> FileConfigRepository::loadSnapshot()
{
    const ProjectPaths paths = co_await m_context.resolve();
    AppConfigSnapshot snapshot;
    readInto(snapshot.telegramRaw, snapshot.telegramError, snapshot.telegramStamp, paths.telegramConfig(),
             checkTelegram);
    readInto(snapshot.feishuRaw, snapshot.feishuError, snapshot.feishuStamp, paths.feishuConfig(),
             checkFeishu);
    readInto(snapshot.modelRaw, snapshot.modelError, snapshot.modelStamp, paths.modelConfig(), checkModel);
    co_return snapshot;
}

QCoro::Task<ModelConfig> FileConfigRepository::loadModelConfig(FileStamp *stamp)
{
    const ProjectPaths paths = co_await m_context.resolve();
    co_return ModelConfig::fromRaw(readChecked(paths.modelConfig(), checkModel, stamp));
}

QCoro::Task<TelegramConfig> FileConfigRepository::loadTelegramConfig(FileStamp *stamp)
{
    const ProjectPaths paths = co_await m_context.resolve();
    co_return TelegramConfig::fromRaw(readChecked(paths.telegramConfig(), checkTelegram, stamp));
}

QCoro::Task<WeixinConfig> FileConfigRepository::loadWeixinConfig(FileStamp *stamp)
{
    const ProjectPaths paths = co_await m_context.resolve();
    co_return WeixinConfig::fromRaw(readChecked(paths.weixinConfig(), checkWeixin, stamp));
}

// The parameters are taken by value because the coroutine can suspend at resolve() and a reference
// might not outlive that.
QCoro::Task<FileStamp> FileConfigRepository::_save(SettingsFile file, Json map, FileStamp base)
{
    const ProjectPaths paths = co_await m_context.resolve();
    // The last branch takes every value other than Model and Telegram, so a new SettingsFile value
    // needs a branch of its own.
    const QString path = file == SettingsFile::Model      ? paths.modelConfig()
                         : file == SettingsFile::Telegram ? paths.telegramConfig()
                                                          : paths.weixinConfig();
    ensureDirectory(paths.configDir(), FileAccess::OwnerOnly);
    const auto changed = [this, file] {
        if (m_changed)
            m_changed(file);
    };
    FileStamp written;
    try {
        written = writeJsonMap(path, map, base);
    } catch (...) {
        // Nothing written; said all the same: a file changed elsewhere is read again, and a view that showed
        // the value it tried to save shows the file's again.
        changed();
        throw;
    }
    // Announced before regeneration, so listeners hear of the new settings even when that fails;
    // openclaw.json still has its old content at this point.
    changed();
    try {
        _rewriteRuntimeFiles(paths);
    } catch (const AppError &e) {
        // The settings file stays written, but the throw means the caller gets no new stamp and
        // has to load again before a stamped save.
        throw RegenerationError(displayPath(path), e.message());
    }
    co_return written;
}

QCoro::Task<FileStamp> FileConfigRepository::saveModelConfig(ModelConfig config, FileStamp base)
{
    return _save(SettingsFile::Model, config.toRaw(), base);
}

QCoro::Task<FileStamp> FileConfigRepository::saveTelegramConfig(TelegramConfig config, FileStamp base)
{
    return _save(SettingsFile::Telegram, config.toRaw(), base);
}

QCoro::Task<FileStamp> FileConfigRepository::saveWeixinConfig(WeixinConfig config, FileStamp base)
{
    return _save(SettingsFile::Weixin, config.toRaw(), base);
}

QCoro::Task<> FileConfigRepository::syncRuntimeFiles()
{
    const ProjectPaths paths = co_await m_context.resolve();
    _rewriteRuntimeFiles(paths);
}

void FileConfigRepository::_rewriteRuntimeFiles(const ProjectPaths &paths) const
{
    RuntimeSettings settings;
    settings.telegram = TelegramConfig::fromRaw(readChecked(paths.telegramConfig(), checkTelegram));
    settings.feishu = FeishuConfig::fromRaw(readChecked(paths.feishuConfig(), checkFeishu));
    settings.weixin = WeixinConfig::fromRaw(readChecked(paths.weixinConfig(), checkWeixin));
    // Taken from the installed plugin, not from the enabled switch: the builder writes the WeChat
    // channel entry only when this is true.
    settings.weixinPluginInstalled = plugin_allow::weixinPluginRoot(paths).has_value();
    settings.models = ModelConfig::fromRaw(readChecked(paths.modelConfig(), checkModel));
    // Without a record pluginAllow stays empty, and the builder then generates no "allow" list.
    if (const std::optional<plugin_allow::Record> allow = plugin_allow::read(paths))
        settings.pluginAllow = allow->ids;
    const std::optional<QString> keptCopy = m_builder.writeRuntimeFilesNow(settings, paths);
    if (m_written)
        m_written();
    if (keptCopy && m_notice)
        m_notice(
            QStringLiteral("config/openclaw.json 无法按 JSON 读取（可能是手工编辑过），原文件已另存为 %1，"
                           "并已按当前设置重新生成。")
                .arg(displayPath(*keptCopy)));
}
