/*
 * Declares the two-pill theme switch and its pill button, whose highlight is set from outside
 * through setHighlighted and not by the click itself.
 */
#pragma once

#include "core/state/handles/settings_handle.h"
#include "features/shared/icon_widget.h"

#include <QAbstractButton>
#include <QLabel>

// One pill of the theme switch.
class ThemePill : public QAbstractButton
{
    Q_OBJECT
public:
    ThemePill(const QString &label, IconKind icon, QWidget *parent = nullptr);
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }
    QSize sizeHint() const override { return {88, 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_highlighted = false;
    IconWidget *m_icon;
    QLabel *m_label;
};

class ThemeModeToggle : public QWidget
{
    Q_OBJECT
public:
    ThemeModeToggle(SettingsHandle &settings, QWidget *parent = nullptr);

private:
    void render();
    // Held by reference, so it must outlive the toggle.
    SettingsHandle &m_settings;
    ThemePill *m_dark;
    // Lit whenever the mode is not Dark.
    ThemePill *m_light;
};
