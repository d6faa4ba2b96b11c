/*
 * Builds the whole report in the constructor, from the summary line down to the last finding, and
 * keeps no members. Findings are walked in the order given, while doctor_check supplies the group
 * headings and the wording. Nothing updates the labels later, so showing another report takes a
 * new widget.
 */
#include "features/workspace/checkup_report.h"

#include "features/shared/ui_helpers.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CheckupReport::CheckupReport(const DoctorReport &report, std::function<void()> repair, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("checkupReport"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const auto label = [this](const QString &text, const char *style, const QString &name) {
        QLabel *shown = makeLabel(text, style, name, this);
        shown->setWordWrap(true);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return shown;
    };
    const QString summary =
        report.findings.isEmpty()
            ? QStringLiteral("体检完成：OpenClaw 做了 %1 项检查，没有发现问题。").arg(report.checksRun)
            : QStringLiteral("体检完成：OpenClaw 做了 %1 项检查，发现 %2 项需要留意。")
                  .arg(report.checksRun)
                  .arg(report.findings.size());
    column->addWidget(label(summary, "bodyLarge", QStringLiteral("checkupSummary")));
    // An empty std::function tests false, so the default argument gives a report without the
    // button.
    if (repair && !report.findings.isEmpty()) {
        QPushButton *fix =
            makeButton(QStringLiteral("一键修复"), true, QStringLiteral("checkupRepair"), this);
        // The callback is captured by value because the parameter is gone once the constructor
        // returns.
        connect(fix, &QPushButton::clicked, this, [repair] { repair(); });
        column->addWidget(fix, 0, Qt::AlignLeft);
    }
    // Empty at first, which equals no severity, so the first finding opens a group. After that a
    // heading appears at each change of severity, so one heading per severity needs findings
    // sorted by it: Error, Error, Warning gives two headings, but Error, Warning, Error gives
    // three.
    std::optional<DoctorFinding::Severity> group;
    for (const DoctorFinding &finding : report.findings) {
        if (finding.severity != group) {
            group = finding.severity;
            column->addSpacing(10);
            // The serious groups in the error colour; warnings and notes in the page's own.
            const bool serious = finding.severity == DoctorFinding::Severity::Critical ||
                                 finding.severity == DoctorFinding::Severity::Error;
            column->addWidget(label(doctor_check::groupTitle(finding.severity),
                                    serious ? "error" : "titleMedium", QStringLiteral("checkupGroup")));
        }
        const doctor_check::Words words = doctor_check::wordsFor(finding);
        column->addSpacing(4);
        column->addWidget(label(words.title, "bodyLarge", QStringLiteral("checkupTitle")));
        if (!words.nextStep.isEmpty())
            column->addWidget(label(words.nextStep, "secondary", QStringLiteral("checkupNextStep")));
        // The check id is added without a condition, so this line has content even when there is
        // neither message nor hint.
        QStringList details;
        if (words.known && !finding.message.isEmpty())
            details << finding.message;
        if (!finding.fixHint.isEmpty())
            details << finding.fixHint;
        details << finding.checkId;
        column->addWidget(label(QStringLiteral("详情：") + details.join(QLatin1Char(' ')), "bodySmall",
                                QStringLiteral("checkupDetail")));
    }
    column->addStretch();
}
