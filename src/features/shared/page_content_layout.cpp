#include "features/shared/page_content_layout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

int maximumContentWidth(PageContentWidth width)
{
    switch (width) {
    case PageContentWidth::compact:
        return 1040;
    case PageContentWidth::wide:
        return 1440;
    case PageContentWidth::fluid:
        return 0;
    }
    return 0;
}

PageContentLayout::PageContentLayout(QWidget *content, PageContentWidth width, QMargins inset,
                                     QWidget *parent)
    : QScrollArea(parent), m_content(content)
{
    setObjectName(QStringLiteral("pageContentLayout"));
    // Tab goes through the page's controls (each scrolled into view), not to the scroll area itself.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *canvas = new QWidget;
    canvas->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(canvas);
    column->setContentsMargins(inset);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    column->addStretch(1);
    // The canvas goes in while still empty: the scroll area measures what it is given, which would style
    // the whole content here, and again once the page is placed in the window.
    setWidget(canvas);
    const int limit = maximumContentWidth(width);
    if (limit > 0) {
        content->setMaximumWidth(limit - inset.left() - inset.right());
        row->addStretch(1);
        row->addWidget(content, 1000);
        row->addStretch(1);
    } else {
        row->addWidget(content);
    }
    viewport()->setAutoFillBackground(false);
}

QVBoxLayout *cardColumnLayout(QWidget *column)
{
    auto *cards = new QVBoxLayout(column);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(14);
    return cards;
}
