/*
 * Paints a rounded box over the whole widget at each repaint, either through the shared pill
 * painter or as one borderless fill.
 */
#include "features/shared/painted_box.h"

#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QPainter>

PaintedBox::PaintedBox(Fill fill, double radius, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_radius(radius)
{}

void PaintedBox::paintEvent(QPaintEvent *)
{
    if (m_fill == Fill::Pill) {
        paintPill(this, m_radius);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill == Fill::Accent ? roleColor(ColorRole::Accent) : QColor(Qt::white));
    const QRectF box(rect());
    // A box 40 px high with a negative radius gets r = 20, so its ends become half circles.
    const double r = m_radius < 0 ? box.height() / 2 : m_radius;
    painter.drawRoundedRect(box, r, r);
}
