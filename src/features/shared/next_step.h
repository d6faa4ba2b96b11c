#pragma once

#include "core/state/handles/runtime_handle.h"
#include "features/shared/page_context.h"

#include <QCoroTask>

// The step a user takes after a save, offered on the message bar so that it is one click away.
namespace next_step {

// Starts OpenClaw from a message's button: shows the Workspace, where the start can be followed, and says
// how it went (a failure with the way to the log).
QCoro::Task<> startOpenClaw(PageContext context, RuntimeHandle &runtime);

// Restarts OpenClaw the same way, for settings it reads only when it starts (the API keys it takes from
// its environment).
QCoro::Task<> restartOpenClaw(PageContext context, RuntimeHandle &runtime);

// Whether the gateway is known to run, or known to be stopped (both false while its status is unknown).
bool gatewayKnownRunning(RuntimeHandle &runtime);
bool gatewayKnownStopped(RuntimeHandle &runtime);

} // namespace next_step
