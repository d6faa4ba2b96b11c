/*
 * Turns the stored proxy choice into two things: environment variables for the runtime (applyTo)
 * and a QNetworkProxy for the app's own requests (networkProxyFor). Both check a manual address
 * with addressProblem first, so a bad one leaves the variables alone and gives the app a direct
 * connection. In system mode applyTo prefers what the environment names over the desktop's answer,
 * while networkProxyFor asks Qt afresh for the target at hand. What is remembered between calls is
 * the desktop's answer, cached in desktopUrl.
 */
#include "core/net/proxy_settings.h"

#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QSet>

namespace {
const QStringList proxyVariables{QStringLiteral("HTTPS_PROXY"), QStringLiteral("HTTP_PROXY"),
                                 QStringLiteral("ALL_PROXY")};
const QStringList loopbackNames{QStringLiteral("127.0.0.1"), QStringLiteral("localhost"),
                                QStringLiteral("::1")};

// Programs differ in which spelling they read. Callers pass the upper-case name, as lower-casing
// is the one conversion made here.
void setBoth(QProcessEnvironment &environment, const QString &name, const QString &value)
{
    environment.insert(name, value);
    environment.insert(name.toLower(), value);
}

void removeBoth(QProcessEnvironment &environment, const QString &name)
{
    environment.remove(name);
    environment.remove(name.toLower());
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The desktop's proxy for outward HTTPS, as Qt reads it (libproxy on Linux, the system's settings on
// Windows); "" when it names none. Asked once per run: the answer may take an automatic configuration
// script, and every OpenClaw command's start asks for it.
QString desktopUrl()
{
    static const QString answer = [] {
        const QList<QNetworkProxy> found = QNetworkProxyFactory::systemProxyForQuery(
            QNetworkProxyQuery(QUrl(QStringLiteral("https://api.telegram.org"))));
        // The first usable entry wins. A "no proxy" entry has an empty host name and is passed
        // over, as are types other than HTTP and SOCKS5.
        for (const QNetworkProxy &proxy : found) {
            if (proxy.hostName().isEmpty() || proxy.port() == 0)
                continue;
            if (proxy.type() == QNetworkProxy::HttpProxy)
                return QStringLiteral("http://%1:%2").arg(proxy.hostName()).arg(proxy.port());
            if (proxy.type() == QNetworkProxy::Socks5Proxy)
                return QStringLiteral("socks5://%1:%2").arg(proxy.hostName()).arg(proxy.port());
        }
        return QString();
    }();
    return answer;
}

bool isSocks(const QString &url)
{
    return url.startsWith(QLatin1String("socks"), Qt::CaseInsensitive);
}

// The variables for one proxy: an HTTP proxy carries every kind of traffic; a SOCKS5 one goes where SOCKS is
// understood (ALL_PROXY), and no HTTP proxy of the user's shell is left beside it.
void setProxyVariables(QProcessEnvironment &environment, const QString &url)
{
    for (const QString &name : proxyVariables)
        removeBoth(environment, name);
    if (isSocks(url)) {
        setBoth(environment, QStringLiteral("ALL_PROXY"), url);
        return;
    }
    for (const QString &name : proxyVariables)
        setBoth(environment, name, url);
}

void keepLoopbackDirect(QProcessEnvironment &environment)
{
    QStringList entries;
    QSet<QString> seen;
    for (const QString &name : {QStringLiteral("no_proxy"), QStringLiteral("NO_PROXY")})
        for (const QString &entry : environment.value(name).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString trimmed = entry.trimmed();
            if (!trimmed.isEmpty() && !seen.contains(trimmed.toLower())) {
                seen.insert(trimmed.toLower());
                entries << trimmed;
            }
        }
    // `seen` holds lower-cased text, so loopbackNames has to stay lower case for this lookup to
    // match.
    for (const QString &name : loopbackNames)
        if (!seen.contains(name))
            entries << name;
    setBoth(environment, QStringLiteral("NO_PROXY"), entries.join(QLatin1Char(',')));
}
} // namespace

QString proxy_settings::addressProblem(const QString &address)
{
    const QString trimmed = address.trimmed();
    const QString example = QStringLiteral("例如 http://127.0.0.1:7890 或 socks5://127.0.0.1:7891");
    if (trimmed.isEmpty())
        return QStringLiteral("请填写代理地址，%1。").arg(example);
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Asking for "://" refuses forms such as "http:7890", which has an accepted scheme but names
    // no host.
    if (!trimmed.contains(QLatin1String("://")) || !url.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("socks5")))
        return QStringLiteral("代理地址要以 http:// 或 socks5:// 开头，%1。").arg(example);
    if (!url.userInfo().isEmpty())
        return QStringLiteral("用户名和密码请填在下面的输入框里，不要写进地址。");
    if (url.host().isEmpty())
        return QStringLiteral("代理地址缺少主机名，%1。").arg(example);
    // QUrl gives -1 when the address has no port, so this refuses a missing port as well as port
    // 0.
    if (url.port() <= 0)
        return QStringLiteral("请写上代理的端口，%1。").arg(example);
    if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() || url.hasFragment())
        return QStringLiteral("代理地址只要协议、主机和端口，%1。").arg(example);
    return {};
}

