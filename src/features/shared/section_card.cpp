/*
 * Builds the rounded card box and, on top of it, a card with optional headings. The base class
 * creates the body layout, and the derived constructor fills it from top to bottom, adding gaps
 * only between parts that exist.
 */
#include "features/shared/section_card.h"

#include "features/shared/theme/app_theme.h"

#include <QPainter>

WorkspaceShellCard::WorkspaceShellCard(QWidget *parent) : QFrame(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    // The two nested margins add up: content starts 10 + 10 = 20 px from the card's edge.
    auto *inner = new QWidget(this);
    m_body = new QVBoxLayout(inner);
    m_body->setContentsMargins(10, 10, 10, 10);
    m_body->setSpacing(0);
    outer->addWidget(inner);
}

void WorkspaceShellCard::paintEvent(QPaintEvent *)
{
    const ShellPalette &palette = ShellPalette::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.cardBorder, 1));
    painter.setBrush(palette.cardColor);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

SectionCard::SectionCard(const QString &title, const QString &subtitle, QWidget *content, QWidget *parent)
    : WorkspaceShellCard(parent)
{
    setObjectName(QStringLiteral("sectionCard"));
    bool header = false;
    // Trimming is only for the test, so a title of spaces counts as none while a real one is shown
    // unchanged.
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
    // With neither heading the content starts at the top of the body, without the 14 px gap.
    if (header)
        body()->addSpacing(14);
    if (content)
        body()->addWidget(content);
}
