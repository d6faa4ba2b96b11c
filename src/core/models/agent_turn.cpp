#include "core/models/agent_turn.h"

#include "core/common/errors.h"
#include "core/common/json_lookup.h"
#include "core/common/network_words.h"
#include "core/runtime/gateway_probes.h"

#include <QRegularExpression>

using Outcome = AgentTurnResult::Outcome;
using agent_turn::failure;

namespace {

QRegularExpression pattern(const char *text)
{
    return QRegularExpression(QString::fromUtf8(text), QRegularExpression::CaseInsensitiveOption);
}

bool says(const QString &text, const char *what)
{
    return pattern(what).match(text).hasMatch();
}

QString stringAt(const Json &object, const char *key)
{
    return json_lookup::text(json_lookup::member(object, key));
}

constexpr auto memberAt = json_lookup::member;

// The first words of a reply, on one line.
QString preview(QString text)
{
    text = text.simplified();
    if (text.size() > agent_turn::replyPreviewLength)
        text = text.left(agent_turn::replyPreviewLength) + QStringLiteral("…");
    return text;
}

// Why the command failed when it printed no JSON: the runtime's "Reason:" line, else its last line.
QString lastWords(const ProcessResult &result)
{
    const QString text = QString::fromUtf8(result.standardError + '\n' + result.standardOutput);
    QString last;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = withoutAnsi(raw).trimmed();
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
            .arg(agent_turn::turnTimeoutSeconds);
    case Outcome::Failed: {
        if (detail == QString::fromUtf8(agent_turn::unsupportedRuntime))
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

AgentTurnResult agent_turn::failure(Outcome outcome, const QString &detail)
{
    AgentTurnResult result;
    result.outcome = outcome;
    result.detail = detail.trimmed();
    return result;
}

Outcome agent_turn::classify(const QString &text)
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

std::optional<AgentTurnResult> agent_turn::judgeLogLine(const QString &line)
{
    const QString plain = withoutAnsi(line);
    if (!plain.contains(QLatin1String("embedded run agent end:")) ||
        !plain.contains(QLatin1String("isError=true")))
        return std::nullopt;
    static const QRegularExpression parts(QStringLiteral("\\serror=(.*?)(?:\\srawError=(.*))?$"));
    const QRegularExpressionMatch match = parts.match(plain);
    const QString said = match.captured(1).trimmed();
    const QString raw = match.captured(2).trimmed();
    const Outcome outcome = classify(said + QLatin1Char(' ') + raw);
    // The provider's own words are the clearest, except for a network failure, which the runtime names
    // ("connection refused by the provider endpoint") where the raw error says only "Connection error.".
    const QString detail = raw.isEmpty()                     ? said
                           : outcome == Outcome::Unreachable ? said + QLatin1Char(' ') + raw
                                                             : raw;
    return failure(outcome, detail);
}

bool agent_turn::gatewayWasUnreachable(const ProcessResult &result)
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
    const Outcome outcome = known.value_or(agent_turn::classify(said));
    if (logged && (outcome == Outcome::Failed || outcome == logged->outcome))
        return *logged;
    return failure(outcome, said);
}

// The verdict on a run's result document; `otherWords` stands in where it names no reason.
AgentTurnResult judgeDocument(const Json &answer, const std::optional<AgentTurnResult> &logged,
                              const QString &otherWords)
{
    const Json &ok = memberAt(answer, "ok");
    if (ok.is_boolean() && !ok.get<bool>()) {
        QString said = stringAt(memberAt(answer, "error"), "message");
        return failedWith(logged, said.isEmpty() ? otherWords : said);
    }
    // Through the gateway the run sits under "result"; embedded, it is the document itself.
    const Json &run = memberAt(answer, "result").is_object() ? memberAt(answer, "result") : answer;
    const Json &payloads = memberAt(run, "payloads");
    const Json &first = payloads.is_array() && !payloads.empty() ? payloads.front() : Json();
    const QString text = stringAt(first, "text");
    const Json &meta = memberAt(run, "meta");
    const QString status = stringAt(answer, "status");
    const bool timedOut = status == QLatin1String("timeout") ||
                          stringAt(meta, "modelFallbackStopReason").contains(QLatin1String("timeout"));
    const bool inError = memberAt(first, "isError") == Json(true) ||
                         stringAt(meta, "stopReason") == QLatin1String("error") ||
                         status == QLatin1String("error") || timedOut;
    if (!inError && !text.trimmed().isEmpty()) {
        AgentTurnResult passed;
        passed.outcome = Outcome::Passed;
        passed.reply = text.trimmed();
        return passed;
    }
    QString said = stringAt(memberAt(meta, "error"), "message");
    if (said.isEmpty())
        said = text.trimmed().isEmpty() ? otherWords : text;
    return failedWith(logged, said, timedOut ? std::optional(Outcome::TimedOut) : std::nullopt);
}
} // namespace

AgentTurnResult agent_turn::judge(const ProcessResult &result)
{
    // What the embedded runtime logged about the provider's answer is the most precise account of a failure.
    std::optional<AgentTurnResult> logged;
    for (const QString &line : QString::fromUtf8(result.standardError).split(QLatin1Char('\n')))
        if (!logged)
            logged = judgeLogLine(line);
    // Releases before 2026.5 cannot run a turn of a chosen model: said plainly, not in the parser's words.
    if ((result.standardError + result.standardOutput).contains("unknown option '--model'"))
        return failure(Outcome::Failed, QString::fromUtf8(agent_turn::unsupportedRuntime));
    std::optional<Json> document = json_util::documentInOutput(result.standardOutput);
    if (!document || !document->is_object())
        document = json_util::documentInOutput(result.standardError);
    if (!document || !document->is_object())
        return failedWith(logged, lastWords(result));
    return judgeDocument(*document, logged, lastWords(result));
}

AgentTurnResult agent_turn::judgeAnswer(const Json &answer)
{
    return judgeDocument(answer, std::nullopt, QString());
}
