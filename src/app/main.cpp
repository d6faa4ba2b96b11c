#include "app/pelidor_app.h"
#include "app/startup.h"
#include "build_settings.h"
#include "core/state/app_scope.h"

#include <QApplication>
#include <QDebug>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pelidor"));
    QApplication::setApplicationDisplayName(PelidorApp::title());
    QApplication::setApplicationVersion(QString::fromLatin1(build_settings::appVersion));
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
