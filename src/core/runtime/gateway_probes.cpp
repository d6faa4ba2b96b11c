/*
 * Judges a gateway from the outside: by a TCP connection to its port, the status of an HTTP
 * request, the state of its process and the last lines of its log. The start-up wait polls the
 * port and the process in turn, and builds its error from the log once either the process or the
 * time has run out. The log is read by plain blocking functions; the start-up message has an
 * asynchronous wrapper that runs them on a worker. A separate line splitter carries unfinished
 * text from one chunk to the next.
 */
#include "core/runtime/gateway_probes.h"

#include "core/common/atomic_file.h"
#include "core/common/errors.h"
#include "core/common/signal_latch.h"
#include "core/common/worker.h"
#include "core/net/http_fetch.h"
#include "core/platform/platform.h"
#include "core/runtime/log_report.h"

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

QString gateway_probes::webUiUrl(int port)
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Returns only completed lines, each ended by a line feed, and holds the rest for the next chunk.
// The decoder is kept between calls, so a character split across chunks comes out whole. A
// carriage return ends a line at once, and a line feed right after it is swallowed even in the
// next chunk: "a\r" then "\nb\n" gives "a\n" then "b\n".
QByteArray LogLineSplitter::feed(const QByteArray &chunk)
{
    const QByteArray text = QString(m_decoder.decode(chunk)).toUtf8();
    QByteArray out;
    for (char c : text) {
        if (c == '\n') {
            if (!m_afterCarriageReturn) {
                out += m_partial;
                out += '\n';
                m_partial.clear();
            }
            m_afterCarriageReturn = false;
        } else if (c == '\r') {
            out += m_partial;
            out += '\n';
            m_partial.clear();
            m_afterCarriageReturn = true;
        } else {
            m_partial += c;
            m_afterCarriageReturn = false;
        }
    }
    return out;
}

// Call once the stream has ended: a last line that had no ending gets one, and with nothing held
// the result is empty.
QByteArray LogLineSplitter::finish()
{
    QByteArray out = m_partial;
    out += QString(m_decoder.decode(QByteArray())).toUtf8();
    m_partial.clear();
    if (!out.isEmpty())
        out += '\n';
    return out;
}

// Asks first without a token and, only when that is refused with 401, again with it. The pair of
// answers tells a gateway open to everyone from one locked with this token or with another. An
// empty token repeats the bare request, so a second 401 reports OtherToken.
QCoro::Task<GatewayDoor> probeGatewayDoor(int port, QString token)
{
    // The status alone: 401 is the gateway's refusal; an empty call is refused for its missing name (400)
    // only once it is let in. An empty bearer sends none.
    const auto ask = [port](const QString &bearer) -> QCoro::Task<int> {
        HttpGet request;
        request.url = gateway_probes::webUiUrl(port) + QStringLiteral("/tools/invoke");
        request.postBody = QByteArrayLiteral("{}");
        request.connectTimeout = std::chrono::seconds(10);
        request.idleTimeout = std::chrono::seconds(10);
        if (!bearer.isEmpty())
            request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + bearer.toLatin1()});
        try {
            const HttpResponse answer = co_await httpGet(request);
            co_return answer.status;
        } catch (...) {
            // 0 is no HTTP status, so it stands for every request that failed before giving one.
            co_return 0;
        }
    };
    // Named arguments only: g++ 12 destroys temporaries of a co_await expression twice.
    const QString noBearer;
    const int bare = co_await ask(noBearer);
    if (bare == 0)
        co_return GatewayDoor::Unknown;
    // A 400 counts as Open, since the request got past the token check; 404 and 5xx say nothing
    // about the token and stay Unknown.
    if (bare != 401)
        co_return bare >= 200 && bare < 500 && bare != 404 ? GatewayDoor::Open : GatewayDoor::Unknown;
    const int keyed = co_await ask(token);
    if (keyed == 401)
        co_return GatewayDoor::OtherToken;
    co_return keyed == 0 ? GatewayDoor::Unknown : GatewayDoor::Locked;
}

// Tells only that something accepts connections on the port, not what it is.
QCoro::Task<bool> isRuntimeWebUiReady(int port)
{
    QTcpSocket socket;
    SignalLatch latch;
    QObject::connect(&socket, &QTcpSocket::connected, &latch, &SignalLatch::fire);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &latch, &SignalLatch::fire);
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &latch, &SignalLatch::fire);
    timeout.start(gateway_probes::probeTimeout);
    socket.connectToHost(QString::fromLatin1(gateway_probes::webUiHost), quint16(port));
    // Success, error and timeout all fire the same latch, so the socket's state afterwards has to
    // tell them apart.
    co_await latch.wait();
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    socket.abort();
    co_return connected;
}

