#include "features/about/about_text_block.h"

#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// A link line whose link colour follows the theme: the rich text is written again when the theme changes.
class LinkLine : public QLabel
{
public:
    LinkLine(QString label, QString text, QString address, QWidget *parent)
        : QLabel(parent), m_label(std::move(label)), m_text(std::move(text)), m_address(std::move(address))
    {
        setTextFormat(Qt::RichText);
        setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        setCursor(Qt::PointingHandCursor);
        // The label's own text is HTML, so assistive tools get the plain wording instead.
        setAccessibleName(m_label + QStringLiteral("：") + m_text);
        _write();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
            _write();
    }

private:
    void _write()
    {
        // Values are escaped so that characters such as & or quotes cannot break the markup. The
        // single arg() call fills all places in one pass, so a "%1" inside a value stays as it is.
        const QString html =
            QStringLiteral("%1：<a href=\"%2\" style=\"color:%3; text-decoration:none;\">%4</a>")
                .arg(m_label.toHtmlEscaped(), m_address.toHtmlEscaped(), roleColor(ColorRole::Accent).name(),
                     m_text.toHtmlEscaped());
        // An event that leaves the accent colour as it was yields the same HTML, and the label is
        // not set again.
        if (text() != html)
            setText(html);
    }
    QString m_label;
    QString m_text;
    QString m_address;
};
} // namespace

AboutTextBlock::AboutTextBlock(const Content &content, std::function<void(const QString &)> openLink,
                               QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *title = makeLabel(content.title, "headlineSmall", QStringLiteral("aboutTitle"), this);
    title->setWordWrap(true);
    column->addWidget(title);
    auto *body = makeLabel(content.body, "bodyLarge", QStringLiteral("aboutBody"), this);
    body->setWordWrap(true);
    column->addWidget(body);
    // A blank label or text drops the line altogether; a blank address alone still shows it, as
    // plain selectable text.
    if (!content.linkLabel.trimmed().isEmpty() && !content.linkText.trimmed().isEmpty()) {
        if (!content.linkAddress.trimmed().isEmpty()) {
            m_link = new LinkLine(content.linkLabel, content.linkText, content.linkAddress, this);
            // The callback is copied because it runs after the constructor has returned. An empty
            // one is acceptable only when no link with an address is built, as in the community
            // card, since calling an empty std::function throws.
            connect(m_link, &QLabel::linkActivated, this, [openLink](const QString &url) { openLink(url); });
        } else {
            m_link = new QLabel(content.linkLabel + QStringLiteral("：") + content.linkText, this);
            m_link->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
        m_link->setObjectName(QStringLiteral("aboutLink"));
        setTextStyle(m_link, "bodyMedium");
        column->addWidget(m_link);
    }
    if (!content.contactLabel.trimmed().isEmpty() && !content.contactValue.trimmed().isEmpty()) {
        m_contact = makeLabel(content.contactLabel + QStringLiteral("：") + content.contactValue,
                              "bodyMedium", QStringLiteral("aboutContact"), this);
        m_contact->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(m_contact);
    }
}
