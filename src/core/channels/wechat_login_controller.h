#pragma once

#include "core/channels/wechat_plugin_service.h"
#include "core/common/async_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <optional>

enum class WechatLoginPhase { idle, loadingQr, qrReady, scanned, connected, failed };

struct WechatLoginState
{
    WechatLoginPhase phase = WechatLoginPhase::idle;
    int eventToken = 0;             // changes exactly when a message or a dialog is due
    std::optional<QString> qrUrl;   // the QR code to show
    std::optional<QString> message; // progress text while a login starts
    std::optional<QString> toast;   // the message bar of the current event
    bool openQrDialog = false;      // a new QR code: the page opens its dialog
    bool operator==(const WechatLoginState &) const = default;
};

// The app-wide state of the WeChat QR login: starts logins, turns the service's events into state, and
// restores a running login's QR code when made again. Pages compare event tokens to show each message once.
class WechatLoginController : public QObject
{
    Q_OBJECT
public:
    // `pluginStatus` is read again whenever a login ends.
    WechatLoginController(WechatPluginService &service, AsyncStateBase &pluginStatus,
                          QObject *parent = nullptr);

    const WechatLoginState &state() const { return m_state; }
    // Never fails: a failed start becomes the `failed` state with its reason as the message.
    QCoro::Task<> startLogin();
    QCoro::Task<> syncCurrentQr(bool clearIfConnected = false);

signals:
    void stateChanged(const WechatLoginState &previous, const WechatLoginState &current);

private:
    void _handleLoginEvent(const WechatLoginEvent &event);
    int _nextEventToken() { return ++m_eventCounter; }
    void _setState(const WechatLoginState &next);

    WechatPluginService &m_service;
    QPointer<AsyncStateBase> m_pluginStatus;
    WechatLoginState m_state;
    int m_eventCounter = 0;
};
