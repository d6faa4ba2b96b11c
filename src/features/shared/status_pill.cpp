/*
 * Shows a label with an optional value and trailing widget in a rounded pill. The shape picks text
 * style, margins and corner radius at construction; later value changes go through _render(),
 * which keeps the visible text and the accessible names in step.
 */
#include "features/shared/status_pill.h"

#include "features/shared/ui_helpers.h"

#include <QHBoxLayout>
#include <QLabel>

StatusPill::StatusPill(const QString &label, const QString &value, QWidget *trailing, Shape shape,
                       QWidget *parent)
    : QWidget(parent), m_label(label), m_value(value), m_shape(shape), m_trailing(trailing)
{
    auto *row = new QHBoxLayout(this);
    row->setSpacing(10);
    m_text = makeLabel(QString(), shape == Shape::Tile ? "labelLarge" : "bodyMedium",
                       QStringLiteral("pillName"), this);
    // _render() escapes its text as HTML, so the label must read it as rich text even when there
    // is no bold value.
    m_text->setTextFormat(Qt::RichText);
    if (shape == Shape::Tile) {
        setFixedHeight(44);
        row->setContentsMargins(14, 0, trailing ? 12 : 14, 0);
        if (!trailing)
            m_text->setAlignment(Qt::AlignCenter);
    } else {
        row->setContentsMargins(14, 10, 14, 10);
    }
    row->addWidget(m_text, 1);
    if (trailing) {
        // The pill becomes the trailing widget's parent and so deletes it along with itself.
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    _render();
}

QString StatusPill::text() const
{
    return m_value.isEmpty() ? m_label : m_label + QStringLiteral("：") + m_value;
}

void StatusPill::setValue(const QString &value)
{
    if (value == m_value)
        return;
    m_value = value;
    _render();
}

void StatusPill::_render()
{
    // Escaping keeps a value such as "a<b" literal. The two-argument arg() fills both places in
    // one pass, so a "%2" inside the label is not replaced.
    if (m_value.isEmpty())
        m_text->setText(m_label.toHtmlEscaped());
    else
        m_text->setText(
            QStringLiteral("%1：<b>%2</b>").arg(m_label.toHtmlEscaped(), m_value.toHtmlEscaped()));
    m_text->setAccessibleName(text());
    setAccessibleName(text());
}

void StatusPill::paintEvent(QPaintEvent *)
{
    paintPill(this, m_shape == Shape::Tile ? 10 : 18);
}
