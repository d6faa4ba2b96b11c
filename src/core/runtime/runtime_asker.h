#pragma once

#include "core/common/json_util.h"
#include "core/common/lifetime.h"
#include "core/platform/platform.h"
#include "core/platform/process_runner.h"
#include "core/project/project_context_service.h"
#include "core/runtime/gateway_client.h"
#include "core/runtime/gateway_probes.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>

namespace runtime_ask {
// The gateway's form of a question: one method of its connection.
struct GatewayCall
{
    QString method;
    Json params = Json::object();
    std::chrono::milliseconds limit{15000};
    // Over the admin connection (the one that may choose a model, see pairing requests, reload secrets).
    bool admin = false;
    // A turn: the gateway first says it accepted the work, the answer comes later. Once accepted, the call is
    // never sent again, nor asked of the command line.
    bool expectFinal = false;
    // Only once the gateway runs with what is saved on disk now: openclaw.json as it is, and its keys.
    bool applySaved = false;
    // A gateway that closes the connection as it is still starting (or restarting) is asked again, less and
    // less often, for as long as a start may take.
    bool whileStarting = false;
};

// How long a start may take, and the pauses between questions to a gateway still starting.
inline constexpr std::chrono::milliseconds startingLimit{gateway_probes::readyLimit};
inline constexpr std::chrono::milliseconds firstRetryPause{500};
inline constexpr std::chrono::milliseconds longestRetryPause{5000};
inline constexpr std::chrono::milliseconds secretsReloadLimit{15000};

// The text without the given secrets and without anything shaped like an API key or a bearer token.
QString redact(QString text, const QStringList &secrets);
} // namespace runtime_ask

// One question to the folder's runtime, in each form it can take.
struct RuntimeQuestion
{
    // Over the running gateway's connection; none: the question has no such form (or the caller knows the
    // gateway cannot answer it rightly).
    std::optional<runtime_ask::GatewayCall> gateway;
    // The OpenClaw command for when the gateway runs and did not take the call; empty: there is none, and the
    // answer is that the gateway did not take it.
    QStringList whileRunning;
    // The command for when no gateway runs; empty: the answer says it is stopped.
    QStringList whileStopped;
    std::chrono::milliseconds commandLimit{60000};
    // What the question is for, as the messages say it ("检查连接", "测试模型").
    QString task;
    // Each line a command writes; true ends the command there (its answer is known).
    std::function<bool(const QString &line)> onLine;
    // Whether a command run while the gateway ran found it gone meanwhile: the stopped form runs then.
    std::function<bool(const ProcessResult &)> foundGatewayGone;
};

struct RuntimeAnswer
{
    enum class Route {
        Gateway,     // the gateway answered over its connection: `payload`
        CommandLine, // an OpenClaw command ran: `result`
        Stopped,     // no gateway runs, and the question has no command for that
        NotTaken,    // the gateway runs, did not take the call, and there is no command for that
    };
    Route route = Route::Stopped;
    Json payload;
    ProcessResult result;    // the folder's secrets removed
    bool endedEarly = false; // `onLine` settled it before the command's end
    bool gatewayRan = false; // a gateway answered on the port when the question came
    QString declined;        // why the gateway did not take the call; "" when it did or was not asked
};

// Asks the folder's runtime: over the running gateway's connection where it can answer (milliseconds), an
// OpenClaw command only where it cannot (stopped, a release without the method: seconds of Node start-up).
// Waits for a just-saved configuration to be applied when asked to, never sends an accepted call twice, and
// keeps the gateway token and the proxy's password out of every answer and message.
class RuntimeAsker : public QObject
{
    Q_OBJECT
public:
    RuntimeAsker(ProjectContextService &context, Platform &platform, int gatewayPort,
                 QObject *parent = nullptr)
        : QObject(parent), m_context(context), m_platform(platform), m_port(gatewayPort)
    {}

    // The running gateway's connections: the operator's (the command line's identity) and the admin's.
    // Without them every question goes to the command line.
    void setGatewayClients(GatewayClient *operatorClient, GatewayClient *adminClient)
    {
        m_operator = operatorClient;
        m_admin = adminClient;
    }
    // The connection a call of this kind goes over, for its events (a turn's streamed text); may be null.
    GatewayClient *gatewayClient(bool admin) const { return admin ? m_admin : m_operator; }
    int gatewayPort() const { return m_port; }
    // Tells a coroutine that awaits this asker whether it is still there after each await.
    Lifetime::Watch watch() const { return m_lifetime.watch(); }

    // Whether a gateway answers on the folder's port.
    QCoro::Task<bool> gatewayAnswers();
    // Only the gateway, for a caller that just saw it answer: its payload, or nothing when it did not take
    // the call (raises as ask() does).
    QCoro::Task<std::optional<Json>> overGateway(runtime_ask::GatewayCall call, QString task = {});
    // Raises StateError when the runtime is missing, TimeoutError when an answer does not come in time, and
    // GatewayCallError when the gateway took the call and failed it (its words, to be read by the caller).
    QCoro::Task<RuntimeAnswer> ask(RuntimeQuestion question);
    // An OpenClaw command of the folder, ended with everything it started after `limit` (TimeoutError). Its
    // output as printed, secrets and all: for a command whose answer holds one the caller needs (a sign-in).
    QCoro::Task<RuntimeAnswer> command(QStringList arguments, std::chrono::milliseconds limit, QString task,
                                       std::function<bool(const QString &)> onLine = {});
    // The proxy the runtime goes out through, without its password; "" when it connects directly.
    QString shownProxy() const;
    // The text without the folder's gateway token, its proxy's password and key-shaped words.
    QString redact(QString text, const QStringList &secrets = {}) const;

private:
    QCoro::Task<std::optional<Json>> _overGateway(runtime_ask::GatewayCall call, QString task,
                                                  QString *declined);
    QCoro::Task<> _applySaved(GatewayClient &client, std::chrono::milliseconds limit);
    QStringList _folderSecrets() const;

    ProjectContextService &m_context;
    Platform &m_platform;
    int m_port;
    QPointer<GatewayClient> m_operator;
    QPointer<GatewayClient> m_admin;
    // The keys file as it was when the gateway last reloaded its secrets at the app's asking.
    QByteArray m_reloadedKeys;
    bool m_keysReloaded = false;
    // Gone with the object: a question or turn still awaiting then ends without touching it.
    Lifetime m_lifetime;
};
