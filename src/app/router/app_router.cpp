#include "app/router/app_router.h"

#include "features/about/about_page.h"
#include "features/channels/channels_page.h"
#include "features/commands/commands_page.h"
#include "features/logs/logs_page.h"
#include "features/models/models_page.h"
#include "features/pairing/pairing_page.h"
#include "features/settings/settings_page.h"
#include "features/updates/updates_page.h"
#include "features/welcome/welcome_page.h"
#include "features/workspace/workspace_page.h"

AppRouter::AppRouter(QList<RouteDef> routes, QString initialLocation, QObject *parent)
    : QObject(parent), m_routes(std::move(routes)), m_location(std::move(initialLocation))
{}

const RouteDef *AppRouter::route(const QString &path) const
{
    for (const RouteDef &route : m_routes)
        if (route.path == path)
            return &route;
    return nullptr;
}

void AppRouter::go(const QString &path)
{
    if (!route(path))
        return;
    m_location = path;
    emit locationChanged(path);
}

QList<RouteDef> appRoutes()
{
    return {
        RouteDef{QStringLiteral("/welcome"), QStringLiteral("欢迎"),
                 [](PageContext &context) -> QWidget * { return new WelcomePage(context); }},
        RouteDef{QStringLiteral("/workspace"), QStringLiteral("工作台"),
                 [](PageContext &context) -> QWidget * { return new WorkspacePage(context); }},
        RouteDef{QStringLiteral("/models"), QStringLiteral("模型中心"),
                 [](PageContext &context) -> QWidget * { return new ModelsPage(context); }},
        RouteDef{QStringLiteral("/channels"), QStringLiteral("消息平台"),
                 [](PageContext &context) -> QWidget * { return new ChannelsPage(context); }},
        RouteDef{QStringLiteral("/commands"), QStringLiteral("快捷指令"),
                 [](PageContext &context) -> QWidget * { return new CommandsPage(context); }},
        RouteDef{QStringLiteral("/about"), QStringLiteral("关于"),
                 [](PageContext &context) -> QWidget * { return new AboutPage(context); }},
        RouteDef{QStringLiteral("/pairing"), QStringLiteral("配对管理"),
                 [](PageContext &context) -> QWidget * { return new PairingPage(context); }},
        RouteDef{QStringLiteral("/logs"), QStringLiteral("日志"),
                 [](PageContext &context) -> QWidget * { return new LogsPage(context); }},
        RouteDef{QStringLiteral("/updates"), QStringLiteral("更新维护"),
                 [](PageContext &context) -> QWidget * { return new UpdatesPage(context); }},
        RouteDef{QStringLiteral("/settings"), QStringLiteral("设置"),
                 [](PageContext &context) -> QWidget * { return new SettingsPage(context); }},
    };
}
