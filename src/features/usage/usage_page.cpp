/*
 * Shows the usage report for a chosen range as totals, a chart and a table, and keeps it current.
 * Showing the page, its buttons and a change of the runtime's status all lead to reload, which
 * runs one read at a time and ends in _showReport, or in a note on failure or a stopped gateway.
 * _showNote also switches the start button, and the status listener reads that button's visibility
 * to tell whether the page still fits the runtime.
 */
#include "features/usage/usage_page.h"

#include "core/common/errors.h"
#include "features/shared/card_box.h"
#include "features/shared/next_step.h"
#include "features/shared/page_content_layout.h"
#include "features/shared/ui_helpers.h"
#include "features/usage/usage_chart.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>

using usage_report::costText;
using usage_report::tokensText;

namespace {
// While the gateway is still reading its records the page asks again, this often, this many times.
constexpr std::chrono::milliseconds countingPause{1500};
// With the pause above, a report that stays incomplete is followed for at least 20 x 1.5 = 30
// seconds.
constexpr int countingLooks = 20;
} // namespace

// Builds the widgets and connections but reads no usage yet; the first read comes from showEvent.
UsagePage::UsagePage(PageContext &context, RuntimeHandle &runtime, QWidget *parent)
    : QWidget(parent), m_context(context), m_runtime(runtime)
{
    setObjectName(QStringLiteral("pageusage"));
    auto *column = new QWidget;
    auto *cards = cardColumnLayout(column);

    auto *card = new CardBox(column);
    QVBoxLayout *body = card->body();
    body->setSpacing(10);
    auto *head = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->addWidget(makeLabel(QStringLiteral("用量"), "titleLarge", QStringLiteral("usageTitle")));
    auto *about =
        makeLabel(QStringLiteral("智能体每天用了多少 token、花了多少钱，按模型分开，来自运行中的 OpenClaw。"),
                  "bodyMedium", QStringLiteral("usageAbout"));
    about->setWordWrap(true);
    titles->addWidget(about);
    head->addLayout(titles, 1);
    m_week = makeButton(QStringLiteral("近 7 天"), true, QStringLiteral("usageWeek"));
    m_month = makeButton(QStringLiteral("近 30 天"), false, QStringLiteral("usageMonth"));
    m_refresh = makeButton(QStringLiteral("刷新"), false, QStringLiteral("usageRefresh"));
    for (QPushButton *button : {m_week, m_month, m_refresh})
        head->addWidget(button, 0, Qt::AlignTop);
    body->addLayout(head);

    m_totals = makeLabel(QString(), "titleMedium", QStringLiteral("usageTotals"));
    m_totals->setWordWrap(true);
    m_totals->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(m_totals);
    auto *noteRow = new QHBoxLayout;
    m_note = makeLabel(QString(), "bodyMedium", QStringLiteral("usageNote"));
    m_note->setWordWrap(true);
    noteRow->addWidget(m_note, 1);
    m_start = makeButton(QStringLiteral("启动 OpenClaw"), true, QStringLiteral("usageStart"));
    // Hidden explicitly, so that showing the page does not show it too; the status listener below
    // relies on this state.
    m_start->hide();
    noteRow->addWidget(m_start, 0, Qt::AlignVCenter);
    body->addLayout(noteRow);
    m_chart = new UsageChart(card);
    body->addWidget(m_chart);

    m_table = new QTableWidget(0, 6, card);
    m_table->setObjectName(QStringLiteral("usageTable"));
    m_table->setAccessibleName(QStringLiteral("按模型的用量"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("模型"), QStringLiteral("轮次"),
                                        QStringLiteral("输入"), QStringLiteral("输出"),
                                        QStringLiteral("合计"), QStringLiteral("费用")});
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::TabFocus);
    body->addWidget(m_table);
    cards->addWidget(card);
    cards->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PageContentLayout(column, PageContentWidth::wide));

    // Has to agree with the initial m_days of 7.
    markChosen(m_week, true);
    markChosen(m_month, false);
    connect(m_week, &QPushButton::clicked, this, [this] { _choose(7); });
    connect(m_month, &QPushButton::clicked, this, [this] { _choose(30); });
    // The task is dropped on purpose of nothing waiting for it: a QCoro task starts at once and
    // runs on without being awaited.
    connect(m_refresh, &QPushButton::clicked, this, [this] { reload(); });
    connect(m_start, &QPushButton::clicked, this, [this] { next_step::startOpenClaw(m_context, m_runtime); });
    // A gateway that starts or stops while the page is shown changes what it can say.
    AsyncState<RuntimeStatus> &status = runtime.runtimeStatusProvider();
    connect(&status, &AsyncStateBase::changed, this, [this, &status] {
        const bool running = status.hasValue() && status.value().running;
        // The start button is visible only after a read that found the gateway stopped. Running
        // with the button shown, or stopped with it hidden, means the page is out of date; the
        // other two pairs need no read.
        if (isVisible() && running == m_start->isVisible())
            reload();
    });
    _showNote(QStringLiteral("正在读取用量…"), false);
}

void UsagePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reload();
}

void UsagePage::_choose(int days)
{
    // Set before reload, which takes the range from m_days.
    m_days = days;
    markChosen(m_week, days == 7);
    markChosen(m_month, days == 30);
    reload();
}

QCoro::Task<> UsagePage::reload()
{
    // One read at a time; a request meanwhile reads once more after it, for the range chosen last.
    if (m_loading) {
        m_again = true;
        co_return;
    }
    // The page can be destroyed while the read is awaited, so this guard is checked before any
    // member is touched again.
    QPointer<UsagePage> self(this);
    m_loading = true;
    m_refresh->setEnabled(false);
    std::optional<UsageReport> report;
    QString problem;
    try {
        report = co_await m_runtime.usageServiceProvider().load(m_days);
    } catch (...) {
        problem = errorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    m_loading = false;
    m_refresh->setEnabled(true);
    // The result just read, even a failure, is dropped, since the range may have changed
    // meanwhile. Both flags must be cleared before the call: with m_loading still set, the new
    // reload would only note the request and return.
    if (m_again) {
        m_again = false;
        reload();
        co_return;
    }
    if (!problem.isEmpty()) {
        // Chart, table and totals keep what they last showed; only the note changes.
        _showNote(QStringLiteral("读取用量失败：") + problem, false);
        co_return;
    }
    // No report and no error stands for a stopped gateway. Old figures are cleared and the table
    // shrinks to its header.
    if (!report) {
        m_chart->setReport({});
        m_table->setRowCount(0);
        m_table->setFixedHeight(m_table->horizontalHeader()->height() + 2 * m_table->frameWidth());
        m_totals->setText(QString());
        _showNote(QStringLiteral("OpenClaw 未运行：用量由运行中的 OpenClaw 统计，启动后即可查看。"), true);
        co_return;
    }
    _showReport(*report);
    // Still reading its records: asked again in a moment, a bounded number of times.
    if (report->counting && m_countingLooks < countingLooks) {
        ++m_countingLooks;
        // The timer is bound to the page and dies with it. A page hidden by then does not ask
        // again; its next showEvent reads anyway.
        QTimer::singleShot(countingPause, this, [this] {
            if (isVisible())
                reload();
        });
    } else {
        // Reached when the count is complete or after the twentieth repeat, so a later reload gets
        // a full set of looks again.
        m_countingLooks = 0;
    }
}

void UsagePage::_showReport(const UsageReport &report)
{
    m_chart->setReport(report);
    // m_days still matches the report here, because a range chosen during the read makes reload
    // drop the result.
    m_totals->setText(QStringLiteral("近 %1 天共 %2 tokens（输入 %3，输出 %4）· 费用 %5")
                          .arg(m_days)
                          .arg(tokensText(report.tokens), tokensText(report.input), tokensText(report.output),
                               costText(report.cost)));
    m_table->setRowCount(int(report.models.size()));
    for (int row = 0; row < report.models.size(); ++row) {
        const UsageModel &model = report.models[row];
        const QStringList cells{model.name,
                                QString::number(model.turns),
                                tokensText(model.input),
                                tokensText(model.output),
                                tokensText(model.tokens),
                                costText(model.cost)};
        for (int column = 0; column < cells.size(); ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            if (column > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one it replaces, so repeated
            // reports do not pile up cells.
            m_table->setItem(row, column, item);
        }
    }
    // As tall as its rows: the page scrolls, not the table.
    int rows = m_table->horizontalHeader()->height() + 2 * m_table->frameWidth();
    for (int row = 0; row < m_table->rowCount(); ++row)
        rows += m_table->rowHeight(row);
    // A header of 30, a frame of 1 and three rows of 30 give 30 + 2 + 90 = 122 pixels.
    m_table->setFixedHeight(rows);
    QStringList notes;
    if (report.tokens == 0)
        notes << QStringLiteral("这段时间智能体还没有用过模型。");
    if (report.counting)
        notes << QStringLiteral("OpenClaw 还在统计最近的记录，数字可能还会增加。");
    if (report.unpriced > 0)
        notes << QStringLiteral("有 %1 次调用的模型没有价格，费用里没有算上它们。").arg(report.unpriced);
    // Several notes can apply at once and are joined by a space; with none, the empty text hides
    // the label.
    _showNote(notes.join(QLatin1Char(' ')), false);
}

// After construction this alone changes the start button's visibility, so each outcome of a read
// has to pass through here for the status listener to judge rightly.
void UsagePage::_showNote(const QString &note, bool offerStart)
{
    m_note->setText(note);
    m_note->setAccessibleName(note);
    m_note->setVisible(!note.isEmpty());
    m_start->setVisible(offerStart);
}
