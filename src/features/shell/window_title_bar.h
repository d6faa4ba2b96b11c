/*
 * Declares a title bar widget that holds three window buttons and a cached maximised flag, which
 * starts out false. Callers read the flag and the buttons through the accessors. The watched
 * window is held in a QPointer, which turns null when that window is destroyed.
 */
#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

// Minimise, maximise/restore and close, with the maximised flag kept from the window's own events.
class WindowTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit WindowTitleBar(QWidget *parent = nullptr);
    bool isMaximizedFlag() const { return m_maximized; }
    QAbstractButton *minimiseButton() const { return m_minimise; }
    QAbstractButton *maximiseButton() const { return m_maximise; }
    QAbstractButton *closeButton() const { return m_close; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void syncMaximized();
    QCoro::Task<> confirmClose();
    bool m_maximized = false;
    QPointer<QWidget> m_watchedWindow;
    QAbstractButton *m_minimise;
    QAbstractButton *m_maximise;
    QAbstractButton *m_close;
};
