#include "core/runtime/plugin_list.h"

#include "core/common/errors.h"
#include "core/common/json_util.h"
#include "core/project/plugin_allow_list.h"
#include "core/runtime/runtime_process.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

bool plugin_list::keep(const ProjectPaths &paths, const QByteArray &output)
{
    const std::optional<Json> answer = json_util::documentInOutput(output);
    if (!answer)
        return false;
    try {
        plugin_allow::write(
            paths, plugin_allow::recordFrom(*answer, readOpenClawVersion(paths.openClawPackageJson())));
        return true;
    } catch (const AppError &e) {
        qWarning().noquote() << "plugin list not kept:" << e.message();
        return false;
    }
}

QCoro::Task<bool> plugin_list::refresh(Platform &platform, ProjectPaths paths)
{
    const QStringList arguments{QStringLiteral("plugins"), QStringLiteral("list"), QStringLiteral("--json")};
    const std::optional<ProcessSpec> command = openClawCommand(paths, arguments, platform.os());
    if (!command)
        co_return false;
    try {
        const ProcessResult result = co_await platform.runner().run(*command);
        co_return result.exitCode == 0 && keep(paths, result.standardOutput);
    } catch (const AppError &e) {
        qWarning().noquote() << "plugin list not read:" << e.message();
        co_return false;
    }
}

bool plugin_list::isStale(const ProjectPaths &paths)
{
    const std::optional<plugin_allow::Record> kept = plugin_allow::read(paths);
    if (kept)
        return kept->runtimeVersion != readOpenClawVersion(paths.openClawPackageJson());
    // Nothing kept: only a folder with a plugin of the app's needs the list (an early release's place).
    return QFileInfo(paths.weixinPluginManifest()).isFile();
}
