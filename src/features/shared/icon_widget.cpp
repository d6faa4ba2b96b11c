/*
 * Draws line icons as vector strokes and delivers them as a direct painting, a QIcon, a widget or
 * a button icon. All four go through IconPainter::paint, which holds the shapes. IconWidget keeps
 * only a kind and a role and asks for the colour at each paint, so a repaint is enough to follow
 * the theme. A QIcon has its colour fixed in pixels, so setThemedIcon attaches a keeper to the
 * button, which renders the icon anew on style and palette changes.
 */
#include "features/shared/icon_widget.h"

#include <cmath>

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace IconPainter {

// Fits the icon into the largest square centred in the box, so a box that is not square never
// distorts it. A 48 x 30 box at the origin gives s = 30, an offset of (9, 0) and a scale of 1.25.
// The painter's pen, brush and transform are as before on return. The switch has no default, so a
// new kind draws nothing until it gets a case here.
void paint(QPainter &p, IconKind kind, const QRectF &box, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = qMin(box.width(), box.height());
    // The move comes before the scaling, so its offset is in the caller's units and not in grid
    // units.
    p.translate(box.center().x() - s / 2, box.center().y() - s / 2);
    p.scale(s / 24.0, s / 24.0); // icons are drawn on a 24 x 24 grid
    // The width is in grid units and grows with the icon: 1.9 becomes 3.8 in a 48-unit box. The
    // round cap also turns each drawPoint below into a round dot as wide as the pen.
    QPen pen(color, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case IconKind::WavingHand: {
        QPainterPath palm;
        palm.moveTo(7, 12);
        palm.lineTo(7, 6.5);
        palm.moveTo(10, 11);
        palm.lineTo(10, 4.5);
        palm.moveTo(13, 11);
        palm.lineTo(13, 5);
        palm.moveTo(16, 12);
        palm.lineTo(16, 7);
        // The four fingers are separate strokes. This last stroke starts at the foot of the right
        // finger and runs round the palm to (7, 12), the foot of the left one.
        palm.moveTo(16, 12);
        palm.cubicTo(16, 18, 13, 21, 10, 21);
        palm.cubicTo(7, 21, 5, 18, 4, 14.5);
        palm.lineTo(7, 12);
        p.drawPath(palm);
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so this is
        // the upper right quarter of the circle.
        p.drawArc(QRectF(17, 2, 5, 5), 0, 90 * 16);
        break;
    }
    case IconKind::Dashboard:
        p.drawRoundedRect(QRectF(3.5, 3.5, 7, 9), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13.5, 3.5, 7, 5), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13.5, 11.5, 7, 9), 1.5, 1.5);
        p.drawRoundedRect(QRectF(3.5, 15.5, 7, 5), 1.5, 1.5);
        break;
    case IconKind::Models: {
        QPainterPath head;
        head.moveTo(6, 21);
        head.lineTo(6, 16.5);
        head.cubicTo(3.5, 14.5, 3, 11.5, 3.5, 9.5);
        head.cubicTo(4.5, 5, 8.5, 3, 12, 3);
        head.cubicTo(16.5, 3, 19.5, 6.5, 19.5, 10);
        head.lineTo(21, 13.5);
        head.lineTo(19, 13.5);
        head.lineTo(19, 17);
        head.lineTo(15, 17);
        head.lineTo(15, 21);
        p.drawPath(head);
        // Starts 30 degrees below three o'clock and sweeps 210 degrees anticlockwise over the top,
        // ending at nine o'clock.
        p.drawArc(QRectF(9.5, 6.5, 5, 4.5), -30 * 16, 210 * 16);
        p.drawLine(QPointF(12, 11.2), QPointF(12, 12.2));
        p.drawPoint(QPointF(12, 14.5));
        break;
    }
    case IconKind::Hub:
        p.drawEllipse(QPointF(12, 12), 3, 3);
        for (const QPointF &end : {QPointF(12, 3.5), QPointF(4.5, 19), QPointF(19.5, 19)}) {
            // The spoke starts 0.38 of the way out to stay clear of the middle circle. For the top
            // node that is 12 - 8.5 * 0.38 = 8.77, just above the circle's edge at y = 9.
            p.drawLine(QPointF(12, 12) + (end - QPointF(12, 12)) * 0.38, end);
            p.drawEllipse(end, 1.6, 1.6);
        }
        break;
    case IconKind::Terminal:
        p.drawRoundedRect(QRectF(2.5, 4, 19, 16), 2.5, 2.5);
        p.drawPolyline(QPolygonF({QPointF(6.5, 9), QPointF(9.5, 12), QPointF(6.5, 15)}));
        p.drawLine(QPointF(11.5, 15.5), QPointF(16.5, 15.5));
        break;
    case IconKind::SystemUpdate:
        p.drawRoundedRect(QRectF(5.5, 2.5, 13, 19), 2.5, 2.5);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(12, 15), QPointF(15, 12)}));
        break;
    case IconKind::Info:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.drawPoint(QPointF(12, 7.8));
        break;
    case IconKind::Moon: {
        QPainterPath moon;
        moon.moveTo(20, 14.5);
        // Unlike drawArc, arcTo takes whole degrees. The negative sweep goes clockwise from -20
        // degrees and ends at 40 degrees, from where the curve below leads back to the start as
        // the inner edge.
        moon.arcTo(QRectF(3, 3, 18, 18), -20, -300);
        moon.cubicTo(8, 8, 12, 17, 20, 14.5);
        p.drawPath(moon);
        break;
    }
    case IconKind::Sun:
        p.drawEllipse(QPointF(12, 12), 4, 4);
        for (int i = 0; i < 8; ++i) {
            // Saved and restored for each ray, so that the rotations do not add up: ray 2 stands
            // at 90 degrees, not at 0 + 45 + 90. The rays span 7 to 9 units from the centre,
            // outside the disc of radius 4.
            p.save();
            p.translate(12, 12);
            p.rotate(i * 45);
            p.drawLine(QPointF(0, -7), QPointF(0, -9));
            p.restore();
        }
        break;
    case IconKind::Minimise:
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
        break;
    case IconKind::Maximise:
        p.drawRoundedRect(QRectF(6, 6, 12, 12), 1.5, 1.5);
        break;
    case IconKind::Restore:
        p.drawRoundedRect(QRectF(5, 8.5, 10.5, 10.5), 1.5, 1.5);
        // Only the uncovered edges of the rear window are drawn: the line starts on the front
        // window's top edge and ends on its right edge. Nothing is filled, so a full rectangle
        // would show through.
        p.drawPolyline(QPolygonF(
            {QPointF(8.5, 8.5), QPointF(8.5, 5), QPointF(19, 5), QPointF(19, 15.5), QPointF(15.5, 15.5)}));
        break;
    case IconKind::Close:
        p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
        p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
        break;
    case IconKind::Warning:
        // The one filled icon: the disc takes the given colour and the mark on it is white
        // whatever that colour is.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 11, 11);
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 6.5), QPointF(12, 13.5));
        p.drawPoint(QPointF(12, 17.5));
        break;
    case IconKind::Power:
        p.drawArc(QRectF(4, 4.5, 16, 16), 125 * 16, -250 * 16);
        p.drawLine(QPointF(12, 2.5), QPointF(12, 11));
        break;
    case IconKind::Rocket: {
        QPainterPath body;
        body.moveTo(12, 2.5);
        body.cubicTo(16.5, 6, 16.5, 12, 15, 16);
        body.lineTo(9, 16);
        body.cubicTo(7.5, 12, 7.5, 6, 12, 2.5);
        p.drawPath(body);
        p.drawEllipse(QPointF(12, 9), 1.6, 1.6);
        p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(5.5, 15.5), QPointF(9, 16)}));
        p.drawPolyline(QPolygonF({QPointF(15.5, 12), QPointF(18.5, 15.5), QPointF(15, 16)}));
        p.drawLine(QPointF(12, 18.5), QPointF(12, 21.5));
        break;
    }
    case IconKind::ArrowRight:
        p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(15, 12), QPointF(9, 18)}));
        break;
    case IconKind::ArrowDown:
        p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
        break;
    case IconKind::Check:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
        break;
    case IconKind::ArrowUp:
        p.drawPolyline(QPolygonF({QPointF(6, 15), QPointF(12, 9), QPointF(18, 15)}));
        break;
    case IconKind::Send: {
        QPainterPath plane;
        plane.moveTo(3.5, 11);
        plane.lineTo(20.5, 3.5);
        plane.lineTo(15.5, 20.5);
        plane.lineTo(11, 13);
        plane.closeSubpath();
        p.drawPath(plane);
        p.drawLine(QPointF(11, 13), QPointF(20.5, 3.5));
        break;
    }
    case IconKind::Chat: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 4, 18, 13), 4, 4);
        p.drawPath(bubble);
        // The tail begins and ends at y = 17, the bottom edge of the bubble (4 + 13).
        p.drawPolyline(QPolygonF({QPointF(8, 17), QPointF(7, 21), QPointF(12, 17)}));
        p.drawPoint(QPointF(8.5, 10.5));
        p.drawPoint(QPointF(12, 10.5));
        p.drawPoint(QPointF(15.5, 10.5));
        break;
    }
    case IconKind::Eye:
    case IconKind::EyeOff: {
        QPainterPath eye;
        eye.moveTo(2.5, 12);
        eye.cubicTo(5, 7, 8.5, 5, 12, 5);
        eye.cubicTo(15.5, 5, 19, 7, 21.5, 12);
        eye.cubicTo(19, 17, 15.5, 19, 12, 19);
        eye.cubicTo(8.5, 19, 5, 17, 2.5, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        // Both kinds share the outline and pupil; the struck-out one adds a diagonal on top.
        if (kind == IconKind::EyeOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case IconKind::Copy:
        p.drawRoundedRect(QRectF(8.5, 8.5, 12, 12), 2, 2);
        // The rear sheet is left open where the front one lies over it, since unfilled shapes hide
        // nothing.
        p.drawPolyline(QPolygonF({QPointF(15.5, 5), QPointF(15.5, 4.5), QPointF(14, 3.5), QPointF(5, 3.5),
                                  QPointF(3.5, 5), QPointF(3.5, 14), QPointF(5, 15.5), QPointF(5.5, 15.5)}));
        break;
    case IconKind::Receipt:
        p.drawPolyline(QPolygonF({QPointF(5, 21), QPointF(5, 3), QPointF(19, 3), QPointF(19, 21),
                                  QPointF(16.7, 19.5), QPointF(14.3, 21), QPointF(12, 19.5), QPointF(9.7, 21),
                                  QPointF(7.3, 19.5), QPointF(5, 21)}));
        p.drawLine(QPointF(8.5, 8), QPointF(15.5, 8));
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        p.drawLine(QPointF(8.5, 16), QPointF(12.5, 16));
        break;
    case IconKind::ErrorCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.5));
        break;
    case IconKind::Gear:
        p.drawEllipse(QPointF(12, 12), 3, 3);
        for (int i = 0; i < 8; ++i) {
            // Radians here, in steps of 45 degrees. Each tooth runs from the ring at radius 6.2
            // out to 9, so tooth 0 goes from (18.2, 12) to (21, 12).
            const double angle = i * M_PI / 4;
            p.drawLine(QPointF(12 + 6.2 * std::cos(angle), 12 + 6.2 * std::sin(angle)),
                       QPointF(12 + 9 * std::cos(angle), 12 + 9 * std::sin(angle)));
        }
        p.drawEllipse(QPointF(12, 12), 6.2, 6.2);
        break;
    case IconKind::BarChart:
        p.drawLine(QPointF(3, 21), QPointF(21, 21));
        // Top and height of each bar add up to 19, which keeps all three standing level, 2 units
        // above the axis. Change both values together.
        p.drawRoundedRect(QRectF(5, 12, 3.5, 7), 1, 1);
        p.drawRoundedRect(QRectF(10.25, 5, 3.5, 14), 1, 1);
        p.drawRoundedRect(QRectF(15.5, 9, 3.5, 10), 1, 1);
        break;
    case IconKind::Folder:
        p.drawPolygon(QPolygonF({QPointF(2.5, 6), QPointF(2.5, 19), QPointF(21.5, 19), QPointF(21.5, 8),
                                 QPointF(11.5, 8), QPointF(9.5, 5), QPointF(3.5, 5)}));
        break;
    }
    p.restore();
}

