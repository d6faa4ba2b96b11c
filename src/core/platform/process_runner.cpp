/*
 * Turns QProcess signals into awaitable steps and builds a complete run on top of them. The run
 * configures a process from the spec, connects line streaming when asked for, awaits the start,
 * then awaits the end or a cancellation, and only then gathers the remaining output and the exit
 * code. Each wait uses a latch local to that wait, connected before suspending. Detached starts
 * use the same configuration but await nothing and send all standard streams to the null device.
 */
#include "core/platform/process_runner.h"

#include "core/common/cancellation.h"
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
    // The process may be deleted while this coroutine is suspended, so the reference is used again
    // only after guard has been checked.
    QPointer<QProcess> guard(&process);
    SignalLatch latch;
    QObject::connect(&process, &QProcess::started, &latch, &SignalLatch::fire);
    // Other errors can be raised for a process that did start, so they must not end the wait for
    // the start.
    QObject::connect(&process, &QProcess::errorOccurred, &latch, [&latch](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            latch.fire();
    });
    process.start();
    if (process.state() != QProcess::Running)
        co_await latch.wait();
    if (!guard)
        throw ProcessError(QStringLiteral("process was disposed"));
    // A short program may have started and ended before this resumes, and is then not running
    // either. Only the error kind tells it from a failed start.
    if (process.state() != QProcess::Running && process.error() == QProcess::FailedToStart)
        throw ProcessError(startFailure(process));
}

// Until the process has finished or the cancellation (if any) fires, whichever comes first.
QCoro::Task<> finishedOrCancelled(QProcess &process, Cancellation *cancel)
{
    // An ended process sends no further finished signal, so waiting for one here would never
    // return.
    if (process.state() == QProcess::NotRunning || (cancel && cancel->isCancelled()))
        co_return;
    SignalLatch latch;
    QObject::connect(&process, &QProcess::finished, &latch, &SignalLatch::fire);
    // Deleting the process also wakes the waiter, so nothing after the wait may touch the process
    // here.
    QObject::connect(&process, &QObject::destroyed, &latch, &SignalLatch::fire);
    if (cancel)
        QObject::connect(cancel, &Cancellation::cancelled, &latch, &SignalLatch::fire);
    // A failed start reports an error without a finished signal. Errors raised while the process
    // still runs do not end the wait.
    QObject::connect(&process, &QProcess::errorOccurred, &latch, [&latch, &process](QProcess::ProcessError) {
        if (process.state() == QProcess::NotRunning)
            latch.fire();
    });
    co_await latch.wait();
}

QCoro::Task<> finished(QProcess &process)
{
    co_await finishedOrCancelled(process, nullptr);
}

} // namespace process_await

namespace {
// Cuts a stream into lines for `onOutputLine`; the rest of an unfinished line waits for more.
class LineFeed
{
public:
    // Only a reference to the sink is kept, so the function must outlive this object. In run it
    // belongs to the command, which lives as long as the coroutine.
    explicit LineFeed(const std::function<void(const QString &)> &sink) : m_sink(sink) {}
    void add(const QByteArray &bytes)
    {
        m_pending += bytes;
        qsizetype end;
        // Chunks "ab\ncd" and "e\n" give "ab" at once and "cde" after the second. Cutting bytes
        // before decoding keeps a UTF-8 character split between two reads whole.
        while ((end = m_pending.indexOf('\n')) >= 0) {
            emitLine(m_pending.left(end));
            m_pending.remove(0, end + 1);
        }
    }
    void finish()
    {
        if (!m_pending.isEmpty())
            emitLine(m_pending);
        m_pending.clear();
    }

private:
    void emitLine(QByteArray line)
    {
        if (line.endsWith('\r'))
            line.chop(1);
        m_sink(QString::fromUtf8(line));
    }
    const std::function<void(const QString &)> &m_sink;
    QByteArray m_pending;
};

} // namespace

QCoro::Task<ProcessResult> QtProcessRunner::run(ProcessSpec command)
{
    if (command.cancel && command.cancel->isCancelled())
        throw CancelledError(QStringLiteral("已取消。"));
    auto process = std::make_unique<QProcess>();
    process->setProgram(command.program);
    process->setArguments(command.arguments);
#ifdef Q_OS_WIN
    if (!command.nativeArguments.isEmpty())
        process->setNativeArguments(command.nativeArguments);
#endif
    if (!command.workingDirectory.isEmpty())
        process->setWorkingDirectory(command.workingDirectory);
    if (command.environment)
        process->setProcessEnvironment(*command.environment);
    ProcessResult result;
    std::optional<LineFeed> outLines;
    std::optional<LineFeed> errLines;
    // Streamed output is collected as it is read, since reading empties the process's buffer.
    const auto drain = [&] {
        // Each stream has its own feed, so half a line of one is not joined to the other. Both
        // feeds are created together, hence the single test below.
        const QByteArray out = process->readAllStandardOutput();
        const QByteArray err = process->readAllStandardError();
        result.standardOutput += out;
        result.standardError += err;
        if (outLines) {
            outLines->add(out);
            errLines->add(err);
        }
    };
    // Cut before the collecting state goes, whichever way this coroutine ends.
    struct Connections
    {
        QList<QMetaObject::Connection> list;
        void cut()
        {
            for (const QMetaObject::Connection &connection : list)
                QObject::disconnect(connection);
            list.clear();
        }
        // Locals are destroyed in reverse order, so this runs before the process, the feeds and
        // the result go, also when an exception leaves the coroutine.
        ~Connections() { cut(); }
    } streaming;
    if (command.onOutputLine) {
        outLines.emplace(command.onOutputLine);
        errLines.emplace(command.onOutputLine);
        streaming.list << QObject::connect(process.get(), &QProcess::readyReadStandardOutput, process.get(),
                                           drain)
                       << QObject::connect(process.get(), &QProcess::readyReadStandardError, process.get(),
                                           drain);
    }
    co_await process_await::start(*process);
    if (command.cancel) {
        co_await process_await::finishedOrCancelled(*process, command.cancel);
        // The pointer is tested again because the cancellation object may have been deleted during
        // the wait. A fired cancellation wins even when the process has already ended.
        if (command.cancel && command.cancel->isCancelled()) {
            if (process->state() != QProcess::NotRunning) {
                if (command.endTree)
                    co_await command.endTree(process->processId());
                process->kill();
                // Waiting here keeps the QProcess from being destroyed while its program still
                // runs.
                co_await process_await::finished(*process);
            }
            throw CancelledError(QStringLiteral("已取消。"));
        }
    }
    co_await process_await::finished(*process);
    // The last drain takes what no signal delivered. It must come before finish, so that late
    // bytes complete a pending line instead of following it.
    streaming.cut();
    drain();
    if (outLines) {
        outLines->finish();
        errLines->finish();
    }
    // The exit code means nothing after a crash, so -1 stands for it.
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    co_return result;
}

void QtProcessRunner::startDetached(ProcessSpec command)
{
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
#ifdef Q_OS_WIN
    if (!command.nativeArguments.isEmpty())
        process.setNativeArguments(command.nativeArguments);
#endif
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
