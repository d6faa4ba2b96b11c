/*
 * Shows the pending Telegram pairing requests and lets the user approve or reject one at a time.
 * The list lives in a provider reached through the channels handle; reading, approving and
 * rejecting go to its notifier, and its changed signal leads back to render(). render() works out
 * the selected request from the list and the remembered code, then brings buttons, queue and
 * details in line with it. The panel's own state is the selected code, the two flags for a running
 * decision and the list last drawn as tiles.
 */
#include "features/pairing/pairing_management_panel.h"
#include "features/shared/painted_box.h"

#include "features/pairing/pairing_request_tile.h"
#include "features/shared/card_box.h"
#include "features/shared/drawer_frame.h"
#include "features/shared/message_bar.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace detail {
// A full-width outlined box (10 px corners, 14 px inside): the label in small type, the value bold.
class PairingStatusLine : public QWidget
{
public:
    PairingStatusLine(const QString &label, const QString &value, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("pairingStatusLine"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(6);
        name = makeLabel(label, "bodySmall", QStringLiteral("statusLineLabel"), this);
        // The parameter hides the member of the same name, so the label has to be reached through
        // this->; a bare value would be the text.
        this->value = makeLabel(value, "titleLarge", QStringLiteral("statusLineValue"), this);
        this->value->setWordWrap(true);
        this->value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Starts from the font the label already has, so the weight changes and the rest of its
        // style stays.
        QFont bold = this->value->font();
        bold.setWeight(QFont::Bold);
        this->value->setFont(bold);
        column->addWidget(name);
        column->addWidget(this->value);
        setAccessibleName(label);
    }
    // Joins label and value with a full-width colon; detailLines() returns the lines in this form.
    QString text() const { return name->text() + QStringLiteral("：") + value->text(); }

    QLabel *name;
    QLabel *value;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ShellPalette::current().cardBorder, 1));
        painter.setBrush(Qt::NoBrush);
        // A 1 px pen is centred on its path, so the path is moved in by half a pixel. For a box
        // 200 wide it runs from 0.5 to 199.5 and the stroke covers 0 to 200; on the bare rectangle
        // half of the line would be cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// A card of the panel: the dashboard card frame with 20 px inside.
CardBox *panelCard(QWidget *parent, const QString &name)
{
    auto *card = new CardBox(parent);
    card->setObjectName(name);
    // With no spacing of its own the card leaves the gaps to the addSpacing() calls of its
    // callers, and no gap is counted twice.
    card->body()->setSpacing(0);
    return card;
}

// Title (small headline) and description, 6 px apart.
void addSectionHeader(QVBoxLayout *column, QWidget *parent, const QString &title, const QString &description)
{
    column->addWidget(makeLabel(title, "headlineSmall", QStringLiteral("sectionTitle"), parent));
    column->addSpacing(6);
    auto *about = makeLabel(description, "bodyMedium", QStringLiteral("sectionDescription"), parent);
    about->setWordWrap(true);
    column->addWidget(about);
}

// The hero card of the pairing page: a pill, the title and what to do.
QWidget *heroCard(QWidget *parent)
{
    auto *card = panelCard(parent, QStringLiteral("pairingHero"));
    QVBoxLayout *column = card->body();
    auto *pill = makeLabel(QStringLiteral("配对队列"), "pillOn", QStringLiteral("heroPill"), card);
    pill->setContentsMargins(10, 6, 10, 6);
    auto *pillHolder = new PaintedBox(PaintedBox::Fill::Accent, -1, card);
    auto *pillLayout = new QHBoxLayout(pillHolder);
    pillLayout->setContentsMargins(0, 0, 0, 0);
    pillLayout->addWidget(pill);
    // The left alignment keeps the pill at its own width; without it the accent fill would stretch
    // across the card.
    column->addWidget(pillHolder, 0, Qt::AlignLeft);
    column->addSpacing(18);
    column->addWidget(
        makeLabel(QStringLiteral("Telegram 配对管理"), "headlineSmall", QStringLiteral("heroTitle"), card));
    column->addSpacing(10);
    auto *about =
        makeLabel(QStringLiteral("让用户先私聊 Telegram 机器人，然后在这里查待审请求，再决定批准或拒绝。"),
                  "bodyMedium", QStringLiteral("heroText"), card);
    about->setWordWrap(true);
    about->setMaximumWidth(860);
    column->addWidget(about);
    return card;
}
} // namespace detail

