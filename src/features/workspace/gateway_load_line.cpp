/*
 * Samples the gateway's processes and log folder while the widget is visible and shows the result
 * as a wrapping row of labels. Showing the widget starts the timer and looks at once; hiding it
 * stops the timer. Each look reads on a worker, then fills m_load and renders. The processor share
 * is a difference between two looks, so m_lastUsage and m_lastLook carry over from one to the
 * next.
 */
#include "features/workspace/gateway_load_line.h"

#include "core/common/worker.h"
#include "core/runtime/usage_report.h"
#include "features/shared/next_step.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QPointer>
#include <QTimer>

namespace {
constexpr std::chrono::milliseconds lookEvery{5000};
// Today's usage is asked of the gateway every sixth look (half a minute).
constexpr int usageEvery = 6;

// What one worker run brings back. Usage stays empty when the gateway is not running, while the
// log size is read either way.
struct Sample
{
    std::optional<process_tree::Usage> usage;
    qint64 logBytes = 0;
};
} // namespace

GatewayLoadLine::GatewayLoadLine(PageContext &context, RuntimeHandle &runtime, QWidget *parent)
    : QWidget(parent), m_context(context), m_runtime(runtime), m_timer(new QTimer(this)),
      m_parts(new FlowLayout(this, 5))
{
    setObjectName(QStringLiteral("gatewayLoad"));
    m_parts->setContentsMargins(0, 0, 0, 0);
    m_timer->setInterval(lookEvery);
    connect(m_timer, &QTimer::timeout, this, [this] { look(); });
    // A gateway that stopped takes its load with it at once, not at the next look.
    connect(&m_runtime.runtimeStatusProvider(), &AsyncStateBase::changed, this, [this] {
        if (!next_step::gatewayKnownRunning(m_runtime)) {
            _forgetGateway();
            _render();
        }
    });
}

void GatewayLoadLine::_forgetGateway()
{
    // The log size is kept, since the folder outlasts the process. The last usage goes too, so
    // that a newly started gateway is not measured against the counters of the old one.
    m_load.memoryBytes.reset();
    m_load.cpuPercent.reset();
    m_load.todayTokens.reset();
    m_load.todayCost.reset();
    m_lastUsage.reset();
}

void GatewayLoadLine::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
    // The timer first fires after a full interval, so without this call the line would wait five
    // seconds for fresh figures.
    look();
}

void GatewayLoadLine::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

QCoro::Task<> GatewayLoadLine::look()
{
    // A look can outlast the timer's interval; a second one then returns at once instead of
    // running alongside. Each later exit with the widget still alive has to clear the flag, or no
    // further look would run.
    if (m_looking)
        co_return;
    m_looking = true;
    // The widget may be destroyed while the coroutine waits, so members are touched after a
    // co_await only once this pointer has been checked.
    QPointer<GatewayLoadLine> self(this);
    const bool running = next_step::gatewayKnownRunning(m_runtime);
    // With a process held by the controller, its tree is measured. Otherwise the list stays empty
    // and the worker starts from whichever processes listen on the gateway's port.
    QList<qint64> roots;
    if (running) {
        auto &controller = static_cast<RuntimeControllerImpl &>(m_runtime.runtimeControllerProvider());
        if (QProcess *held = controller.heldProcess())
            roots << held->processId();
    }
    // Port and path are fetched before the worker starts, so its lambda works on captured copies
    // and reads no member.
    const int port = m_runtime.gatewayPort();
    const QString logs = m_runtime.projectContextServiceProvider().paths().logsDir();
    // /proc and the log folder are read on a worker: a busy machine makes both slow.
    const auto work = [roots, running, port, logs] {
        Sample sample;
        if (running) {
            const QList<qint64> tree =
                process_tree::treeOf(roots.isEmpty() ? process_tree::listeningProcessIds(port) : roots);
            sample.usage = process_tree::usageOf(tree);
        }
        sample.logBytes = gateway_load::folderBytes(logs);
        return sample;
    };
    const Sample sample = co_await onWorker(work);
    if (!self)
        co_return;
    if (running && !next_step::gatewayKnownRunning(m_runtime)) {
        // It stopped while the system was read: what was read is of a process that is gone.
        m_looking = false;
        _forgetGateway();
        _render();
        co_return;
    }
    // restart() returns the milliseconds since the last look and begins the next span, so 5000
    // becomes 5.0 seconds. The first look has no span and gets 0.
    const double seconds = m_lastLook.isValid() ? m_lastLook.restart() / 1000.0 : 0;
    if (!m_lastLook.isValid())
        m_lastLook.start();
    m_load.logBytes = sample.logBytes;
    m_load.memoryBytes = sample.usage ? std::optional(sample.usage->residentBytes) : std::nullopt;
    // A share needs two samples and a time above zero between them, so the first look after a
    // start leaves it empty.
    m_load.cpuPercent = sample.usage && m_lastUsage && seconds > 0
                            ? std::optional(gateway_load::cpuPercent(*m_lastUsage, *sample.usage, seconds))
                            : std::nullopt;
    m_lastUsage = sample.usage;
    if (!running) {
        m_load.todayTokens.reset();
        m_load.todayCost.reset();
    } else if (m_looks++ % usageEvery == 0) {
        // The counter moves only on looks with the gateway running: counts 0, 6 and 12 ask for
        // usage, and the looks between keep the last answer.
        try {
            const std::optional<UsageReport> today = co_await m_runtime.usageServiceProvider().load(1);
            if (!self)
                co_return;
            m_load.todayTokens = today ? std::optional(today->tokens) : std::nullopt;
            m_load.todayCost = today ? std::optional(today->cost) : std::nullopt;
        } catch (...) {
            // An older runtime without usage: the line says what it knows.
            if (!self)
                co_return;
            m_load.todayTokens.reset();
            m_load.todayCost.reset();
        }
    }
    m_looking = false;
    _render();
}

void GatewayLoadLine::_render()
{
    const QStringList warnings = gateway_load::warnings(m_load);
    QString line = gateway_load::text(m_load);
    if (!warnings.isEmpty())
        line += QStringLiteral("（") + warnings.join(QStringLiteral("；")) + QStringLiteral("）");
    setAccessibleName(line);
    // One label per part, so that a narrow card wraps between the parts, never inside one ("内存", a size).
    QStringList parts = gateway_load::text(m_load).split(QStringLiteral(" · "));
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        parts[i] += QStringLiteral(" ·");
    if (!warnings.isEmpty())
        parts << QStringLiteral("（") + warnings.join(QStringLiteral("；")) + QStringLiteral("）");
    clearLayout(m_parts);
    for (const QString &part : parts) {
        QLabel *label = makeLabel(part, warnings.isEmpty() ? "secondary" : "warning",
                                  QStringLiteral("gatewayLoadPart"), this);
        label->setAccessibleName(QString());
        m_parts->addWidget(label);
    }
    // The new parts may wrap to another number of rows, so the parent layout is told to ask for
    // the size again.
    updateGeometry();
}
