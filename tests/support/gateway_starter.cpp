// Starts the gateway of a project folder through the app's own controller, prints its process id and exits:
// what a run of the app that is closed after "启动" leaves behind.
// Usage: pelidor_gateway_starter PROJECT_ROOT PORT
#include "core/config/services/config_repository.h"
#include "core/platform/platform.h"
#include "core/runtime/runtime_controller.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fputs("usage: pelidor_gateway_starter PROJECT_ROOT PORT\n", stderr);
        return 2;
    }
    const int port = args[2].toInt();
    ProjectContextService context(args[1]);
    FileConfigRepository repository(context, OpenClawRuntimeConfigBuilder(port));
    auto platform = Platform::createNative(std::make_shared<QtProcessRunner>());
    RuntimeControllerImpl controller(context, repository, *platform, port);
    try {
        drive(controller.start(), 90000);
    } catch (...) {
        std::fprintf(stderr, "%s\n", qPrintable(errorMessage(std::current_exception())));
        return 1;
    }
    std::printf("%lld\n", controller.heldProcess() ? controller.heldProcess()->processId() : 0LL);
    return 0;
}
