#pragma once

#include <QStringList>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

// The live view of the gateway's log: a search field over a read-only monospaced view that follows new lines
// while it is scrolled to its end and keeps its place when the user scrolled up. It holds the newest
// `heldLines` lines, each cut at `longestLine` characters (a flood of huge lines stays small; the file keeps
// them whole); a filter (problems only, search text) shows the matching ones.
class LogPreviewBlock : public QWidget
{
    Q_OBJECT
public:
    static constexpr int heldLines = 5000;
    static constexpr int longestLine = 1000;

    explicit LogPreviewBlock(QWidget *parent = nullptr);

    // New lines; `restarted` when the file began anew (what was shown is dropped).
    void append(const QStringList &lines, bool restarted);
    void setProblemsOnly(bool on);
    bool problemsOnly() const { return m_problemsOnly; }
    // Shows the newest lines: scrolls to the end.
    void showLatest();

    const QStringList &lines() const { return m_lines; }
    QPlainTextEdit *view() const { return m_view; }
    // The lines shown now, in order.
    QStringList shownLines() const;

signals:
    void linesChanged();

private:
    bool _matches(const QString &line) const;
    void _rebuild();
    void _updatePlaceholder();

    QStringList m_lines;
    bool m_problemsOnly = false;
    QLineEdit *m_search;
    QPlainTextEdit *m_view;
};
