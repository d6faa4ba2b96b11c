/*
 * Picks out the log lines that report problems and masks secrets in text. secretsIn() gathers the
 * exact values held in the settings; redact() replaces the values it is given first, then applies
 * patterns for credentials recognisable by their shape or by the name before them.
 */
#include "core/runtime/log_report.h"

#include <QRegularExpression>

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

QString log_report::redact(QString text, const QStringList &secrets)
{
    // Longest first, so a secret that contains another is replaced whole.
    QStringList ordered = secrets;
    // With abcd replaced before abcdefgh, the longer secret would leave "***efgh" behind.
    std::sort(ordered.begin(), ordered.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &secret : ordered)
        if (secret.size() >= 4)
            text.replace(secret, QStringLiteral("***"));
    // The last pattern keeps the name, separator and opening quote through \1, so "password":
    // "abc" becomes "password": "***".
    static const QList<std::pair<QRegularExpression, QString>> patterns{
        {QRegularExpression(QStringLiteral("\\bsk-[A-Za-z0-9_\\-]{8,}")), QStringLiteral("sk-***")},
        {QRegularExpression(QStringLiteral("\\b\\d{6,12}:[A-Za-z0-9_\\-]{30,}")), QStringLiteral("***")},
        {QRegularExpression(QStringLiteral("(?i)\\bbearer\\s+[A-Za-z0-9._~+/=\\-]{8,}")),
         QStringLiteral("Bearer ***")},
        {QRegularExpression(
             QStringLiteral("(?i)((?:api[_-]?key|token|secret|password)[\"']?\\s*[:=]\\s*[\"']?)"
                            "[^\\s\"',;}&]+")),
         QStringLiteral("\\1***")},
    };
    // Order matters: in "token: Bearer abcdefgh" the last pattern takes only the word Bearer as
    // the value, so the bearer pattern has to mask abcdefgh before it.
    for (const auto &[pattern, replacement] : patterns)
        text.replace(pattern, replacement);
    return text;
}
