#include "core/runtime/log_report.h"

#include <QRegularExpression>

bool log_report::isProblemLine(const QString &line)
{
    static const QRegularExpression problem(
        QStringLiteral(
            "\\b(error|err|warn|warning|fatal|panic|uncaught|unhandled)\\b|SecretRefResolutionError|"
            "Gateway failed to start|EADDRINUSE|ECONNREFUSED"),
        QRegularExpression::CaseInsensitiveOption);
    return problem.match(line).hasMatch();
}

namespace {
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
    std::sort(ordered.begin(), ordered.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &secret : ordered)
        if (secret.size() >= 4)
            text.replace(secret, QStringLiteral("***"));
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
    for (const auto &[pattern, replacement] : patterns)
        text.replace(pattern, replacement);
    return text;
}
