#pragma once

#include "core/common/async_state.h"
#include "core/runtime/runtime_status_notifier.h"

class ConfigValidator;
class GatewayKeeper;
class Platform;
class ProjectContextService;
class RuntimeAsker;
class RuntimeController;
class RuntimeRepair;
class UsageService;

// What a page may use of the machine and the runtime: the portable folder, the gateway's status, start and
// stop, and the ways to ask it. The scope implements it; each object is made at first use and kept.
class RuntimeHandle
{
public:
    virtual Platform &platform() const = 0;
    virtual int gatewayPort() const = 0;
    virtual ProjectContextService &projectContextServiceProvider() = 0;
    virtual RuntimeController &runtimeControllerProvider() = 0;
    virtual RuntimeStatusNotifier &runtimeStatusNotifier() = 0;
    AsyncState<RuntimeStatus> &runtimeStatusProvider() { return runtimeStatusNotifier().state(); }
    virtual Value<PendingAction> &runtimePendingActionProvider() = 0;
    // Brings back a gateway that ended on its own when the settings ask for it.
    virtual GatewayKeeper &gatewayKeeper() = 0;
    virtual RuntimeRepair &runtimeRepairProvider() = 0;
    // How every part of the app asks the runtime: over the gateway's connections, else the command line.
    virtual RuntimeAsker &runtimeAskerProvider() = 0;
    // The runtime's own check of openclaw.json, run after every write of it.
    virtual ConfigValidator &configValidatorProvider() = 0;
    virtual UsageService &usageServiceProvider() = 0;

protected:
    ~RuntimeHandle() = default;
};
