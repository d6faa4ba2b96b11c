/*
 * Keeps the newest log lines in m_lines and displays those that pass the filter in a plain text
 * view. New lines come in through append(), which cuts, filters and inserts only the new batch. A
 * change of the search text or of the problems switch goes through _rebuild(), which filters all
 * held lines again and scrolls to the end. Both paths use _matches(), so they agree on what is
 * shown.
 */
#include "features/logs/log_preview_block.h"

#include "core/runtime/log_report.h"

#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

LogPreviewBlock::LogPreviewBlock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("logPreview"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("logSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索日志"));
    m_search->setAccessibleName(QStringLiteral("搜索日志"));
    m_search->setClearButtonEnabled(true);
    m_view = new QPlainTextEdit(this);
    m_view->setObjectName(QStringLiteral("logView"));
    m_view->setAccessibleName(QStringLiteral("最新日志内容"));
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(
        QPlainTextEdit::NoWrap); // one block is one line: the scroll position counts lines
    // The view drops its oldest blocks by itself beyond this count; append() trims m_lines to the
    // same number separately.
    m_view->setMaximumBlockCount(heldLines);
    // The app's style sheet names the text font for every widget; the log keeps its columns in a fixed one.
    m_view->setStyleSheet(
        QStringLiteral("QPlainTextEdit#logView { font-family: \"%1\", \"Consolas\", monospace; "
                       "font-size: 12px; }")
            .arg(QFontDatabase::systemFont(QFontDatabase::FixedFont).family()));
    m_view->setMinimumHeight(320);
    _updatePlaceholder();
    column->addWidget(m_search);
    column->addWidget(m_view);
    connect(m_search, &QLineEdit::textChanged, this, &LogPreviewBlock::_rebuild);
}

bool LogPreviewBlock::_matches(const QString &line) const
{
    // Both filters must pass. The search ignores case and outer spaces, so " error " finds
    // "ERROR", and a search of spaces alone matches everything.
    if (m_problemsOnly && !log_report::isProblemLine(line))
        return false;
    const QString needle = m_search->text().trimmed();
    return needle.isEmpty() || line.contains(needle, Qt::CaseInsensitive);
}

void LogPreviewBlock::append(const QStringList &lines, bool restarted)
{
    if (restarted) {
        m_lines.clear();
        m_view->clear();
    }
    const qsizetype firstNew = m_lines.size();
    m_lines += lines;
    for (qsizetype at = firstNew; at < m_lines.size(); ++at)
        if (m_lines[at].size() > longestLine) {
            // A line of 1500 characters becomes 1002: the first 1000 and the two-character mark.
            // Cutting comes before matching, so a later _rebuild() judges the same text.
            m_lines[at].truncate(longestLine);
            m_lines[at] += QStringLiteral(" …");
        }
    // Filtered before the trim below, which would shift firstNew: with 4990 lines held and 20
    // added, the new ones start at 4990 now but at 4980 afterwards.
    QStringList shown;
    for (qsizetype at = firstNew; at < m_lines.size(); ++at)
        if (_matches(m_lines[at]))
            shown << m_lines[at];
    if (m_lines.size() > heldLines)
        m_lines.remove(0, m_lines.size() - heldLines);
    if (!shown.isEmpty()) {
        QScrollBar *bar = m_view->verticalScrollBar();
        // The position is taken before the insert, since the new lines raise the maximum. One line
        // short of the end still counts as being there.
        const bool atEnd = bar->value() >= bar->maximum() - 1;
        const int before = bar->value();
        const int blocksBefore = m_view->blockCount();
        const bool empty = m_view->document()->isEmpty();
        // One edit for the whole batch: the view lays out and scrolls once.
        QTextCursor cursor(m_view->document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        // An empty document already has one block, so the first line goes into it; starting a new
        // block would leave a blank line on top.
        bool intoEmptyBlock = empty;
        // Lines the view would drop at once are not inserted: of 5200 matching lines the loop
        // starts at index 200.
        for (qsizetype at = std::max<qsizetype>(0, shown.size() - heldLines); at < shown.size(); ++at) {
            if (!intoEmptyBlock)
                cursor.insertBlock();
            intoEmptyBlock = false;
            cursor.insertText(shown[at]);
        }
        cursor.endEditBlock();
        if (atEnd || empty) {
            bar->setValue(bar->maximum());
        } else {
            // Lines dropped at the top move the text up; the user's place stays where it was.
            const int dropped = std::max(0, blocksBefore + int(shown.size()) - heldLines);
            // With 4990 blocks and 30 new lines, 20 fall off the top, so a position of 300 becomes
            // 280 and the same line stays in place. A position among the dropped lines ends at 0.
            bar->setValue(std::max(0, before - dropped));
        }
    }
    _updatePlaceholder();
    // Emitted even when no new line passed the filter, because the held lines may still have
    // changed.
    emit linesChanged();
}

void LogPreviewBlock::_updatePlaceholder()
{
    // An empty view under a filter says that nothing matched, not that there is no log.
    m_view->setPlaceholderText(m_lines.isEmpty()
                                   ? QStringLiteral("还没有日志。启动 OpenClaw 后，这里会实时显示它的输出。")
                                   : QStringLiteral("没有匹配的日志行"));
}

void LogPreviewBlock::setProblemsOnly(bool on)
{
    // An unchanged switch must not rebuild, as that would throw the user back to the end.
    if (m_problemsOnly == on)
        return;
    m_problemsOnly = on;
    _rebuild();
}

void LogPreviewBlock::_rebuild()
{
    QStringList shown;
    for (const QString &line : std::as_const(m_lines))
        if (_matches(line))
            shown << line;
    m_view->setPlainText(shown.join(QLatin1Char('\n')));
    _updatePlaceholder();
    showLatest();
}

void LogPreviewBlock::showLatest()
{
    m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->maximum());
}

QStringList LogPreviewBlock::shownLines() const
{
    const QString text = m_view->toPlainText();
    // Splitting an empty string gives a list with one empty string, so an empty view is answered
    // separately.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}
