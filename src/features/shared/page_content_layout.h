#pragma once

#include <QMargins>
#include <QScrollArea>
#include <QWidget>

enum class PageContentWidth { compact, wide, fluid };

int maximumContentWidth(PageContentWidth width); // 0 for no limit

class QVBoxLayout;
// The layout of a page's column of cards: no margins, 14 px between cards.
QVBoxLayout *cardColumnLayout(QWidget *column);

// A page's content with its inset; compact and wide are limited in width and centred at the top, fluid
// takes the full width. Placed inside a vertically scrollable view.
class PageContentLayout : public QScrollArea
{
    Q_OBJECT
public:
    PageContentLayout(QWidget *content, PageContentWidth width, QMargins inset = QMargins(10, 0, 10, 10),
                      QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }

private:
    QWidget *m_content;
};
