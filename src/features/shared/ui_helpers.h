#pragma once

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRect>
#include <QStyle>

QPushButton *makeButton(const QString &text, bool filled, const QString &objectName, QWidget *parent = nullptr);
QLabel *makeLabel(const QString &text, const char *textStyle, const QString &objectName, QWidget *parent = nullptr);
// Re-applies the style sheet after a dynamic property ("variant", "textStyle") changed.
void repolish(QWidget *widget);
// Removes and deletes every item of a layout (lists are rebuilt on each render).
void clearLayout(QLayout *layout);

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