PairingManagementPanel::PairingManagementPanel(PageContext &context, ChannelsHandle &channels,
                                               Options options, QWidget *parent)
    : QWidget(parent), m_context(context), m_channels(channels), m_options(std::move(options))
{
    setObjectName(QStringLiteral("pairingPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_options.showHeader) {
        m_hero = detail::heroCard(this);
        column->addWidget(m_hero);
        column->addSpacing(18);
    }

    // Actions.
    auto *actions = detail::panelCard(this, QStringLiteral("pairingActions"));
    detail::addSectionHeader(actions->body(), actions, QStringLiteral("待审配对"),
                             QStringLiteral("查询后选中一个请求，就可以在这里直接批准或拒绝。"));
    actions->body()->addSpacing(18);
    auto *buttons = new QWidget(actions);
    auto *flow = new FlowLayout(buttons, 10, Qt::AlignLeft);
    m_refresh = makeButton(QStringLiteral("查询待审配对"), true, QStringLiteral("refreshPairing"), buttons);
    m_approve = makeButton(QStringLiteral("批准当前配对"), false, QStringLiteral("approvePairing"), buttons);
    m_reject = makeButton(QStringLiteral("拒绝当前配对"), false, QStringLiteral("rejectPairing"), buttons);
    flow->addWidget(m_refresh);
    flow->addWidget(m_approve);
    flow->addWidget(m_reject);
    // The button needs both a label and an action. Since it is not made otherwise, its click
    // handler can call backAction without a check.
    if (!m_options.backLabel.isEmpty() && m_options.backAction) {
        m_back = makeButton(m_options.backLabel, false, QStringLiteral("pairingBack"), buttons);
        flow->addWidget(m_back);
        connect(m_back, &QPushButton::clicked, this, [this] { m_options.backAction(); });
    }
    actions->body()->addWidget(buttons);
    column->addWidget(actions);
    column->addSpacing(14);
    // The handler touches no widget: the new list and the loading state arrive through the
    // provider's changed signal.
    connect(m_refresh, &QPushButton::clicked, this,
            [this] { m_channels.telegramPairingRequestsNotifier().refresh(); });
    connect(m_approve, &QPushButton::clicked, this, [this] { _approveCurrent(); });
    connect(m_reject, &QPushButton::clicked, this, [this] { _rejectCurrent(); });

    // Queue and details.
    auto *columnsHolder = new QWidget(this);
    // Starts stacked; resizeEvent() turns the same layout into a row when the panel is wide
    // enough, so the two cards are never rebuilt for it.
    m_columns = new QBoxLayout(QBoxLayout::TopToBottom, columnsHolder);
    m_columns->setContentsMargins(0, 0, 0, 0);
    m_columns->setSpacing(14);
    auto *queue = detail::panelCard(columnsHolder, QStringLiteral("pairingQueue"));
    detail::addSectionHeader(
        queue->body(), queue, QStringLiteral("待审列表"),
        QStringLiteral("每次点“查询待审配对”都会重新读取 OpenClaw 的 Telegram 配对队列。"));
    queue->body()->addSpacing(14);
    auto *statusLine = new detail::PairingStatusLine(QStringLiteral("当前队列"), QString(), queue);
    // Keeps the value label alone, since render() rewrites the count or the loading text and the
    // caption stays.
    m_status = statusLine->value;
    queue->body()->addWidget(statusLine);
    queue->body()->addSpacing(14);
    m_queueMessage = makeLabel(QString(), "bodyMedium", QStringLiteral("queueMessage"), queue);
    m_queueMessage->setWordWrap(true);
    queue->body()->addWidget(m_queueMessage);
    m_tiles = new QWidget(queue);
    auto *tiles = new QVBoxLayout(m_tiles);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(10);
    queue->body()->addWidget(m_tiles);
    // Takes up the spare height, so the content stays at the top when the card beside it is
    // taller.
    queue->body()->addStretch();

    auto *details = detail::panelCard(columnsHolder, QStringLiteral("pairingDetails"));
    detail::addSectionHeader(
        details->body(), details, QStringLiteral("请求详情"),
        QStringLiteral("选中一个待审请求后，这里会显示配对码、Telegram 用户 ID 和元数据。"));
    details->body()->addSpacing(14);
    m_detailMessage = makeLabel(QStringLiteral("先从待审列表里选中一个请求。"), "bodyMedium",
                                QStringLiteral("detailMessage"), details);
    details->body()->addWidget(m_detailMessage);
    m_detailLines = new QWidget(details);
    auto *lines = new QVBoxLayout(m_detailLines);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(10);
    details->body()->addWidget(m_detailLines);
    details->body()->addStretch();
    // Equal stretch shares the width evenly in a row: 814 px less the gap of 14 leaves 400 for
    // each card, as long as their minimum widths allow it.
    m_columns->addWidget(queue, 1);
    m_columns->addWidget(details, 1);
    column->addWidget(columnsHolder);
    column->addSpacing(18);

    AsyncState<QList<PairingRequest>> &requests = m_channels.telegramPairingRequestsProvider();
    connect(&requests, &AsyncStateBase::changed, this, &PairingManagementPanel::render);
    // Draws what the provider holds already. The signal is connected before this, so a later
    // change is not missed.
    render();
    // The first read runs once, after the panel has been drawn; later panels show the last list first.
    QPointer<PairingManagementPanel> self(this);
    // With this as the context object, Qt drops the call if the panel is destroyed before the
    // event loop reaches it.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_channels.telegramPairingRequestsNotifier().refresh();
    });
}

