#include "app/pelidor_app.h"
#include "build_settings.h"
#include "core/common/errors.h"
#include "core/project/plugin_host_links.h"
#include "core/state/app_scope.h"
#include "features/shared/message_bar.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QTimer>

namespace {

// The Chinese UI font ships in the portable folder (fonts/ beside the executable); nothing is fetched.
void loadBundledFonts()
{
    const QDir fonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    for (const QString &file : fonts.entryList({QStringLiteral("*.ttc"), QStringLiteral("*.otf"), QStringLiteral("*.ttf")}))
        QFontDatabase::addApplicationFont(fonts.filePath(file));
}

QCoro::Task<> startUp(AppScope &scope, std::unique_ptr<PelidorApp> &app)
{
    // Start-up resolves the folder with a service of its own, then makes the plugin link, then shows.
    ProjectContextService startupContext;
    const ProjectPaths paths = co_await startupContext.resolve();
    QString linkFailure;
    try {
        co_await ensurePortablePluginHostLinks(paths, scope.platform());
    } catch (...) {
        linkFailure = errorMessage(std::current_exception());
    }
    app = std::make_unique<PelidorApp>(scope);
    app->showWindow();
    if (!linkFailure.isEmpty())
        app->messages().showMessage(linkFailure);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pelidor"));
    QApplication::setApplicationDisplayName(PelidorApp::title());
    QApplication::setApplicationVersion(QString::fromLatin1(build_settings::appVersion));
    QApplication::setQuitOnLastWindowClosed(true);
    loadBundledFonts();
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(13);
    QApplication::setFont(font);

    AppScope scope;
    std::unique_ptr<PelidorApp> app;
    QTimer::singleShot(0, [&scope, &app] { startUp(scope, app); });
    const int code = QApplication::exec();
    app.reset();
    return code;
}
