#pragma once

#include "core/platform/platform.h"
#include "core/project/project_paths.h"

#include <QByteArray>
#include <QCoroTask>

// The runtime's own list of its plugins (`openclaw plugins list --json`): which it bundles, and where it
// keeps the ones the app installed. What the app keeps of it (plugins.allow, the plugins' places) lives in
// config/plugins.allow.json.
namespace plugin_list {

// Keeps what a `plugins list --json` output says, for the runtime installed now. False when the output holds
// no plugin list (nothing is changed then).
bool keep(const ProjectPaths &paths, const QByteArray &output);

// Asks the runtime for its list and keeps it. False when it could not be asked or did not answer.
QCoro::Task<bool> refresh(Platform &platform, ProjectPaths paths);

// Whether the kept list is missing or was read from another runtime than the one installed now, while a
// plugin the app installs is there: the list must be read again before the runtime starts.
bool isStale(const ProjectPaths &paths);

} // namespace plugin_list
