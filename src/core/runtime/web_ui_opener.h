#pragma once

#include "core/platform/process_runner.h"
#include "core/project/project_paths.h"

#include <QCoroTask>
#include <QString>
#include <chrono>

class Platform;
class RuntimeAsker;

namespace web_ui_opener {

// How long the runtime may take to hand out a sign-in before the Web UI opens without one.
inline constexpr std::chrono::milliseconds handoffLimit{60000};

// The address that opens the Web UI signed in, from what `dashboard --json` answered:
// - its `browserUrl`, a one-time sign-in that the browser trades for its own credential, when it points at
//   this gateway (http://127.0.0.1:<port>/…);
// - for a runtime whose dashboard does not know `--json` (it hands the token itself in the address's
//   fragment, which never reaches the server), that same address;
// - otherwise the bare address (http://127.0.0.1:<port>), where the Web UI asks to sign in.
QString signedInUrl(const ProcessResult &dashboard, int port, const QString &token);

// The owner-only page (config/webui-signin.html) that forwards the browser to an address holding the token,
// and how long it is kept.
QString signInPage(const ProjectPaths &paths);
inline constexpr std::chrono::milliseconds signInPageLife{120000};

} // namespace web_ui_opener

// Opens the gateway's Web UI in the browser, signed in the way the runtime's own `dashboard` command does.
// The shared token never appears on the browser's command line: a runtime that cannot issue a one-time
// sign-in has the browser open an owner-only page that forwards to the address with the token.
QCoro::Task<> openRuntimeWebUi(RuntimeAsker &runtime, Platform &platform, ProjectPaths paths);
