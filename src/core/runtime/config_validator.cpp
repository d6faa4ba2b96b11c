/*
 * Runs the runtime's validator as a child process and turns its JSON answer into verdicts and
 * readable text. request() starts the debounce timer, whose timeout enters _runQueued; validateNow
 * is the awaited way in. Both take the file's digest, look in m_results, call _validate under
 * m_running, store the result and emit finished(), which also wakes a waiting validateNow. The
 * object can be destroyed during a wait, so both check a QPointer before they touch members again.
 */
#include "core/runtime/config_validator.h"

#include "core/common/json_util.h"
#include "core/common/signal_latch.h"
#include "core/platform/process_runner.h"
#include "core/runtime/runtime_process.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

QString config_validation::placeFor(const QString &path)
{
    // Matches whole path segments: gateway, gateway.port and gateway[0] are under gateway,
    // gateways is not. The model test below is a plain prefix instead, so agents.defaults.models
    // matches too.
    const auto under = [&path](const char *prefix) {
        const QString p = QString::fromLatin1(prefix);
        return path == p || path.startsWith(p + QLatin1Char('.')) || path.startsWith(p + QLatin1Char('['));
    };
    if (path.startsWith(QLatin1String("agents.defaults.model")))
        return QStringLiteral("模型中心");
    if (under("channels.telegram"))
        return QStringLiteral("消息平台 / Telegram");
    if (under("channels.openclaw-weixin"))
        return QStringLiteral("消息平台 / 微信");
    if (under("gateway"))
        return QStringLiteral("设置");
    return {};
}

QString config_validation::describe(const ConfigIssue &issue)
{
    const QString place = placeFor(issue.path);
    QString text = issue.path.isEmpty() ? QStringLiteral("（整个文件）") : issue.path;
    if (!place.isEmpty())
        text += QStringLiteral("（在「%1」修改）").arg(place);
    text += QStringLiteral("：") + issue.message;
    if (!issue.allowedValues.isEmpty())
        text += QStringLiteral("（可选：%1）").arg(issue.allowedValues.join(QStringLiteral(" / ")));
    return text;
}

QString config_validation::summary(const ConfigValidation &result)
{
    return QStringLiteral("配置有 %1 个问题").arg(result.issues.size());
}

QString config_validation::report(const ConfigValidation &result)
{
    QStringList lines{summary(result) + QStringLiteral("：")};
    for (const ConfigIssue &issue : result.issues)
        lines << QStringLiteral("• ") + describe(issue);
    return lines.join(QLatin1Char('\n'));
}

std::optional<ConfigValidation> config_validation::parse(const QByteArray &output)
{
    // The JSON document may follow other output (warnings of plugins).
    const std::optional<Json> found = json_util::documentInOutput(output);
    if (!found)
        return std::nullopt;
    Json document = *found;
    // JSON without a boolean verdict is no answer at all: the result is unknown, not valid.
    if (!document.is_object() || !document.contains("valid") || !document["valid"].is_boolean())
        return std::nullopt;
    ConfigValidation result;
    // No issues is what valid() tests, so an invalid answer must leave this method with at least
    // one.
    if (document["valid"].get<bool>())
        return result;
    const Json issues = document.value("issues", Json::array());
    if (issues.is_array())
        for (const Json &item : issues) {
            if (!item.is_object())
                continue;
            ConfigIssue issue;
            issue.path = json_util::str(item.value("path", Json()));
            issue.message = json_util::str(item.value("message", Json()));
            const Json allowed = item.value("allowedValues", Json::array());
            // Values other than strings are shown as their JSON text, such as true or 5.
            if (allowed.is_array())
                for (const Json &value : allowed)
                    issue.allowedValues
                        << (value.is_string() ? json_util::str(value) : QString::fromStdString(value.dump()));
            result.issues << issue;
        }
    // Invalid without a readable issue: still one problem, said as the runtime says it.
    if (result.issues.isEmpty())
        result.issues << ConfigIssue{QString(), QStringLiteral("OpenClaw 认为配置无效"), {}};
    return result;
}

ConfigValidator::ConfigValidator(ProjectContextService &context, QObject *parent)
    : QObject(parent), m_context(context)
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(defaultDebounce);
    // The returned task is dropped: a QCoro task starts at once and goes on without being awaited.
    connect(&m_debounce, &QTimer::timeout, this, [this] { _runQueued(); });
}

ConfigValidator::~ConfigValidator()
{
    // A verdict nobody will read: the run ends with the app instead of outliving it.
    if (m_process)
        m_process->kill();
}

void ConfigValidator::runtimeChanged()
{
    // Results are keyed by the file's content alone, so those of the former runtime would
    // otherwise be found again for the same file.
    m_results.clear();
    m_latest.reset();
    emit finished();
    request();
}

void ConfigValidator::request()
{
    // Starting a running timer begins its interval anew: at 800 ms, requests at 0, 300 and 600 ms
    // give one timeout, at about 1400 ms.
    m_debounce.start();
}

