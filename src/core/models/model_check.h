#pragma once

#include "core/common/json_util.h"
#include "core/common/lifetime.h"
#include "core/config/services/config_repository.h"
#include "core/models/agent_turn.h"
#include "core/runtime/runtime_asker.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

namespace model_check {

// The app's deadline for the whole command (a start of the embedded runtime alone takes 20 s on a busy
// machine); the turn's own is agent_turn::turnTimeoutSeconds.
inline constexpr std::chrono::milliseconds commandLimit{150000};
// Kept apart from the user's own conversations.
inline constexpr const char *sessionId = "pelidor-model-test";
inline constexpr const char *testMessage = "这是一次连接测试，请只回复“好”。";

// `agent` for one turn of the model: through the running gateway, or embedded (`--local`) without one.
QStringList arguments(const QString &modelRef, bool throughGateway);
// The same turn as the parameters of the running gateway's `agent` method.
Json gatewayParams(const QString &modelRef, const QString &idempotencyKey);

} // namespace model_check

// Checks registered models with one agent turn each through the runtime and keeps the last result of each,
// for every page to show.
class ModelCheckService : public QObject
{
    Q_OBJECT
public:
    struct Status
    {
        bool running = false;
        // While it runs, once known: which way the turn goes.
        enum class Route {
            Gateway,        // through the running gateway
            Embedded,       // the runtime's own turn, no gateway running (seconds of Node start-up)
            EmbeddedNewKey, // the same, as the running gateway was started with another key
        };
        std::optional<Route> route;
        std::optional<AgentTurnResult> result;
    };

    ModelCheckService(RuntimeAsker &runtime, ConfigRepository &repository, QObject *parent = nullptr)
        : QObject(parent), m_runtime(runtime), m_repository(repository)
    {}

    // Runs the test of a model; while one runs for that model, a second request is answered at once and
    // changes nothing.
    QCoro::Task<AgentTurnResult> check(QString modelRef);
    // What the running gateway took for an environment variable when it started; nothing when that is not
    // known. A key the runtime reads from its environment is tested through the gateway only when the
    // gateway has the key saved now: otherwise the turn would use the key it started with.
    void setGatewayEnvironment(std::function<std::optional<QString>(const QString &)> lookup)
    {
        m_gatewayEnvironment = std::move(lookup);
    }
    std::optional<Status> statusOf(const QString &modelRef) const;
    // Forgets a result that no longer describes the model (its settings changed).
    void forget(const QString &modelRef);

signals:
    void changed(const QString &modelRef);

private:
    QCoro::Task<AgentTurnResult> _run(QString modelRef);
    // One turn of the model: over the gateway's connection when `overGateway`, else (and wherever the gateway
    // does not take it) through the command line.
    QCoro::Task<AgentTurnResult> _turn(QString modelRef, bool overGateway);

    RuntimeAsker &m_runtime;
    ConfigRepository &m_repository;
    std::function<std::optional<QString>(const QString &)> m_gatewayEnvironment;
    QHash<QString, Status> m_status;
    // Gone with the object: a question or turn still awaiting then ends without touching it.
    Lifetime m_lifetime;
};
