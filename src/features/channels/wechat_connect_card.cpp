/*
 * Turns the plugin's status and the progress of a login into the words, buttons and switch of the
 * WeChat card. Free functions choose the texts, and the body owns the widgets. Between draws the
 * body keeps the actions, the cancel callback and whether the plugin is installed; clicks look
 * these up when they happen, so they act on the view drawn last. setView feeds header and body
 * from the same View.
 */
#include "features/channels/wechat_connect_card.h"

#include "features/shared/painted_box.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// No value, an empty string and mere whitespace all count as no code. The headline, the detail
// text and the button that opens the code use this one answer, so they agree.
bool qrShown(const std::optional<QString> &qrUrl)
{
    return qrUrl && !qrUrl->trimmed().isEmpty();
}

QString headlineOf(const WechatPluginStatus &status, bool showQr)
{
    // The order decides: a missing plugin comes first, whatever the other flags say. A connected
    // account with a code waiting is being scanned again, so it passes the second test and gets
    // the scanning headline.
    if (!status.installed)
        return QStringLiteral("先安装微信插件");
    if (status.connected && !showQr)
        return QStringLiteral("微信已接入");
    return QStringLiteral("插件已安装，下一步扫码");
}

QString detailOf(const WechatPluginStatus &status, bool showQr)
{
    // Runs from the narrowest case to the broadest. For example, installed, enabled and connected
    // with a code showing skips the first three tests and gets the text for an enabled but
    // unfinished login; without the code it stops at the third.
    if (!status.installed && status.enabled)
        return QStringLiteral("当前已设为启用，但还没安装微信插件。请先完成安装，再继续扫码接入。");
    if (!status.installed)
        return QStringLiteral("会调用 OpenClaw 插件安装命令，安装完成后再继续扫码接入。");
    if (status.connected && !showQr)
        return QStringLiteral("微信已经完成接入，现在可以直接启用、停用或重新扫码。");
    if (status.enabled)
        return QStringLiteral(
            "当前已设为启用，但还没完成扫码接入。点击“开始扫码”后，用微信直接扫码，页面会自动确认结果。");
    return QStringLiteral("点击“开始扫码”后，会直接在应用内生成二维码。扫码完成后，页面会自动更新连接状态。");
}

// One line per account of the running gateway; "" when it named none.
QString accountLines(const QList<WechatAccountCheck> &accounts)
{
    QStringList lines;
    for (const WechatAccountCheck &account : accounts) {
        QString state;
        // An account that is not configured is reported as such even if it is also marked as
        // running.
        if (!account.configured)
            state = QStringLiteral("Gateway 没有配置这个账号");
        else if (account.running)
            state = QStringLiteral("已接入，正在运行");
        else
            state = QStringLiteral("已配置，没有运行");
        // The last error is added whatever the state, so a running account can still show one.
        if (!account.lastError.trimmed().isEmpty())
            state += QStringLiteral("（最近的错误：%1）").arg(account.lastError.trimmed());
        // Both values go in through one arg call, which replaces the markers in a single pass.
        // With chained calls, a "%1" or "%2" inside an error text could be taken for a marker.
        lines << QStringLiteral("运行中的 Gateway：微信账号 %1 %2").arg(account.accountId, state);
    }
    return lines.join(QLatin1Char('\n'));
}
} // namespace

namespace detail {
class WechatExpandedBody : public QWidget
{
public:
    // Takes the actions over as a member; the button handlers read them there, and an empty one
    // makes its button do nothing.
    explicit WechatExpandedBody(WechatConnectCard::Actions actions) : m_actions(std::move(actions))
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        // The full-width box of the body: 16 px corners, a thin border, the card surface lightly tinted.
        auto *box = new PaintedBox(PaintedBox::Fill::Pill, 16, this);
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(14, 14, 14, 14);
        boxColumn->setSpacing(6);
        headline = makeLabel(QString(), "titleLarge", QStringLiteral("wechatHeadline"), box);
        detail = makeLabel(QString(), "bodyMedium", QStringLiteral("wechatDetail"), box);
        detail->setWordWrap(true);
        accounts = makeLabel(QString(), "bodySmall", QStringLiteral("wechatAccounts"), box);
        accounts->setWordWrap(true);
        // Lets the user select and copy an account name or an error text.
        accounts->setTextInteractionFlags(Qt::TextSelectableByMouse);
        accounts->hide();
        boxColumn->addWidget(headline);
        boxColumn->addWidget(detail);
        boxColumn->addWidget(accounts);
        column->addWidget(box);

        busyBox = new PaintedBox(PaintedBox::Fill::Pill, 16, this);
        busyBox->setObjectName(QStringLiteral("wechatBusyBox"));
        auto *busyColumn = new QVBoxLayout(busyBox);
        busyColumn->setContentsMargins(14, 14, 14, 14);
        busyColumn->setSpacing(10);
        auto *bar = new QProgressBar(busyBox);
        // Equal minimum and maximum of 0 make the bar run without a percentage, as no progress
        // figure is available.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(3);
        busyText = makeLabel(QString(), "bodyMedium", QStringLiteral("wechatBusyMessage"), busyBox);
        busyText->setWordWrap(true);
        cancel = makeButton(QStringLiteral("取消"), false, QStringLiteral("wechatCancel"), busyBox);
        // Connected once, yet it follows each view, because show replaces m_cancel rather than the
        // connection.
        QObject::connect(cancel, &QPushButton::clicked, this, [this] {
            if (m_cancel)
                m_cancel();
        });
        auto *busyRow = new QHBoxLayout;
        busyRow->setSpacing(10);
        busyRow->addWidget(busyText, 1);
        busyRow->addWidget(cancel, 0, Qt::AlignTop);
        busyColumn->addWidget(bar);
        busyColumn->addLayout(busyRow);
        busyBox->hide();
        column->addWidget(busyBox);

