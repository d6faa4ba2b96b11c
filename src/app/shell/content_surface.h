#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class WindowDragArea;
class WindowTitleBar;

class ContentSurface : public QWidget
{
    Q_OBJECT
public:
    explicit ContentSurface(QWidget *parent = nullptr);
    // The widget pages are built in (see RouteDef::build), and the page to show in it.
    QWidget *pageHolder() const;
    void setPage(QWidget *page);
    QWidget *page() const { return m_page; }
    WindowTitleBar *titleBar() const { return m_titleBar; }
    WindowDragArea *dragArea() const { return m_dragArea; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QVBoxLayout *m_pageHolder;
    QPointer<QWidget> m_page;
    WindowDragArea *m_dragArea;
    WindowTitleBar *m_titleBar;
};
