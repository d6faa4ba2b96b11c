/*
 * Fills the card's body once, at construction, from top to bottom; a blank text or a null content
 * adds neither a widget nor its gap.
 */
#include "features/shared/section_card.h"

#include "features/theme/app_theme.h"

SectionCard::SectionCard(const QString &title, const QString &subtitle, QWidget *content, QWidget *parent)
    : CardBox(parent)
{
    setObjectName(QStringLiteral("sectionCard"));
    bool header = false;
    // Trimming is only for this test: a title of spaces counts as none, but a shown title keeps
    // its spaces.
    if (!title.trimmed().isEmpty()) {
        auto *label = new QLabel(title, this);
        label->setObjectName(QStringLiteral("sectionCardTitle"));
        setTextStyle(label, "titleLarge");
        body()->addWidget(label);
        header = true;
    }
    if (!subtitle.trimmed().isEmpty()) {
        if (header)
            body()->addSpacing(6);
        auto *label = new QLabel(subtitle, this);
        label->setObjectName(QStringLiteral("sectionCardSubtitle"));
        label->setWordWrap(true);
        setTextStyle(label, "secondary");
        body()->addWidget(label);
        header = true;
    }
    // Without a title or subtitle the content starts at the top of the body.
    if (header)
        body()->addSpacing(14);
    if (content)
        body()->addWidget(content);
}
