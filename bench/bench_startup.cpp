// The app's real start-up (fonts, folder, plugin link, window, first page) up to its first painted frame.
#include "app/pelidor_app.h"
#include "app/startup.h"
#include "core/state/app_scope.h"
#include "first_frame.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    loadBundledFonts();
    AppScope scope;
    std::unique_ptr<PelidorApp> app;
    FirstFrameProbe probe(QStringLiteral("mainWindow"));
    application.installEventFilter(&probe);
    QTimer::singleShot(0, [&] { startUp(scope, app); });
    const int code = QApplication::exec();
    app.reset();
    return code;
}
