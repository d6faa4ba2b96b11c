#pragma once

#include "features/theme/app_theme.h"

#include <QColor>
#include <QIcon>
#include <QWidget>

// The app's small line icons, drawn from code so they follow the theme colours at any scale.
enum class IconKind {
    WavingHand,
    Dashboard,
    Models,
    Hub,
    Terminal,
    SystemUpdate,
    Info,
    Moon,
    Sun,
    Minimise,
    Maximise,
    Restore,
    Close,
    Warning,
    Check,
    Power,
    Rocket,
    ArrowRight,
    ArrowDown,
    ArrowUp,
    Send,
    Chat,
    Eye,
    EyeOff,
    Copy,
    Receipt,
    ErrorCircle,
    Folder,
    Gear,
    BarChart
};

namespace IconPainter {
void paint(QPainter &painter, IconKind kind, const QRectF &box, const QColor &color);
QIcon icon(IconKind kind, const QColor &color, int size);
} // namespace IconPainter

class QAbstractButton;

// An icon painted in the colour of its role, looked up at paint time.
class IconWidget : public QWidget
{
    Q_OBJECT
public:
    IconWidget(IconKind kind, ColorRole role, int size, QWidget *parent = nullptr);
    void setRole(ColorRole role);
    ColorRole role() const { return m_role; }
    void setKind(IconKind kind);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconKind m_kind;
    ColorRole m_role;
};

// Gives a button a drawn icon in the colour of a role, drawn again whenever the theme changes.
void setThemedIcon(QAbstractButton *button, IconKind kind, ColorRole role, int size);
