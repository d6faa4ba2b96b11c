#include "features/shared/message_bar.h"

#include "app/theme/app_theme.h"

#include <QEvent>
#include <QPainter>

MessageBar::MessageBar(QWidget *host) : QLabel(host)
{
    setObjectName(QStringLiteral("messageBar"));
    setAccessibleName(QStringLiteral("消息"));
    setWordWrap(true);
    setContentsMargins(18, 12, 18, 12);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    host->installEventFilter(this);
}

void MessageBar::showMessage(const QString &text, int durationMs)
{
    m_history << text;
    setText(text);
    place();
    show();
    raise();
    m_timer.start(durationMs);
}

bool MessageBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && isVisible())
        place();
    return QLabel::eventFilter(watched, event);
}

void MessageBar::place()
{
    const AppTheme &theme = AppTheme::of(ShellPalette::currentMode());
    setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(theme.messageBarText.name()));
    QWidget *host = parentWidget();
    const int width = qMin(host->width() - 48, 720);
    setFixedWidth(width);
    setFixedHeight(heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    move((host->width() - width) / 2, host->height() - height() - 24);
}

void MessageBar::paintEvent(QPaintEvent *event)
{
    const AppTheme &theme = AppTheme::of(ShellPalette::currentMode());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.messageBarBackground);
    painter.drawRoundedRect(rect(), theme.messageBarRadius, theme.messageBarRadius);
    painter.end();
    QLabel::paintEvent(event);
}
