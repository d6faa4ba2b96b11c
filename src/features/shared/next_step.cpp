#include "features/shared/next_step.h"

#include "core/common/errors.h"
#include "features/shared/message_bar.h"
#include "features/shared/navigator.h"

namespace {
// Runs a start or restart from a message's button: shows the Workspace, where it can be followed, and says
// how it went (a failure with the way to the log).
QCoro::Task<> runFromMessage(PageContext context, RuntimeHandle &runtime, bool restart)
{
    // The bar and the router belong to the window, which outlives any page and this start.
    MessageBar &messages = context.messages;
    Navigator &router = context.router;
    router.go(QStringLiteral("/workspace"));
    RuntimeStatusNotifier &status = runtime.runtimeStatusNotifier();
    try {
        if (restart)
            co_await status.restart();
        else
            co_await status.start();
        messages.showMessage(restart ? QStringLiteral("已重启 OpenClaw") : QStringLiteral("已提交启动"));
    } catch (...) {
        messages.showMessage(errorMessage(std::current_exception()), QStringLiteral("查看日志"),
                             [&router] { router.go(QStringLiteral("/logs")); });
    }
}
} // namespace

QCoro::Task<> next_step::startOpenClaw(PageContext context, RuntimeHandle &runtime)
{
    return runFromMessage(std::move(context), runtime, false);
}

QCoro::Task<> next_step::restartOpenClaw(PageContext context, RuntimeHandle &runtime)
{
    return runFromMessage(std::move(context), runtime, true);
}

bool next_step::gatewayKnownRunning(RuntimeHandle &runtime)
{
    const auto status = runtime.runtimeStatusProvider().valueOrNull();
    return status && status->running;
}

bool next_step::gatewayKnownStopped(RuntimeHandle &runtime)
{
    const auto status = runtime.runtimeStatusProvider().valueOrNull();
    return status && !status->running;
}
