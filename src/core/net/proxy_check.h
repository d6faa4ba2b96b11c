#pragma once

#include "core/net/proxy_settings.h"

#include <QCoroTask>
#include <QSslConfiguration>
#include <QString>
#include <chrono>
#include <optional>

// Whether the proxy of these settings answers: one request through it to `target` (Telegram's Bot API in
// the app), where any HTTP answer proves the way works.
struct ProxyCheckResult
{
    enum class Outcome {
        Works,       // an answer came through the proxy
        NoProxy,     // the settings name no proxy (off, or the system has none)
        BadAddress,  // the typed address cannot be used
        ProxyFailed, // the proxy refused, closed, asked for credentials or was not found
        TargetFailed // the proxy answered, but the way on from it failed or timed out
    };
    Outcome outcome = Outcome::NoProxy;
    QString message; // Chinese, without the proxy's password
    qint64 elapsedMs = 0;
    bool works() const { return outcome == Outcome::Works; }
};

namespace proxy_check {
constexpr std::chrono::seconds limit{15};
QCoro::Task<ProxyCheckResult> check(ProxySettings settings, QString target,
                                    std::optional<QSslConfiguration> tls = std::nullopt);
} // namespace proxy_check