        auto *buttons = new QWidget(this);
        auto *flow = new FlowLayout(buttons, 10, Qt::AlignRight);
        primary = makeButton(QString(), true, QStringLiteral("wechatPrimary"), buttons);
        openQr = makeButton(QStringLiteral("打开二维码"), false, QStringLiteral("openWechatQr"), buttons);
        refresh = makeButton(QStringLiteral("刷新状态"), false, QStringLiteral("refreshWechat"), buttons);
        clear = makeButton(QStringLiteral("清空设置"), false, QStringLiteral("clearWechat"), buttons);
        const auto run = [](const std::function<void()> &action) {
            if (action)
                action();
        };
        // The same flag picks the button's label in show, so the action always matches the word
        // last drawn on it.
        QObject::connect(primary, &QPushButton::clicked, this,
                         [this, run] { run(m_installed ? m_actions.startScanning : m_actions.install); });
        QObject::connect(openQr, &QPushButton::clicked, this, [this, run] { run(m_actions.openQr); });
        QObject::connect(refresh, &QPushButton::clicked, this, [this, run] { run(m_actions.refresh); });
        QObject::connect(clear, &QPushButton::clicked, this, [this, run] { run(m_actions.clear); });
        for (QPushButton *button : {primary, openQr, refresh, clear})
            flow->addWidget(button);
        column->addWidget(buttons);
    }

    // This overload hides QWidget::show() for callers that hold the derived type. It redraws
    // everything from the view and does not make the body itself visible.
    void show(const WechatConnectCard::View &view)
    {
        // Must be stored before the primary button's label is chosen further down.
        m_installed = view.status.installed;
        const bool showQr = qrShown(view.qrUrl);
        headline->setText(headlineOf(view.status, showQr));
        detail->setText(detailOf(view.status, showQr));
        const QString running = accountLines(view.runningAccounts);
        accounts->setText(running);
        accounts->setAccessibleName(running);
        accounts->setVisible(!running.isEmpty());
        // Follows the presence of a message, not its text: an empty but present string still opens
        // the box. It is also separate from `busy`, which only disables buttons.
        busyBox->setVisible(view.busyMessage.has_value());
        busyText->setText(view.busyMessage.value_or(QString()));
        m_cancel = view.cancel;
        cancel->setVisible(bool(view.cancel));
        primary->setText(m_installed ? QStringLiteral("开始扫码") : QStringLiteral("安装插件"));
        primary->setEnabled(!view.busy);
        // Not tied to `busy`, so the code can be opened again while a login is still waiting for
        // the scan.
        openQr->setVisible(showQr);
        refresh->setEnabled(!view.busy);
        clear->setEnabled(!view.busy);
    }

    QLabel *headline;
    QLabel *detail;
    QLabel *accounts;
    QWidget *busyBox;
    QLabel *busyText;
    QPushButton *cancel;
    QPushButton *primary;
    QPushButton *openQr;
    QPushButton *refresh;
    QPushButton *clear;

private:
    WechatConnectCard::Actions m_actions;
    std::function<void()> m_cancel;
    bool m_installed = false;
};
} // namespace detail

// Builds the body first, since both the base class and m_body need the same pointer.
WechatConnectCard::WechatConnectCard(Actions actions, QWidget *parent)
    : WechatConnectCard(new detail::WechatExpandedBody(std::move(actions)), parent)
{}

WechatConnectCard::WechatConnectCard(detail::WechatExpandedBody *body, QWidget *parent)
    : ExpandableChannelCard(IconKind::Chat, QStringLiteral("微信"),
                            QStringLiteral("安装微信插件后，按提示扫码即可完成接入。"), body, parent),
      m_body(body)
{
    setObjectName(QStringLiteral("wechatCard"));
}

void WechatConnectCard::setView(const View &view)
{
    // All three are needed. Installed and enabled but not yet connected gives a switch that is off
    // and a "未启用" pill, although the detail text says the channel is set to enabled.
    const bool on = view.status.installed && view.status.connected && view.status.enabled;
    ChannelCardState state;
    state.switchValue = on;
    state.statusText = on ? QStringLiteral("已启用") : QStringLiteral("未启用");
    state.expanded = view.expanded;
    state.switchChanged = view.switchChanged;
    setState(state);
    m_body->show(view);
}

std::optional<QString> WechatConnectCard::shownBusyMessage() const
{
    // isHidden tells only whether the box itself was hidden. isVisible would also be false while a
    // parent is not shown, and the message would then be lost for a collapsed card.
    if (m_body->busyBox->isHidden())
        return std::nullopt;
    return m_body->busyText->text();
}
