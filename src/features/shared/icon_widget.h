#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

// The app's small line icons, drawn from code so they follow the theme colours at any scale.
enum class IconKind {
    WavingHand, Dashboard, Models, Hub, Terminal, SystemUpdate, Info,
    Moon, Sun, Minimise, Maximise, Restore, Close, Warning, Check, Power, Rocket, ArrowRight, ArrowDown
};

namespace IconPainter {
void paint(QPainter &painter, IconKind kind, const QRectF &box, const QColor &color);
QIcon icon(IconKind kind, const QColor &color, int size);
} // namespace IconPainter

class IconWidget : public QWidget
{
    Q_OBJECT
public:
    IconWidget(IconKind kind, QColor color, int size, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    void setKind(IconKind kind);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconKind m_kind;
    QColor m_color;
};
