#pragma once

#include <QCoroTask>
#include <QImage>
#include <QWidget>
#include <chrono>
#include <memory>

class QLabel;
class QProgressBar;

// One load of a remote image, shared by every card that shows the same address.
class RemoteImageLoad : public QObject
{
    Q_OBJECT
public:
    enum class State { Pending, Done, Failed };
    State state = State::Pending;
    QImage image;
    QString error;

signals:
    void settled();
};

// The community QR code: a 260 x 260 rounded box showing the image from the download server. An image is
// fetched once per run however often the page opens; a load that failed three times is forgotten, so the
// next page tries again.
class AboutQrImageCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int attempts = 3;
    static constexpr std::chrono::milliseconds retryStep{450}; // wait after attempt n: n x 450 ms

    explicit AboutQrImageCard(const QString &imageUrl, QWidget *parent = nullptr);
    RemoteImageLoad::State state() const { return m_load->state; }
    // The text shown instead of the image: the address, after a failure.
    QString shownText() const;

    static QCoro::Task<QByteArray> fetchImageBytes(QString imageUrl);
    static QImage decodeUiImage(const QByteArray &bytes);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static std::shared_ptr<RemoteImageLoad> _resolveImageFuture(const QString &imageUrl);
    static QCoro::Task<> _loadRemoteImage(QString imageUrl, std::shared_ptr<RemoteImageLoad> load);
    void _render();

    QString m_url;
    std::shared_ptr<RemoteImageLoad> m_load;
    QProgressBar *m_progress;
    QLabel *m_address;
};
