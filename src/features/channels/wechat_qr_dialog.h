#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QImage>
#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

// The WeChat QR code to scan: drawn from the login's link, with a way to copy the link. It lies over the
// window it belongs to and dims it; a click on the dimmed area, Esc, the close icon and "关闭" close it.
class WechatQrDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int cardWidth = 560;
    static constexpr int imageSize = 280; // logical pixels, the quiet zone included
    static constexpr int quietZone = 10;

    WechatQrDialog(const QString &link, std::function<void()> copy, QWidget *host);

    // Shows the dialog over `host` and returns once it is closed.
    static QCoro::Task<> present(QWidget *host, QString link, std::function<void()> copy);
    // The link as a QR code (error correction L, the smallest version that holds it), black on white, at
    // `size` device pixels square with the quiet zone scaled alike.
    static QImage renderQr(const QString &link, int size);

    QString link() const { return m_link; }
    QWidget *card() const { return m_card; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *closeButton() const { return m_close; }
    QToolButton *closeIcon() const { return m_closeIcon; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _placeCard();

    QString m_link;
    QWidget *m_card;
    QLabel *m_image;
    QPushButton *m_copy;
    QPushButton *m_close;
    QToolButton *m_closeIcon;
};
