/*
 * Lays out a badge and a text column as the stretching lead of a row, and switches such a row
 * between horizontal and vertical by width.
 */
#include "features/shared/card_frame.h"

#include "features/shared/badge_frame.h"
#include "features/shared/card_box.h"

#include <QBoxLayout>

CardFrame buildCardFrame(CardBox *card, IconKind icon)
{
    // Replaces the 10 px set by CardBox; with its outer 10 the content starts 18 px in.
    card->body()->setContentsMargins(8, 8, 8, 8);
    CardFrame frame;
    frame.holder = new QWidget(card);
    frame.row = new QBoxLayout(QBoxLayout::LeftToRight, frame.holder);
    frame.row->setContentsMargins(0, 0, 0, 0);
    frame.row->setSpacing(18);
    frame.lead = new QWidget(frame.holder);
    auto *leadRow = new QHBoxLayout(frame.lead);
    leadRow->setContentsMargins(0, 0, 0, 0);
    leadRow->setSpacing(16);
    leadRow->addWidget(new BadgeFrame(icon, frame.lead), 0, Qt::AlignTop);
    frame.column = new QVBoxLayout;
    frame.column->setSpacing(6);
    leadRow->addLayout(frame.column, 1);
    frame.row->addWidget(frame.lead, 1);
    card->body()->addWidget(frame.holder);
    return frame;
}

void followWidth(QBoxLayout *row, int width, int threshold)
{
    // The threshold itself counts as wide: with 600, a width of 600 gives a row and 599 a stack.
    const auto direction = width >= threshold ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (row->direction() != direction)
        row->setDirection(direction);
}
