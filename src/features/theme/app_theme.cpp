/*
 * Holds the colours and text styles of the light and dark themes and turns them into a Qt palette
 * and a style sheet. ShellPalette has the base colours; AppTheme is built from it and adds type
 * sizes and its own colours. Both are built on first use and then shared by reference. Widgets get
 * their look in two ways: through the style sheet, by the textStyle and variant properties, or by
 * asking for a colour while painting. The second way follows the global current mode, whereas a
 * theme's style sheet follows that theme's own dark flag.
 */
#include "features/theme/app_theme.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>

namespace {

// A drop-down's arrow in the given colour, as an image file a style sheet can name (style sheets take
// images only from files); made once per colour for the run.
QString arrowImage(const QColor &color)
{
    // The folder lives until the program ends and is then removed with its images, so the paths
    // must not be kept beyond the run.
    static QTemporaryDir folder;
    // The name carries the alpha as well, so two opacities of one colour do not share a file:
    // opaque 0x667A98 becomes arrow-ff667a98.png.
    const QString path = folder.filePath(QStringLiteral("arrow-") + color.name(QColor::HexArgb).mid(1) +
                                         QStringLiteral(".png"));
    if (!folder.isValid() || QFileInfo::exists(path))
        return path;
    // Drawn at twice the 16 px at which the style sheet shows it.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF{QPointF(9, 13), QPointF(16, 20), QPointF(23, 13)});
    // The painter has to finish with the image before the image is saved.
    painter.end();
    // QSaveFile puts the file at its path only on commit. A failed write therefore leaves nothing
    // there, and the exists() test above cannot take half an image for a finished one.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG"))
        file.commit();
    return path;
}
// The mode read by everything that paints with the current palette; dark until setCurrentMode is
// called.
ThemeMode g_currentMode = ThemeMode::Dark;

QColor withAlpha(QColor color, double opacity)
{
    // Replaces the colour's alpha instead of multiplying it; the argument is a copy, so the
    // caller's colour stays as it was.
    color.setAlphaF(float(opacity));
    return color;
}

QString rgba(const QColor &c)
{
    // Alpha is written on the 0 to 255 scale, not as a fraction: 0x0F6CFF at opacity 0.35 becomes
    // rgba(15,108,255,89).
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
} // namespace

QString AppTheme::fontFamily()
{
    return QStringLiteral("Noto Sans CJK SC");
}

QString AppTheme::monospaceFamily()
{
    // Consolas where it exists (Windows); otherwise the usual monospace families of the other platforms.
    static const QString family = [] {
        // Runs once, on the first call, which needs the application object to exist because the
        // font database depends on it. The first installed candidate wins, so their order is the
        // preference.
        const QStringList families = QFontDatabase::families();
        for (const char *candidate :
             {"Consolas", "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Menlo"})
            if (families.contains(QString::fromLatin1(candidate)))
                return QString::fromLatin1(candidate);
        // With none of the candidates installed, the system's own fixed-width font is used.
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

// Builds either theme from one list of assignments, so a new field is set for both at once; where
// the themes differ, the choice stands on the field's own line.
AppTheme AppTheme::_buildTheme(bool dark)
{
    AppTheme t;
    t.dark = dark;
    t.primary = QColor(0x0F6CFF);
    t.secondary = QColor(0x21C7A8);
    // Shared tokens come from the shell palette, so each is written once.
    const ShellPalette &shell = ShellPalette::of(dark ? ThemeMode::Dark : ThemeMode::Light);
    t.error = shell.danger;
    t.surface = dark ? QColor(0x344F78) : QColor(0xF6F9FE);
    t.pageBackground = shell.frameBackground;
    t.outline = dark ? withAlpha(Qt::white, 0.10) : QColor(0xE4EAF4);
    t.onPrimary = Qt::white;
    t.dialogBackground = dark ? QColor(0x3A567F) : Qt::white;
    t.messageBarBackground = dark ? QColor(0x39557E) : QColor(0x101726);
    t.messageBarText = Qt::white;
    t.messageBarAction = dark ? QColor(0xCFE2FF) : QColor(0x8EC0FF);
    t.scrollBar = QColor(0x93A4BF);
    // Copied from surface, so it has to come after surface is set.
    t.fieldFill = t.surface;

    // One colour for all headline, title and label styles; the body styles below carry their own.
    const QColor heading = dark ? QColor(Qt::white) : QColor(0x101726);
    // Each style is a size in pixels, a weight and a colour, which styleSheet() writes out as a
    // rule.
    t.headlineLarge = {28, 800, heading};
    t.headlineMedium = {24, 800, heading};
    t.headlineSmall = {18, 700, heading};
    t.titleLarge = {17, 700, heading};
    t.titleMedium = {15, 700, heading};
    t.titleSmall = {14, 700, heading};
    t.labelLarge = {13, 700, heading};
    t.bodyLarge = {14, 500, dark ? QColor(0xD8E3F5) : QColor(0x23314B)};
    t.bodyMedium = {13, 500, dark ? QColor(0xADC0DE) : QColor(0x5E708D)};
    t.bodySmall = {12, 500, dark ? QColor(0x9CB0D1) : QColor(0x5E708D)};
    return t;
}

const AppTheme &AppTheme::lightTheme()
{
    // Built on the first call and kept for the whole run, so callers may hold on to the reference.
    static const AppTheme theme = _buildTheme(false);
    return theme;
}

const AppTheme &AppTheme::darkTheme()
{
    static const AppTheme theme = _buildTheme(true);
    return theme;
}

QPalette AppTheme::palette() const
{
    // Serves whatever is drawn from the palette and not from a style sheet rule. It uses the same
    // fields as styleSheet(), so the two agree.
    QPalette p;
    p.setColor(QPalette::Window, pageBackground);
    p.setColor(QPalette::WindowText, bodyLarge.color);
    p.setColor(QPalette::Base, surface);
    p.setColor(QPalette::Text, bodyLarge.color);
    p.setColor(QPalette::Button, surface);
    p.setColor(QPalette::ButtonText, titleSmall.color);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, onPrimary);
    p.setColor(QPalette::ToolTipBase, messageBarBackground);
    p.setColor(QPalette::ToolTipText, messageBarText);
    p.setColor(QPalette::PlaceholderText, bodySmall.color);
    return p;
}

QString AppTheme::styleSheet() const
{
    // Chosen by this theme's own flag, not by the current mode, so the sheet of either theme can
    // be made at any time.
    const ShellPalette &shell = ShellPalette::of(dark ? ThemeMode::Dark : ThemeMode::Light);
    QString css;
    // Writes the rule for one text style. The name must be exactly the one given to setTextStyle:
    // bodySmall in the light theme yields 12px, weight 500 and rgba(94,112,141,255).
    const auto style = [&css](const char *name, const TextStyle &s) {
        css += QStringLiteral("QLabel[textStyle=\"%1\"] { font-size: %2px; font-weight: %3; color: %4; }\n")
                   .arg(QString::fromLatin1(name))
                   .arg(s.size)
                   .arg(s.weight)
                   .arg(rgba(s.color));
    };
    // The base for every widget: a label whose style names no font size, such as secondary, keeps
    // these 13px.
    css += QStringLiteral("QWidget { font-family: \"%1\", \"Noto Sans SC\", sans-serif; font-size: 13px; }\n")
               .arg(fontFamily());
    // The colour of labels without a text style. Rules with a textStyle selector are more
    // specific, so they win over this one.
    css += QStringLiteral("QLabel { color: %1; background: transparent; }\n").arg(rgba(bodyLarge.color));
    style("headlineLarge", headlineLarge);
    style("headlineMedium", headlineMedium);
    style("headlineSmall", headlineSmall);
    style("titleLarge", titleLarge);
    style("titleMedium", titleMedium);
    style("titleSmall", titleSmall);
    style("labelLarge", labelLarge);
    style("bodyLarge", bodyLarge);
    style("bodyMedium", bodyMedium);
    style("bodySmall", bodySmall);
    css += QStringLiteral("QLabel[textStyle=\"secondary\"] { color: %1; }\n").arg(rgba(shell.secondaryText));
    // Sidebar entries and the theme pills.
    css +=
        QStringLiteral("QLabel[textStyle=\"nav\"] { font-size: 14px; font-weight: 500; color: %1; }\n"
                       "QLabel[textStyle=\"navSelected\"] { font-size: 14px; font-weight: 700; color: %2; }\n"
                       "QLabel[textStyle=\"pill\"] { font-size: 13px; font-weight: 700; color: %1; }\n"
                       "QLabel[textStyle=\"pillOn\"] { font-size: 13px; font-weight: 700; color: %3; }\n")
            .arg(rgba(shell.secondaryText), rgba(shell.primaryText), rgba(onPrimary));
    // A step the user has finished: its title in the success colour.
    css +=
        QStringLiteral("QLabel[textStyle=\"doneTitle\"] { font-size: %1px; font-weight: %2; color: %3; }\n")
            .arg(titleMedium.size)
            .arg(titleMedium.weight)
            .arg(rgba(shell.success));
    css += QStringLiteral("QLabel[textStyle=\"error\"] { font-size: %1px; color: %2; }\n")
               .arg(bodyMedium.size)
               .arg(rgba(shell.danger));
    css += QStringLiteral("QLabel[textStyle=\"warning\"] { font-size: %1px; color: %2; }\n")
               .arg(bodyMedium.size)
               .arg(rgba(shell.warning));
    css += QStringLiteral("QLabel[textStyle=\"success\"] { font-size: %1px; color: %2; }\n")
               .arg(bodyMedium.size)
               .arg(rgba(shell.success));
    // A hint under a form: small type in the accent colour.
    css += QStringLiteral("QLabel[textStyle=\"hint\"] { font-size: %1px; color: %2; }\n")
               .arg(bodySmall.size)
               .arg(rgba(shell.accent));
    // Names the family again because the general widget rule would otherwise give these labels the
    // proportional font.
    css += QStringLiteral("QLabel[textStyle=\"mono\"] { font-family: \"%1\"; font-size: 13px; color: %2; }\n")
               .arg(monospaceFamily(), rgba(bodyMedium.color));
    // The first arg() fills %1 and the second call fills the remaining markers in rising order,
    // outline as %2 up to the faint primary as %9. A colour added to the list must stand at the
    // place of its number.
    css +=
        QStringLiteral(
            "QPushButton { min-width: 108px; min-height: 44px; max-height: 44px; padding: 0 20px; "
            "border-radius: %1px;"
            " font-weight: 700; border: 1px solid %2; background: %3; color: %4; }\n"
            "QPushButton:hover { border-color: %5; }\n"
            "QPushButton:disabled { color: %6; }\n"
            "QPushButton[variant=\"filled\"] { background: %5; border-color: %5; color: %7; }\n"
            "QPushButton[variant=\"filled\"]:disabled { background: %8; border-color: %8; color: %6; }\n"
            "QPushButton[variant=\"text\"] { min-width: 0; padding: 0 10px; border: none; background: "
            "transparent; }\n"
            "QPushButton[variant=\"text\"]:hover { background: %9; }\n")
            .arg(buttonRadius)
            .arg(rgba(outline), rgba(surface), rgba(titleSmall.color), rgba(primary), rgba(bodySmall.color),
                 rgba(onPrimary), rgba(withAlpha(primary, 0.35)), rgba(withAlpha(primary, 0.10)));
    // A text button (expand, collapse) reads in the accent colour on both backgrounds.
    css += QStringLiteral("QPushButton[variant=\"text\"] { color: %1; }\n").arg(rgba(shell.accent));
    // The keyboard's place: a ring in the accent colour, and around a filled button (itself accent) a
    // ring in the text colour, so it shows on both backgrounds.
    css += QStringLiteral("QPushButton:focus { border: 2px solid %1; }\n"
                          "QPushButton[variant=\"filled\"]:focus { border: 2px solid %2; }\n"
                          "QPushButton[variant=\"text\"]:focus { border: none; background: %3; }\n")
               .arg(rgba(primary), rgba(shell.primaryText), rgba(withAlpha(primary, 0.16)));
    // The 40px right padding keeps the text clear of the 36px arrow area and must follow the
    // shared padding, which would reset it. Setting combobox-popup to 0 makes the popup a plain
    // list, which the item view rules can style. An unfocused field is at least 20 + 28 + 2 = 50
    // px high.
    css +=
        QStringLiteral("QLineEdit, QComboBox { min-height: 20px; padding: 14px 18px; border-radius: %1px;"
                       " border: 1px solid %2; background: %3; color: %4; }\n"
                       "QLineEdit:focus, QComboBox:focus { border: 1.4px solid %5; }\n"
                       "QComboBox { combobox-popup: 0; padding-right: 40px; }\n"
                       // No box around the arrow: the arrow alone, drawn in the palette's text colour.
                       "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
                       " width: 36px; border: none; background: transparent; }\n"
                       "QComboBox QAbstractItemView { background: %3; color: %4; border: 1px solid %2;"
                       " selection-background-color: %5; padding: 4px; outline: none; }\n"
                       "QComboBox QAbstractItemView::item { min-height: 34px; padding: 0 12px; }\n")
            .arg(fieldRadius)
            .arg(rgba(outline), rgba(fieldFill), rgba(bodyLarge.color), rgba(primary));
    // This step may write a file: the arrow is drawn on the first use of its colour. Each theme
    // has its own secondary text colour and so its own image.
    css += QStringLiteral("QComboBox::down-arrow { image: url(%1); width: 16px; height: 16px; }\n")
               .arg(arrowImage(shell.secondaryText));
    css += QStringLiteral("QToolTip { background: %1; color: %2; border: none; padding: 4px 8px; }\n")
               .arg(rgba(messageBarBackground), rgba(messageBarText));
    // The two child steps in the first selector reach the viewport and the widget inside it, so
    // the background behind a scrolling page shows through. A handle radius of 4px is half the 8px
    // bar, which rounds its ends fully, and the zero-sized line parts remove the arrow buttons.
    css +=
        QStringLiteral(
            "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }\n"
            "QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }\n"
            "QScrollBar:horizontal { height: 8px; background: transparent; margin: 0; }\n"
            "QScrollBar::handle { background: %1; border-radius: 4px; min-height: 24px; min-width: 24px; }\n"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
            "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
            .arg(rgba(scrollBar));
    return css;
}

namespace {
const QColor dangerRed(0xEF5B5B); // the same red in both themes
} // namespace

const ShellPalette &ShellPalette::of(ThemeMode mode)
{
    // Filling a local copy in a lambda lets the shared palette be const; it is built once, on the
    // first call, whichever mode is asked for.
    static const ShellPalette light = [] {
        ShellPalette p;
        p.frameBackground = QColor(0xE7EEF9);
        p.contentSurface = QColor(0xF2F6FC);
        p.contentBorder = QColor(0xDCE5F2);
        p.primaryText = QColor(0x12233F);
        p.secondaryText = QColor(0x667A98);
        p.accent = QColor(0x5B8DFF);
        p.success = QColor(0x21A58C);
        p.danger = dangerRed;
        p.dangerHover = withAlpha(dangerRed, 0.90);
        p.cardColor = QColor(0xFFFFFF);
        p.cardBorder = QColor(0xE4EAF4);
        p.tileSelected = QColor(0xFFFFFF);
        p.tileSelectedBorder = QColor(0xD3DEEF);
        p.tileHover = withAlpha(QColor(0xFFFFFF), 0.55);
        p.pillBackground = withAlpha(QColor(0xFFFFFF), 0.70);
        p.glowPrimary = withAlpha(QColor(0x0F6CFF), 0.09);
        p.glowSecondary = withAlpha(QColor(0x21C7A8), 0.09);
        p.shadow = withAlpha(QColor(0x1B3A6B), 0.08);
        p.warning = QColor(0xF59E0B);
        // The strength at full reveal; the side drawer scales it while it moves, so halfway in it
        // dims with 0.12.
        p.scrim = withAlpha(Qt::black, 0.24);
        return p;
    }();
    static const ShellPalette dark = [] {
        ShellPalette p;
        p.frameBackground = QColor(0x243E68);
        p.contentSurface = withAlpha(QColor(0x344F78), 0.94);
        p.contentBorder = withAlpha(Qt::white, 0.10);
        p.primaryText = withAlpha(Qt::white, 0.96);
        p.secondaryText = withAlpha(Qt::white, 0.72);
        p.accent = QColor(0x5B8DFF);
        p.success = QColor(0x7BE1D4);
        p.danger = dangerRed;
        p.dangerHover = withAlpha(dangerRed, 0.90);
        // Cards, tiles and pills are thin layers of white here, so their final colour depends on
        // what lies under them. Nested layers add up and look lighter.
        p.cardColor = withAlpha(Qt::white, 0.06);
        p.cardBorder = withAlpha(Qt::white, 0.10);
        p.tileSelected = withAlpha(Qt::white, 0.12);
        p.tileSelectedBorder = withAlpha(Qt::white, 0.16);
        p.tileHover = withAlpha(Qt::white, 0.06);
        p.pillBackground = withAlpha(Qt::white, 0.08);
        p.glowPrimary = withAlpha(QColor(0x0F6CFF), 0.06);
        p.glowSecondary = withAlpha(QColor(0x21C7A8), 0.06);
        p.shadow = withAlpha(Qt::black, 0.18);
        p.warning = QColor(0xF59E0B);
        p.scrim = withAlpha(Qt::black, 0.24);
        return p;
    }();
    return mode == ThemeMode::Dark ? dark : light;
}

ThemeMode ShellPalette::currentMode()
{
    return g_currentMode;
}

void ShellPalette::setCurrentMode(ThemeMode mode)
{
    // Only stores the mode: nothing is repainted and no style sheet is applied here. Widgets that
    // paint themselves show the change at their next repaint.
    g_currentMode = mode;
}

QColor roleColor(ColorRole role)
{
    // Looked up at each call, so a colour kept by the caller goes stale when the mode changes; ask
    // again in each paint event.
    const ShellPalette &p = ShellPalette::current();
    switch (role) {
    case ColorRole::PrimaryText:
        return p.primaryText;
    case ColorRole::SecondaryText:
        return p.secondaryText;
    case ColorRole::Accent:
        return p.accent;
    case ColorRole::OnAccent:
        // The one role taken from the app theme; the others come from the shell palette.
        return AppTheme::of(ShellPalette::currentMode()).onPrimary;
    case ColorRole::Success:
        return p.success;
    case ColorRole::Warning:
        return p.warning;
    case ColorRole::Danger:
        return p.danger;
    case ColorRole::CardBorder:
        return p.cardBorder;
    }
    // Reached only by a value outside the enumerators handled above.
    return p.primaryText;
}

void setTextStyle(QWidget *widget, const char *style)
{
    const QString value = QString::fromLatin1(style);
    // Setting the same style again costs nothing, so callers may do it on each update without a
    // new polish.
    if (widget->property("textStyle").toString() == value)
        return;
    widget->setProperty("textStyle", value);
    // A widget already styled takes the new rule only when polished again.
    if (widget->testAttribute(Qt::WA_WState_Polished)) {
        // A widget not yet polished skips this, since Qt polishes it before it is first shown and
        // reads the property then.
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
}
