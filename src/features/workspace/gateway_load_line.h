#pragma once

#include "core/platform/process_tree.h"
#include "core/runtime/gateway_load.h"
#include "core/state/handles/runtime_handle.h"
#include "features/shared/page_context.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QWidget>
#include <optional>

class FlowLayout;
class QTimer;

// The Workspace's one line on what the gateway costs: today's tokens and cost, its processes' memory and
// processor share, the log folder's size, in the warning colour past the thresholds. Read every few seconds
// while it is shown, never while hidden.
class GatewayLoadLine : public QWidget
{
    Q_OBJECT
public:
    explicit GatewayLoadLine(PageContext &context, RuntimeHandle &runtime, QWidget *parent = nullptr);
    const GatewayLoad &load() const { return m_load; }
    // Looks once now (what the timer does).
    QCoro::Task<> look();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _render();
    // Drops what was read of a gateway that no longer runs.
    void _forgetGateway();

    PageContext &m_context;
    RuntimeHandle &m_runtime;
    QTimer *m_timer;
    FlowLayout *m_parts;
    GatewayLoad m_load;
    std::optional<process_tree::Usage> m_lastUsage;
    QElapsedTimer m_lastLook;
    int m_looks = 0;
    bool m_looking = false;
};