// Renders at double resolution for sharp results on dense screens: size 20 gives a 40 x 40 pixel
// pixmap that is still laid out as 20 x 20. The size must be positive, as an empty pixmap cannot
// be painted on. The colour is fixed in the result, so a theme change needs a new icon.
QIcon icon(IconKind kind, const QColor &color, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    // A new pixmap has undefined contents, and the strokes cover only part of it.
    pixmap.fill(Qt::transparent);
    // Must be set before the painter opens, so that the painter works in logical units and the box
    // below fills the whole pixmap.
    pixmap.setDevicePixelRatio(2.0);
    QPainter painter(&pixmap);
    paint(painter, kind, QRectF(0, 0, size, size), color);
    painter.end();
    return QIcon(pixmap);
}

} // namespace IconPainter

IconWidget::IconWidget(IconKind kind, ColorRole role, int size, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_role(role)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void IconWidget::setRole(ColorRole role)
{
    if (m_role == role)
        return;
    // Only the role is stored; the repaint requested here looks up its colour.
    m_role = role;
    update();
}

void IconWidget::setKind(IconKind kind)
{
    m_kind = kind;
    update();
}

void IconWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The colour is not cached, so any repaint after a theme change shows the new one.
    IconPainter::paint(painter, m_kind, rect(), roleColor(m_role));
}

