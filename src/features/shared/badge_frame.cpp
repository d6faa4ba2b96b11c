/*
 * Centres an icon in a fixed square and paints a faint rounded accent wash behind it.
 */
#include "features/shared/badge_frame.h"

#include <QPainter>
#include <QVBoxLayout>

BadgeFrame::BadgeFrame(IconKind kind, QWidget *parent, int size, int iconSize) : QWidget(parent)
{
    setFixedSize(size, size);
    auto *layout = new QVBoxLayout(this);
    // Equal margins centre the icon: the default sizes give (52 - 28) / 2 = 12 pixels on each
    // side.
    const int margin = (size - iconSize) / 2;
    layout->setContentsMargins(margin, margin, margin, margin);
    m_icon = new IconWidget(kind, ColorRole::Accent, iconSize, this);
    layout->addWidget(m_icon);
}

// Call it from the widget's own paintEvent, since QPainter may only draw on a widget there.
void paintBadgeWash(QWidget *widget, double radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = roleColor(ColorRole::Accent);
    fill.setAlphaF(0.14f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(widget->rect()), radius, radius);
}

void BadgeFrame::paintEvent(QPaintEvent *)
{
    paintBadgeWash(this, 14);
}
