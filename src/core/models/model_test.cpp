#include "core/models/model_test.h"

#include "core/common/cancellation.h"
#include "core/common/errors.h"
#include "core/common/json_lookup.h"
#include "core/common/json_util.h"
#include "core/common/network_words.h"
#include "core/config/models/model_catalog.h"
#include "core/config/services/runtime_config_builder.h"
#include "core/runtime/gateway_probes.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

using Outcome = AgentTurnResult::Outcome;

namespace {

QRegularExpression pattern(const char *text)
{
    return QRegularExpression(QString::fromUtf8(text), QRegularExpression::CaseInsensitiveOption);
}

bool says(const QString &text, const char *what)
{
    return pattern(what).match(text).hasMatch();
}

AgentTurnResult failure(Outcome outcome, const QString &detail)
{
    AgentTurnResult result;
    result.outcome = outcome;
    result.detail = detail.trimmed();
    return result;
}

QString stringAt(const Json &object, const char *key)
{
    return json_lookup::text(json_lookup::member(object, key));
}

constexpr auto memberAt = json_lookup::member;

// The first words of a reply, on one line.
QString preview(QString text)
{
    // simplified() folds line breaks and runs of spaces into single spaces before the length is
    // measured. A cut text is one character longer than the limit because of the ellipsis.
    text = text.simplified();
    if (text.size() > model_test::replyPreviewLength)
        text = text.left(model_test::replyPreviewLength) + QStringLiteral("…");
    return text;
}

// Why the command failed when it printed no JSON: the runtime's "Reason:" line, else its last line.
QString lastWords(const ProcessResult &result)
{
    // The added line break keeps the last error line from merging with the first output line.
    // Standard output comes second, so its last non-empty line wins when no reason is found.
    const QString text = QString::fromUtf8(result.standardError + '\n' + result.standardOutput);
    QString last;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = withoutAnsi(raw).trimmed();
        // The first line with the marker wins, and 7 is the marker's length: "Failed. Reason: no
        // key" gives "no key".
        const qsizetype reason = line.indexOf(QLatin1String("Reason:"));
        if (reason >= 0)
            return line.mid(reason + 7).trimmed();
        if (!line.isEmpty())
            last = line;
    }
    return last.isEmpty() ? QStringLiteral("OpenClaw 命令以退出码 %1 结束。").arg(result.exitCode) : last;
}

} // namespace

QString AgentTurnResult::message() const
{
    switch (outcome) {
    case Outcome::Passed:
        return QStringLiteral("测试通过：模型回复“%1”，用时 %2 秒。")
            .arg(preview(reply), QString::number(double(elapsedMs) / 1000.0, 'f', 1));
    case Outcome::KeyRejected:
        if (signIn)
            return QStringLiteral("登录已失效或还没有登录：请点“编辑”，再点“去登录”重新登录。");
        return QStringLiteral("API Key 被拒绝（401/403）：请检查 API Key 是否填写正确、是否已过期。");
    case Outcome::ModelNotFound:
        return QStringLiteral("模型服务找不到这个模型（404）：请检查模型名称。");
    case Outcome::RateLimited:
        return QStringLiteral("请求过于频繁或额度已用完（429）：请稍后再试，或检查账户余额。");
    case Outcome::Unreachable: {
        const QString why = networkFailureWords(detail);
        return QStringLiteral(
                   "连不上模型服务（%1）：请检查基础地址和网络，需要时在“设置 → 网络代理”中设置代理。")
            .arg(why.isEmpty() ? QStringLiteral("网络连接失败") : why);
    }
    case Outcome::TimedOut:
        return QStringLiteral("模型在 %1 秒内没有回复：请检查网络，或稍后再试。")
            .arg(model_test::turnTimeoutSeconds);
    case Outcome::Failed: {
        if (detail == QString::fromUtf8(model_test::unsupportedRuntime))
            return detail;
        // Embedded, the runtime will not run beside this folder's gateway (2026.9 on), and the gateway keeps
        // the key it took from its environment as it started: the new key can be tested after a restart.
        if (detail.contains(QLatin1String("A Gateway is running for this state directory")))
            return QStringLiteral(
                "运行中的 OpenClaw 还在用启动时的 API Key，新保存的 API Key 要在 OpenClaw 重启后才能测试："
                "请在工作台重启 OpenClaw 后再测试。");
        // After a refused key the runtime rests the service's key for a while, whatever key is saved since.
        static const QRegularExpression resting(QStringLiteral(
            "temporarily disabled after a provider auth/billing failure\\. Retry after about (\\d+)"));
        const QRegularExpressionMatch rest = resting.match(detail);
        if (rest.hasMatch())
            return QStringLiteral(
                       "上次 API Key 被拒绝后，OpenClaw 暂停使用这个模型服务的 Key 约 %1 分钟（新保存的 Key "
                       "也要等这段时间）：请稍后再测试。")
                .arg(rest.captured(1));
        break;
    }
    }
    return detail.isEmpty() ? QStringLiteral("没有得到回复。") : QStringLiteral("没有得到回复：") + detail;
}

