/*
 * Draws the rounded panel that holds the current page under a 52-pixel top band. The layout
 * manages just the page holder; the drag area and title bar float in the band and are placed by
 * resizeEvent(). setPage() swaps pages in the holder, and the holder is masked so that a page
 * cannot paint over the panel's rounded corners.
 */
#include "app/shell/content_surface.h"

#include "app/shell/window_drag_area.h"
#include "app/shell/window_title_bar.h"
#include "features/theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

ContentSurface::ContentSurface(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("contentSurface"));
    auto *column = new QVBoxLayout(this);
    // The top margin matches the drag area's height, and the 1-pixel margins keep the border
    // visible around the page.
    column->setContentsMargins(1, 52, 1, 1);
    column->setSpacing(0);
    auto *holder = new QWidget(this);
    m_pageHolder = new QVBoxLayout(holder);
    m_pageHolder->setContentsMargins(0, 0, 0, 0);
    column->addWidget(holder, 1);
    m_dragArea = new WindowDragArea(this);
    m_titleBar = new WindowTitleBar(this);
}

QWidget *ContentSurface::pageHolder() const
{
    // m_pageHolder is the layout; the widget it is installed on is the holder.
    return m_pageHolder->parentWidget();
}

void ContentSurface::setPage(QWidget *page)
{
    // Deletion waits for the event loop, because the old page may itself have triggered the
    // navigation and still be running. It is hidden at once so that both pages never share the
    // holder. The new page must be non-null and not the current one.
    if (m_page)
        m_page->deleteLater();
    if (m_page)
        m_page->hide();
    m_page = page;
    m_pageHolder->addWidget(page);
    page->show();
}

void ContentSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The page is clipped to the surface's rounded bottom corners (the top band is the title bar's).
    QWidget *holder = m_pageHolder->parentWidget();
    // The path is in surface coordinates but a mask is in the holder's. On a 900 x 600 surface the
    // holder starts at (1, 52), so the path shifts to run from y = -51 to 547: its upper corners
    // fall above the holder and just the lower two cut it.
    const QRect area(holder->mapTo(this, QPoint(0, 0)), holder->size());
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 17, 17);
    holder->setMask(QRegion(rounded.translated(-area.topLeft()).toFillPolygon().toPolygon()));
    // Leaves 168 pixels at the right for the title bar: a width of 900 gives a drag area of 732.
    // qMax keeps the width from going negative on a narrower surface.
    m_dragArea->setGeometry(0, 0, qMax(0, width() - 168), 52);
    // Sized before it is moved, as the right-aligned position depends on its width.
    m_titleBar->adjustSize();
    m_titleBar->move(width() - 14 - m_titleBar->width(), 12);
    m_titleBar->raise();
}

void ContentSurface::paintEvent(QPaintEvent *)
{
    const ShellPalette &palette = ShellPalette::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel border on whole pixels and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.contentBorder, 1));
    painter.setBrush(palette.contentSurface);
    painter.drawRoundedRect(box, 18, 18);
}
