/*
 * Words the gateway's state for the pages; the checks run from missing Node to running, so the
 * first unmet requirement is what the user reads, whatever the later flags say.
 */
#include "core/runtime/runtime_status.h"

QString RuntimeStatus::statusTextFor(bool nodeAvailable, bool installed, bool running, bool webUiReady)
{
    if (!nodeAvailable)
        return QStringLiteral("未检测到可用的便携版 Node 运行时");
    if (!installed)
        return QStringLiteral("未检测到 OpenClaw 运行时目录");
    if (running && webUiReady)
        return QStringLiteral("OpenClaw 运行中，Web UI 可访问");
    if (running)
        return QStringLiteral("OpenClaw 进程已启动，正在等待 Web UI 就绪");
    return QStringLiteral("OpenClaw 当前未运行");
}

RuntimeStatus RuntimeStatus::notYetRead()
{
    RuntimeStatus status;
    status.statusText = QStringLiteral("尚未开始检测运行时状态");
    return status;
}
