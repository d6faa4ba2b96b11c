/*
 * Shows one short message at a time over the bottom of its host, with an optional button. Both
 * showMessage forms first set up the button, margins and mouse handling, then meet in _show, which
 * records the text, places and raises the bar, starts the timer and tells screen readers. The
 * timer or a click on the button hides it again. An event filter on the host and on the anchor
 * area places the bar anew when either moves or changes size.
 */
#include "features/shared/message_bar.h"

#include "features/theme/app_theme.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QPushButton>

MessageBar::MessageBar(QWidget *host) : QLabel(host)
{
    setObjectName(QStringLiteral("messageBar"));
    setAccessibleName(QStringLiteral("消息"));
    setWordWrap(true);
    setContentsMargins(18, 12, 18, 12);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("messageBarAction"));
    m_action->setFlat(true);
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->hide();
    connect(m_action, &QPushButton::clicked, this, [this] {
        hide();
        // Runs a copy, because the action may show another message, which replaces m_run while the
        // call is still going on.
        if (const std::function<void()> run = m_run)
            run();
    });
    hide();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    // The host must not be null: it is used here and is the parent that place() measures.
    host->installEventFilter(this);
}

void MessageBar::showMessage(const QString &text, int durationMs)
{
    m_run = nullptr;
    m_action->hide();
    // Clicks pass through a bar without an action to the page under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setContentsMargins(18, 12, 18, 12);
    _show(text, durationMs);
}

void MessageBar::reportFinished(const QString &work, const QString &text)
{
    // Shown first, so that the bar already holds the text when the signal's receivers run.
    showMessage(text);
    emit workFinished(work, text);
}

void MessageBar::showMessage(const QString &text, const QString &actionLabel, std::function<void()> action,
                             int durationMs)
{
    m_run = std::move(action);
    m_action->setText(actionLabel);
    m_action->setAccessibleName(actionLabel);
    m_action->adjustSize();
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // The right margin keeps the text clear of the button: a button 60 wide gives 18 + 60 + 12 =
    // 90.
    setContentsMargins(18, 12, 18 + m_action->sizeHint().width() + 12, 12);
    m_action->show();
    _show(text, durationMs);
}

void MessageBar::_show(const QString &text, int durationMs)
{
    m_history << text;
    setText(text);
    // The shown text is the bar's name, and each new message is announced to screen readers.
    setAccessibleName(text);
    // Comes after setText, because the height depends on the wrapped text.
    place();
    show();
    raise();
    // Starting a running timer restarts it, so a new message gets its full time and not the rest
    // of the last one's.
    m_timer.start(durationMs);
    QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void MessageBar::setAnchor(QWidget *area)
{
    // The old area must stop reporting, or its moves would still trigger placement. The pointer
    // turns null by itself if the area is deleted.
    if (m_anchor)
        m_anchor->removeEventFilter(this);
    m_anchor = area;
    if (area)
        area->installEventFilter(this);
    if (isVisible())
        place();
}

bool MessageBar::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden bar is skipped, since _show places it before it appears.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && isVisible())
        place();
    return QLabel::eventFilter(watched, event);
}

void MessageBar::place()
{
    const AppTheme &theme = AppTheme::of(ShellPalette::currentMode());
    setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(theme.messageBarText.name()));
    QWidget *host = parentWidget();
    // Centred on the content area, so the sidebar's controls stay free.
    QRect area = host->rect();
    if (m_anchor && m_anchor->isVisible())
        area = QRect(m_anchor->mapTo(host, QPoint(0, 0)), m_anchor->size());
    // Leaves 24 on each side, within 120 to 720: an area of 1000 gives 720, one of 600 gives 552,
    // and one of 100 gives 120.
    const int width = qMax(120, qMin(area.width() - 48, 720));
    // The width comes first, as the height follows from how the text wraps in it.
    setFixedWidth(width);
    setFixedHeight(heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    // QRect's bottom is top + height - 1, hence the + 1. In an area 600 high from y = 0, a bar of
    // 44 lands at 532, 24 above the edge.
    move(area.left() + (area.width() - width) / 2, area.bottom() + 1 - height() - 24);
    // Asks whether the button would show if the bar did, because _show calls this while the bar
    // may still be hidden.
    if (m_action->isVisibleTo(this)) {
        m_action->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; font-size: 13px; font-weight: 700; border: none; "
                           "background: transparent; text-decoration: underline; padding: 0; }")
                .arg(theme.messageBarAction.name()));
        const QSize hint = m_action->sizeHint();
        m_action->setGeometry(width - 18 - hint.width(), (height() - hint.height()) / 2, hint.width(),
                              hint.height());
    }
}

void MessageBar::paintEvent(QPaintEvent *event)
{
    const AppTheme &theme = AppTheme::of(ShellPalette::currentMode());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.messageBarBackground);
    painter.drawRoundedRect(rect(), theme.messageBarRadius, theme.messageBarRadius);
    // Ended before the base class paints the text over the background on the same widget.
    painter.end();
    QLabel::paintEvent(event);
}