// Gives a process that still runs a short moment to finish. Empty means it still runs or its
// object was destroyed during the wait; -1 stands for a crash, which has no exit code of its own.
QCoro::Task<std::optional<int>> tryReadRuntimeExitCode(QProcess &process)
{
    QPointer<QProcess> guard(&process);
    if (process.state() != QProcess::NotRunning) {
        SignalLatch latch;
        QObject::connect(&process, &QProcess::finished, &latch, &SignalLatch::fire);
        QTimer::singleShot(gateway_probes::exitCodePeek, &latch, &SignalLatch::fire);
        co_await latch.wait();
    }
    if (!guard || process.state() != QProcess::NotRunning)
        co_return std::nullopt;
    co_return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Returns once the port answers and, when `answeredByThisStart` is given, that confirms it too;
// otherwise another listener on the port would pass for this start. Raises StateError when the
// process ends or `limit` passes, and does not stop the process itself.
QCoro::Task<> waitForRuntimeWebUiReadyOrFail(QString logPath, QProcess &process, int port,
                                             std::chrono::milliseconds limit,
                                             std::function<QCoro::Task<bool>()> answeredByThisStart)
{
    QPointer<QProcess> guard(&process);
    const QDeadlineTimer deadline(limit);
    bool ended = false;
    while (!deadline.hasExpired()) {
        if (co_await isRuntimeWebUiReady(port) && (!answeredByThisStart || co_await answeredByThisStart()))
            co_return;
        // The guard is tested first because `process` is a bare reference that may dangle after
        // any suspension; a destroyed process counts as ended.
        if (!guard || (co_await tryReadRuntimeExitCode(process)).has_value()) {
            ended = true;
            break;
        }
        co_await QCoro::sleepFor(gateway_probes::readyPause);
    }
    const QString message = co_await buildRuntimeStartupFailureMessage(logPath);
    if (ended)
        throw StateError(message);
    // Still running but never ready: the caller ends it, so say so, with what the log said last.
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    const QString prefix = QStringLiteral("启动失败：");
    QString timedOut = prefix + QStringLiteral("OpenClaw 在 %1 秒内没有就绪，已停止本次启动。").arg(seconds);
    // Strips the prefix so that it is not said twice. The general fallback text has a comma where
    // the prefix has a colon, so it does not match and no "last log" part is added for it.
    if (message.startsWith(prefix))
        timedOut += QStringLiteral("最后的日志：") + message.mid(prefix.size());
    throw StateError(timedOut);
}

// Returns in the same way when the port falls silent and when `limit` passes; a caller that must
// know which has to probe again.
QCoro::Task<> waitForRuntimeWebUiStopped(int port, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    while (!deadline.hasExpired()) {
        if (!co_await isRuntimeWebUiReady(port))
            co_return;
        co_await QCoro::sleepFor(gateway_probes::stopPause);
    }
}

// Removes colour and cursor sequences as well as two-character escapes: "\x1B[31mError\x1B[0m"
// becomes "Error".
QString withoutAnsi(QString line)
{
    static const QRegularExpression ansi(QStringLiteral("\x1B\\[[0-?]*[ -/]*[@-~]|\x1B[@-Z\\\\-_]"));
    return line.remove(ansi);
}

// Reads from the end in windows of 64 KB, 256 KB and so on up to 16 MB, until `count` non-blank
// lines are found or the file's start is reached. It can therefore return fewer, in file order.
// Raises FileSystemError when the file cannot be opened.
QStringList lastNonBlankLines(const QString &path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("无法读取 %1：%2").arg(displayPath(path), file.errorString()),
                              path);
    const qint64 size = file.size();
    qint64 window = 64 * 1024;
    for (;;) {
        const qint64 from = std::max<qint64>(0, size - window);
        file.seek(from);
        // The gateway colours its output even into a file; quote the text only.
        QStringList lines = withoutAnsi(QString::fromUtf8(file.read(size - from))).split(QLatin1Char('\n'));
        // This also discards a UTF-8 character that the window's start cut in two.
        if (from > 0)
            lines.removeFirst(); // cut in the middle of a line
        QStringList last;
        for (auto it = lines.crbegin(); it != lines.crend() && last.size() < count; ++it) {
            QString line = *it;
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (!line.trimmed().isEmpty())
                last.prepend(line);
        }
        if (last.size() >= count || from == 0 || window >= 16 * 1024 * 1024)
            return last;
        window *= 4;
    }
}

