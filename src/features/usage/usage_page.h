#pragma once

#include "core/runtime/usage_report.h"
#include "core/state/handles/runtime_handle.h"
#include "features/shared/page_context.h"

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;
class UsageChart;

// 用量: what the agent used over the last 7 or 30 days, per day and per model, with tokens and cost, as the
// running gateway counts them. With the gateway stopped it says so and offers to start it.
class UsagePage : public QWidget
{
    Q_OBJECT
public:
    explicit UsagePage(PageContext &context, RuntimeHandle &runtime, QWidget *parent = nullptr);
    // The range shown, in days.
    int days() const { return m_days; }
    // Reads the range again (what showing the page and its buttons do).
    QCoro::Task<> reload();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _showReport(const UsageReport &report);
    void _showNote(const QString &note, bool offerStart);
    void _choose(int days);

    PageContext &m_context;
    RuntimeHandle &m_runtime;
    int m_days = 7;
    bool m_loading = false;
    bool m_again = false;
    int m_countingLooks = 0;
    QPushButton *m_week;
    QPushButton *m_month;
    QPushButton *m_refresh;
    QPushButton *m_start;
    QLabel *m_totals;
    QLabel *m_note;
    UsageChart *m_chart;
    QTableWidget *m_table;
};
