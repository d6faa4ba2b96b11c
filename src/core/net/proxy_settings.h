#pragma once

#include <QNetworkProxy>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

// How the app and the runtime reach the outside: directly, through the proxy the system names (the
// environment's HTTPS_PROXY and friends, or the desktop's setting), or through one the user typed in.
enum class ProxyMode { Off, System, Manual };

struct ProxySettings
{
    ProxyMode mode = ProxyMode::System;
    QString address; // "http://host:port", "https://host:port" or "socks5://host:port", without credentials
    QString username;
    QString password;
    bool operator==(const ProxySettings &) const = default;
};

namespace proxy_settings {
// Why a typed address cannot be used, in Chinese; "" when it can.
QString addressProblem(const QString &address);
// The manual proxy's address with its credentials, as the runtime reads it; "" when there is none (another
// mode, or an address that cannot be used).
QString runtimeUrl(const ProxySettings &settings);
// The address as the app may show or log it: never the password.
QString shownUrl(const QString &url);
// The proxy the environment names for outward HTTPS (https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY, then
// the HTTP ones); "" when none.
QString environmentUrl(const QProcessEnvironment &environment);
// The proxy the system names: the environment's, else the desktop's as Qt reads it; "" when none.
QString systemUrl(const QProcessEnvironment &environment);
// Makes `environment` the runtime's for these settings: off removes every proxy variable, manual sets them
// (both spellings, so a variable of the user's shell cannot win), the system's keeps what is there or adds
// the desktop's proxy. Whenever a proxy is set, NO_PROXY covers 127.0.0.1, localhost and ::1, so the
// runtime's own calls to the local gateway stay direct.
void applyTo(QProcessEnvironment &environment, const ProxySettings &settings);
// The proxy for one of the app's own requests to `target`: none for off and for loopback addresses.
QNetworkProxy networkProxyFor(const ProxySettings &settings, const QUrl &target);
} // namespace proxy_settings
