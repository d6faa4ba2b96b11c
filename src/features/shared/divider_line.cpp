/*
 * Draws a rule that stretches horizontally at a fixed height, looking its colour up at each paint
 * rather than storing it.
 */
#include "features/shared/divider_line.h"

#include "features/theme/app_theme.h"

#include <QPainter>

DividerLine::DividerLine(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DividerLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), roleColor(ColorRole::CardBorder));
}
