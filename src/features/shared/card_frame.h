#pragma once

#include "features/shared/icon_widget.h"

class QBoxLayout;
class QVBoxLayout;
class QWidget;
class CardBox;

// The shape of a dashboard card: a badge and a text column (the lead), and whatever the card adds to `row`
// beside it (or under it, see followWidth).
struct CardFrame
{
    QWidget *holder;
    QBoxLayout *row;
    QWidget *lead;
    QVBoxLayout *column;
};

CardFrame buildCardFrame(CardBox *card, IconKind icon);

// Side by side from `threshold` pixels of width, stacked below it.
void followWidth(QBoxLayout *row, int width, int threshold);
