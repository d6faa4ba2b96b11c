#include "core/runtime/log_report.h"

#include "core/runtime/gateway_token.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

bool log_report::isProblemLine(const QString &line)
{
    // Level words, words of failure, errors by class name (TypeError, FetchError), system error codes, and
    // the frames of a stack trace ("    at fn (file.js:1:2)").
    static const QRegularExpression problem(
        QStringLiteral(
            "\\b(error|errors|err|warn|warning|warnings|fatal|panic|uncaught|unhandled|failed|failure|fails|"
            "exception|crashed|refused|denied|unauthorized|forbidden|timed out)\\b|"
            "\\b[A-Z]?[a-z]+Error\\b|\\bE(ADDRINUSE|CONNREFUSED|CONNRESET|TIMEDOUT|NOTFOUND|"
            "AI_AGAIN|HOSTUNREACH|NETUNREACH|ACCES|PERM|PIPE)\\b|Gateway failed to start"),
        QRegularExpression::CaseInsensitiveOption);
    // Two leading blanks are required, so a message that merely begins with "at" is not taken for
    // a frame.
    static const QRegularExpression stackFrame(QStringLiteral("^\\s{2,}at \\S"));
    return problem.match(line).hasMatch() || stackFrame.match(line).hasMatch();
}

namespace {
// A member's own name sets the flag for its value, and an array hands its flag on to its items:
// {"apiKeys": ["abcd"]} yields abcd.
void collectSecrets(const Json &value, bool secretMember, QStringList &out)
{
    static const QRegularExpression secretName(QStringLiteral("key|token|secret|password|passwd"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it)
            collectSecrets(it.value(), secretName.match(QString::fromStdString(it.key())).hasMatch(), out);
    } else if (value.is_array()) {
        for (const Json &item : value)
            collectSecrets(item, secretMember, out);
    } else if (value.is_string() && secretMember) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        // Very short values are left out, since replacing them would blank unrelated text.
        if (text.size() >= 4 && !out.contains(text))
            out << text;
    }
}
} // namespace

QStringList log_report::secretsIn(const Json &settings)
{
    QStringList secrets;
    collectSecrets(settings, false, secrets);
    return secrets;
}

namespace {
// Blocking: a whole small file, or nothing when it is missing, unreadable or too big.
std::optional<QByteArray> readSmall(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4 * 1024 * 1024)
        return std::nullopt;
    return file.readAll();
}

// The values of secret-named members of a text that does not parse as JSON (JSON5 with comments, say).
QStringList secretsInText(const QByteArray &text)
{
    static const QRegularExpression member(QStringLiteral(
        "(?i)[\"']?[A-Za-z0-9_]*(?:key|token|secret|password|passwd)[A-Za-z0-9_]*[\"']?\\s*:\\s*"
        "[\"']([^\"'\\r\\n]{4,})[\"']"));
    QStringList found;
    auto it = member.globalMatch(QString::fromUtf8(text));
    while (it.hasNext())
        found << it.next().captured(1).trimmed();
    return found;
}
} // namespace

log_report::FolderSecrets log_report::secretsOfFolder(const ProjectPaths &paths)
{
    FolderSecrets found;
    const auto named = [root = QDir(paths.rootDir())](const QString &path) {
        return QDir::toNativeSeparators(root.relativeFilePath(path));
    };
    QStringList files;
    for (const QFileInfo &file :
         QDir(paths.configDir())
             .entryInfoList({QStringLiteral("*.json"), QStringLiteral("*.json5")}, QDir::Files))
        files << file.absoluteFilePath();
    const QString accounts = paths.join(QStringLiteral("config/state/openclaw-weixin/accounts"));
    for (const QFileInfo &file : QDir(accounts).entryInfoList({QStringLiteral("*.json")}, QDir::Files))
        files << file.absoluteFilePath();
    for (const QString &path : files) {
        const std::optional<QByteArray> text = readSmall(path);
        if (!text) {
            found.unreadable << named(path);
            continue;
        }
        try {
            found.secrets += secretsIn(json_util::parse(*text));
        } catch (...) {
            // Still hidden as far as they can be found; but it cannot be said that all are.
            found.secrets += secretsInText(*text);
            found.unreadable << named(path);
        }
    }
    const QString tokenFile = gateway_token::filePath(paths);
    if (QFileInfo::exists(tokenFile)) {
        if (const std::optional<QByteArray> token = readSmall(tokenFile))
            found.secrets << QString::fromUtf8(*token).trimmed();
        else
            found.unreadable << named(tokenFile);
    }
    found.secrets.removeDuplicates();
    return found;
}

QString log_report::redactionNote(const FolderSecrets &found)
{
    if (found.unreadable.isEmpty())
        return QStringLiteral("已隐去密钥和令牌");
    return QStringLiteral("注意：%1 无法完整读取，导出的内容可能仍含有密钥或令牌，分享前请检查")
        .arg(found.unreadable.join(QStringLiteral("、")));
}

QString log_report::redact(QString text, const QStringList &secrets)
{
    // Longest first, so a secret that contains another is replaced whole.
    QStringList ordered = secrets;
    std::sort(ordered.begin(), ordered.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &secret : ordered) {
        if (secret.size() < 4)
            continue;
        text.replace(secret, QStringLiteral("***"));
        // As it stands in an address (a proxy's password in HTTPS_PROXY or channels.telegram.proxy).
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        if (encoded != secret)
            text.replace(encoded, QStringLiteral("***"), Qt::CaseInsensitive);
    }
    static const QList<std::pair<QRegularExpression, QString>> patterns{
        // Credentials in an address, whatever their shape: "scheme://user:password@host".
        {QRegularExpression(QStringLiteral("\\b([A-Za-z][A-Za-z0-9+.\\-]*://)[^/@\\s\"'<>]+@")),
         QStringLiteral("\\1***@")},
        // An Authorization header or field, whatever its scheme (Basic, Bearer, a bare token).
        {QRegularExpression(QStringLiteral("(?i)\\b(proxy-)?(authorization[\"']?\\s*[:=]\\s*[\"']?)"
                                           "(?:[A-Za-z]+\\s+)?[^\\s\"',;}]+")),
         QStringLiteral("\\1\\2***")},
        {QRegularExpression(QStringLiteral("\\bsk-[A-Za-z0-9_\\-]{8,}")), QStringLiteral("sk-***")},
        {QRegularExpression(QStringLiteral("\\b\\d{6,12}:[A-Za-z0-9_\\-]{30,}")), QStringLiteral("***")},
        {QRegularExpression(QStringLiteral("(?i)\\bbearer\\s+[A-Za-z0-9._~+/=\\-]{8,}")),
         QStringLiteral("Bearer ***")},
        {QRegularExpression(
             QStringLiteral("(?i)((?:api[_-]?key|token|secret|password)[\"']?\\s*[:=]\\s*[\"']?)"
                            "[^\\s\"',;}&]+")),
         QStringLiteral("\\1***")},
    };
    for (const auto &[pattern, replacement] : patterns)
        text.replace(pattern, replacement);
    return text;
}