QString proxy_settings::runtimeUrl(const ProxySettings &settings)
{
    if (settings.mode != ProxyMode::Manual || !addressProblem(settings.address).isEmpty())
        return {};
    const QUrl url(settings.address.trimmed());
    // Every character of the credentials but the unreserved ones encoded: a ':' or '@' in a password
    // cannot be read as part of the address.
    QString credentials;
    // A password without a user name is ignored. User "me" with password "a:b" gives "me:a%3Ab@".
    if (!settings.username.isEmpty())
        credentials = QString::fromLatin1(QUrl::toPercentEncoding(settings.username) + ':' +
                                          QUrl::toPercentEncoding(settings.password) + '@');
    QString host = url.host(QUrl::FullyEncoded);
    // QUrl returns an IPv6 host without its brackets; without them the port in ::1:7890 would run
    // into the address.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 address
    // Joined, not formatted: the encoded credentials hold '%'.
    return url.scheme().toLower() + QStringLiteral("://") + credentials + host + QLatin1Char(':') +
           QString::number(url.port());
}

// Text that does not parse gives "" instead of being echoed, since a password could still be in
// it. The user name stays in the result.
QString proxy_settings::shownUrl(const QString &url)
{
    QUrl parsed(url);
    if (!parsed.isValid())
        return {};
    return parsed.toString(QUrl::RemovePassword | QUrl::FullyEncoded);
}

QString proxy_settings::environmentUrl(const QProcessEnvironment &environment)
{
    // HTTP_PROXY is meant for plain http, so it is the last resort here. A variable holding just
    // blanks counts as unset.
    for (const QString &name :
         {QStringLiteral("HTTPS_PROXY"), QStringLiteral("ALL_PROXY"), QStringLiteral("HTTP_PROXY")})
        for (const QString &spelling : {name.toLower(), name}) {
            const QString value = environment.value(spelling).trimmed();
            if (!value.isEmpty())
                return value;
        }
    return {};
}

QString proxy_settings::systemUrl(const QProcessEnvironment &environment)
{
    const QString named = environmentUrl(environment);
    return named.isEmpty() ? desktopUrl() : named;
}

void proxy_settings::applyTo(QProcessEnvironment &environment, const ProxySettings &settings)
{
    // Off, an unusable manual address and a system without a proxy return early, so NO_PROXY is
    // rewritten just when a proxy is in force.
    switch (settings.mode) {
    case ProxyMode::Off:
        for (const QString &name : proxyVariables)
            removeBoth(environment, name);
        environment.remove(QStringLiteral("OPENCLAW_PROXY_URL"));
        return;
    case ProxyMode::Manual: {
        const QString url = runtimeUrl(settings);
        if (url.isEmpty())
            return; // an address that cannot be used was never saved; the environment stays as it was
        environment.remove(QStringLiteral("OPENCLAW_PROXY_URL"));
        setProxyVariables(environment, url);
        break;
    }
    case ProxyMode::System: {
        const QString named = systemUrl(environment);
        if (named.isEmpty())
            return;
        // Variables the environment already has are left exactly as they are; they are written
        // here just for the desktop's proxy.
        if (environmentUrl(environment).isEmpty())
            setProxyVariables(environment, named);
        break;
    }
    }
    keepLoopbackDirect(environment);
}

QNetworkProxy proxy_settings::networkProxyFor(const ProxySettings &settings, const QUrl &target)
{
    if (settings.mode == ProxyMode::Off || isLoopbackHost(target.host()))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    if (settings.mode == ProxyMode::System) {
        const QList<QNetworkProxy> found =
            QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(target));
        return found.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : found.first();
    }
    if (!addressProblem(settings.address).isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QUrl url(settings.address.trimmed());
    const QNetworkProxy::ProxyType type = url.scheme().toLower() == QLatin1String("socks5")
                                              ? QNetworkProxy::Socks5Proxy
                                              : QNetworkProxy::HttpProxy;
    // The credentials go in as typed: they are separate fields here, not part of a URL, so the
    // encoding of runtimeUrl would change them.
    return QNetworkProxy(type, url.host(), quint16(url.port()), settings.username, settings.password);
}
