/*
 * Sorts an error text into one of a few Chinese phrases by trying groups of case-insensitive
 * patterns in turn; the first group that matches decides. Specific causes come before general
 * words, so "network timeout" reads as a timeout.
 */
#include "core/common/network_words.h"

#include <QRegularExpression>

QString networkFailureWords(const QString &text)
{
    const auto says = [&text](const char *pattern) {
        return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption)
            .match(text)
            .hasMatch();
    };
    if (says("ENOTFOUND|EAI_AGAIN|getaddrinfo|name resolution"))
        return QStringLiteral("找不到服务器地址");
    if (says("ECONNREFUSED|connection refused"))
        return QStringLiteral("连接被拒绝");
    // Tried before the timeouts: "TLS handshake timeout" counts as a failed secure connection.
    if (says("certificate|CERT_|\\bSSL\\b|\\bTLS\\b|self[- ]signed"))
        return QStringLiteral("安全连接失败（证书无效或不受信任）");
    if (says("ETIMEDOUT|timed out|timeout|UND_ERR_CONNECT_TIMEOUT"))
        return QStringLiteral("连接超时");
    if (says("ECONNRESET|ENETUNREACH|EHOSTUNREACH|network connection error|fetch failed|socket hang up|"
             "connection error|network"))
        return QStringLiteral("网络连接失败");
    return {};
}