// Finds the request that the buttons act on. With codes A1 and B2 and B2 remembered, it returns
// B2; if B2 has left the list, or no code was picked, it returns A1, the first; an empty list
// gives nothing. render() and _decide() both go through it, so the marked request and the decided
// one follow the same rule.
std::optional<PairingRequest>
PairingManagementPanel::_selectedRequest(const QList<PairingRequest> &requests,
                                         const std::optional<QString> &selectedCode)
{
    if (requests.isEmpty())
        return std::nullopt;
    if (selectedCode)
        for (const PairingRequest &request : requests)
            if (request.code == *selectedCode)
                return request;
    return requests.first();
}

void PairingManagementPanel::render()
{
    const AsyncState<QList<PairingRequest>> &state = m_channels.telegramPairingRequestsProvider();
    // A provider without a value is read as an empty list, so the messages below have to tell "not
    // read yet" from "nothing pending" by the loading flag.
    const QList<PairingRequest> requests = state.valueOrNull().value_or(QList<PairingRequest>{});
    const bool loading = state.isLoading();
    // A read and a decision block each other: while one of them runs, refresh, approve and reject
    // are all disabled.
    const bool busy = loading || m_approving || m_rejecting;
    const std::optional<PairingRequest> selected = _selectedRequest(requests, m_selectedCode);

    m_refresh->setEnabled(!busy);
    m_approve->setText(m_approving ? QStringLiteral("批准中") : QStringLiteral("批准当前配对"));
    m_reject->setText(m_rejecting ? QStringLiteral("拒绝中") : QStringLiteral("拒绝当前配对"));
    m_approve->setEnabled(!busy && selected.has_value());
    m_reject->setEnabled(!busy && selected.has_value());
    m_status->setText(loading ? QStringLiteral("正在读取待审请求")
                              : QStringLiteral("已加载待审请求：%1").arg(requests.size()));

    // The error is tested first, so the tiles are hidden then whatever the list holds.
    if (state.hasError()) {
        m_queueMessage->setText(QStringLiteral("读取待审请求失败：") + state.errorTextForm());
        setTextStyle(m_queueMessage, "error");
        m_queueMessage->show();
        m_tiles->hide();
    } else if (requests.isEmpty() && loading) {
        // Asking the runtime takes a while: nothing is claimed about the queue until it answers.
        m_queueMessage->setText(QStringLiteral("正在向 OpenClaw 读取待审请求，请稍候…"));
        setTextStyle(m_queueMessage, "bodyMedium");
        m_queueMessage->show();
        m_tiles->hide();
    } else if (requests.isEmpty()) {
        m_queueMessage->setText(
            QStringLiteral("暂无待审请求。有人私聊你的 Telegram 机器人时，会在这里等待你的批准。"));
        setTextStyle(m_queueMessage, "bodyMedium");
        m_queueMessage->show();
        m_tiles->hide();
    } else {
        // Also reached while a known list is being read again: the old tiles stay visible, and the
        // status line alone reports the reading.
        m_queueMessage->hide();
        m_tiles->show();
    }
    // Both run even when the tiles are hidden, so that the tiles and the remembered list do not
    // fall behind the provider.
    _renderQueue(requests, selected);
    _renderDetails(selected);
}

