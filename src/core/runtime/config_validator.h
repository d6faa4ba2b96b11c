#pragma once

#include "core/project/project_context_service.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <optional>

// One problem the runtime found in openclaw.json.
struct ConfigIssue
{
    QString path; // "channels.telegram.streaming"
    QString message;
    QStringList allowedValues;
    bool operator==(const ConfigIssue &) const = default;
};

// What the runtime said about one content of openclaw.json.
struct ConfigValidation
{
    QList<ConfigIssue> issues;
    bool valid() const { return issues.isEmpty(); }
    bool operator==(const ConfigValidation &) const = default;
};

namespace config_validation {
// Where in this app the path is fixed ("模型中心", "消息平台 / Telegram", ...); "" when it maps to no page.
QString placeFor(const QString &path);
// "agents.defaults.model.primary（模型中心）：message（可选：a / b）"
QString describe(const ConfigIssue &issue);
// "配置有 N 个问题"
QString summary(const ConfigValidation &result);
// The summary and one line per issue.
QString report(const ConfigValidation &result);
// The validator's answer (`config validate --json`), or nothing when it is not one.
std::optional<ConfigValidation> parse(const QByteArray &output);
} // namespace config_validation

// Checks config/openclaw.json with the runtime's own validator (`openclaw config validate --json`) in the
// background: one run at a time, a burst of requests gives one run, and results are kept by the file's
// content, so an unchanged file is never validated twice. A runtime without the command, a validator that
// fails or outlasts its limit leaves the result unknown, and the app behaves as without it.
class ConfigValidator : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDebounce{800};
    static constexpr std::chrono::milliseconds defaultLimit{30000};

    explicit ConfigValidator(ProjectContextService &context, QObject *parent = nullptr);
    ~ConfigValidator() override;
    void setDebounce(std::chrono::milliseconds debounce) { m_debounce.setInterval(debounce); }
    void setLimit(std::chrono::milliseconds limit) { m_limit = limit; }

    // Validates the file as it will be after the current burst of writes.
    void request();
    // Another runtime (an update or a rollback) judges anew: every kept verdict is dropped and the current
    // file is validated again.
    void runtimeChanged();
    // The result for the file's content on disk now, when known. Blocking read of one small file.
    std::optional<ConfigValidation> cachedForCurrentFile() const;
    // The result for the file's content now: the cached one, or a run awaited now (a start that failed).
    QCoro::Task<std::optional<ConfigValidation>> validateNow();
    // The folder's openclaw.json as another runtime would judge it (a package about to be installed, its
    // openclaw.mjs); nothing when that runtime does not say. Nothing is cached.
    QCoro::Task<std::optional<ConfigValidation>> validateWith(QString openClawEntry);
    // The result of the content last validated, when known; what the pages show.
    std::optional<ConfigValidation> latest() const { return m_latest; }
    int runCount() const { return m_runs; }
    bool isRunning() const { return m_running; }

signals:
    // A run ended (its result may be unknown).
    void finished();

private:
    QCoro::Task<> _runQueued();
    QCoro::Task<std::optional<ConfigValidation>> _validate(QString openClawEntry = QString());
    QByteArray _currentDigest() const;

    ProjectContextService &m_context;
    QTimer m_debounce;
    std::chrono::milliseconds m_limit = defaultLimit;
    bool m_running = false;
    bool m_again = false;
    int m_runs = 0;
    QHash<QByteArray, std::optional<ConfigValidation>> m_results; // by SHA-256 of the content
    std::optional<ConfigValidation> m_latest;
    QPointer<QProcess> m_process; // the run under way
};
