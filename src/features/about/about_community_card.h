#pragma once

#include "features/shared/card_box.h"

#include <QBoxLayout>
#include <functional>

class AboutQrImageCard;

// "欢迎加入交流群" with the community QR code beside the text from 860 px of width, under it below.
class AboutCommunityCard : public CardBox
{
    Q_OBJECT
public:
    static constexpr int sideBySideFrom = 860;

    AboutCommunityCard(const QString &imageUrl, QWidget *parent = nullptr);
    AboutQrImageCard *qrCard() const { return m_qr; }
    bool isSideBySide() const { return m_row->direction() == QBoxLayout::LeftToRight; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QBoxLayout *m_row;
    AboutQrImageCard *m_qr;
};
