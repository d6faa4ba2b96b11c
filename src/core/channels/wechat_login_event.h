#pragma once

#include <QObject>
#include <QString>
#include <optional>

enum class WechatLoginStage { started, qrUpdated, scanned, connected, failed };

// One step of a WeChat QR login as the service reports it.
struct WechatLoginEvent
{
    WechatLoginStage stage = WechatLoginStage::started;
    std::optional<QString> qrUrl;
    std::optional<QString> message;

    static WechatLoginEvent started(const QString &qrUrl) { return {WechatLoginStage::started, qrUrl, {}}; }
    static WechatLoginEvent qrUpdated(const QString &qrUrl)
    {
        return {WechatLoginStage::qrUpdated, qrUrl, {}};
    }
    static WechatLoginEvent scanned()
    {
        return {WechatLoginStage::scanned, {}, QStringLiteral("已扫码，正在等待微信确认。")};
    }
    static WechatLoginEvent connected()
    {
        return {WechatLoginStage::connected, {}, QStringLiteral("微信已连接成功。")};
    }
    static WechatLoginEvent failed(const QString &message) { return {WechatLoginStage::failed, {}, message}; }
};

// What launchLogin() hands back once the first QR code is shown; it carries nothing.
struct WechatLoginStartResult
{
};

// The login events as a broadcast: any number of listeners, each getting what is emitted after it connected,
// always from the event loop after the emitting step has finished.
class WechatLoginEventStream : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void post(const WechatLoginEvent &event)
    {
        QMetaObject::invokeMethod(
            this, [this, event] { emit emitted(event); }, Qt::QueuedConnection);
    }

signals:
    void emitted(const WechatLoginEvent &event);
};
