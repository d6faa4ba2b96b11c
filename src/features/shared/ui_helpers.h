#pragma once

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRect>

QPushButton *makeButton(const QString &text, bool filled, const QString &objectName,
                        QWidget *parent = nullptr);
QLabel *makeLabel(const QString &text, const char *textStyle, const QString &objectName,
                  QWidget *parent = nullptr);
class QProgressBar;

// One button of a row of exclusive choices: the chosen one is filled and says so to a screen reader.
void markChosen(QPushButton *button, bool chosen);

// The thin indeterminate bar a page shows while its first read runs.
QProgressBar *makeLoadingBar(const QString &objectName, const QString &accessibleName, QWidget *parent);
// Paints the palette's pill box (pill background, card border) over the whole widget; a negative radius
// rounds it fully.
void paintPill(QWidget *widget, double radius = -1);
// Paints a dialog's or drawer's surface: the theme's dialog background inside the card border.
void paintDialogSurface(QWidget *widget, double radius);
// Removes and deletes every item of a layout (lists are rebuilt on each render).
void clearLayout(QLayout *layout);

// The widgets of type T that the layout holds now, in order. Widgets removed by clearLayout may still await
// deletion as children, so lists shown now are read from the layout, not from the children.
template <typename T> QList<T *> widgetsIn(const QLayout *layout)
{
    QList<T *> widgets;
    for (int i = 0; i < layout->count(); ++i)
        if (auto *widget = qobject_cast<T *>(layout->itemAt(i)->widget()))
            widgets << widget;
    return widgets;
}

// Lays its items out left to right and wraps onto further lines when they do not fit.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 10, Qt::Alignment alignment = Qt::AlignLeft);
    ~FlowLayout() override;
    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return doLayout(QRect(0, 0, width, 0), true); }
    // Preferably one row; at least the widest item.
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int doLayout(const QRect &rect, bool testOnly) const;
    QList<QLayoutItem *> m_items;
    int m_spacing;
    Qt::Alignment m_alignment;
};