void PairingManagementPanel::_renderQueue(const QList<PairingRequest> &requests,
                                          const std::optional<PairingRequest> &selected)
{
    // Tiles are built again only when the list itself changed; a new selection only repaints them.
    if (requests != m_shownRequests) {
        m_shownRequests = requests;
        clearLayout(m_tiles->layout());
        for (const PairingRequest &request : requests) {
            auto *tile = new PairingRequestTile(request, false, m_tiles);
            // Copied for the click handler, because request refers to an element of a list that
            // may be gone by the time of the click.
            const QString code = request.code;
            connect(tile, &QAbstractButton::clicked, this, [this, code] { _select(code); });
            m_tiles->layout()->addWidget(tile);
        }
    }
    // Covers kept and new tiles alike. New ones are created unselected and get their mark here;
    // with no selection, the mark is taken off.
    for (PairingRequestTile *tile : tiles())
        tile->setSelected(selected && tile->request().code == selected->code);
}

void PairingManagementPanel::_renderDetails(const std::optional<PairingRequest> &selected)
{
    m_detailMessage->setVisible(!selected);
    m_detailLines->setVisible(selected.has_value());
    // Cleared before the early return, so the lines of an earlier request do not stay behind when
    // nothing is selected. Unlike the tiles, these lines are made anew on each render.
    clearLayout(m_detailLines->layout());
    if (!selected)
        return;
    // Replaces an empty field with a readable text: a request without an ID shows "未提供", one
    // without metadata "无附加信息". The code is shown as it is.
    const auto orElse = [](const QString &value, const QString &fallback) {
        return value.isEmpty() ? fallback : value;
    };
    const QList<std::pair<QString, QString>> lines{
        {QStringLiteral("配对码"), selected->code},
        {QStringLiteral("用户 ID"), orElse(selected->id, QStringLiteral("未提供"))},
        {QStringLiteral("创建时间"), orElse(selected->createdAt, QStringLiteral("未提供"))},
        {QStringLiteral("元数据"), orElse(selected->meta, QStringLiteral("无附加信息"))},
    };
    for (const auto &[label, value] : lines)
        m_detailLines->layout()->addWidget(new detail::PairingStatusLine(label, value, m_detailLines));
}

void PairingManagementPanel::_select(const QString &code)
{
    // The code is remembered instead of the request, so the selection survives a refresh that
    // still contains it. render() then finds the list unchanged and keeps the tiles, the clicked
    // one among them.
    m_selectedCode = code;
    render();
}

QList<PairingRequestTile *> PairingManagementPanel::tiles() const
{
    return widgetsIn<PairingRequestTile>(m_tiles->layout());
}

QStringList PairingManagementPanel::detailLines() const
{
    QStringList lines;
    // isHidden() tells whether this widget itself was hidden. isVisible() would also be false
    // while the panel around it is not on screen yet, and the lines would then be missing.
    if (m_detailLines->isHidden())
        return lines;
    // The cast relies on _renderDetails() putting nothing but PairingStatusLine into this layout.
    // The class has no Q_OBJECT, so qobject_cast cannot check it; another kind of widget here
    // would break the cast.
    for (QWidget *line : widgetsIn<QWidget>(m_detailLines->layout()))
        lines << static_cast<detail::PairingStatusLine *>(line)->text();
    return lines;
}

