/*
 * Shared building blocks for the pages: factories for styled widgets, painters for the common
 * surfaces, and a wrapping layout. The factories only set properties and object names; the look
 * comes from the application's style sheet, which matches on them. The painters read the current
 * palette at each call, so they belong in a paint event. FlowLayout measures and places with the
 * same routine, so the height it reports matches the rows it makes.
 */
#include "features/shared/ui_helpers.h"

#include "features/theme/app_theme.h"

#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QWidget>

QPushButton *makeButton(const QString &text, bool filled, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    if (filled)
        button->setProperty("variant", QStringLiteral("filled"));
    return button;
}

QProgressBar *makeLoadingBar(const QString &objectName, const QString &accessibleName, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(objectName);
    bar->setAccessibleName(accessibleName);
    // An empty range, 0 to 0, is how Qt is told to show a busy bar instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(180, 4);
    return bar;
}

QLabel *makeLabel(const QString &text, const char *textStyle, const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    setTextStyle(label, textStyle);
    return label;
}

void paintPill(QWidget *widget, double radius)
{
    const ShellPalette &palette = ShellPalette::current();
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.cardBorder, 1));
    painter.setBrush(palette.pillBackground);
    // A 1 px pen is centred on the outline, so half a pixel inwards keeps the whole stroke inside
    // the widget. A height of 40 gives a box of 39 and a full radius of 19.5.
    const QRectF box = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = radius < 0 ? box.height() / 2 : radius;
    painter.drawRoundedRect(box, r, r);
}

void paintDialogSurface(QWidget *widget, double radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ShellPalette::current().cardBorder, 1));
    painter.setBrush(AppTheme::of(ShellPalette::currentMode()).dialogBackground);
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Hidden at once: until it is deleted it would still show and take the keyboard's focus.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout *child = item->layout())
            clearLayout(child);
        // Deleting an item leaves its widget alone, hence deleteLater above. For a nested layout
        // the item is the layout itself, so it is emptied first.
        delete item;
    }
}

FlowLayout::FlowLayout(QWidget *parent, int spacing, Qt::Alignment alignment)
    : QLayout(parent), m_spacing(spacing), m_alignment(alignment)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    // Null past the end is what stops the loops that take items until none is left.
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize FlowLayout::sizeHint() const
{
    int width = 0, height = 0, visible = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        width += item->sizeHint().width();
        height = qMax(height, item->sizeHint().height());
        ++visible;
    }
    // Three visible items of 50 px with spacing 10 ask for 150 + 20 = 170; with none visible the
    // width is 0.
    return QSize(width + qMax(0, visible - 1) * m_spacing, height);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    return size;
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

int FlowLayout::doLayout(const QRect &rect, bool testOnly) const
{
    // Rows are filled left to right; with right alignment each row is shifted to the right edge.
    QList<QList<QLayoutItem *>> rows(1);
    int x = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const int w = item->sizeHint().width();
        // The x > 0 test keeps an item wider than the layout from leaving an empty row before it.
        // In 200 px with spacing 10, items of 80 start at 0 and 90; a third would end at 260, so
        // it wraps.
        if (x > 0 && x + w > rect.width()) {
            rows.append(QList<QLayoutItem *>());
            x = 0;
        }
        rows.last().append(item);
        x += w + m_spacing;
    }
    int y = rect.y();
    for (const auto &row : rows) {
        if (row.isEmpty())
            continue;
        // Starting one spacing below zero cancels the one added after the last item: two items of
        // 80 give -10 + 90 + 90 = 170.
        int rowWidth = -m_spacing, rowHeight = 0;
        for (QLayoutItem *item : row) {
            rowWidth += item->sizeHint().width() + m_spacing;
            rowHeight = qMax(rowHeight, item->sizeHint().height());
        }
        int left = rect.x() + ((m_alignment & Qt::AlignRight) ? qMax(0, rect.width() - rowWidth) : 0);
        for (QLayoutItem *item : row) {
            if (!testOnly)
                item->setGeometry(QRect(QPoint(left, y), item->sizeHint()));
            left += item->sizeHint().width() + m_spacing;
        }
        y += rowHeight + m_spacing;
    }
    // The last row added a spacing that no row follows, so it is taken off: two rows of 30 with
    // spacing 10 measure 70.
    return y - m_spacing - rect.y();
}

void markChosen(QPushButton *button, bool chosen)
{
    button->setProperty("variant", chosen ? QStringLiteral("filled") : QString());
    button->setAccessibleDescription(chosen ? QStringLiteral("已选择") : QString());
    // Qt does not match property selectors again when a property changes, so the button must be
    // polished anew to change its look.
    button->style()->unpolish(button);
    button->style()->polish(button);
}
