#include "core/runtime/runtime_asker.h"

#include "core/common/cancellation.h"
#include "core/common/errors.h"
#include "core/config/services/runtime_config_builder.h"
#include "core/net/proxy_settings.h"
#include "core/runtime/gateway_token.h"
#include "core/runtime/runtime_process.h"

#include <QCoroTimer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <type_traits>

namespace {
// Whether the gateway left the call alone, so that another way may ask it: nobody there, a handshake it
// refused, a method or a parameter this release does not know. A method that ran and failed is its answer.
bool notTaken(const GatewayCallError &e)
{
    if (e.accepted())
        return false;
    return e.kind() != GatewayCallError::Kind::Failed || e.code() == QLatin1String("INVALID_REQUEST");
}

QString seconds(std::chrono::milliseconds limit)
{
    return QString::number(limit.count() / 1000);
}

// The text (a QString, or the bytes a command printed) with each secret long enough to be one replaced.
template <typename Text> Text withoutSecrets(Text text, const QStringList &secrets)
{
    for (const QString &secret : secrets)
        if (secret.trimmed().size() >= 6) {
            if constexpr (std::is_same_v<Text, QByteArray>)
                text.replace(secret.trimmed().toUtf8(), "***");
            else
                text.replace(secret.trimmed(), QStringLiteral("***"));
        }
    return text;
}
} // namespace

QString runtime_ask::redact(QString text, const QStringList &secrets)
{
    text = withoutSecrets(std::move(text), secrets);
    static const QRegularExpression keyShaped(
        QStringLiteral("\\b((?:sk|ak|gsk|xai|pk)-)[A-Za-z0-9_\\-]{12,}|(Bearer\\s+)\\S+"));
    text.replace(keyShaped, QStringLiteral("\\1\\2***"));
    return text;
}

QCoro::Task<bool> RuntimeAsker::gatewayAnswers()
{
    return isRuntimeWebUiReady(m_port);
}

namespace {
QUrl runtimeProxy(const ProjectPaths &paths, HostOs os)
{
    return QUrl(proxy_settings::environmentUrl(
        buildRuntimeProcessEnvironment(paths, QProcessEnvironment::systemEnvironment(), os)));
}

// "检查连接超时：…", or the words alone for a question of no named task.
TimeoutError timedOut(const QString &task, const QString &words)
{
    return TimeoutError(task.isEmpty() ? words : task + QStringLiteral("超时：") + words);
}
} // namespace

QString RuntimeAsker::shownProxy() const
{
    const QUrl proxy = runtimeProxy(m_context.paths(), m_platform.os());
    return proxy.isValid() ? proxy_settings::shownUrl(proxy.toString()) : QString();
}

QStringList RuntimeAsker::_folderSecrets() const
{
    const ProjectPaths paths = m_context.paths();
    QStringList secrets{gateway_token::ensure(paths)};
    // The proxy's password, where the runtime's words quote its address.
    const QUrl proxy = runtimeProxy(paths, m_platform.os());
    for (const QString &password : {proxy.password(), proxy.password(QUrl::FullyEncoded)})
        if (!password.isEmpty())
            secrets << password;
    return secrets;
}

QString RuntimeAsker::redact(QString text, const QStringList &secrets) const
{
    return runtime_ask::redact(std::move(text), _folderSecrets() + secrets);
}

QCoro::Task<RuntimeAnswer> RuntimeAsker::ask(RuntimeQuestion question)
{
    const Lifetime::Watch alive = m_lifetime.watch();
    RuntimeAnswer answer;
    answer.gatewayRan = co_await gatewayAnswers();
    alive.throwIfGone();
    // The folder's own secrets go from what a command printed (only those: it is read as JSON after this).
    const auto withoutFolderSecrets = [this](RuntimeAnswer ran) {
        const QStringList secrets = _folderSecrets();
        ran.result.standardOutput = withoutSecrets(ran.result.standardOutput, secrets);
        ran.result.standardError = withoutSecrets(ran.result.standardError, secrets);
        return ran;
    };
    if (!answer.gatewayRan) {
        if (question.whileStopped.isEmpty())
            co_return answer;
        RuntimeAnswer ran =
            co_await command(question.whileStopped, question.commandLimit, question.task, question.onLine);
        co_return withoutFolderSecrets(std::move(ran));
    }
    if (question.gateway) {
        std::optional<Json> payload =
            co_await _overGateway(*question.gateway, question.task, &answer.declined);
        alive.throwIfGone();
        if (payload) {
            answer.route = RuntimeAnswer::Route::Gateway;
            answer.declined.clear(); // turned away while it started, and answered since
            answer.payload = std::move(*payload);
            co_return answer;
        }
    }
    if (question.whileRunning.isEmpty()) {
        answer.route = RuntimeAnswer::Route::NotTaken;
        co_return answer;
    }
    const QString declined = answer.declined;
    answer = co_await command(question.whileRunning, question.commandLimit, question.task, question.onLine);
    alive.throwIfGone();
    // The gateway went away between the look and the command: asked as of a stopped one.
    if (!answer.endedEarly && question.foundGatewayGone && question.foundGatewayGone(answer.result) &&
        !question.whileStopped.isEmpty()) {
        answer =
            co_await command(question.whileStopped, question.commandLimit, question.task, question.onLine);
        co_return withoutFolderSecrets(std::move(answer));
    }
    answer.gatewayRan = true;
    answer.declined = declined;
    co_return withoutFolderSecrets(std::move(answer));
}

