/*
 * Shows a login link as a QR code on a card, centred in a dimmed layer that covers the host
 * widget. The constructor draws the code and builds the card, then sizes the layer to the host and
 * places the card; an event filter repeats that placement when the host resizes. present is the
 * way in for callers: it creates the dialog and waits through showInTurn, and it returns no word
 * on how the dialog was closed.
 */
#include "features/channels/wechat_qr_dialog.h"

#include "features/shared/dialog_turn.h"
#include "features/shared/icon_widget.h"
#include "features/shared/painted_box.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <qrcodegen.hpp>

namespace {
// Least distance in pixels between the card and each edge of the layer, as far as the layer has
// room for it.
constexpr int edgeDistance = 20;

// The dialog's card: its own surface, 18 px corners and a thin border.
class QrCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { paintDialogSurface(this, 18); }
};

} // namespace

// Draws a square of `size` physical pixels, black on white with no transparency. A link too long
// for the largest QR version makes the encoder throw.
QImage WechatQrDialog::renderQr(const QString &link, int size)
{
    using qrcodegen::QrCode;
    using qrcodegen::QrSegment;
    const std::string text = link.toStdString();
    const std::vector<QrSegment> segments = QrSegment::makeSegments(text.c_str());
    // The encoder takes the smallest version that holds the text. -1 lets it choose the mask, and
    // false keeps the low error correction level even where a higher one would fit.
    const QrCode code = QrCode::encodeSegments(segments, QrCode::Ecc::LOW, QrCode::MIN_VERSION,
                                               QrCode::MAX_VERSION, -1, false);
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    // quietZone is given for an image of imageSize pixels and scales with the real size: at twice
    // imageSize the white margin is twice as wide.
    const int quiet = qRound(double(quietZone) * size / imageSize);
    const int modules = code.getSize();
    const double step = double(size - 2 * quiet) / modules;
    // Module edges rounded to whole pixels: no blurred seams between neighbouring modules.
    const auto edge = [&](int index) { return quiet + qRound(index * step); };
    QPainter painter(&image);
    // Neighbours share a rounded edge. With a step of 7.6 the edges fall at 0, 8, 15 and 23 past
    // the margin, so modules are 8, 7 and 8 pixels wide. QRect counts its second corner as inside,
    // hence the -1: the middle module fills pixels 8 to 14.
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code.getModule(x, y))
                painter.fillRect(QRect(QPoint(edge(x), edge(y)), QPoint(edge(x + 1) - 1, edge(y + 1) - 1)),
                                 Qt::black);
    return image;
}