namespace {
// Draws the icon of its button again when the theme (the application style sheet) changes.
class ThemedIconKeeper : public QObject
{
public:
    // The button is the parent, so the keeper is deleted with it and needs no other owner. The
    // first drawing happens here, without waiting for an event.
    ThemedIconKeeper(QAbstractButton *button, IconKind kind, ColorRole role, int size)
        : QObject(button), m_kind(kind), m_role(role), m_size(size)
    {
        button->installEventFilter(this);
        refresh(button);
    }
    void refresh(QAbstractButton *button) const
    {
        button->setIcon(IconPainter::icon(m_kind, roleColor(m_role), m_size));
    }

protected:
    // The cast holds because the constructor installs the filter on a button and nowhere else.
    // Returning false lets the button handle the change as well.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
            refresh(static_cast<QAbstractButton *>(watched));
        return false;
    }

private:
    IconKind m_kind;
    ColorRole m_role;
    int m_size;
};
} // namespace

void setThemedIcon(QAbstractButton *button, IconKind kind, ColorRole role, int size)
{
    // A button keeps one keeper: a new icon replaces the old one's.
    const QObjectList children = button->children(); // a copy: deleting a child changes the list
    for (QObject *child : children)
        if (auto *old = dynamic_cast<ThemedIconKeeper *>(child)) {
            // An old keeper left in place would put its own icon back at the next theme change.
            button->removeEventFilter(old);
            delete old;
        }
    new ThemedIconKeeper(button, kind, role, size);
}
