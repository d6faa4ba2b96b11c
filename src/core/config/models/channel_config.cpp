#include "core/config/models/channel_config.h"

#include "core/common/errors.h"

#include <QRegularExpression>

using json_util::optBool;
using json_util::optString;
using json_util::utf8;

TelegramConfig TelegramConfig::fromRaw(const Json &raw)
{
    return TelegramConfig{optBool(raw, "enabled", false), optString(raw, "bot_token").trimmed(),
                          optString(raw, "admin_id").trimmed()};
}

Json TelegramConfig::toRaw() const
{
    Json raw = Json::object();
    raw["enabled"] = enabled;
    raw["bot_token"] = utf8(botToken);
    raw["admin_id"] = utf8(adminId);
    return raw;
}

bool TelegramConfig::isConfigured() const
{
    return !botToken.trimmed().isEmpty() && !adminId.trimmed().isEmpty();
}

bool TelegramConfig::isComplete() const
{
    return enabled && isConfigured();
}

bool TelegramConfig::runsBot() const
{
    return enabled && !botToken.trimmed().isEmpty();
}

QString TelegramConfig::adminUserId(const QString &adminId)
{
    QString id = adminId.trimmed();
    // One prefix at most is removed, in any case: " TG: 123 " gives "123", but "tg:telegram:5"
    // gives "telegram:5", which adminIdProblem then rejects.
    for (const QLatin1String prefix : {QLatin1String("telegram:"), QLatin1String("tg:")})
        if (id.startsWith(prefix, Qt::CaseInsensitive))
            return id.mid(prefix.size()).trimmed();
    return id;
}

QString TelegramConfig::adminIdProblem(const QString &adminId)
{
    if (adminId.trimmed().isEmpty())
        return {};
    // At least one digit is required, so a bare "tg:" is a problem although an empty ID is not.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,20}$"));
    if (digits.match(adminUserId(adminId)).hasMatch())
        return {};
    return QStringLiteral("管理员 ID 应是一串数字（Telegram 用户 ID，不是用户名）。私聊 @userinfobot，"
                          "它会回复你的 ID。");
}

QString TelegramConfig::problemField() const
{
    if (enabled && botToken.trimmed().isEmpty())
        return QStringLiteral("botToken");
    // A malformed ID is reported even while Telegram is off. The order of the tests must match
    // problem, so that message and field belong together.
    if ((enabled && adminId.trimmed().isEmpty()) || !adminIdProblem(adminId).isEmpty())
        return QStringLiteral("adminId");
    return {};
}

QString TelegramConfig::problem() const
{
    if (enabled && (botToken.trimmed().isEmpty() || adminId.trimmed().isEmpty()))
        return QStringLiteral("启用 Telegram 时，请先填写 Bot Token 和管理员 ID。");
    return adminIdProblem(adminId);
}

TelegramConfig TelegramConfig::copyWith(bool newEnabled) const
{
    TelegramConfig copy = *this;
    copy.enabled = newEnabled;
    return copy;
}

WeixinConfig WeixinConfig::fromRaw(const Json &raw)
{
    return WeixinConfig{optBool(raw, "enabled", false)};
}

Json WeixinConfig::toRaw() const
{
    Json raw = Json::object();
    raw["enabled"] = enabled;
    return raw;
}

FeishuConfig FeishuConfig::fromRaw(const Json &raw)
{
    return FeishuConfig{optBool(raw, "enabled", false), optString(raw, "app_id").trimmed(),
                        optString(raw, "app_secret").trimmed(), optString(raw, "admin_id").trimmed()};
}

namespace {
// Switched on, or at least a credential was entered.
bool hasChannel(const Json &raw, const char *credentialKey)
{
    // A credential alone is enough: enabled false with a non-blank token gives true. A mistyped
    // "enabled" raises TypeError, while a mistyped credential counts as none.
    if (optBool(raw, "enabled", false))
        return true;
    auto it = raw.find(credentialKey);
    return it != raw.end() && it->is_string() && !json_util::str(*it).trimmed().isEmpty();
}
} // namespace

bool AppConfigSnapshot::hasTelegramConfig() const
{
    return hasChannel(telegramRaw, "bot_token");
}

bool AppConfigSnapshot::hasFeishuConfig() const
{
    return hasChannel(feishuRaw, "app_id");
}

bool AppConfigSnapshot::hasModelConfig() const
{
    // modelConfig parses modelRaw anew at each call, so one result is kept for both tests.
    const ModelConfig config = modelConfig();
    return !config.primaryModelRef.isEmpty() && config.findModel(config.primaryModelRef).has_value();
}

QStringList AppConfigSnapshot::problems() const
{
    QStringList list;
    // Files without an error hold a null pointer and are skipped.
    for (const std::exception_ptr &error : {telegramError, feishuError, modelError})
        if (error)
            list << errorMessage(error);
    return list;
}
