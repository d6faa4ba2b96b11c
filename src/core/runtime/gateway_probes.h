#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringDecoder>
#include <chrono>
#include <functional>
#include <optional>

class QIODevice;
class QProcess;
class Platform;

// Gateway output, Web UI readiness and the waits around a start and a stop.
namespace gateway_probes {

inline constexpr const char *webUiHost = "127.0.0.1";
inline constexpr std::chrono::milliseconds probeTimeout{600};
// How long a status read waits for the running gateway's health report.
inline constexpr std::chrono::milliseconds healthLimit{3000};
// A start is given up only when the process ends or this much time has passed: on a loaded machine the
// gateway has taken a minute to open its port.
inline constexpr std::chrono::milliseconds readyLimit{120000};
inline constexpr std::chrono::milliseconds readyPause{500};
inline constexpr std::chrono::milliseconds exitCodePeek{10};
inline constexpr std::chrono::milliseconds stopLimit{6000};
inline constexpr std::chrono::milliseconds stopPause{250};
// How long an exit waits for the port to close before the status is read again.
inline constexpr std::chrono::milliseconds exitSettleLimit{1500};
inline constexpr int failureLineCount = 6;
// The lines looked at for why a gateway ended: an uncaught error's stack trace runs to a dozen.
inline constexpr int exitLineCount = 40;

QString webUiUrl(int port);

} // namespace gateway_probes

// The line without its terminal colour sequences.
QString withoutAnsi(QString line);
// What the last log lines say made the gateway fail: the secret that could not be resolved, or the text after
// "Gateway failed to start:"; nothing when no line says it.
std::optional<QString> runtimeFailureReason(const QStringList &lines);

// Splits decoded text into lines at LF, CRLF or a lone CR, across chunk boundaries.
class LogLineSplitter
{
public:
    // Complete lines of this chunk, each ended by one line feed.
    QByteArray feed(const QByteArray &chunk);
    // The unfinished last line, if any, ended by a line feed.
    QByteArray finish();

private:
    QByteArray m_partial;
    bool m_afterCarriageReturn = false;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};

QCoro::Task<bool> isRuntimeWebUiReady(int port);

// Whether the gateway on the port keeps its door shut: asked with an empty tool call (which runs nothing),
// once without the token and once with it.
enum class GatewayDoor {
    Locked,     // refused without the token, let in with it
    Open,       // let in without any token: started without one
    OtherToken, // refused with this token too: started with another one
    Unknown,    // no clear answer (not an OpenClaw gateway, or it did not answer)
};
QCoro::Task<GatewayDoor> probeGatewayDoor(int port, QString token);
QCoro::Task<std::optional<int>> tryReadRuntimeExitCode(QProcess &process);
// Waits until the Web UI answers and `answeredByThisStart` confirms the answer comes from the process just
// started; fails with the message built from the log when the process ends first, and with one that says
// how long it waited when `limit` passes first (the caller ends the process then).
QCoro::Task<> waitForRuntimeWebUiReadyOrFail(QString logPath, QProcess &process, int port,
                                             std::chrono::milliseconds limit = gateway_probes::readyLimit,
                                             std::function<QCoro::Task<bool>()> answeredByThisStart = {});
QCoro::Task<> waitForRuntimeWebUiStopped(int port,
                                         std::chrono::milliseconds limit = gateway_probes::stopLimit);
// The failure message from the last non-blank lines of the log, read from its end on a worker thread.
QCoro::Task<QString> buildRuntimeStartupFailureMessage(QString logPath);
// "OpenClaw 已退出：" and the reason the log gives (as for a failed start, or its last error line); when it
// gives none, says so, with the signal that ended the process when `signal` names one; blocking.
QString buildRuntimeExitMessageNow(const QString &logPath, std::optional<int> signal = std::nullopt);
// The same, blocking: reads only the end of the log (64 KiB, more only while too few lines are found).
QString buildRuntimeStartupFailureMessageNow(const QString &logPath);
// The last `count` non-blank lines of a file, read backwards from its end; never the whole file.
QStringList lastNonBlankLines(const QString &path, int count);
