#pragma once

#include "features/shared/icon_widget.h"

#include <QWidget>

// Fills the widget with the badge's light wash of the accent colour, corners rounded by `radius`.
void paintBadgeWash(QWidget *widget, double radius);

// The rounded square badge in front of a card's text: an icon on a light wash of the accent colour.
class BadgeFrame : public QWidget
{
    Q_OBJECT
public:
    explicit BadgeFrame(IconKind kind, QWidget *parent = nullptr, int size = 52, int iconSize = 28);
    IconWidget *icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconWidget *m_icon;
};
