#pragma once

#include "core/platform/platform.h"
#include "core/project/project_paths.h"

#include <QCoroTask>

// Makes the installed WeChat plugin see the one OpenClaw package of the folder as its
// node_modules/openclaw, wherever the runtime keeps the plugin. Never removes or replaces anything already at
// the link's place but a link that leads nowhere.
QCoro::Task<> ensurePortablePluginHostLinks(ProjectPaths paths, Platform &platform);
