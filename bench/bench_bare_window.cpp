// The floor: a bare frameless Qt Widgets window of the same size. With "--text" it shows one line of
// Chinese text in the app's font, to tell how much of the gap is the CJK font alone.
#include "first_frame.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>

int main(int argc, char *argv[])
{
    const bool withText = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(1080, 700);
    if (withText) {
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(13);
        QApplication::setFont(font);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("欢迎使用砚溪助手"), &window));
    }
    FirstFrameProbe probe;
    window.installEventFilter(&probe);
    window.show();
    return app.exec();
}