// Each value is its own list element, so a model ref needs no shell quoting. Without a gateway,
// --local makes the command run the turn itself.
QStringList model_test::arguments(const QString &modelRef, bool throughGateway)
{
    QStringList args{QStringLiteral("agent")};
    if (!throughGateway)
        args << QStringLiteral("--local");
    args << QStringLiteral("--agent") << QStringLiteral("main") << QStringLiteral("--model") << modelRef
         << QStringLiteral("--session-id") << QString::fromLatin1(sessionId) << QStringLiteral("--message")
         << QString::fromUtf8(testMessage) << QStringLiteral("--json") << QStringLiteral("--timeout")
         << QString::number(turnTimeoutSeconds);
    return args;
}

// Asks for the same turn as arguments(), as a gateway request. The idempotency key must differ
// between tests, or a repeated test could be taken for the same request.
Json model_test::gatewayParams(const QString &modelRef, const QString &idempotencyKey)
{
    return Json{{"message", testMessage},
                {"agentId", "main"},
                {"model", modelRef.toStdString()},
                {"sessionId", sessionId},
                {"deliver", false},
                {"timeout", turnTimeoutSeconds},
                {"idempotencyKey", idempotencyKey.toStdString()}};
}

// The first matching group wins, so the order matters: a text with both 401 and "timeout" is
// KeyRejected. The word boundaries let "HTTP 401" match but not "4010". "connect ETIMEDOUT" gives
// TimedOut, because the network wording is looked at last.
Outcome model_test::classify(const QString &text)
{
    if (says(text, "\\b(401|403)\\b|authentication failed|unauthori[sz]ed|forbidden|invalid[_ ]api[_ ]key|"
                   "incorrect api key|no api key|api key (is )?(invalid|missing|not valid)"))
        return Outcome::KeyRejected;
    if (says(text, "\\b404\\b|model[_ ]not[_ ]found|not found by the provider|does not exist|unknown model"))
        return Outcome::ModelNotFound;
    if (says(text, "\\b429\\b|rate[ _]?limit|quota|too many requests|insufficient[_ ]balance"))
        return Outcome::RateLimited;
    if (says(text, "timed out|timeout|ETIMEDOUT"))
        return Outcome::TimedOut;
    return networkFailureWords(text).isEmpty() ? Outcome::Failed : Outcome::Unreachable;
}

