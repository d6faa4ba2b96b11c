#pragma once

#include "features/shared/card_box.h"

#include <QLabel>

// A titled card: title (large title style) and subtitle (secondary text), then the content.
class SectionCard : public CardBox
{
    Q_OBJECT
public:
    SectionCard(const QString &title, const QString &subtitle, QWidget *content, QWidget *parent = nullptr);
};
