/*
 * Draws token use per day as stacked bars, with a scale on the left and the models' legend below.
 * setReport keeps its own copy of the report, rewrites the screen reader's description and
 * schedules a repaint; paintEvent takes its figures from that copy. Bars and legend both look a
 * colour up by the model's index, so a day's tokensByModel has to follow the order of the report's
 * models.
 */
#include "features/usage/usage_chart.h"

#include "features/theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {
// The stack colours, one per model in the report's order (the sixth model shares the first's).
QColor modelColor(qsizetype index)
{
    static const ColorRole roles[] = {ColorRole::Accent, ColorRole::Success, ColorRole::Warning,
                                      ColorRole::Danger, ColorRole::SecondaryText};
    return roleColor(roles[index % std::size(roles)]);
}

constexpr int legendHeight = 28;
constexpr int axisHeight = 20;
constexpr int scaleWidth = 56;
} // namespace

UsageChart::UsageChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("usageChart"));
    setMinimumHeight(220);
    setAccessibleName(QStringLiteral("每天的 token 用量"));
}

void UsageChart::setReport(const UsageReport &report)
{
    m_report = report;
    // What the picture says, for a screen reader: each day that used something.
    QStringList days;
    for (const UsageDay &day : report.days)
        if (day.tokens > 0)
            days << QStringLiteral("%1 月 %2 日 %3 tokens")
                        .arg(day.date.month())
                        .arg(day.date.day())
                        .arg(usage_report::tokensText(day.tokens));
    setAccessibleDescription(days.isEmpty() ? QStringLiteral("这段时间没有用量。")
                                            : days.join(QStringLiteral("；")));
    update();
}

void UsageChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor text = roleColor(ColorRole::SecondaryText);
    const QColor line = roleColor(ColorRole::CardBorder);
    // At the hinted size of 640 by 260 this leaves 576 by 204 pixels, with the baseline at y 212.
    const QRectF plot(scaleWidth, 8, width() - scaleWidth - 8, height() - 8 - axisHeight - legendHeight);
    QFont small = font();
    small.setPixelSize(11);
    p.setFont(small);

    const qint64 most = m_report.busiestDay();
    // Three guide lines with their figures; the baseline alone while nothing was used.
    for (int step = 0; step <= (most > 0 ? 2 : 0); ++step) {
        const double y = plot.bottom() - plot.height() * step / 2.0;
        p.setPen(QPen(line, 1));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(text);
        const qint64 figure = most * step / 2;
        p.drawText(QRectF(0, y - 8, scaleWidth - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
                   usage_report::tokensText(figure));
    }
    const qsizetype count = m_report.days.size();
    // A report without days ends here, with the baseline and its zero drawn but no legend; going
    // on would divide by zero.
    if (count == 0)
        return;
    const double slot = plot.width() / double(count);
    // In a plot 576 pixels wide, 7 days reach the cap of 28 and 30 days get about 11.9.
    const double bar = std::max(2.0, std::min(28.0, slot * 0.62));
    // 30 days give 36 / 7 = 5, a date under every fifth bar. The test below counts back from the
    // end, so the latest day keeps its date.
    const int labelEvery = count <= 10 ? 1 : int((count + 6) / 7);
    for (qsizetype i = 0; i < count; ++i) {
        const UsageDay &day = m_report.days[i];
        const double x = plot.left() + slot * double(i) + (slot - bar) / 2;
        double top = plot.bottom();
        for (qsizetype m = 0; m < day.tokensByModel.size(); ++m) {
            if (most <= 0 || day.tokensByModel[m] <= 0)
                continue;
            // With 204 pixels for a busiest day of 1000 tokens, 500 tokens fill 102 pixels and the
            // next model's 250 fill 51 above them, because top moves up after each part.
            const double height = plot.height() * double(day.tokensByModel[m]) / double(most);
            QPainterPath stack;
            stack.addRoundedRect(QRectF(x, top - height, bar, height), 2, 2);
            p.fillPath(stack, modelColor(m));
            top -= height;
        }
        if ((count - 1 - i) % labelEvery == 0) {
            p.setPen(text);
            p.drawText(QRectF(x - slot, plot.bottom() + 2, bar + 2 * slot, axisHeight - 2), Qt::AlignCenter,
                       QStringLiteral("%1/%2").arg(day.date.month()).arg(day.date.day()));
        }
    }
    // The legend: one swatch and name per model.
    double x = plot.left();
    const double y = height() - legendHeight + 8;
    for (qsizetype m = 0; m < m_report.models.size(); ++m) {
        QPainterPath swatch;
        swatch.addRoundedRect(QRectF(x, y + 2, 10, 10), 2, 2);
        p.fillPath(swatch, modelColor(m));
        p.setPen(roleColor(ColorRole::PrimaryText));
        const QString name = m_report.models[m].name;
        const double w = p.fontMetrics().horizontalAdvance(name);
        p.drawText(QRectF(x + 14, y - 2, w + 4, 18), Qt::AlignLeft | Qt::AlignVCenter, name);
        x += 14 + w + 18;
    }
}