QCoro::Task<std::optional<Json>> RuntimeAsker::overGateway(runtime_ask::GatewayCall call, QString task)
{
    QString declined;
    co_return co_await _overGateway(std::move(call), std::move(task), &declined);
}

QCoro::Task<std::optional<Json>> RuntimeAsker::_overGateway(runtime_ask::GatewayCall call, QString task,
                                                            QString *declined)
{
    QPointer<GatewayClient> client = call.admin ? m_admin : m_operator;
    if (!client) {
        *declined = QStringLiteral("no connection to the gateway");
        co_return std::nullopt;
    }
    QPointer<RuntimeAsker> self(this);
    QElapsedTimer clock;
    clock.start();
    std::chrono::milliseconds pause = runtime_ask::firstRetryPause;
    for (;;) {
        try {
            if (call.applySaved)
                co_await _applySaved(*client, gateway_client::settleLimit);
            if (!client)
                throw CancelledError(QStringLiteral("已取消。"));
            co_return co_await client->call(call.method, call.params, call.limit, call.expectFinal);
        } catch (const GatewayCallError &e) {
            if (!notTaken(e))
                throw;
            *declined = redact(e.message());
            // A running 2026.9 gateway refuses the command line's own connection: one still starting is asked
            // again, not handed to the command line.
            if (!call.whileStarting || e.code() != QLatin1String(gateway_client::startingCode))
                co_return std::nullopt;
            if (clock.elapsed() + pause.count() > runtime_ask::startingLimit.count())
                throw timedOut(task, QStringLiteral("Gateway 在 %1 秒内一直没有接受连接。")
                                         .arg(seconds(runtime_ask::startingLimit)));
        } catch (const TimeoutError &) {
            throw timedOut(task, QStringLiteral("Gateway 在 %1 秒内没有给出结果。").arg(seconds(call.limit)));
        }
        co_await QCoro::sleepFor(pause);
        if (!self || !client)
            throw CancelledError(QStringLiteral("已取消。"));
        // Gone meanwhile: the command line is asked as of a stopped gateway.
        if (!co_await gatewayAnswers() || !self)
            co_return std::nullopt;
        pause = std::min(pause * 2, runtime_ask::longestRetryPause);
    }
}

QCoro::Task<> RuntimeAsker::_applySaved(GatewayClient &client, std::chrono::milliseconds limit)
{
    QPointer<RuntimeAsker> self(this);
    const ProjectPaths paths = m_context.paths();
    co_await client.waitForAppliedConfig(limit, paths.openClawJson5());
    if (!self)
        co_return;
    // The keys openclaw.json names are read when the runtime loads its secrets: after a save they are
    // loaded again, so that the next turn uses the key saved now.
    QFile keys(runtime_keys::file(paths));
    if (!keys.open(QIODevice::ReadOnly))
        co_return;
    const QByteArray stamp = QCryptographicHash::hash(keys.readAll(), QCryptographicHash::Sha256);
    keys.close();
    if (stamp == m_reloadedKeys || !m_admin)
        co_return;
    try {
        const QString method = QStringLiteral("secrets.reload");
        const Json none = Json::object();
        co_await m_admin->call(method, none, runtime_ask::secretsReloadLimit);
        if (self)
            m_reloadedKeys = stamp;
    } catch (const GatewayCallError &) {
        // A release without the reload: the keys stay as the gateway read them.
    }
}

QCoro::Task<RuntimeAnswer> RuntimeAsker::command(QStringList arguments, std::chrono::milliseconds limit,
                                                 QString task, std::function<bool(const QString &)> onLine)
{
    const ProjectPaths paths = m_context.paths();
    std::optional<ProcessSpec> found = openClawCommand(paths, arguments, m_platform.os());
    if (!found)
        throw StateError(
            QStringLiteral("未找到 OpenClaw 运行环境（openclaw/ 与自带的 Node），无法%1。").arg(task));
    ProcessSpec process = std::move(*found);
    RuntimeAnswer answer;
    answer.route = RuntimeAnswer::Route::CommandLine;
    Cancellation stop;
    process.cancel = &stop;
    process.endTree = [this, root = paths.rootDir()](qint64 pid) {
        return m_platform.killProcessTree(pid, root);
    };
    if (onLine)
        process.onOutputLine = [&onLine, &stop, &answer](const QString &line) {
            if (!answer.endedEarly && onLine(line)) {
                answer.endedEarly = true;
                stop.cancel();
            }
        };
    QTimer::singleShot(limit, &stop, [&stop] { stop.cancel(); });
    try {
        answer.result = co_await m_platform.runner().run(process);
    } catch (const CancelledError &) {
        if (!answer.endedEarly)
            throw timedOut(task, QStringLiteral("OpenClaw 在 %1 秒内没有给出结果。").arg(seconds(limit)));
    }
    co_return answer;
}