std::optional<QString> runtimeFailureReason(const QStringList &lines)
{
    static const QRegularExpression secretRef(QStringLiteral("SecretRefResolutionError: (.+)"));
    const QString gatewayFailed = QStringLiteral("Gateway failed to start:");
    // Searched from the newest line back, so an earlier failed start in the same log does not hide
    // the latest reason. "Gateway failed to start: port in use" gives "port in use".
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        // A line that names no reason (it follows on the next lines) leaves the lines to say it.
        const QRegularExpressionMatch match = secretRef.match(*it);
        if (match.hasMatch() && !match.captured(1).trimmed().isEmpty())
            return match.captured(1).trimmed();
        const int at = it->lastIndexOf(gatewayFailed);
        if (at >= 0 && !it->mid(at + gatewayFailed.size()).trimmed().isEmpty())
            return it->mid(at + gatewayFailed.size()).trimmed();
    }
    return std::nullopt;
}

QString buildRuntimeStartupFailureMessageNow(const QString &logPath)
{
    const QString fallback = QStringLiteral("启动失败，请检查 OpenClaw 配置和运行环境。");
    if (!QFileInfo::exists(logPath))
        return fallback;
    const QStringList last = lastNonBlankLines(logPath, gateway_probes::failureLineCount);
    const QString joined = last.join(QLatin1Char('\n')).trimmed();
    if (joined.isEmpty())
        return fallback;
    if (const auto reason = runtimeFailureReason(last))
        return QStringLiteral("启动失败：") + *reason;
    return QStringLiteral("启动失败：\n") + joined;
}

namespace {
// Why a gateway ended by itself, as its last lines tell: the runtime giving up (a start that failed, a
// secret it cannot resolve), a fatal or uncaught error, or an error whose stack trace ends the log (Node
// prints the error, its frames and its own version when an exception ends it). A warning or a failed
// request that the gateway lived through ("pricing bootstrap failed: TypeError: fetch failed") is not why
// it ended and is not quoted as such.
std::optional<QString> exitReason(const QStringList &lines)
{
    // Known reasons and fatal words are looked for only in these last lines, so older trouble is
    // not quoted; the longer list serves the stack trace below.
    const QStringList recent =
        lines.mid(std::max<qsizetype>(0, lines.size() - gateway_probes::failureLineCount));
    if (const auto reason = runtimeFailureReason(recent))
        return reason;
    static const QRegularExpression fatal(
        QStringLiteral("\\b(fatal|uncaught|unhandled|panic|out of memory|heap limit|crashed)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = recent.crbegin(); it != recent.crend(); ++it)
        if (fatal.match(*it).hasMatch())
            return it->trimmed();
    static const QRegularExpression nodeVersion(QStringLiteral("^Node\\.js v\\d"));
    static const QRegularExpression stackFrame(QStringLiteral("^\\s{2,}at \\S"));
    // Walks up from the end: over Node's version line if there is one, then over the indented "at
    // ..." frames, to stop on the error line above them. Without a frame the last line is not
    // taken for an error, and a trace that fills the whole list leaves no line to quote.
    qsizetype at = lines.size() - 1;
    if (at >= 0 && nodeVersion.match(lines.at(at)).hasMatch())
        --at;
    bool frames = false;
    for (; at >= 0 && stackFrame.match(lines.at(at)).hasMatch(); --at)
        frames = true;
    if (frames && at >= 0)
        return lines.at(at).trimmed();
    return std::nullopt;
}
} // namespace

// An unreadable log is treated like one that gives no reason, so this still returns a message. The
// signal is added only in that case: a found reason is quoted without it.
QString buildRuntimeExitMessageNow(const QString &logPath, std::optional<int> signal)
{
    const QString exited = QStringLiteral("OpenClaw 已退出");
    QStringList last;
    try {
        // Enough for an error above a whole stack trace.
        last = lastNonBlankLines(logPath, gateway_probes::exitLineCount);
    } catch (...) {
    }
    if (const auto reason = exitReason(last))
        return exited + QStringLiteral("：") + *reason;
    QString none = exited + QStringLiteral("：进程意外结束，日志中没有说明原因");
    if (signal)
        none += QStringLiteral("（信号 %1）").arg(*signal);
    return none + QStringLiteral("。");
}

QCoro::Task<QString> buildRuntimeStartupFailureMessage(QString logPath)
{
    // The lambda holds its own copy of the path for the worker thread, where the blocking read
    // cannot stall the caller's event loop.
    const auto build = [logPath] { return buildRuntimeStartupFailureMessageNow(logPath); };
    const QString message = co_await onWorker(build);
    co_return message;
}
