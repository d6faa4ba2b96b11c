/*
 * Draws short texts as pills and lets callers fill, replace and read back the chips of a holder
 * through its layout.
 */
#include "features/models/preview_chip.h"

#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QLayout>

PreviewChip::PreviewChip(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setObjectName(QStringLiteral("chip"));
    setContentsMargins(14, 6, 14, 6);
    setTextStyle(this, "bodyMedium");
}

void PreviewChip::paintEvent(QPaintEvent *event)
{
    // The pill comes first so that the label's text lies on top of it.
    paintPill(this);
    QLabel::paintEvent(event);
}

QStringList chipTexts(QWidget *holder)
{
    QStringList texts;
    for (QLabel *chip : widgetsIn<QLabel>(holder->layout()))
        texts << chip->text();
    return texts;
}

void fillChips(QWidget *holder, const QStringList &texts)
{
    // The holder must already have a layout, as the one from chipHolder() does; the old chips go
    // before new ones are added.
    clearLayout(holder->layout());
    for (const QString &text : texts)
        holder->layout()->addWidget(new PreviewChip(text, holder));
}

QWidget *chipHolder(QWidget *parent)
{
    auto *holder = new QWidget(parent);
    new FlowLayout(holder, 8);
    return holder;
}
