/*
 * Sets up a frameless, translucent window whose starting size is its minimum.
 */
#include "app/main_window.h"

MainWindow::MainWindow()
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(startSize);
    resize(startSize);
}
