#pragma once

#include <QPointer>
#include <QWidget>

class QPropertyAnimation;

// The modal right-side drawer: dims the window and slides its panel in from the right edge. Esc, a click
// on the dimmed area and close() close it.
class SideDrawer : public QWidget
{
    Q_OBJECT
public:
    static constexpr int margin = 18; // from the window's edges
    SideDrawer(QWidget *host, QWidget *content, int panelWidth);
    void open();
    QWidget *panel() const { return m_panel; }

public slots:
    bool close();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutPanel();
    QWidget *m_panel;
    int m_panelWidth;
    bool m_closing = false;
    QPropertyAnimation *m_animation;
};