// Gives a verdict only for the line that ends an embedded run in error, and nothing for other
// lines, so it can be fed a whole log line by line.
std::optional<AgentTurnResult> model_test::judgeLogLine(const QString &line)
{
    const QString plain = withoutAnsi(line);
    if (!plain.contains(QLatin1String("embedded run agent end:")) ||
        !plain.contains(QLatin1String("isError=true")))
        return std::nullopt;
    // The first group stops before rawError= if that is present and otherwise runs to the end.
    // From "error=quota rawError=429 Too Many Requests" it takes "quota" and "429 Too Many
    // Requests", which is RateLimited with the second text as detail. The leading space and the
    // case keep isError= from matching.
    static const QRegularExpression parts(QStringLiteral("\\serror=(.*?)(?:\\srawError=(.*))?$"));
    const QRegularExpressionMatch match = parts.match(plain);
    const QString said = match.captured(1).trimmed();
    const QString raw = match.captured(2).trimmed();
    // Both texts are classified together, since the telling status code may be in either one.
    const Outcome outcome = classify(said + QLatin1Char(' ') + raw);
    // The provider's own words are the clearest, except for a network failure, which the runtime names
    // ("connection refused by the provider endpoint") where the raw error says only "Connection error.".
    const QString detail = raw.isEmpty()                     ? said
                           : outcome == Outcome::Unreachable ? said + QLatin1Char(' ') + raw
                                                             : raw;
    return failure(outcome, detail);
}

// True only when the output shows no embedded run. If one took place, the turn has already been
// tried and running it again would repeat it.
bool model_test::gatewayWasUnreachable(const ProcessResult &result)
{
    const QString text = QString::fromUtf8(result.standardOutput + result.standardError);
    return result.exitCode != 0 && text.contains(QLatin1String("Gateway not reachable")) &&
           !text.contains(QLatin1String("embedded run"));
}

namespace {
// A failure in the runtime's words, or what its log said when that is more precise.
AgentTurnResult failedWith(const std::optional<AgentTurnResult> &logged, const QString &said,
                           std::optional<Outcome> known = std::nullopt)
{
    // The log's verdict is used when the runtime's words are unclear or agree with it. "run
    // failed" with a logged KeyRejected returns the logged one; "429" with the same log gives
    // RateLimited in the runtime's own words. A known outcome takes the place of the classified
    // one.
    const Outcome outcome = known.value_or(model_test::classify(said));
    if (logged && (outcome == Outcome::Failed || outcome == logged->outcome))
        return *logged;
    return failure(outcome, said);
}

// The verdict on a run's result document; `otherWords` stands in where it names no reason.
AgentTurnResult judgeDocument(const Json &answer, const std::optional<AgentTurnResult> &logged,
                              const QString &otherWords)
{
    // Only an explicit false is a refusal; a document without this member is judged by its content
    // below.
    const Json &ok = memberAt(answer, "ok");
    if (ok.is_boolean() && !ok.get<bool>()) {
        QString said = stringAt(memberAt(answer, "error"), "message");
        return failedWith(logged, said.isEmpty() ? otherWords : said);
    }
    // Through the gateway the run sits under "result"; embedded, it is the document itself.
    const Json &run = memberAt(answer, "result").is_object() ? memberAt(answer, "result") : answer;
    const Json &payloads = memberAt(run, "payloads");
    // The conditional makes a temporary copy, and binding it to a const reference keeps it alive
    // to the end of the function. With no payloads it is a null value.
    const Json &first = payloads.is_array() && !payloads.empty() ? payloads.front() : Json();
    const QString text = stringAt(first, "text");
    const Json &meta = memberAt(run, "meta");
    const QString status = stringAt(answer, "status");
    const bool timedOut = status == QLatin1String("timeout") ||
                          stringAt(meta, "modelFallbackStopReason").contains(QLatin1String("timeout"));
    // The error signs are weighed before the text, because a failed run can put its error message
    // where the reply would be.
    const bool inError = memberAt(first, "isError") == Json(true) ||
                         stringAt(meta, "stopReason") == QLatin1String("error") ||
                         status == QLatin1String("error") || timedOut;
    if (!inError && !text.trimmed().isEmpty()) {
        AgentTurnResult passed;
        passed.outcome = Outcome::Passed;
        passed.reply = text.trimmed();
        return passed;
    }
    // The reason is looked for in the run's error first, then in the payload text, and last in the
    // caller's words.
    QString said = stringAt(memberAt(meta, "error"), "message");
    if (said.isEmpty())
        said = text.trimmed().isEmpty() ? otherWords : text;
    // A timeout is already certain here, so it is passed on as known and not guessed from the
    // wording.
    return failedWith(logged, said, timedOut ? std::optional(Outcome::TimedOut) : std::nullopt);
}
} // namespace

