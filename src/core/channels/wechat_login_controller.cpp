/*
 * Folds everything known about a running QR login into one state value that listeners can watch.
 * Events from the service's stream and the two coroutines, one starting a login and one re-reading
 * its QR link, each edit a copy of the current state and hand it to `_setState`, which replaces
 * the old value and announces both. Login events and a failed start draw a new event token;
 * loading and restoring a code keep the old one.
 */
#include "core/channels/wechat_login_controller.h"

#include <QTimer>

WechatLoginController::WechatLoginController(WechatPluginService &service, AsyncStateBase &pluginStatus,
                                             QObject *parent)
    : QObject(parent), m_service(service), m_pluginStatus(&pluginStatus)
{
    connect(&m_service.watchLoginEvents(), &WechatLoginEventStream::emitted, this,
            &WechatLoginController::_handleLoginEvent);
    // A login still running from before this holder was made shows its QR code again, quietly.
    QTimer::singleShot(0, this, [this] { syncCurrentQr(false); });
}

void WechatLoginController::_setState(const WechatLoginState &next)
{
    // Saved before the overwrite so listeners can compare; by the time they run, `state()` already
    // returns the new value.
    const WechatLoginState previous = m_state;
    m_state = next;
    emit stateChanged(previous, m_state);
}

QCoro::Task<> WechatLoginController::syncCurrentQr(bool clearIfConnected)
{
    // The controller may be destroyed while the read is suspended, so members are touched
    // afterwards only once this pointer proves non-null.
    QPointer<WechatLoginController> self(this);
    std::optional<QString> link;
    try {
        link = co_await m_service.readLatestLoginQrUrl();
    } catch (...) {
        // A failed read counts as having no link.
        link.reset();
    }
    if (!self)
        co_return;
    // Copied after the wait, because events may have changed the state meanwhile.
    WechatLoginState next = m_state;
    next.openQrDialog = false;
    next.message.reset();
    // With `clearIfConnected` true even a valid link is ignored: `qrReady` becomes `idle` and its
    // code is dropped.
    if (!clearIfConnected && link && !link->isEmpty()) {
        next.phase = WechatLoginPhase::qrReady;
        next.qrUrl = link;
    } else if (m_state.phase != WechatLoginPhase::loadingQr) {
        next.phase = WechatLoginPhase::idle;
        next.qrUrl.reset();
    } else {
        // A login still loading has no link yet; publishing here would erase its progress text.
        co_return;
    }
    _setState(next);
}

QCoro::Task<> WechatLoginController::startLogin()
{
    QPointer<WechatLoginController> self(this);
    WechatLoginState starting = m_state;
    starting.phase = WechatLoginPhase::loadingQr;
    starting.message = QStringLiteral("安装完成，正在打开扫码窗口...");
    starting.qrUrl.reset();
    starting.toast.reset();
    starting.openQrDialog = false;
    _setState(starting);
    try {
        co_await m_service.launchLogin();
        // The `started` event is on its way and moves the state on.
    } catch (...) {
        if (!self)
            co_return;
        WechatLoginState failed = m_state;
        failed.phase = WechatLoginPhase::failed;
        failed.qrUrl.reset();
        failed.message.reset();
        failed.toast = errorTextForm(std::current_exception());
        // Two identical failures in a row still differ by token, say 3 and 4.
        failed.eventToken = _nextEventToken();
        failed.openQrDialog = false;
        _setState(failed);
    }
}

void WechatLoginController::_handleLoginEvent(const WechatLoginEvent &event)
{
    WechatLoginState next = m_state;
    next.message.reset();
    next.openQrDialog = false;
    switch (event.stage) {
    case WechatLoginStage::started:
    case WechatLoginStage::qrUpdated:
        next.phase = WechatLoginPhase::qrReady;
        next.qrUrl = event.qrUrl;
        next.openQrDialog = true;
        next.toast = event.stage == WechatLoginStage::started
                         ? QStringLiteral("微信二维码已准备好。")
                         : QStringLiteral("微信二维码已更新，请扫描新的二维码。");
        break;
    case WechatLoginStage::scanned:
        // `qrUrl` stays from the copied state, so the scanned code is kept until the login ends.
        next.phase = WechatLoginPhase::scanned;
        next.toast = event.message;
        break;
    case WechatLoginStage::connected:
    case WechatLoginStage::failed: {
        if (m_pluginStatus)
            m_pluginStatus->invalidate();
        const bool connected = event.stage == WechatLoginStage::connected;
        next.phase = connected ? WechatLoginPhase::connected : WechatLoginPhase::failed;
        next.qrUrl.reset();
        // The fallback applies only when the message is absent; an empty one is kept.
        next.toast = event.message.value_or(connected ? QStringLiteral("微信已连接成功。")
                                                      : QStringLiteral("微信扫码超时，请重试。"));
        break;
    }
    }
    next.eventToken = _nextEventToken();
    _setState(next);
}
