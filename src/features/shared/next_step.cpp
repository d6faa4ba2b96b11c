#include "features/shared/next_step.h"

#include "core/common/errors.h"
#include "core/state/app_scope.h"
#include "features/shared/message_bar.h"
#include "features/shared/navigator.h"

namespace {
// Runs a start or restart from a message's button: shows the Workspace, where it can be followed, and says
// how it went (a failure with the way to the log).
QCoro::Task<> runFromMessage(PageContext context, bool restart)
{
    // The bar and the router belong to the window, which outlives any page and this start.
    MessageBar &messages = context.messages;
    Navigator &router = context.router;
    router.go(QStringLiteral("/workspace"));
    RuntimeStatusNotifier &runtime = context.scope.runtimeStatusNotifier();
    try {
        if (restart)
            co_await runtime.restart();
        else
            co_await runtime.start();
        messages.showMessage(restart ? QStringLiteral("已重启 OpenClaw") : QStringLiteral("已提交启动"));
    } catch (...) {
        messages.showMessage(errorMessage(std::current_exception()), QStringLiteral("查看日志"),
                             [&router] { router.go(QStringLiteral("/logs")); });
    }
}
} // namespace

QCoro::Task<> next_step::startOpenClaw(PageContext context)
{
    return runFromMessage(std::move(context), false);
}

QCoro::Task<> next_step::restartOpenClaw(PageContext context)
{
    return runFromMessage(std::move(context), true);
}

bool next_step::gatewayKnownRunning(const PageContext &context)
{
    const auto status = context.scope.runtimeStatusProvider().valueOrNull();
    return status && status->running;
}

bool next_step::gatewayKnownStopped(const PageContext &context)
{
    const auto status = context.scope.runtimeStatusProvider().valueOrNull();
    return status && !status->running;
}
