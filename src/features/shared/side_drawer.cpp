#include "features/shared/side_drawer.h"

#include "app/theme/app_theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {
class DrawerPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::of(ShellPalette::currentMode());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ShellPalette::current().cardBorder, 1));
        painter.setBrush(theme.dialogBackground);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    }
};
} // namespace

SideDrawer::SideDrawer(QWidget *host, QWidget *content, int panelWidth)
    : QWidget(host), m_panel(new DrawerPanel(this)), m_panelWidth(panelWidth)
{
    setObjectName(QStringLiteral("sideDrawer"));
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    m_animation = new QPropertyAnimation(m_panel, "pos", this);
    m_animation->setDuration(220);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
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
    m_animation->setStartValue(QPoint(width(), margin));
    m_animation->setEndValue(QPoint(width() - m_panel->width() - margin, margin));
    m_animation->start();
}

bool SideDrawer::close()
{
    if (m_closing)
        return false;
    m_closing = true;
    m_animation->stop();
    m_animation->setStartValue(m_panel->pos());
    m_animation->setEndValue(QPoint(width(), margin));
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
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
    painter.fillRect(rect(), ShellPalette::current().scrim);
}

void SideDrawer::mousePressEvent(QMouseEvent *event)
{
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
        m_panel->move(width() - m_panel->width() - margin, margin);
    }
    return QWidget::eventFilter(watched, event);
}