QByteArray ConfigValidator::_currentDigest() const
{
    QFile file(m_context.paths().openClawJson5());
    // An empty digest means that the file could not be opened; an empty file still has a hash of
    // 32 bytes.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    // The content, not its layout: a hand-edited file that the app writes again in its own layout before a
    // start keeps its result.
    try {
        // When parsing throws, bytes keeps the raw content, so a broken file has a digest and a
        // kept result as well.
        bytes = json_util::dumpFile(json_util::parse(bytes));
    } catch (...) {
    }
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

std::optional<ConfigValidation> ConfigValidator::cachedForCurrentFile() const
{
    const QByteArray digest = _currentDigest();
    if (digest.isEmpty())
        return std::nullopt;
    // Nothing here means either never validated or validated with an unknown result; the runs use
    // contains() to tell the two apart.
    return m_results.value(digest, std::nullopt);
}

QCoro::Task<> ConfigValidator::_runQueued()
{
    // One run at a time: a request during a run validates again once it ended.
    if (m_running) {
        m_again = true;
        co_return;
    }
    QPointer<ConfigValidator> self(this);
    do {
        // Cleared before the file is read, so a request that comes during the run sets it again
        // and the loop takes a fresh digest.
        m_again = false;
        const QByteArray digest = _currentDigest();
        if (digest.isEmpty() || m_results.contains(digest)) {
            if (!digest.isEmpty())
                m_latest = m_results.value(digest);
            // Goes to the loop's test, not its top; m_again was cleared above with no wait since,
            // so the loop ends.
            continue;
        }
        m_running = true;
        const std::optional<ConfigValidation> result = co_await _validate();
        if (!self)
            co_return;
        m_running = false;
        // An unknown result is kept too: the same content is not tried again until
        // runtimeChanged() empties the cache.
        m_results.insert(digest, result);
        m_latest = result;
        // m_running is already false here, so a validateNow woken by this can go on. A slot may
        // also delete the validator, hence the test of self below.
        emit finished();
    } while (self && m_again);
}

QCoro::Task<std::optional<ConfigValidation>> ConfigValidator::validateNow()
{
    QPointer<ConfigValidator> self(this);
    // A loop, because runtimeChanged() also emits finished() while a run goes on, and another
    // waiter may have started a run first.
    while (self && m_running) {
        SignalLatch latch;
        connect(this, &ConfigValidator::finished, &latch, &SignalLatch::fire);
        co_await latch.wait();
    }
    if (!self)
        co_return std::nullopt;
    const QByteArray digest = _currentDigest();
    if (digest.isEmpty())
        co_return std::nullopt;
    if (m_results.contains(digest))
        co_return m_results.value(digest);
    m_running = true;
    const std::optional<ConfigValidation> result = co_await _validate();
    if (!self)
        co_return result;
    m_running = false;
    m_results.insert(digest, result);
    m_latest = result;
    emit finished();
    // A timeout during this run only set m_again, and no _runQueued loop is there to see it, so
    // one is started here.
    if (m_again)
        _runQueued();
    co_return result;
}

QCoro::Task<std::optional<ConfigValidation>> ConfigValidator::validateWith(QString openClawEntry)
{
    // Leaves m_results and m_running alone, as the verdict is another runtime's; the run still
    // counts in m_runs.
    co_return co_await _validate(openClawEntry);
}

QCoro::Task<std::optional<ConfigValidation>> ConfigValidator::_validate(QString openClawEntry)
{
    // The validator may be destroyed (its app closing) while the run is under way: after the first wait
    // nothing of it is touched, the run only finishes.
    ++m_runs;
    const std::chrono::milliseconds runLimit = m_limit;
    const ProjectPaths paths = m_context.paths();
    const std::optional<QString> node = paths.nodeExecutable();
    const QFileInfo entry(openClawEntry.isEmpty() ? paths.openClawEntry() : openClawEntry);
    if (!node || !entry.isFile())
        co_return std::nullopt;
    QProcess process;
    process.setProgram(*node);
    process.setArguments({entry.absoluteFilePath(), QStringLiteral("config"), QStringLiteral("validate"),
                          QStringLiteral("--json")});
    process.setWorkingDirectory(entry.absolutePath());
    process.setProcessEnvironment(buildRuntimeProcessEnvironment(paths));
    // A read from standard input ends at once instead of waiting for text that nobody will type.
    process.setStandardInputFile(QProcess::nullDevice());
    // The process lives in this coroutine's frame; the QPointer turns null when it goes, so the
    // destructor kills only a run that still exists.
    m_process = &process;
    try {
        co_await process_await::start(process);
    } catch (...) {
        co_return std::nullopt;
    }
    // Outlasting the limit ends the run, and then nothing is said about the file.
    bool outlasted = false;
    QTimer limit;
    limit.setSingleShot(true);
    // kill() makes the process finish, which ends the wait below; the flag, set first, tells this
    // from an ordinary end.
    connect(&limit, &QTimer::timeout, &process, [&outlasted, &process] {
        outlasted = true;
        process.kill();
    });
    limit.start(runLimit);
    co_await process_await::finished(process);
    if (outlasted)
        co_return std::nullopt;
    // The exit code is not looked at: the verdict comes from the output alone, and output without
    // one gives an unknown result.
    co_return config_validation::parse(process.readAllStandardOutput());
}
