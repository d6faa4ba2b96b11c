#include "features/channels/wechat_connect_card.h"

#include "app/theme/app_theme.h"
#include "features/shared/ui_helpers.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace detail {
class WechatExpandedBody : public QWidget
{
public:
    explicit WechatExpandedBody(std::function<void()> refresh)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        auto *box = new StateBox(this);
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(14, 14, 14, 14);
        boxColumn->setSpacing(6);
        headline = makeLabel(QString(), "titleLarge", QStringLiteral("wechatHeadline"), box);
        detail = makeLabel(QString(), "bodyMedium", QStringLiteral("wechatDetail"), box);
        detail->setWordWrap(true);
        boxColumn->addWidget(headline);
        boxColumn->addWidget(detail);
        column->addWidget(box);
        auto *buttons = new QWidget(this);
        auto *flow = new FlowLayout(buttons, 10, Qt::AlignRight);
        refreshButton =
            makeButton(QStringLiteral("刷新状态"), false, QStringLiteral("refreshWechat"), buttons);
        QObject::connect(refreshButton, &QPushButton::clicked, this, [refresh] { refresh(); });
        flow->addWidget(refreshButton);
        column->addWidget(buttons);
    }

    QLabel *headline;
    QLabel *detail;
    QPushButton *refreshButton;

private:
    // The full-width state box: 16 px corners, a thin border, the card surface lightly tinted.
    class StateBox : public QWidget
    {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent *) override { paintPill(this, 16); }
    };
};
} // namespace detail

WechatConnectCard::WechatConnectCard(std::function<void()> refresh, QWidget *parent)
    : WechatConnectCard(new detail::WechatExpandedBody(std::move(refresh)), parent)
{}

WechatConnectCard::WechatConnectCard(detail::WechatExpandedBody *body, QWidget *parent)
    : ExpandableChannelCard(IconKind::Chat, QStringLiteral("微信"),
                            QStringLiteral("安装微信插件后，按提示扫码即可完成接入。"), body, parent),
      m_body(body)
{
    setObjectName(QStringLiteral("wechatCard"));
}

QString WechatConnectCard::_headline(const WechatPluginStatus &status)
{
    if (!status.installed)
        return QStringLiteral("先安装微信插件");
    if (status.connected)
        return QStringLiteral("微信已接入");
    return QStringLiteral("插件已安装，下一步扫码");
}

QString WechatConnectCard::_detail(const WechatPluginStatus &status)
{
    if (!status.installed && status.enabled)
        return QStringLiteral("当前已设为启用，但还没安装微信插件。请先完成安装，再继续扫码接入。");
    if (!status.installed)
        return QStringLiteral("会调用 OpenClaw 插件安装命令，安装完成后再继续扫码接入。");
    if (status.connected)
        return QStringLiteral("微信已经完成接入，现在可以直接启用、停用或重新扫码。");
    if (status.enabled)
        return QStringLiteral(
            "当前已设为启用，但还没完成扫码接入。点击“开始扫码”后，用微信直接扫码，页面会自动确认结果。");
    return QStringLiteral("点击“开始扫码”后，会直接在应用内生成二维码。扫码完成后，页面会自动更新连接状态。");
}

void WechatConnectCard::setView(const View &view)
{
    const bool on = view.status.installed && view.status.connected && view.status.enabled;
    ChannelCardState state;
    state.switchValue = on;
    state.statusText = on ? QStringLiteral("已启用") : QStringLiteral("未启用");
    state.expanded = view.expanded;
    state.switchChanged = view.switchChanged;
    setState(state);
    m_body->headline->setText(_headline(view.status));
    m_body->detail->setText(_detail(view.status));
    m_body->refreshButton->setEnabled(!view.busy);
}

QLabel *WechatConnectCard::headline() const
{
    return m_body->headline;
}
QLabel *WechatConnectCard::detailText() const
{
    return m_body->detail;
}
QPushButton *WechatConnectCard::refreshButton() const
{
    return m_body->refreshButton;
}
