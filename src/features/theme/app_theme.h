#pragma once

#include "core/common/theme_mode.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

// One text style of the theme.
struct TextStyle
{
    int size = 13;
    int weight = 500;
    QColor color;
};

// Every colour, radius and spacing the widgets use, for one brightness.
struct AppTheme
{
    bool dark = true;
    QColor primary;
    QColor secondary;
    QColor error;
    QColor surface;
    QColor pageBackground;
    QColor outline;
    QColor onPrimary;
    QColor dialogBackground;
    QColor messageBarBackground;
    QColor messageBarText;
    QColor messageBarAction;
    QColor scrollBar;
    QColor fieldFill;

    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle labelLarge, bodyLarge, bodyMedium, bodySmall;

    int buttonRadius = 10;
    int fieldRadius = 10;
    int cardRadius = 10;
    int dialogRadius = 18;
    int messageBarRadius = 10;

    static QString fontFamily();
    static QString monospaceFamily();
    static const AppTheme &lightTheme();
    static const AppTheme &darkTheme();
    static const AppTheme &of(ThemeMode mode) { return mode == ThemeMode::Dark ? darkTheme() : lightTheme(); }

    // The application style sheet generated from the tokens.
    QString styleSheet() const;
    QPalette palette() const;

private:
    static AppTheme _buildTheme(bool dark);
};

// Named colours of the frame and the custom-painted page pieces, per brightness.
struct ShellPalette
{
    QColor frameBackground;
    QColor contentSurface;
    QColor contentBorder;
    QColor primaryText;
    QColor secondaryText;
    QColor accent;
    QColor success;
    QColor danger;
    QColor dangerHover;
    QColor cardColor;
    QColor cardBorder;
    QColor tileSelected;
    QColor tileSelectedBorder;
    QColor tileHover;
    QColor pillBackground;
    QColor glowPrimary;
    QColor glowSecondary;
    QColor shadow;
    QColor warning;
    QColor scrim;

    static const ShellPalette &of(ThemeMode mode);
    // The palette of the theme currently shown.
    static const ShellPalette &current() { return of(currentMode()); }
    static ThemeMode currentMode();
    static void setCurrentMode(ThemeMode mode);
};

// What a custom-painted piece is coloured as. Widgets keep the role and look the colour up when they paint,
// so a theme switch leaves nothing of the other theme.
enum class ColorRole { PrimaryText, SecondaryText, Accent, OnAccent, Success, Warning, Danger, CardBorder };

// The colour of a role in the theme shown now.
QColor roleColor(ColorRole role);

// Marks a label with one of the theme's text styles ("headlineLarge", "bodyMedium", ...).
class QWidget;
void setTextStyle(QWidget *widget, const char *style);
