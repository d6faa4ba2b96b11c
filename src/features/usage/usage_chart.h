#pragma once

#include "core/runtime/usage_report.h"

#include <QWidget>

// A bar per day, stacked by model, with the models' legend below; colours by theme role at paint time.
class UsageChart : public QWidget
{
    Q_OBJECT
public:
    explicit UsageChart(QWidget *parent = nullptr);
    void setReport(const UsageReport &report);
    const UsageReport &report() const { return m_report; }
    QSize sizeHint() const override { return {640, 260}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    UsageReport m_report;
};
