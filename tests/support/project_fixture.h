#pragma once

#include "build_settings.h"
#include "core/config/services/config_repository.h"
#include "core/platform/platform.h"
#include "core/project/project_context_service.h"
#include "support/test_support.h"

#include <memory>

// A temporary portable folder with what most service tests build over it: the folder's context, the settings
// repository and a Linux platform that runs its commands for real unless given a recording runner.
struct ProjectFixture
{
    enum class Runtime {
        None,
        StandIn
    }; // StandIn: the stand-in OpenClaw and the machine's node in the folder

    // `runner`: what runs the platform's commands; `gatewayPort`: the port openclaw.json names.
    explicit ProjectFixture(Runtime runtime = Runtime::None, std::shared_ptr<ProcessRunner> runner = {},
                            int gatewayPort = build_settings::gatewayPort)
        : context(installed(project, runtime == Runtime::StandIn).root()),
          repository(context, OpenClawRuntimeConfigBuilder(gatewayPort)),
          platform(runner ? std::move(runner) : std::make_shared<QtProcessRunner>())
    {}

    TempProject project;
    ProjectContextService context;
    FileConfigRepository repository;
    HostPlatform platform;

private:
    static TempProject &installed(TempProject &project, bool standInRuntime)
    {
        if (standInRuntime) {
            project.installStandInOpenClaw();
            project.installPortableNode();
        }
        return project;
    }
};
