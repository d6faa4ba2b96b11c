#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class Cancellation;
class QProcess;

struct ProcessSpec
{
    QString program;
    QStringList arguments;
    QString workingDirectory;
    std::optional<QProcessEnvironment> environment; // the app's own environment when empty
    // Each line of standard output and standard error as it arrives (the result still holds them all).
    std::function<void(const QString &line)> onOutputLine = {};
    // When fired, the process is ended and the run fails with CancelledError; `endTree` ends the process
    // with everything it started (the process alone without it).
    QPointer<Cancellation> cancel = {};
    std::function<QCoro::Task<>(qint64 pid)> endTree = {};
    // Windows: the rest of the command line exactly as written here, for a program that reads its command
    // line by rules of its own (cmd: a "&" outside quotes ends the command and starts another).
    QString nativeArguments = {};
};

struct ProcessResult
{
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs programs for the app. Everything that starts a process goes through here so that tests can record
// the exact command lines of the Windows procedures while running on Linux.
class ProcessRunner
{
public:
    virtual ~ProcessRunner() = default;
    // Runs to the end and collects the output. A program that cannot be started raises ProcessError.
    virtual QCoro::Task<ProcessResult> run(ProcessSpec command) = 0;
    // Starts a process that outlives the app; raises ProcessError when it cannot be started.
    virtual void startDetached(ProcessSpec command) = 0;
};

class QtProcessRunner : public ProcessRunner
{
public:
    QCoro::Task<ProcessResult> run(ProcessSpec command) override;
    void startDetached(ProcessSpec command) override;
};

// Awaiting helpers for QProcess that also watch the failure signals: QCoro's own start() only wakes on
// success, so a missing program would show only after its time-out.
namespace process_await {
// Starts the process (already configured) and waits until it runs; raises ProcessError on failure.
QCoro::Task<> start(QProcess &process);
// Waits until the process has finished; returns at once when it is not running.
QCoro::Task<> finished(QProcess &process);
} // namespace process_await
