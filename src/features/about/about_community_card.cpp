#include "features/about/about_community_card.h"

#include "features/about/about_qr_image_card.h"
#include "features/about/about_text_block.h"
#include "features/shared/card_frame.h"

AboutCommunityCard::AboutCommunityCard(const QString &imageUrl, QWidget *parent) : CardBox(parent)
{
    setObjectName(QStringLiteral("aboutCommunity"));
    auto *holder = new QWidget(this);
    m_row = new QBoxLayout(QBoxLayout::TopToBottom, holder);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(18);
    AboutTextBlock::Content content;
    content.title = QStringLiteral("欢迎加入交流群");
    content.body = QStringLiteral("有任何疑问、bug/建议反馈、AI探讨，可扫码加入交流群");
    m_row->addWidget(new AboutTextBlock(content, {}, holder), 1, Qt::AlignTop);
    m_qr = new AboutQrImageCard(imageUrl, holder);
    m_row->addWidget(m_qr, 0, Qt::AlignLeft | Qt::AlignTop);
    body()->addWidget(holder);
}

void AboutCommunityCard::resizeEvent(QResizeEvent *event)
{
    CardBox::resizeEvent(event);
    followWidth(m_row, width(), sideBySideFrom);
}
