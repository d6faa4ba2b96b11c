/*
 * Builds a simple page from a route path and a title: one card with the title as its heading and a
 * note that the page is under construction.
 */
#include "features/placeholder/placeholder_page.h"

#include "app/theme/app_theme.h"
#include "features/shared/page_content_layout.h"
#include "features/shared/section_card.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString &path, const QString &title, QWidget *parent) : QWidget(parent)
{
    // Drops the first character of the path, the slash, so "/logs" gives the object name
    // "pagelogs", the same pattern the real pages use. An empty path gives just "page".
    setObjectName(QStringLiteral("page") + path.mid(1));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // Made without a parent; adding it to the column below hands it to the content widget.
    auto *card = new WorkspaceShellCard;
    auto *heading = new QLabel(title, card);
    heading->setObjectName(QStringLiteral("pageTitle"));
    setTextStyle(heading, "headlineMedium");
    auto *note = new QLabel(QStringLiteral("「%1」页面正在建设中，敬请期待。").arg(title), card);
    note->setObjectName(QStringLiteral("placeholderNote"));
    note->setWordWrap(true);
    setTextStyle(note, "bodyMedium");
    card->body()->addWidget(heading);
    card->body()->addSpacing(8);
    card->body()->addWidget(note);
    column->addWidget(card);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Centred at the width of the page it stands in for.
    layout->addWidget(new PageContentLayout(content, PageContentWidth::compact));
}
