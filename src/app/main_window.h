#pragma once

#include <QWidget>

// The frameless main window: the page frame draws its own title bar.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize startSize{1080, 700};
    MainWindow();
};
