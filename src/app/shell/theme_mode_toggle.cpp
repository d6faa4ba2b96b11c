/*
 * Shows the theme mode as two pills and lets the user change it. A click writes the chosen mode to
 * the settings' provider and does not touch the pills; the provider's changed signal then runs
 * render, which highlights the matching one. A mode changed elsewhere therefore reaches the pills
 * by the same path.
 */
#include "app/shell/theme_mode_toggle.h"

#include "features/theme/app_theme.h"

#include <QHBoxLayout>
#include <QPainter>

ThemePill::ThemePill(const QString &label, IconKind icon, QWidget *parent) : QAbstractButton(parent)
{
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(36);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    m_icon = new IconWidget(icon, ColorRole::SecondaryText, 16, this);
    m_label = new QLabel(label, this);
    // The icon and text cover part of the button; letting the mouse through them makes clicks
    // there reach the pill.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addStretch();
    row->addWidget(m_icon);
    row->addWidget(m_label);
    row->addStretch();
    // Comes last because it styles the icon and label created above.
    setHighlighted(false);
}

void ThemePill::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    m_icon->setRole(highlighted ? ColorRole::OnAccent : ColorRole::SecondaryText);
    setTextStyle(m_label, highlighted ? "pillOn" : "pill");
    // Tells screen readers about the choice, which is otherwise shown by colour alone.
    setAccessibleDescription(highlighted ? QStringLiteral("已选中") : QString());
    update();
}

void ThemePill::paintEvent(QPaintEvent *)
{
    const ShellPalette &palette = ShellPalette::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_highlighted ? Qt::NoPen : QPen(palette.cardBorder, 1));
    painter.setBrush(m_highlighted ? palette.accent : palette.pillBackground);
    // Half a pixel inwards keeps the 1-pixel border inside the widget and on whole pixels. At
    // height 36 the box is 35 high, so the radius of 17.5 makes the ends half circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

ThemeModeToggle::ThemeModeToggle(SettingsHandle &settings, QWidget *parent)
    : QWidget(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("themeModeToggle"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_dark = new ThemePill(QStringLiteral("夜间"), IconKind::Moon, this);
    m_dark->setObjectName(QStringLiteral("themeDark"));
    m_light = new ThemePill(QStringLiteral("日间"), IconKind::Sun, this);
    m_light->setObjectName(QStringLiteral("themeLight"));
    row->addWidget(m_dark, 1);
    row->addWidget(m_light, 1);
    connect(m_dark, &QAbstractButton::clicked, this,
            [this] { m_settings.themeModeProvider().set(ThemeMode::Dark); });
    connect(m_light, &QAbstractButton::clicked, this,
            [this] { m_settings.themeModeProvider().set(ThemeMode::Light); });
    connect(&m_settings.themeModeProvider(), &ValueBase::changed, this, &ThemeModeToggle::render);
    // No change signal has come yet, so the first state is read here.
    render();
}

void ThemeModeToggle::render()
{
    // A mode other than Dark highlights the light pill, so exactly one pill is lit.
    const bool dark = m_settings.themeModeProvider().get() == ThemeMode::Dark;
    m_dark->setHighlighted(dark);
    m_light->setHighlighted(!dark);
}
