#include "app/pelidor_app.h"
#include "app/startup.h"
#include "build_settings.h"
#include "core/state/app_scope.h"

#include <QApplication>
#include <QDebug>
#include <QTimer>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

int main(int argc, char *argv[])
{
    // "--version" answers without a display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
#ifdef Q_OS_WIN
            // A desktop program has no console of its own: answer in the one it was started from, if any
            // (output sent to a file or pipe already has somewhere to go).
            if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_UNKNOWN &&
                AttachConsole(ATTACH_PARENT_PROCESS))
                std::freopen("CONOUT$", "w", stdout);
#endif
            std::fputs(PELIDOR_APP_VERSION "\n", stdout);
            return 0;
        }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pelidor"));
    QApplication::setApplicationDisplayName(PelidorApp::title());
    // The version is the executable's own (set by the build for this target).
    QApplication::setApplicationVersion(QStringLiteral(PELIDOR_APP_VERSION));
    loadBundledFonts();

    QStringList warnings;
    AppScope scope(appScopeOptionsFromEnvironment(&warnings));
    for (const QString &warning : warnings)
        qWarning().noquote() << warning;
    std::unique_ptr<PelidorApp> app;
    QTimer::singleShot(0, [&scope, &app] { runStartUp([&scope, &app] { return startUp(scope, app); }); });
    const int code = QApplication::exec();
    app.reset();
    return code;
}
