#include "core/project/plugin_host_links.h"

#include "core/common/atomic_file.h"
#include "core/project/plugin_allow_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
QCoro::Task<> ensureWeixinPluginHostLink(ProjectPaths paths, Platform &platform)
{
    // Wherever the runtime keeps the plugin (releases differ); early releases' folder as it is.
    const QString pluginDir = plugin_allow::weixinPluginRoot(paths).value_or(paths.weixinPluginDir());
    if (!QFileInfo(pluginDir).isDir() || !QFileInfo(paths.openClawDir()).isDir())
        co_return;
    const QString nodeModules = pluginDir + QStringLiteral("/node_modules");
    ensureDirectory(nodeModules);
    const QString link = nodeModules + QStringLiteral("/openclaw");
    const QFileInfo there(link);
    if (there.exists())
        co_return;
    // A link that leads nowhere (the runtime links the package by its absolute place, which a moved or
    // renamed folder no longer has) makes way; nothing else at the place is touched.
    if ((there.isSymLink() || there.isJunction()) && !QFile::remove(link))
        QDir().rmdir(link);
    co_await platform.createDirectoryLink(link, paths.openClawDir(), paths.rootDir());
}
} // namespace

QCoro::Task<> ensurePortablePluginHostLinks(ProjectPaths paths, Platform &platform)
{
    co_await ensureWeixinPluginHostLink(std::move(paths), platform);
}