AgentTurnResult model_test::judge(const ProcessResult &result)
{
    // What the embedded runtime logged about the provider's answer is the most precise account of a failure.
    std::optional<AgentTurnResult> logged;
    // The first line that yields a verdict is kept, so later retries in the log do not replace it.
    for (const QString &line : QString::fromUtf8(result.standardError).split(QLatin1Char('\n')))
        if (!logged)
            logged = judgeLogLine(line);
    // Releases before 2026.5 cannot run a turn of a chosen model: said plainly, not in the parser's words.
    if ((result.standardError + result.standardOutput).contains("unknown option '--model'"))
        return failure(Outcome::Failed, QString::fromUtf8(unsupportedRuntime));
    // Standard error is searched only when standard output holds no JSON object. A document that
    // is an array or a bare value counts as none.
    std::optional<Json> document = json_util::documentInOutput(result.standardOutput);
    if (!document || !document->is_object())
        document = json_util::documentInOutput(result.standardError);
    if (!document || !document->is_object())
        return failedWith(logged, lastWords(result));
    return judgeDocument(*document, logged, lastWords(result));
}

// A gateway answer comes without a log or process output, so if it names no reason the verdict's
// detail stays empty and message() uses its general text.
AgentTurnResult model_test::judgeAnswer(const Json &answer)
{
    return judgeDocument(answer, std::nullopt, QString());
}

// ---- service ------------------------------------------------------------------------------------------

std::optional<ModelTestService::Status> ModelTestService::statusOf(const QString &modelRef) const
{
    const auto found = m_status.constFind(modelRef);
    if (found == m_status.constEnd())
        return std::nullopt;
    return *found;
}

// A running entry stays, since it is what blocks a second test of the same model and where the
// result will go. The signal is sent only when an entry was removed.
void ModelTestService::forget(const QString &modelRef)
{
    const auto found = m_status.find(modelRef);
    if (found == m_status.end() || found->running)
        return;
    m_status.erase(found);
    emit changed(modelRef);
}

QCoro::Task<AgentTurnResult> ModelTestService::test(QString modelRef)
{
    if (m_status.value(modelRef).running)
        co_return failure(Outcome::Failed, QStringLiteral("这个模型正在测试中。"));
    QPointer<ModelTestService> self(this);
    m_status[modelRef] = Status{true, std::nullopt, std::nullopt};
    emit changed(modelRef);
    AgentTurnResult result;
    try {
        result = co_await _run(modelRef);
    } catch (...) {
        result = failure(Outcome::Failed, errorMessage(std::current_exception()));
    }
    if (!self)
        co_return result;
    m_status[modelRef] = Status{false, std::nullopt, result};
    emit changed(modelRef);
    co_return result;
}

