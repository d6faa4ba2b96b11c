/*
 * Nests two layouts and paints a rounded card behind them, reading the palette at each paint so
 * that a repaint alone picks up changed colours.
 */
#include "features/shared/card_box.h"

#include "features/theme/app_theme.h"

#include <QPainter>

CardBox::CardBox(QWidget *parent) : QFrame(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    auto *inner = new QWidget(this);
    m_body = new QVBoxLayout(inner);
    // Adds to the outer layout's 10, so content starts 20 px from the card's edge.
    m_body->setContentsMargins(10, 10, 10, 10);
    m_body->setSpacing(0);
    outer->addWidget(inner);
}

void CardBox::paintEvent(QPaintEvent *)
{
    const ShellPalette &palette = ShellPalette::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.cardBorder, 1));
    painter.setBrush(palette.cardColor);
    // Half a pixel inward centres the 1 px pen on whole pixels, keeping the border unclipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}
