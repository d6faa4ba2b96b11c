#pragma once

#include "core/common/atomic_file.h"
#include "core/common/json_util.h"
#include "core/config/models/model_config.h"

#include <QString>
#include <QStringList>
#include <exception>

// telegram.json
class TelegramConfig
{
public:
    bool enabled = false;
    QString botToken;
    QString adminId;

    static TelegramConfig fromRaw(const Json &raw);
    Json toRaw() const;
    // A bot token and an administrator: what the app needs to set Telegram up, on or off.
    bool isConfigured() const;
    // Configured and switched on: Telegram in use.
    bool isComplete() const;
    // Switched on with a bot token: the bot the runtime is given. Without an administrator it still runs,
    // and strangers ask to pair.
    bool runsBot() const;
    TelegramConfig copyWith(bool newEnabled) const;
    bool operator==(const TelegramConfig &) const = default;

    // Why a typed administrator ID cannot be used, in Chinese; "" when it can (or is empty). The runtime
    // takes numeric Telegram user IDs, optionally written "tg:123" or "telegram:123".
    static QString adminIdProblem(const QString &adminId);
    // The numeric user ID of the administrator, without a "tg:" or "telegram:" before it.
    static QString adminUserId(const QString &adminId);
    // Why these settings cannot be saved, in Chinese; "" when they can: a token and an administrator are
    // needed while Telegram is on, and the administrator must be a user ID.
    QString problem() const;
    // Which field the problem is about: "botToken" or "adminId"; "" when none.
    QString problemField() const;
};

// telegram.json as read, with the stamp that a save from it hands back.
struct TelegramSettings
{
    TelegramConfig config;
    FileStamp stamp;
    bool operator==(const TelegramSettings &) const = default;
};

// weixin.json
class WeixinConfig
{
public:
    bool enabled = false;

    static WeixinConfig fromRaw(const Json &raw);
    Json toRaw() const;
    WeixinConfig copyWith(bool newEnabled) const { return WeixinConfig{newEnabled}; }
    bool operator==(const WeixinConfig &) const = default;
};

// feishu.json, which the app only reads: a file kept from earlier versions still configures the channel.
struct FeishuConfig
{
    bool enabled = false;
    QString appId;
    QString appSecret;
    QString adminId;

    // Raises TypeError for a member of the wrong type.
    static FeishuConfig fromRaw(const Json &raw);
    bool operator==(const FeishuConfig &) const = default;
};

// One read of telegram.json, feishu.json and model.json, with the readiness tests the pages show. Each file
// stands alone: one that cannot be read keeps its error and reads as nothing configured, while the others
// still count.
class AppConfigSnapshot
{
public:
    Json telegramRaw = Json::object();
    Json feishuRaw = Json::object();
    Json modelRaw = Json::object();
    std::exception_ptr telegramError;
    std::exception_ptr feishuError;
    std::exception_ptr modelError;
    FileStamp telegramStamp;
    FileStamp feishuStamp;
    FileStamp modelStamp;

    // The messages of the files that could not be read, in the order telegram, feishu, model.
    QStringList problems() const;

    bool hasTelegramConfig() const;
    bool hasFeishuConfig() const;
    ModelConfig modelConfig() const { return ModelConfig::fromRaw(modelRaw); }
    bool hasModelConfig() const;
};
