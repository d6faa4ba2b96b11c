#include "features/shared/next_step.h"

#include "core/common/errors.h"
#include "core/state/app_scope.h"
#include "features/shared/message_bar.h"
#include "features/shared/navigator.h"

QCoro::Task<> next_step::startOpenClaw(PageContext context)
{
    // The bar and the router belong to the window, which outlives any page and this start.
    MessageBar &messages = context.messages;
    Navigator &router = context.router;
    router.go(QStringLiteral("/workspace"));
    try {
        co_await context.scope.runtimeStatusNotifier().start();
        messages.showMessage(QStringLiteral("已提交启动"));
    } catch (...) {
        messages.showMessage(errorMessage(std::current_exception()), QStringLiteral("查看日志"),
                             [&router] { router.go(QStringLiteral("/logs")); });
    }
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
