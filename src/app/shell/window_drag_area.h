#pragma once

#include <QWidget>
#include <optional>

// The transparent band at the top of the content surface: drag to move, double-click to maximise/restore.
class WindowDragArea : public QWidget
{
    Q_OBJECT
public:
    explicit WindowDragArea(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    std::optional<QPoint> m_dragOffset;
};
