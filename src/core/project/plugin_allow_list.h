#pragma once

#include "core/common/json_util.h"
#include "core/project/project_paths.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// openclaw.json's plugins.allow: without it any plugin found in the runtime's folders may load, and the
// runtime's own security audit counts that as critical once a chat channel is configured. The list names
// what this folder uses: every plugin the runtime bundles (none of them is switched off by the list) and
// the ones the app installs, read from the runtime's own plugin list at each install and whenever the
// runtime changed, and kept in config/plugins.allow.json for the settings to carry.
namespace plugin_allow {

// The plugins the app installs of its own (the WeChat plugin).
QStringList appInstalled();

// From the answer of `openclaw plugins list --json`: the ids of the bundled plugins and of those in
// `installed` that the runtime lists, in its order. Raises FormatError when the answer lists no plugins.
QStringList fromPluginList(const Json &answer, const QStringList &installed);

struct Record
{
    QString runtimeVersion; // the runtime the list was read from
    QStringList ids;
    // Where the runtime keeps each plugin the app installs (its `rootDir`): releases keep them in different
    // places (2026.3.x under config/state/extensions/, 2026.9.x under config/state/npm/projects/). Absolute
    // here; kept relative to the folder when inside it, so the record holds when the folder moves.
    QMap<QString, QString> installedRoots;
};

// The record made from the answer of `openclaw plugins list --json` for the runtime of that version.
Record recordFrom(const Json &answer, const QString &runtimeVersion);

// The kept list; none when there is none or it cannot be read.
std::optional<Record> read(const ProjectPaths &paths);
// Kept owner-only, atomically. Raises FileSystemError.
void write(const ProjectPaths &paths, const Record &record);

// Where the runtime said it keeps a plugin the app installed, when that folder is there.
std::optional<QString> installedRoot(const ProjectPaths &paths, const QString &id);

// Where the WeChat plugin lies now: where the runtime said it keeps it, else an early release's place
// (config/state/extensions/openclaw-weixin, with its manifest); none while it is not installed. Everything
// that touches the plugin's files asks here: releases keep it in different places.
std::optional<QString> weixinPluginRoot(const ProjectPaths &paths);

} // namespace plugin_allow
