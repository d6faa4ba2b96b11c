#include "core/platform/process_runner.h"

#include "core/common/errors.h"
#include "core/common/signal_latch.h"

#include <QPointer>
#include <QProcess>
#include <memory>

namespace {
QString startFailure(const QProcess &process)
{
    return QStringLiteral("%1: %2").arg(process.program(), process.errorString());
}
} // namespace

namespace process_await {

QCoro::Task<> start(QProcess &process)
{
    QPointer<QProcess> guard(&process);
    SignalLatch latch;
    QObject::connect(&process, &QProcess::started, &latch, &SignalLatch::fire);
    QObject::connect(&process, &QProcess::errorOccurred, &latch, [&latch](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            latch.fire();
    });
    process.start();
    if (process.state() != QProcess::Running)
        co_await latch.wait();
    if (!guard)
        throw ProcessError(QStringLiteral("process was disposed"));
    if (process.state() != QProcess::Running && process.error() == QProcess::FailedToStart)
        throw ProcessError(startFailure(process));
}

QCoro::Task<> finished(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        co_return;
    SignalLatch latch;
    QObject::connect(&process, &QProcess::finished, &latch, &SignalLatch::fire);
    QObject::connect(&process, &QObject::destroyed, &latch, &SignalLatch::fire);
    QObject::connect(&process, &QProcess::errorOccurred, &latch, [&latch, &process](QProcess::ProcessError) {
        if (process.state() == QProcess::NotRunning)
            latch.fire();
    });
    co_await latch.wait();
}

} // namespace process_await

QCoro::Task<ProcessResult> QtProcessRunner::run(ProcessSpec command)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    if (!command.workingDirectory.isEmpty())
        process->setWorkingDirectory(command.workingDirectory);
    if (command.environment)
        process->setProcessEnvironment(*command.environment);
    co_await process_await::start(*process);
    co_await process_await::finished(*process);
    ProcessResult result;
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    co_return result;
}

void QtProcessRunner::startDetached(ProcessSpec command)
{
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    if (!command.workingDirectory.isEmpty())
        process.setWorkingDirectory(command.workingDirectory);
    if (command.environment)
        process.setProcessEnvironment(*command.environment);
    // Detached children must not hold our pipes open.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached())
        throw ProcessError(startFailure(process));
}
