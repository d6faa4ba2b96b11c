/*
 * Puts a link named openclaw into the plugin's node_modules, pointing at the folder's own openclaw
 * directory, and does nothing while either directory is absent.
 */
#include "core/project/plugin_host_links.h"

#include "core/common/atomic_file.h"

#include <QFileInfo>

namespace {
QCoro::Task<> ensureWeixinPluginHostLink(ProjectPaths paths, Platform &platform)
{
    const QString pluginDir = paths.weixinPluginDir();
    if (!QFileInfo(pluginDir).isDir() || !QFileInfo(paths.openClawDir()).isDir())
        co_return;
    const QString nodeModules = pluginDir + QStringLiteral("/node_modules");
    ensureDirectory(nodeModules);
    const QString link = nodeModules + QStringLiteral("/openclaw");
    // exists() follows links, so a link whose target is gone counts as absent and is attempted
    // again.
    if (QFileInfo::exists(link))
        co_return;
    co_await platform.createDirectoryLink(link, paths.openClawDir(), paths.rootDir());
}
} // namespace

QCoro::Task<> ensurePortablePluginHostLinks(ProjectPaths paths, Platform &platform)
{
    co_await ensureWeixinPluginHostLink(std::move(paths), platform);
}
