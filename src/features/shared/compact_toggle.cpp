#include "features/shared/compact_toggle.h"

#include "features/theme/app_theme.h"

#include <QPainter>
#include <QSignalBlocker>

CompactToggle::CompactToggle(QWidget *parent) : QAbstractButton(parent)
{
    setFixedSize(44, 24);
    // Checkable, so assistive technology hears a switch that is on or off; the checked state only ever
    // follows the value the switch is given (a click asks, it does not flip).
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    m_animation.setDuration(160);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_position = v.toDouble();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action(!m_value);
    });
    // Assistive technology's Toggle action flips the checked state without a click (QAbstractButton::toggle):
    // the switch goes back to what it shows and asks, exactly as a click does.
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        if (checked == m_value)
            return; // setValue's own
        {
            const QSignalBlocker quiet(this);
            setChecked(m_value);
        }
        if (m_action && isEnabled())
            m_action(checked);
    });
}

void CompactToggle::setValue(bool value)
{
    const bool changed = value != m_value;
    m_value = value;
    setChecked(value);
    // Setting the same value again at rest just snaps the knob into place, without a slide.
    if (!changed && m_animation.state() != QAbstractAnimation::Running) {
        m_position = value ? 1 : 0;
        update();
        return;
    }
    m_animation.stop();
    // Starting from the drawn position avoids a jump when the value reverses mid-slide: at 0.6 on
    // the way to 1, switching off slides from 0.6 to 0.
    m_animation.setStartValue(m_position);
    m_animation.setEndValue(value ? 1.0 : 0.0);
    if (isVisible())
        m_animation.start();
    else {
        m_position = value ? 1 : 0;
        update();
    }
}

void CompactToggle::setChangeAction(std::function<void(bool)> action)
{
    m_action = std::move(action);
    // Without an action a click could do nothing, so the switch is disabled and its knob painted
    // grey.
    setEnabled(bool(m_action));
    update();
}

void CompactToggle::paintEvent(QPaintEvent *)
{
    const ShellPalette &palette = ShellPalette::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor off = palette.secondaryText;
    off.setAlphaF(0.35f);
    const QColor track = m_value ? palette.accent : off;
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    QColor knob = m_action ? QColor(Qt::white) : palette.secondaryText;
    painter.setBrush(knob);
    // The knob travels 44 - 24 = 20 pixels, from x = 3 to x = 23; being 18 wide, it keeps a 3
    // pixel gap at both ends.
    const double x = 3 + m_position * (width() - 24);
    painter.drawEllipse(QRectF(x, 3, 18, 18));
    if (hasFocus()) {
        painter.setPen(QPen(palette.accent, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7), 12, 12);
    }
}