QCoro::Task<AgentTurnResult> ModelTestService::_run(QString modelRef)
{
    // The app may end while a test runs: nothing of this service is used after an await once it is gone.
    QPointer<ModelTestService> self(this);
    const auto stillHere = [&self] {
        if (!self)
            throw CancelledError(QStringLiteral("已取消。"));
    };
    QStringList secrets;
    bool signIn = false;
    // The key as the runtime reads it from its environment, for a model of one of its built-in services.
    std::optional<std::pair<QString, QString>> environmentKey;
    try {
        const ModelConfig config = co_await m_repository.loadModelConfig();
        for (const RegisteredModelConfig &model : config.models)
            secrets << model.apiKey;
        if (const auto tested = config.findModel(modelRef)) {
            signIn = ModelCatalog::authChoiceById(tested->provider, tested->authChoice).isInteractive();
            ModelConfig alone;
            alone.models = {*tested};
            const auto variables = OpenClawRuntimeConfigBuilder::apiKeyEnvironment(alone);
            if (!variables.isEmpty())
                environmentKey = variables.first();
        }
    } catch (...) {
        // The keys only serve to keep them out of the message; the test itself reads the runtime's files.
    }
    stillHere();
    QElapsedTimer clock;
    clock.start();
    const bool gatewayRuns = co_await m_runtime.gatewayAnswers();
    bool overGateway = gatewayRuns;
    stillHere();
    // A running gateway keeps a key it took from its environment as it started: a key saved since (or one it
    // is not known to have) is tested without it, by the runtime's own embedded turn with the key saved now.
    // A result for the old key would be a false one.
    if (overGateway && environmentKey) {
        const std::optional<QString> started =
            m_gatewayEnvironment ? m_gatewayEnvironment(environmentKey->first) : std::nullopt;
        overGateway = started == environmentKey->second;
    }
    if (const auto found = m_status.find(modelRef); found != m_status.end() && found->running) {
        found->route = overGateway   ? Status::Route::Gateway
                       : gatewayRuns ? Status::Route::EmbeddedNewKey
                                     : Status::Route::Embedded;
        emit changed(modelRef);
    }
    // Embedded, the turn reads openclaw.json: made from the settings as they are now (a running gateway is
    // left alone, it follows its own file).
    if (!overGateway) {
        co_await m_repository.syncRuntimeFiles();
        stillHere();
    }
    AgentTurnResult verdict = co_await _turn(modelRef, overGateway);
    stillHere();
    verdict.elapsedMs = clock.elapsed();
    verdict.signIn = signIn;
    verdict.detail = m_runtime.redact(verdict.detail, secrets);
    verdict.reply = m_runtime.redact(verdict.reply, secrets);
    co_return verdict;
}

QCoro::Task<AgentTurnResult> ModelTestService::_turn(QString modelRef, bool overGateway)
{
    QPointer<ModelTestService> self(this);
    // Embedded, the runtime logs the provider's refusal at once and then retries for a minute or more; the
    // first refusal settles the turn.
    std::optional<AgentTurnResult> settled;
    RuntimeQuestion question;
    question.whileRunning = model_test::arguments(modelRef, overGateway);
    question.whileStopped = model_test::arguments(modelRef, false);
    question.commandLimit = model_test::commandLimit;
    question.task = QStringLiteral("测试模型");
    question.onLine = [&settled](const QString &line) {
        settled = model_test::judgeLogLine(line);
        return settled.has_value();
    };
    question.foundGatewayGone = model_test::gatewayWasUnreachable;
    for (int attempt = 1;; ++attempt) {
        if (overGateway)
            question.gateway =
                runtime_ask::GatewayCall{.method = QStringLiteral("agent"),
                                         .params = model_test::gatewayParams(
                                             modelRef, QUuid::createUuid().toString(QUuid::WithoutBraces)),
                                         .limit = model_test::commandLimit,
                                         .admin = true,
                                         .expectFinal = true,
                                         .applySaved = true};
        try {
            const RuntimeAnswer answer = co_await m_runtime.ask(question);
            if (answer.endedEarly && settled)
                co_return *settled;
            co_return answer.route == RuntimeAnswer::Route::Gateway ? model_test::judgeAnswer(answer.payload)
                                                                    : model_test::judge(answer.result);
        } catch (const GatewayCallError &e) {
            // A turn that ran and failed says why in the provider's words, unless the runtime itself asks for
            // the turn again (its session store was busy as the turn was let in): a test turn is asked once
            // more.
            const bool again = attempt == 1 &&
                               e.message().contains(QLatin1String("retry"), Qt::CaseInsensitive) &&
                               model_test::classify(e.message()) == Outcome::Failed;
            if (!again || !self)
                co_return failure(model_test::classify(e.message()), e.message());
        } catch (const TimeoutError &e) {
            co_return failure(Outcome::TimedOut, e.message());
        }
    }
}
