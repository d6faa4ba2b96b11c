/*
 * Runs a repair as one coroutine, telling the caller of each step just before it begins. The
 * backup comes first, and the gateway is started again before a failed repair is raised, so a
 * failure leaves no gateway stopped by it.
 */
#include "core/state/runtime_repair.h"

#include "core/common/errors.h"
#include "core/runtime/runtime_asker.h"
#include "core/runtime/runtime_status_notifier.h"
#include "core/updates/settings_backups.h"

QString RepairStep::text() const
{
    switch (kind) {
    case Kind::BackingUp:
        return QStringLiteral("正在备份设置…");
    case Kind::Stopping:
        return QStringLiteral("正在停止 OpenClaw…");
    case Kind::Repairing:
        return said.isEmpty() ? QStringLiteral("OpenClaw 正在修复…") : QStringLiteral("正在修复：") + said;
    case Kind::Starting:
        return QStringLiteral("正在重新启动 OpenClaw…");
    case Kind::Checking:
        break;
    }
    return QStringLiteral("正在重新体检…");
}

QCoro::Task<DoctorReport> RuntimeRepair::run(std::function<void(const RepairStep &)> onStep)
{
    const auto step = [&onStep](RepairStep::Kind kind, const QString &said = {}) {
        if (onStep)
            onStep(RepairStep{kind, said});
    };
    step(RepairStep::Kind::BackingUp);
    co_await m_backups.create();
    // Read before the stop, which would change the answer. A status not known yet counts as not
    // running, so the gateway is then neither stopped nor started.
    const auto &known = m_status.state().valueOrNull();
    const bool wasRunning = known && known->running;
    if (wasRunning) {
        step(RepairStep::Kind::Stopping);
        co_await m_status.stop();
    }
    // Kept for later because C++ allows no co_await inside a catch block, and the restart below
    // has to be awaited first.
    std::exception_ptr failed;
    step(RepairStep::Kind::Repairing);
    try {
        co_await doctor_check::repair(
            m_runtime, [&step](const QString &line) { step(RepairStep::Kind::Repairing, line); });
    } catch (...) {
        failed = std::current_exception();
    }
    if (wasRunning) {
        step(RepairStep::Kind::Starting);
        co_await m_status.startQuietly();
    }
    if (failed)
        std::rethrow_exception(failed);
    step(RepairStep::Kind::Checking);
    co_return co_await doctor_check::run(m_runtime);
}
