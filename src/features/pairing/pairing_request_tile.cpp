/*
 * Draws one pairing request as a clickable tile, with child labels for the text and its own
 * painting for the card behind them. The request is copied in at construction and stays fixed;
 * only the selected flag changes later, and setSelected() repaints for it.
 */
#include "features/pairing/pairing_request_tile.h"

#include "features/shared/badge_frame.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// The 40 x 40 badge: the accent wash with one bold character.
class LetterBadge : public QLabel
{
public:
    LetterBadge(const QString &text, QWidget *parent) : QLabel(text, parent)
    {
        setObjectName(QStringLiteral("tileBadge"));
        setFixedSize(40, 40);
        setAlignment(Qt::AlignCenter);
        setTextStyle(this, "titleMedium");
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The wash goes first because QLabel then draws the letter over it.
        paintBadgeWash(this, 12);
        QLabel::paintEvent(event);
    }
};
} // namespace

PairingRequestTile::PairingRequestTile(const PairingRequest &request, bool selected, QWidget *parent)
    : QAbstractButton(parent), m_request(request), m_selected(selected)
{
    setObjectName(QStringLiteral("pairingTile"));
    setCursor(Qt::PointingHandCursor);
    // Selection lives in m_selected, not in the button's checked state, so a click alone does not
    // change it.
    setCheckable(false);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    m_badge = new LetterBadge(badgeText(), this);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    auto *text = new QVBoxLayout;
    text->setSpacing(6);
    auto *code = makeLabel(request.code, "titleLarge", QStringLiteral("tileCode"), this);
    auto *user = makeLabel(request.id.isEmpty() ? QStringLiteral("未知 Telegram 用户") : request.id,
                           "bodyMedium", QStringLiteral("tileUser"), this);
    text->addWidget(code);
    text->addWidget(user);
    row->addLayout(text, 1);
    // Both values go in with one arg() call, so a "%2" inside a code is not taken for a
    // placeholder.
    setAccessibleName(QStringLiteral("配对码 %1，用户 %2").arg(request.code, user->text()));
}

QString PairingRequestTile::badgeText() const
{
    return m_request.code.isEmpty() ? QStringLiteral("?") : m_request.code.left(1);
}

void PairingRequestTile::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize PairingRequestTile::sizeHint() const
{
    return layout()->sizeHint();
}

void PairingRequestTile::paintEvent(QPaintEvent *)
{
    const ShellPalette &palette = ShellPalette::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_selected ? palette.accent : palette.cardBorder, m_selected ? 1.4 : 1));
    painter.setBrush(m_selected ? palette.tileSelected : palette.cardColor);
    // The inset is half the 1.4 pen, so the outline is not clipped: on a 100 wide tile the path
    // runs from 0.7 to 99.3 and the stroke from 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7), 10, 10);
}
