#pragma once

#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

// The modal right-side drawer: dims the window and slides its panel in from the right edge while it fades
// in (and the reverse when it closes). Esc, a click on the dimmed area and close() close it.
class SideDrawer : public QWidget
{
    Q_OBJECT
public:
    static constexpr int margin = 18; // from the window's edges
    SideDrawer(QWidget *host, QWidget *content, int panelWidth);
    void open();
    QWidget *panel() const { return m_panel; }
    // How far the drawer is shown: 0 hidden, 1 fully in; the panel's opacity and the dimming follow it.
    double reveal() const { return m_reveal; }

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
    void setReveal(double reveal);
    QWidget *m_panel;
    QGraphicsOpacityEffect *m_fade;
    int m_panelWidth;
    bool m_closing = false;
    double m_reveal = 0;
    QVariantAnimation *m_animation;
};