WechatQrDialog::WechatQrDialog(const QString &link, std::function<void()> copy, QWidget *host)
    : QDialog(host), m_link(link)
{
    // A layer inside the window rather than a window of its own: it dims what lies under it.
    setWindowFlags(Qt::Widget);
    setObjectName(QStringLiteral("wechatQrDialog"));
    setAccessibleName(QStringLiteral("扫码接入微信"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);

    m_card = new QrCard(this);
    m_card->setObjectName(QStringLiteral("wechatQrCard"));
    m_card->setFixedWidth(cardWidth);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(
        makeLabel(QStringLiteral("扫码接入微信"), "titleLarge", QStringLiteral("wechatQrTitle"), m_card));
    auto *hint = makeLabel(QStringLiteral("用微信直接扫这个二维码，扫完后页面会自动更新连接状态。"),
                           "bodyMedium", QStringLiteral("wechatQrHint"), m_card);
    hint->setWordWrap(true);
    titles->addWidget(hint);
    header->addLayout(titles, 1);
    m_closeIcon = new QToolButton(m_card);
    m_closeIcon->setObjectName(QStringLiteral("wechatQrCloseIcon"));
    m_closeIcon->setAccessibleName(QStringLiteral("关闭对话框"));
    m_closeIcon->setToolTip(QStringLiteral("关闭"));
    setThemedIcon(m_closeIcon, IconKind::Close, ColorRole::SecondaryText, 16);
    m_closeIcon->setAutoRaise(true);
    m_closeIcon->setFixedSize(32, 32);
    // The icon rejects and the button below accepts, but present passes neither result on, so both
    // simply close.
    connect(m_closeIcon, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(m_closeIcon, 0, Qt::AlignTop);
    column->addLayout(header);

    // The QR code's box: white whatever the theme.
    auto *box = new PaintedBox(PaintedBox::Fill::White, 18, m_card);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 14, 14, 14);
    m_image = new QLabel(box);
    m_image->setObjectName(QStringLiteral("wechatQrImage"));
    m_image->setAccessibleName(QStringLiteral("qr code"));
    m_image->setFixedSize(imageSize, imageSize);
    // The code is drawn in the host screen's physical pixels and then tagged with the ratio. At
    // ratio 2 it has twice the pixels each way yet still fills the same label, so the modules stay
    // sharp.
    const qreal ratio = host ? host->devicePixelRatioF() : 1.0;
    QPixmap pixmap = QPixmap::fromImage(renderQr(link, qRound(imageSize * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    m_image->setPixmap(pixmap);
    boxLayout->addWidget(m_image);
    column->addWidget(box, 0, Qt::AlignHCenter);

    // The note under the code: the pill box with 10 px corners.
    auto *note = new PaintedBox(PaintedBox::Fill::Pill, 10, m_card);
    auto *noteLayout = new QVBoxLayout(note);
    noteLayout->setContentsMargins(14, 14, 14, 14);
    auto *noteText = makeLabel(QStringLiteral("扫码成功后，请重启 OpenClaw 再继续使用。"), "bodyMedium",
                               QStringLiteral("wechatQrNote"), note);
    noteText->setWordWrap(true);
    noteLayout->addWidget(noteText);
    column->addWidget(note);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    m_copy = makeButton(QStringLiteral("复制扫码链接"), false, QStringLiteral("wechatQrCopy"), m_card);
    m_close = makeButton(QStringLiteral("关闭"), true, QStringLiteral("wechatQrClose"), m_card);
    for (QPushButton *button : {m_copy, m_close}) {
        button->setFixedHeight(44);
        buttons->addWidget(button);
    }
    // Copying leaves the dialog open, so the code can still be scanned.
    connect(m_copy, &QPushButton::clicked, this, [copy = std::move(copy)] {
        if (copy)
            copy();
    });
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    column->addLayout(buttons);

    // No layout manages the layer, so it takes the host's size here and follows it through the
    // filter. This has to come before _placeCard, which reads the layer's size.
    if (host) {
        host->installEventFilter(this);
        setGeometry(host->rect());
    }
    _placeCard();
}

void WechatQrDialog::_placeCard()
{
    const QSize hint = m_card->sizeHint();
    // A layer 300 px wide leaves 260 for the card, which gets that or cardWidth, whichever is
    // less. The lower bound of 0 covers a layer narrower than both margins.
    const int width = qMin(cardWidth, qMax(0, this->width() - 2 * edgeDistance));
    m_card->setFixedWidth(width);
    // Wrapped labels need more height as the card narrows, so the height is asked for at the
    // chosen width. The size hint stands in when the layout gives no such height.
    const int height = qMin(m_card->heightForWidth(width) > 0 ? m_card->heightForWidth(width) : hint.height(),
                            qMax(0, this->height() - 2 * edgeDistance));
    // Centred, but never higher than the margin. If the card wants 600 px in a layer of 500, it
    // gets 460 and starts at 20.
    m_card->setGeometry((this->width() - width) / 2, qMax(edgeDistance, (this->height() - height) / 2), width,
                        height);
}

bool WechatQrDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        _placeCard();
    }
    // Passed on rather than swallowed, so the host still handles its own resize.
    return QDialog::eventFilter(watched, event);
}

void WechatQrDialog::paintEvent(QPaintEvent *)
{
    // Covers the whole layer; the card is a child and is painted on top of the dimming.
    QPainter painter(this);
    painter.fillRect(rect(), ShellPalette::current().scrim);
}

void WechatQrDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // An overlay inside the window: it takes the keyboard itself (Esc closes it).
    raise();
    setFocus();
}

void WechatQrDialog::mousePressEvent(QMouseEvent *event)
{
    // A press on an empty part of the card can travel up to this handler, so the position is
    // tested before closing. The base class is not called, which keeps the press from going on to
    // the host below.
    if (!m_card->geometry().contains(event->position().toPoint()))
        reject();
}

// The dialog is a child of the host and may be deleted with it while this waits; the QPointer then
// turns null instead of dangling.
QCoro::Task<> WechatQrDialog::present(QWidget *host, QString link, std::function<void()> copy)
{
    QPointer<QDialog> dialog = new WechatQrDialog(link, std::move(copy), host);
    co_await showInTurn(dialog);
}
