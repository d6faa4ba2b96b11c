#include "features/about/about_qr_image_card.h"

#include "core/common/errors.h"
#include "core/net/http_fetch.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QCoroTimer>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {
// Address → load, for the whole run.
QHash<QString, std::shared_ptr<RemoteImageLoad>> &imageCache()
{
    // No lock guards the map, so it must be used from one thread only.
    static QHash<QString, std::shared_ptr<RemoteImageLoad>> cache;
    return cache;
}
} // namespace

AboutQrImageCard::AboutQrImageCard(const QString &imageUrl, QWidget *parent)
    : QWidget(parent), m_url(imageUrl)
{
    setObjectName(QStringLiteral("aboutQrImage"));
    setFixedSize(260, 260);
    setAccessibleName(QStringLiteral("交流群二维码"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    m_progress = makeLoadingBar(QStringLiteral("qrLoading"), QStringLiteral("正在加载二维码"), this);
    m_progress->setFixedWidth(120);
    m_address = makeLabel(imageUrl, "bodySmall", QStringLiteral("qrAddress"), this);
    m_address->setWordWrap(true);
    m_address->setAlignment(Qt::AlignCenter);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_progress, 0, Qt::AlignCenter);
    layout->addWidget(m_address, 0, Qt::AlignCenter);
    // Obtained once: a later change of the address is not picked up by this card.
    m_load = _resolveImageFuture(imageUrl);
    connect(m_load.get(), &RemoteImageLoad::settled, this, &AboutQrImageCard::_render);
    // A load found in the cache may have settled before this card existed and will not emit again,
    // so its present state is shown right away.
    _render();
}

std::shared_ptr<RemoteImageLoad> AboutQrImageCard::_resolveImageFuture(const QString &imageUrl)
{
    auto &cache = imageCache();
    // Pending loads are found too, so two cards opened together share one request.
    if (auto found = cache.constFind(imageUrl); found != cache.constEnd())
        return *found;
    auto load = std::make_shared<RemoteImageLoad>();
    // Inserted before the load starts, because the failure path looks for this entry to take it
    // out.
    cache.insert(imageUrl, load);
    _loadRemoteImage(imageUrl, load);
    return load;
}

QCoro::Task<> AboutQrImageCard::_loadRemoteImage(QString imageUrl, std::shared_ptr<RemoteImageLoad> load)
{
    QString failure;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        try {
            const QByteArray bytes = co_await fetchImageBytes(imageUrl);
            load->image = decodeUiImage(bytes);
            load->state = RemoteImageLoad::State::Done;
            emit load->settled();
            co_return;
        } catch (const std::exception &) {
            failure = errorMessage(std::current_exception());
        }
        if (attempt < attempts)
            co_await QCoro::sleepFor(retryStep * attempt);
    }
    // Forgotten, so that the next card built afresh tries again.
    auto &cache = imageCache();
    if (cache.value(imageUrl) == load)
        cache.remove(imageUrl);
    load->state = RemoteImageLoad::State::Failed;
    load->error = failure;
    emit load->settled();
}

QCoro::Task<QByteArray> AboutQrImageCard::fetchImageBytes(QString imageUrl)
{
    HttpGet get;
    get.url = imageUrl;
    get.headers = {{"cache-control", "no-cache"}, {"accept", "image/png,image/*;q=0.9,*/*;q=0.8"}};
    const QByteArray bytes = co_await httpGetBytes(get);
    if (bytes.isEmpty())
        throw StateError(QStringLiteral("Remote image is empty"));
    co_return bytes;
}

QImage AboutQrImageCard::decodeUiImage(const QByteArray &bytes)
{
    QImage image = QImage::fromData(bytes);
    if (image.isNull())
        throw FormatError(QStringLiteral("Remote image could not be decoded"));
    return image;
}

QString AboutQrImageCard::shownText() const
{
    // isVisible() is also false while a parent is hidden, so a failed load gives an empty text
    // until the card is really on screen.
    return m_address->isVisible() ? m_address->text() : QString();
}

void AboutQrImageCard::_render()
{
    m_progress->setVisible(m_load->state == RemoteImageLoad::State::Pending);
    m_address->setVisible(m_load->state == RemoteImageLoad::State::Failed);
    update();
}

void AboutQrImageCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath box;
    // The half pixel inset centres the 1 px border on whole pixels, which keeps its straight edges
    // sharp and inside the widget.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    const ShellPalette &palette = ShellPalette::current();
    painter.fillPath(box, palette.pillBackground);
    if (m_load->state == RemoteImageLoad::State::Done) {
        // Scaled to cover the whole box.
        const QImage scaled =
            m_load->image.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // Centres the crop: a 600 x 300 image is scaled to 520 x 260, so the offset is (130, 0)
        // and 130 px are lost on each side.
        const QPoint offset((scaled.width() - width()) / 2, (scaled.height() - height()) / 2);
        painter.setClipPath(box);
        painter.drawImage(QPoint(0, 0), scaled, QRect(offset, size()));
        painter.setClipping(false);
    }
    // Drawn last and without the clip, so the image does not cover the border and the clip does
    // not cut off its outer half.
    painter.setPen(QPen(palette.cardBorder, 1));
    painter.drawPath(box);
}
