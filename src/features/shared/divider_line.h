#pragma once

#include <QWidget>

// A one-pixel horizontal rule in the theme's card border colour, read when it paints.
class DividerLine : public QWidget
{
    Q_OBJECT
public:
    explicit DividerLine(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
