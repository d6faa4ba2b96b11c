/*
 * Lets the user move the window by dragging a band that also shows the tagline. A left press first
 * offers the move to the window system; only if that is refused do the move and release handlers
 * carry the window along themselves.
 */
#include "app/shell/window_drag_area.h"

#include "build_settings.h"
#include "features/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QWindow>

WindowDragArea::WindowDragArea(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("windowDragArea"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 0, 0, 0);
    auto *tagline = new QLabel(QString::fromUtf8(build_settings::tagline), this);
    tagline->setObjectName(QStringLiteral("tagline"));
    // Presses on the text must reach the band, or dragging would not start there.
    tagline->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextStyle(tagline, "bodySmall");
    row->addWidget(tagline);
    row->addStretch();
}

void WindowDragArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    QWindow *handle = window()->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    // Distance from the frame's corner to the pointer: a press at (500, 300) on a frame at (400,
    // 280) stores (100, 20), and moving to (510, 305) then puts the frame at (410, 285).
    m_dragOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void WindowDragArea::mouseMoveEvent(QMouseEvent *event)
{
    // Without a stored offset the system is doing the move, or no left press began one.
    if (m_dragOffset && !window()->isMaximized())
        window()->move(event->globalPosition().toPoint() - *m_dragOffset);
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent *)
{
    m_dragOffset.reset();
}

void WindowDragArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (window()->isMaximized())
        window()->showNormal();
    else
        window()->showMaximized();
}
