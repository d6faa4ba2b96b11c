#pragma once

#include <QWidget>

// A box that paints a rounded fill behind what it holds, its colours taken from the theme at paint time.
class PaintedBox : public QWidget
{
    Q_OBJECT
public:
    enum class Fill {
        Pill,   // the pill surface with a thin border
        Accent, // the accent colour, no border
        White,  // white whatever the theme (behind a QR code, which must scan the same by day and by night)
    };
    // `radius` < 0: half the box's height.
    explicit PaintedBox(Fill fill, double radius = -1, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Fill m_fill;
    double m_radius;
};
