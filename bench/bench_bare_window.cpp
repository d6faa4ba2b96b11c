// The floor: a bare frameless Qt Widgets window of the same size.
#include "first_frame.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(1080, 700);
    FirstFrameProbe probe;
    window.installEventFilter(&probe);
    window.show();
    return app.exec();
}
