#pragma once

#include "core/platform/process_runner.h"
#include "core/project/project_paths.h"
#include "core/project/runtime_version.h"

#include <QProcessEnvironment>
#include <QString>

// The environment of every OpenClaw process: OPENCLAW_HOME, OPENCLAW_STATE_DIR, OPENCLAW_CONFIG_PATH, the
// folder's gateway token (OPENCLAW_GATEWAY_TOKEN, made on first use) and the portable Node folders first on
// the search path, the proxy chosen in the app's settings and the API keys of the runtime's built-in
// providers typed into the app (OPENAI_API_KEY, …). Raises FileSystemError when the token cannot
// be kept.
QProcessEnvironment
buildRuntimeProcessEnvironment(const ProjectPaths &paths,
                               const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment(),
                               HostOs os = Platform::hostOs());

// An OpenClaw command as the app runs it: the portable Node with openclaw.mjs and these arguments, in the
// project folder, in the runtime's environment; nothing when the portable Node or openclaw.mjs is missing.
std::optional<ProcessSpec> openClawCommand(const ProjectPaths &paths, const QStringList &arguments,
                                           HostOs os = Platform::hostOs());

// "PATH" when the environment has exactly that variable, else "Path".
QString resolvePathEnvironmentKey(const QProcessEnvironment &environment);
void prependPortableNodePaths(QProcessEnvironment &environment, const ProjectPaths &paths, HostOs os);
