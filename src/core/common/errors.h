#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

// One error hierarchy for the whole app. message() is the error's own text; textForm() the longer technical
// form (an HTTP error's address).
class AppError : public std::exception
{
public:
    explicit AppError(QString message) : m_message(std::move(message)), m_what(m_message.toStdString()) {}
    const QString &message() const { return m_message; }
    virtual QString textForm() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// A failure meant for the user, carrying a Chinese message.
class StateError : public AppError
{
public:
    using AppError::AppError;
};

class HttpError : public AppError
{
public:
    HttpError(int statusCode, const QString &body, QString url)
        : AppError(QStringLiteral("HTTP %1: %2").arg(statusCode).arg(body)), m_statusCode(statusCode),
          m_url(std::move(url))
    {}
    HttpError(QString message, QString url) : AppError(std::move(message)), m_url(std::move(url)) {}
    int statusCode() const { return m_statusCode; }
    const QString &url() const { return m_url; }
    QString textForm() const override { return message() + QStringLiteral(", uri=") + m_url; }

private:
    int m_statusCode = 0;
    QString m_url;
};

class TimeoutError : public AppError
{
public:
    using AppError::AppError;
};

class SocketError : public AppError
{
public:
    using AppError::AppError;
};

// The proxy in the way failed: refused, closed, not found, timed out, or asked for credentials (407). The
// message is Chinese and never holds the proxy's password.
class ProxyError : public SocketError
{
public:
    enum class Kind { Refused, Closed, NotFound, TimedOut, CredentialsRequired, Other };
    // The standard message of the kind ("连不上代理：连接被拒绝。…"); `detail` follows it for Other.
    explicit ProxyError(Kind kind, const QString &detail = QString());
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Text that is not valid JSON or not valid UTF-8, or a file whose JSON has the wrong shape. The message
// names the file and what to do; the parser's details go to the log, never the file's content.
class FormatError : public AppError
{
public:
    using AppError::AppError;
};

// A JSON member of the wrong type for the record that reads it.
class TypeError : public AppError
{
public:
    TypeError(QString key, QString expected)
        : AppError(QStringLiteral("“%1”应为%2").arg(key, expected)), m_key(std::move(key)),
          m_expected(std::move(expected))
    {}
    const QString &key() const { return m_key; }
    const QString &expected() const { return m_expected; }

private:
    QString m_key;
    QString m_expected;
};

class FileSystemError : public AppError
{
public:
    FileSystemError(QString message, QString path) : AppError(std::move(message)), m_path(std::move(path)) {}
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// A save refused because the file changed on disk after the state it was built from was read.
class StaleFileError : public StateError
{
public:
    explicit StaleFileError(const QString &path);
};

// What a page shows of any exception: the common network and process failures in Chinese (host not found,
// refused, timed out, certificate, an HTTP status, a program that cannot be started), the app's own
// messages as they are. The error's own text stays in AppError::message().
QString errorMessage(const std::exception_ptr &error);
// The same, and the technical text of a mapped failure goes to the log.
QString errorTextForm(const std::exception_ptr &error);
// The Chinese text for a failure's technical message; nothing when it is none of the common ones.
std::optional<QString> commonFailureText(const AppError &error);

// A child process that could not be started or awaited.
class ProcessError : public AppError
{
public:
    using AppError::AppError;
};
