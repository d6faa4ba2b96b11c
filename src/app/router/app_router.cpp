/*
 * Maps path strings to page builders and keeps the current location. A successful go() stores the
 * path and emits locationChanged; AppShellPage answers by looking the path up with route() and
 * calling that entry's build function. The table from appRoutes() holds builders rather than
 * pages, so nothing is constructed until a location is shown.
 */
#include "app/router/app_router.h"

#include "core/state/app_scope.h"
#include "features/about/about_page.h"
#include "features/channels/channels_page.h"
#include "features/commands/commands_page.h"
#include "features/logs/logs_page.h"
#include "features/models/models_page.h"
#include "features/pairing/pairing_page.h"
#include "features/settings/settings_page.h"
#include "features/updates/updates_page.h"
#include "features/usage/usage_page.h"
#include "features/welcome/welcome_page.h"
#include "features/workspace/workspace_page.h"

// The initial location is stored without a lookup and without a signal, so whoever displays pages
// has to read location() once by itself.
AppRouter::AppRouter(QList<RouteDef> routes, QString initialLocation, QObject *parent)
    : QObject(parent), m_routes(std::move(routes)), m_location(std::move(initialLocation))
{}

const RouteDef *AppRouter::route(const QString &path) const
{
    // Paths match exactly and the first match wins. The returned pointer refers into m_routes, so
    // it is valid no longer than the router.
    for (const RouteDef &route : m_routes)
        if (route.path == path)
            return &route;
    return nullptr;
}

void AppRouter::go(const QString &path)
{
    // An unknown path leaves the location as it was and emits nothing.
    if (!route(path))
        return;
    // Stored before the signal, so a slot that reads location() already gets the new path.
    m_location = path;
    emit locationChanged(path);
}

namespace {
// A route whose page takes the handles that `handles` picks from the scope, in that order.
template <typename Page, auto... handles> RouteDef pageRoute(const QString &path, const QString &title)
{
    // The pack expands to one getter call per handle: pageRoute<ModelsPage, runtime, models>
    // builds new ModelsPage(context, scope.runtime(), scope.models(), parent). The handle list
    // must therefore fit the page's constructor between context and parent, or the code does not
    // compile.
    return RouteDef{path, title, [](PageContext &context, AppScope &scope, QWidget *parent) -> QWidget * {
                        return new Page(context, (scope.*handles)()..., parent);
                    }};
}

// Pointers to AppScope's getters, constexpr because pageRoute takes them as template arguments.
constexpr auto runtime = &AppScope::runtime;
constexpr auto settings = &AppScope::settings;
constexpr auto channels = &AppScope::channels;
constexpr auto models = &AppScope::models;
constexpr auto updates = &AppScope::updates;
constexpr auto commands = &AppScope::commands;
} // namespace

QList<RouteDef> appRoutes()
{
    return {
        pageRoute<WelcomePage, runtime, settings, channels>(QStringLiteral("/welcome"),
                                                            QStringLiteral("欢迎")),
        pageRoute<WorkspacePage, runtime, settings, channels, models>(QStringLiteral("/workspace"),
                                                                      QStringLiteral("工作台")),
        pageRoute<ModelsPage, runtime, models>(QStringLiteral("/models"), QStringLiteral("模型中心")),
        pageRoute<ChannelsPage, runtime, settings, channels>(QStringLiteral("/channels"),
                                                             QStringLiteral("消息平台")),
        pageRoute<CommandsPage, commands>(QStringLiteral("/commands"), QStringLiteral("快捷指令")),
        pageRoute<AboutPage, runtime, updates>(QStringLiteral("/about"), QStringLiteral("关于")),
        pageRoute<PairingPage, channels>(QStringLiteral("/pairing"), QStringLiteral("配对管理")),
        pageRoute<LogsPage, runtime>(QStringLiteral("/logs"), QStringLiteral("日志")),
        pageRoute<UsagePage, runtime>(QStringLiteral("/usage"), QStringLiteral("用量")),
        pageRoute<UpdatesPage, updates>(QStringLiteral("/updates"), QStringLiteral("更新维护")),
        pageRoute<SettingsPage, runtime, settings>(QStringLiteral("/settings"), QStringLiteral("设置")),
    };
}
