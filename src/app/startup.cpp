#include "app/startup.h"

#include "app/pelidor_app.h"
#include "core/common/errors.h"
#include "core/platform/single_instance.h"
#include "core/project/plugin_host_links.h"
#include "core/state/app_scope.h"

#include "features/shared/message_bar.h"
#include <QPointer>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>

void loadBundledFonts()
{
    // Loading the two CJK collections costs about 40 ms; skip it where the system already has the family.
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC"))) {
        const QDir fonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
        for (const QString &file :
             fonts.entryList({QStringLiteral("*.ttc"), QStringLiteral("*.otf"), QStringLiteral("*.ttf")}))
            QFontDatabase::addApplicationFont(fonts.filePath(file));
    }
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(13);
    QApplication::setFont(font);
}

QCoro::Task<> startUp(AppScope &scope, std::unique_ptr<PelidorApp> &app)
{
    // Start-up resolves the folder with a service of its own; the scope's service finds the same folder.
    ProjectContextService startupContext;
    const ProjectPaths paths = co_await startupContext.resolve();
    // One app per folder: a second start brings the running window forward and ends.
    auto *instance = new SingleInstance(paths.rootDir(), &scope);
    if (!instance->claim()) {
        QCoreApplication::exit(0);
        co_return;
    }
    QString linkFailure;
    try {
        co_await ensurePortablePluginHostLinks(paths, scope.platform());
    } catch (...) {
        linkFailure = errorMessage(std::current_exception());
    }
    app = std::make_unique<PelidorApp>(scope);
    app->showWindow();
    PelidorApp *shown = app.get();
    QObject::connect(instance, &SingleInstance::activationRequested, shown,
                     [shown] { shown->bringToFront(); });
    if (!linkFailure.isEmpty())
        app->messages().showMessage(linkFailure);
    if (!scope.appSettingsProblem().isEmpty())
        app->messages().showMessage(QStringLiteral("config/app.json 无法读取，已按默认设置启动：") +
                                    scope.appSettingsProblem());
    // The runtime's check of openclaw.json, once, in the background.
    scope.configValidatorProvider().request();
    // A download cut short by quitting leaves its package behind; this app is the folder's only one now.
    try {
        co_await scope.runtimeUpdaterProvider().clearLeftovers();
    } catch (...) {
    }
    QPointer<PelidorApp> guard(shown);
    try {
        const bool restarted = co_await lockRunningGateway(scope);
        if (restarted && guard)
            guard->messages().showMessage(gatewayLockedMessage(), 10000);
    } catch (...) {
        if (guard)
            guard->messages().showMessage(errorMessage(std::current_exception()));
    }
    try {
        co_await runGatewayIfChosen(scope);
    } catch (...) {
        if (guard)
            guard->messages().showMessage(errorMessage(std::current_exception()));
    }
}

QCoro::Task<bool> lockRunningGateway(AppScope &scope)
{
    // Named: g++ 12 miscompiles a co_await inside a condition.
    const bool unlocked = co_await scope.runtimeControllerProvider().secureFolder();
    if (!unlocked)
        co_return false;
    // Started again from here it takes the token from its environment; the user did not ask for a browser.
    co_await scope.runtimeStatusNotifier().restartQuietly();
    co_return true;
}

QCoro::Task<bool> runGatewayIfChosen(AppScope &scope)
{
    if (!scope.appSettingsProvider().get().runGatewayAtStart)
        co_return false;
    const RuntimeStatus status = co_await scope.runtimeControllerProvider().readStatus();
    if (status.running)
        co_return false;
    // As the "启动" button does, without opening the browser: the user did not ask to see it now.
    co_await scope.runtimeStatusNotifier().startQuietly();
    co_return true;
}

QCoro::Task<> runStartUp(std::function<QCoro::Task<>()> step)
{
    try {
        co_await step();
    } catch (...) {
        // Without this the failure would be stored in the un-awaited task and lost, leaving a process that
        // shows no window and never ends.
        const QString why = errorMessage(std::current_exception());
        // As text: a narrow string would pass through the system's code page, which on Windows cannot hold
        // Chinese.
        qCritical().noquote() << QStringLiteral("砚溪助手无法启动：") + why;
        QCoreApplication::exit(1);
    }
}
