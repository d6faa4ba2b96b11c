#pragma once

#include "core/common/json_util.h"
#include "core/platform/platform.h"
#include "core/project/project_context_service.h"
#include "core/runtime/runtime_asker.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <optional>

// What the running gateway's probe of the Telegram bot said.
struct TelegramCheck
{
    enum class State {
        NotChecked,     // Telegram is not set up, or the probe did not mention it
        GatewayStopped, // only the running gateway can probe
        Connected,
        TokenRejected, // the Bot API refused the token (401 / 404)
        Unreachable,   // the Bot API could not be reached (DNS, refused, timeout, TLS, proxy)
        Failed,        // anything else, in the runtime's words
    };
    State state = State::NotChecked;
    QString botUsername;
    QString detail;
    QString proxy; // the proxy the check went out through, without its password; "" when direct

    // The few words for the card's status pill ("已连接 @name", "Token 被拒绝", ...); "" when none.
    QString shortText() const;
    // One line in Chinese for under the card; "" when there is nothing to say.
    QString message() const;
};

// One WeChat account as the running gateway has it.
struct WechatAccountCheck
{
    QString accountId;
    bool configured = false;
    bool running = false;
    QString lastError;
};

struct ChannelCheck
{
    bool gatewayRunning = false;
    // The running gateway answered over its own connection; false when the command line was asked.
    bool viaGateway = false;
    TelegramCheck telegram;
    QList<WechatAccountCheck> wechat;
    // The command did not give an answer that could be read (its message, for the user).
    QString problem;
};

namespace channel_check {
// The command's time limit: the runtime itself gives a slow probe 10 s per channel.
inline constexpr std::chrono::milliseconds commandLimit{60000};
// What the gateway is given for probing its channels (the runtime's own default for a probe).
inline constexpr std::chrono::milliseconds probeLimit{30000};
// How often the pages that show the check refresh it while they are shown.
inline constexpr std::chrono::milliseconds refreshEvery{std::chrono::minutes(5)};
inline constexpr const char *wechatChannel = "openclaw-weixin";

// Reads `channels status --probe --json` of a running gateway.
ChannelCheck read(const Json &status);
} // namespace channel_check

// Asks the running gateway how its channels are (`channels status --probe`) and keeps the last answer for
// every page to show. Without a running gateway it says so at once: the command would wait a minute for one.
class ChannelCheckService : public QObject
{
    Q_OBJECT
public:
    explicit ChannelCheckService(RuntimeAsker &runtime, QObject *parent = nullptr)
        : QObject(parent), m_runtime(runtime)
    {}

    // Runs a check unless one is under way (then its answer is the one that comes).
    QCoro::Task<> refresh();
    // The same, unless the last answer came from a running gateway less than `maxAge` ago (a page visited
    // again soon after).
    void refreshUnlessFresh(std::chrono::milliseconds maxAge);
    bool isChecking() const { return m_checking; }
    const std::optional<ChannelCheck> &last() const { return m_last; }

signals:
    void changed();

private:
    QCoro::Task<ChannelCheck> _check();
    // The command's answer; nothing when the gateway went away before it asked.
    static std::optional<Json> _readCommand(const ProcessResult &result);

    RuntimeAsker &m_runtime;
    bool m_checking = false;
    std::optional<ChannelCheck> m_last;
    QElapsedTimer m_lastAt;
};