QString PairingManagementPanel::detailMessage() const
{
    // Gives the text as the user would find it: empty once a request is selected and the hint is
    // hidden.
    return m_detailMessage->isHidden() ? QString() : m_detailMessage->text();
}

QString PairingManagementPanel::queueMessage() const
{
    // Empty while the tiles are shown, because render() hides the label then without clearing its
    // old text.
    return m_queueMessage->isHidden() ? QString() : m_queueMessage->text();
}

QString PairingManagementPanel::statusText() const
{
    return m_status->text();
}

bool PairingManagementPanel::isSideBySide() const
{
    return m_columns->direction() == QBoxLayout::LeftToRight;
}

void PairingManagementPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The limit itself already counts as wide: at exactly sideBySideFrom the cards stand in a row,
    // one pixel less stacks them. The direction is set on a change alone, which spares the layout
    // needless work while the window is dragged.
    const auto direction = width() >= sideBySideFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_columns->direction() != direction)
        m_columns->setDirection(direction);
}

QCoro::Task<> PairingManagementPanel::_approveCurrent()
{
    co_await _decide(true);
}

QCoro::Task<> PairingManagementPanel::_rejectCurrent()
{
    co_await _decide(false);
}

QCoro::Task<> PairingManagementPanel::_decide(bool approve)
{
    const AsyncState<QList<PairingRequest>> &state = m_channels.telegramPairingRequestsProvider();
    // Works out the selection anew and keeps a copy in the coroutine, so the code stays valid when
    // the list is replaced during the await.
    const std::optional<PairingRequest> request =
        _selectedRequest(state.valueOrNull().value_or(QList<PairingRequest>{}), m_selectedCode);
    MessageBar &messages = m_context.messages;
    // The buttons are disabled without a selection, but the list can still change between the last
    // render and this call.
    if (!request) {
        messages.showMessage(QStringLiteral("先从待审列表里选中一个请求。"));
        co_return;
    }
    // The flag has to be set before render(): that disables the buttons and gives the pressed one
    // its running text, so a second decision cannot be started from them until this one ends.
    QPointer<PairingManagementPanel> self(this);
    (approve ? m_approving : m_rejecting) = true;
    render();
    TelegramPairingRequestsNotifier &notifier = m_channels.telegramPairingRequestsNotifier();
    try {
        if (approve)
            co_await notifier.approve(request->code);
        else
            co_await notifier.reject(request->code);
        if (self) {
            // The decided code is forgotten, so the next render marks the first request left.
            // After a failure it is kept, and the same request stays selected for another try if
            // it is still listed.
            m_selectedCode.reset();
            messages.showMessage(approve ? QStringLiteral("已批准当前配对。")
                                         : QStringLiteral("已拒绝当前配对。"));
        }
    } catch (...) {
        // The text is taken inside the handler, where the current exception is still available.
        // The panel is needed for showing it, so a failure after the panel is gone stays silent.
        const QString failure = errorTextForm(std::current_exception());
        if (self)
            messages.showMessage(
                (approve ? QStringLiteral("批准配对失败：") : QStringLiteral("拒绝配对失败：")) + failure);
    }
    // Success and failure both arrive here, since the handler above lets no exception through. If
    // the flag stayed set, the buttons would remain disabled for the life of the panel.
    if (self) {
        (approve ? m_approving : m_rejecting) = false;
        render();
    }
}

void openTelegramPairingDrawer(PageContext &context, ChannelsHandle &channels)
{
    // Without an overlay host the drawer goes over the window that holds the message bar, as there
    // is no page widget here to ask for its window.
    QWidget *host = context.overlayHost ? context.overlayHost : context.messages.window();
    DrawerFrame::open(host, QStringLiteral("Telegram 配对管理"),
                      new PairingManagementPanel(context, channels, PairingManagementPanel::Options{}));
}
