#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

// Minimise, maximise/restore and close, with the maximised flag kept from the window's own events.
class WindowTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit WindowTitleBar(QWidget *parent = nullptr);
    bool isMaximizedFlag() const { return m_maximized; }
    QAbstractButton *closeButton() const { return m_close; }
    // What the close button does instead of asking (the app's close choice).
    void setCloseHandler(std::function<void()> handler) { m_closeHandler = std::move(handler); }
signals:
    // The gear button: the app's settings.
    void settingsRequested();

public:
protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void syncMaximized();
    QCoro::Task<> confirmClose();
    bool m_maximized = false;
    QPointer<QWidget> m_watchedWindow;
    QAbstractButton *m_settings;
    QAbstractButton *m_minimise;
    QAbstractButton *m_maximise;
    QAbstractButton *m_close;
    std::function<void()> m_closeHandler;
};
