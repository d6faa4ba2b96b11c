#pragma once

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <functional>

class QPushButton;

// The transient message bar at the bottom of the window.
class MessageBar : public QLabel
{
    Q_OBJECT
public:
    explicit MessageBar(QWidget *host);
    static constexpr int defaultDurationMs = 4000;
    static constexpr int actionDurationMs = 10000; // a message with a button stays longer

    // Shows the text for the duration, replacing any message shown.
    void showMessage(const QString &text, int durationMs = defaultDurationMs);
    // The same with a link-like button after the text ("查看日志") that runs `action` and hides the bar.
    void showMessage(const QString &text, const QString &actionLabel, std::function<void()> action,
                     int durationMs = actionDurationMs);
    // How long work ended (an update, a restore, a plugin install): shown like any message, and announced as
    // workFinished, which the desktop is told of when the window is not in front of the user.
    void reportFinished(const QString &work, const QString &text);
    // The button of a message with an action; hidden otherwise.
    // The text shown now, "" when hidden.
    QString currentText() const { return isVisible() ? text() : QString(); }
    // Every message shown since start; what tests read.
    const QStringList &history() const { return m_history; }
    // How long the message shown now stays, in milliseconds.
    int durationMs() const { return m_timer.interval(); }
    // The area the bar centres on (the content surface), instead of the whole window.
    void setAnchor(QWidget *area);

signals:
    // `work` names what ended ("运行时更新"), `text` is the message shown.
    void workFinished(const QString &work, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
    void _show(const QString &text, int durationMs);
    QTimer m_timer;
    QPushButton *m_action;
    std::function<void()> m_run;
    QPointer<QWidget> m_anchor;
    QStringList m_history;
};
