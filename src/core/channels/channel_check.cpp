/*
 * Finds out how the messaging channels are doing and turns the answer into states and Chinese
 * texts. refresh runs one check at a time: _check asks the runtime, channel_check::read turns the
 * JSON into a ChannelCheck, and the result is stored for display and announced by changed. The
 * answer can come from the gateway's connection or from a command's output, and both take the same
 * JSON path. A failed check is stored too, with its message in problem.
 */
#include "core/channels/channel_check.h"

#include "core/common/cancellation.h"
#include "core/common/errors.h"
#include "core/common/json_lookup.h"
#include "core/common/network_words.h"

#include <QPointer>
#include <QRegularExpression>

using State = TelegramCheck::State;
using json_lookup::isTrue;
using json_lookup::text;
constexpr auto at = json_lookup::member;

namespace {

// What a failed probe or the channel's last error says: a refused token, an unreachable Bot API, or other.
TelegramCheck failedTelegram(int status, const QString &error)
{
    TelegramCheck check;
    check.detail = error.trimmed();
    // Whole words in either letter case, so "404: Not Found" counts as a refusal even when no
    // status number came along.
    static const QRegularExpression refused(QStringLiteral("\\b(Unauthorized|Not Found)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    // The refusal is tested before the network words, so a 401 stays TokenRejected whatever else
    // the text says.
    if (status == 401 || status == 404 || refused.match(error).hasMatch())
        check.state = State::TokenRejected;
    else if (!networkFailureWords(error).isEmpty())
        check.state = State::Unreachable;
    else
        check.state = State::Failed;
    return check;
}

// A probe result outranks lastError, which is read only when there is no probe object. A channel
// that is not configured, or has neither, stays NotChecked.
TelegramCheck readTelegram(const Json &channel)
{
    TelegramCheck check;
    if (!channel.is_object() || !isTrue(at(channel, "configured")))
        return check;
    const Json &probe = at(channel, "probe");
    if (probe.is_object()) {
        if (isTrue(at(probe, "ok"))) {
            check.state = State::Connected;
            check.botUsername = text(at(at(probe, "bot"), "username"));
            // The name may sit under either key; if both are empty the texts simply leave it out.
            if (check.botUsername.isEmpty())
                check.botUsername = text(at(at(probe, "botInfo"), "username"));
            return check;
        }
        const Json &status = at(probe, "status");
        // A status that is not an integer becomes 0, which matches no refusal code and leaves the
        // decision to the error text.
        return failedTelegram(status.is_number_integer() ? status.get<int>() : 0, text(at(probe, "error")));
    }
    const QString lastError = text(at(channel, "lastError"));
    if (!lastError.isEmpty())
        return failedTelegram(0, lastError);
    return check;
}

} // namespace

QString TelegramCheck::shortText() const
{
    switch (state) {
    case State::Connected:
        return botUsername.isEmpty() ? QStringLiteral("已连接") : QStringLiteral("已连接 @") + botUsername;
    case State::TokenRejected:
        return QStringLiteral("Token 被拒绝");
    case State::Unreachable:
        return QStringLiteral("连不上 Telegram");
    case State::Failed:
        return QStringLiteral("连接异常");
    case State::NotChecked:
    case State::GatewayStopped:
        break;
    }
    return {};
}

QString TelegramCheck::message() const
{
    switch (state) {
    case State::NotChecked:
        return {};
    case State::GatewayStopped:
        return QStringLiteral("Gateway 未运行：启动后即可检查机器人能否连上 Telegram。");
    case State::Connected:
        return botUsername.isEmpty() ? QStringLiteral("机器人已连上 Telegram。")
                                     : QStringLiteral("机器人 @%1 已连上 Telegram。").arg(botUsername);
    case State::TokenRejected:
        return QStringLiteral(
            "Telegram 拒绝了这个 Bot Token：请检查 Token 是否完整正确，可在 @BotFather 重新获取。");
    case State::Unreachable: {
        // Worked out again from detail, as the check keeps only the state and the raw words; a
        // general phrase stands in when nothing is recognised.
        const QString why = networkFailureWords(detail);
        if (!proxy.isEmpty())
            return QStringLiteral(
                       "经代理 %1 也连不上 Telegram Bot API（%2）：请在“设置 → 网络代理”中检查代理。")
                .arg(proxy, why.isEmpty() ? QStringLiteral("网络连接失败") : why);
        return QStringLiteral(
                   "连不上 Telegram Bot API（%1）：在中国大陆通常需要代理，可在“设置 → 网络代理”中设置。")
            .arg(why.isEmpty() ? QStringLiteral("网络连接失败") : why);
    }
    case State::Failed:
        break;
    }
    return QStringLiteral("Telegram 连接异常：") + detail;
}

// Marks the gateway as running without testing it, so callers must pass only an answer that a
// running gateway gave. Account entries that are not objects are skipped.
ChannelCheck channel_check::read(const Json &status)
{
    ChannelCheck check;
    check.gatewayRunning = true;
    check.telegram = readTelegram(at(at(status, "channels"), "telegram"));
    const Json &accounts = at(at(status, "channelAccounts"), wechatChannel);
    if (accounts.is_array()) {
        for (const Json &account : accounts) {
            if (!account.is_object())
                continue;
            WechatAccountCheck wechat;
            wechat.accountId = text(at(account, "accountId"));
            wechat.configured = isTrue(at(account, "configured"));
            wechat.running = isTrue(at(account, "running"));
            wechat.lastError = text(at(account, "lastError"));
            check.wechat << wechat;
        }
    }
    return check;
}

// A second call during a check returns at once, and its caller learns the result from changed. The
// signal is sent twice, at the start for a busy display and at the end with the result.
QCoro::Task<> ChannelCheckService::refresh()
{
    if (m_checking)
        co_return;
    QPointer<ChannelCheckService> self(this);
    m_checking = true;
    emit changed();
    ChannelCheck check;
    try {
        check = co_await _check();
    } catch (...) {
        check.problem = errorMessage(std::current_exception());
    }
    // The service may have been destroyed during the wait; from here on its members are touched
    // only if it still exists.
    if (!self)
        co_return;
    m_last = check;
    m_lastAt.start();
    // Cleared before the signal, so listeners see the new answer and may start another check.
    m_checking = false;
    emit changed();
}

// A failed check or a stopped gateway is never fresh, so the next visit asks again. Otherwise age
// decides: with a maxAge of 300000 ms, an answer 299999 ms old is kept and one of 300000 ms is
// not.
void ChannelCheckService::refreshUnlessFresh(std::chrono::milliseconds maxAge)
{
    const bool fresh = m_last && m_last->problem.isEmpty() &&
                       m_last->telegram.state != TelegramCheck::State::GatewayStopped && m_lastAt.isValid() &&
                       m_lastAt.elapsed() < maxAge.count();
    if (!fresh)
        refresh();
}

QCoro::Task<ChannelCheck> ChannelCheckService::_check()
{
    ChannelCheck check;
    QPointer<ChannelCheckService> self(this);
    const QStringList arguments{QStringLiteral("channels"), QStringLiteral("status"),
                                QStringLiteral("--probe"), QStringLiteral("--json")};
    RuntimeQuestion question;
    // A token saved a moment ago is the one to probe; a gateway still starting is waited for.
    question.gateway = runtime_ask::GatewayCall{
        .method = QStringLiteral("channels.status"),
        .params = Json{{"probe", true}, {"timeoutMs", channel_check::probeLimit.count()}},
        .limit = channel_check::commandLimit,
        .applySaved = true,
        .whileStarting = true};
    // Only a running gateway can probe: stopped, the command would wait a minute for one.
    question.whileRunning = arguments;
    question.commandLimit = channel_check::commandLimit;
    question.task = QStringLiteral("检查连接");
    const RuntimeAnswer answer = co_await m_runtime.ask(question);
    // Ends the check before m_runtime is used again; refresh catches this and, finding the service
    // gone, drops it.
    if (!self)
        throw CancelledError(QStringLiteral("已取消。"));
    std::optional<Json> status;
    if (answer.route == RuntimeAnswer::Route::Gateway)
        status = answer.payload;
    else if (answer.route == RuntimeAnswer::Route::CommandLine)
        status = _readCommand(answer.result);
    // Reached when neither route gave an answer or the command found no gateway; gatewayRunning
    // keeps its default of false.
    if (!status) {
        check.telegram.state = State::GatewayStopped;
        co_return check;
    }
    ChannelCheck read = channel_check::read(*status);
    read.viaGateway = answer.route == RuntimeAnswer::Route::Gateway;
    // Through which proxy, if any; its password is never shown, even where the runtime's words quote it.
    read.telegram.proxy = m_runtime.shownProxy();
    // Done after read has chosen the state, so redacting cannot change the classification.
    read.telegram.detail = m_runtime.redact(read.telegram.detail);
    co_return read;
}

// Has three outcomes: a document with channels is returned, one that says the gateway is
// unreachable gives nothing, and anything else throws, which refresh turns into the problem text.
std::optional<Json> ChannelCheckService::_readCommand(const ProcessResult &result)
{
    std::optional<Json> status = json_util::documentInOutput(result.standardOutput);
    if (!status || !status->is_object() || !status->contains("channels")) {
        // The gateway went away in between: the runtime prints its configuration only.
        if (status && status->is_object() && at(*status, "gatewayReachable") == Json(false))
            return std::nullopt;
        throw StateError(QStringLiteral("检查连接失败：") +
                         commandFailureMessage(result, QStringLiteral("OpenClaw 没有给出连接状态。")));
    }
    return status;
}
