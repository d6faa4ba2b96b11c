/*
 * Turns exceptions into the text a user sees. A shared helper unwraps the stored exception and
 * hands the app's own errors to a callback, which first asks for a common-failure text and
 * otherwise falls back to the error's own wording. Common failures are recognised by error type
 * first, then by status code or by words in the message. The proxy and stale-file errors compose
 * their user text on construction, so they pass through that mapping unchanged.
 */
#include "core/common/errors.h"

#include "core/common/atomic_file.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUnhandledException>

namespace {
// Only an AppError reaches appText; other exceptions give their what() text or a fixed phrase, and
// a null pointer gives an empty string.
template <typename F> QString describe(const std::exception_ptr &error, F appText)
{
    if (!error)
        return {};
    try {
        // Rethrowing is how the type behind an exception_ptr is found. The std::exception handler
        // must stay below the two before it, as both of those types derive from it.
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return appText(e);
    } catch (const QUnhandledException &e) {
        // Qt wraps exceptions that cross its threads, so the inner one is described by the same
        // rules.
        return describe(e.exception(), appText);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace

QString errorMessage(const std::exception_ptr &error)
{
    return describe(error, [](const AppError &e) { return commonFailureText(e).value_or(e.message()); });
}

// An empty result tells the caller to use the error's own text. The type tests run from specific
// to general where classes are related.
std::optional<QString> commonFailureText(const AppError &error)
{
    const QString text = error.message();
    static const QRegularExpression status(QStringLiteral("HTTP (\\d{3})|status code: (\\d{3})"));
    if (const auto *http = dynamic_cast<const HttpError *>(&error)) {
        int code = http->statusCode();
        // Zero means the error was built from a message alone, so the code is read from the text:
        // "status code: 404" fills the second group and gives 404. With no match both groups are
        // empty, toInt yields 0, and no text is returned.
        if (code == 0) {
            const QRegularExpressionMatch match = status.match(text);
            code = (match.captured(1).isEmpty() ? match.captured(2) : match.captured(1)).toInt();
        }
        if (code == 404)
            return QStringLiteral("服务器上没有找到所需的内容（HTTP 404）。");
        if (code == 401 || code == 403)
            return QStringLiteral("服务器拒绝了访问（HTTP %1）。").arg(code);
        if (code >= 500)
            return QStringLiteral("服务器暂时出错（HTTP %1），请稍后重试。").arg(code);
        // Reached by what the tests above leave over, such as 302 or 429.
        if (code > 0)
            return QStringLiteral("服务器返回了意外的结果（HTTP %1）。").arg(code);
        return std::nullopt;
    }
    // Must precede the SocketError test, because ProxyError derives from it and would otherwise be
    // reworded.
    if (dynamic_cast<const ProxyError *>(&error))
        return std::nullopt; // already said in Chinese
    if (dynamic_cast<const SocketError *>(&error) || dynamic_cast<const TimeoutError *>(&error)) {
        static const QRegularExpression host(QStringLiteral("Host (\\S+) not found"),
                                             QRegularExpression::CaseInsensitiveOption);
        if (const QRegularExpressionMatch match = host.match(text); match.hasMatch())
            return QStringLiteral("找不到服务器 %1，请检查网络连接。").arg(match.captured(1));
        const auto has = [&text](const char *words) {
            return text.contains(QLatin1String(words), Qt::CaseInsensitive);
        };
        // The first matching word decides, so "SSL handshake timed out" is reported as a timeout,
        // not as a certificate problem.
        if (has("refused"))
            return QStringLiteral("服务器拒绝了连接，请稍后重试。");
        if (has("timed out") || has("timeout"))
            return QStringLiteral("连接超时，请检查网络后重试。");
        if (has("ssl") || has("tls") || has("certificate"))
            return QStringLiteral("无法建立安全连接：服务器的证书无效或不受信任。");
        if (has("unreachable") || has("network access is disabled"))
            return QStringLiteral("网络不可用，请检查网络连接。");
        if (has("closed"))
            return QStringLiteral("连接被服务器中断，请重试。");
        // A socket error with no known words still gets a general network text; a TimeoutError in
        // that position keeps its own message.
        if (dynamic_cast<const SocketError *>(&error))
            return QStringLiteral("网络连接失败，请检查网络后重试。");
        return std::nullopt;
    }
    if (dynamic_cast<const ProcessError *>(&error)) {
        // "program: reason", as the process runner words a start that failed.
        const QString program = text.section(QLatin1Char(':'), 0, 0).trimmed();
        // "/opt/tools/node: No such file or directory" is cut at the first colon and shown as just
        // node.
        const QString name = QFileInfo(program).fileName();
        if (text.contains(QLatin1String("No such file"), Qt::CaseInsensitive))
            return QStringLiteral("无法启动程序 %1：找不到这个程序。").arg(name);
        if (text.contains(QLatin1String("Permission denied"), Qt::CaseInsensitive))
            return QStringLiteral("无法启动程序 %1：没有运行它的权限。").arg(name);
        return QStringLiteral("无法启动程序 %1。").arg(name);
    }
    return std::nullopt;
}

QString errorTextForm(const std::exception_ptr &error)
{
    return describe(error, [](const AppError &e) {
        // Only a mapped failure is logged, since the short text hides details such as an HTTP
        // error's address; an unmapped one returns its full technical form.
        if (const auto text = commonFailureText(e)) {
            qWarning().noquote() << "failure:" << e.textForm();
            return *text;
        }
        return e.textForm();
    });
}

namespace {
QString proxyFailureText(ProxyError::Kind kind, const QString &detail)
{
    using Kind = ProxyError::Kind;
    // Other leaves the switch for the final return, the one place where detail is used.
    switch (kind) {
    case Kind::Refused:
        return QStringLiteral("连不上代理：连接被拒绝。请检查代理地址和端口，确认代理软件正在运行。");
    case Kind::Closed:
        return QStringLiteral("代理意外断开了连接。");
    case Kind::NotFound:
        return QStringLiteral("找不到代理服务器的地址，请检查代理地址。");
    case Kind::TimedOut:
        return QStringLiteral("代理没有响应（超时）。");
    case Kind::CredentialsRequired:
        return QStringLiteral("代理要求登录，或用户名、密码不对（407）。");
    case Kind::Other:
        break;
    }
    return QStringLiteral("代理出错：%1").arg(detail);
}
} // namespace

ProxyError::ProxyError(Kind kind, const QString &detail)
    : SocketError(proxyFailureText(kind, detail)), m_kind(kind)
{}

StaleFileError::StaleFileError(const QString &path)
    : StateError(
          QStringLiteral("%1 已被其他窗口或程序修改，本次更改没有保存。页面已重新读取，请确认后再操作一次。")
              .arg(displayPath(path)))
{}
