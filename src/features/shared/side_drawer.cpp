/*
 * Covers a host widget with a dimming layer and slides a panel over it, driven by one animated
 * number, the reveal. Each animation step goes through setReveal, which moves the panel, sets its
 * opacity and repaints the dimming. open() must size the panel first, because its positions are
 * computed from the widths. A drawer serves once: close() runs the animation back, announces the
 * end and schedules the object's deletion.
 */
#include "features/shared/side_drawer.h"

#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
class DrawerPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { paintDialogSurface(this, 18); }
};
} // namespace

SideDrawer::SideDrawer(QWidget *host, QWidget *content, int panelWidth)
    : QWidget(host), m_panel(new DrawerPanel(this)), m_panelWidth(panelWidth)
{
    setObjectName(QStringLiteral("sideDrawer"));
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the content a child of the panel, so it is deleted together with the
    // drawer.
    layout->addWidget(content);
    m_fade = new QGraphicsOpacityEffect(m_panel);
    m_panel->setGraphicsEffect(m_fade);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(220);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setReveal(v.toDouble()); });
    // The drawer is not in a layout of the host, so it must watch the host's resizes itself.
    host->installEventFilter(this);
    hide();
}

void SideDrawer::layoutPanel()
{
    setGeometry(parentWidget()->rect());
    m_panel->setFixedSize(qMin(m_panelWidth, width() - 2 * margin), height() - 2 * margin);
}

void SideDrawer::open()
{
    layoutPanel();
    show();
    raise();
    setFocus();
    m_animation->stop();
    setReveal(0);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->start();
}

void SideDrawer::setReveal(double reveal)
{
    m_reveal = reveal;
    const int shown = width() - m_panel->width() - margin;
    // With a drawer 1000 px wide, a 740 px panel and an 18 px margin, x runs from 1000 (just
    // outside) through 621 at half reveal to 242.
    m_panel->move(int(width() + (shown - width()) * reveal), margin);
    m_fade->setOpacity(reveal);
    // Fully shown, the panel paints without the effect (crisper text, cheaper frames).
    m_fade->setEnabled(reveal < 1.0);
    update();
}

bool SideDrawer::close()
{
    if (m_closing)
        return false;
    m_closing = true;
    m_animation->stop();
    // Starting from the present reveal lets a drawer closed while still opening turn back without
    // a jump.
    m_animation->setStartValue(m_reveal);
    m_animation->setEndValue(0.0);
    // Connected only here, so the end of the opening run does not delete the drawer; m_closing
    // keeps it to one connection.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        hide();
        emit closed();
        deleteLater();
    });
    m_animation->start();
    return true;
}

void SideDrawer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor scrim = ShellPalette::current().scrim;
    scrim.setAlphaF(scrim.alphaF() * m_reveal);
    painter.fillRect(rect(), scrim);
}

void SideDrawer::mousePressEvent(QMouseEvent *event)
{
    // A press the content leaves unhandled travels up to the drawer too, and must not close it.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        close();
}

void SideDrawer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SideDrawer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible() && !m_closing) {
        layoutPanel();
        setReveal(m_reveal);
    }
    return QWidget::eventFilter(watched, event);
}
