/*
 * Builds a fixed-width side column: the brand panel on top, a scrolling list of navigation tiles
 * in the middle and the theme switch at the bottom. A click on a tile only asks the page context's
 * router to go to that tile's route; the highlight moves when setCurrentPath is called with the
 * new path. The page context, the runtime's platform and the settings are kept by reference, so
 * they must outlive the sidebar.
 */
#include "app/shell/shell_sidebar.h"

#include "app/shell/shell_nav_tile.h"
#include "app/shell/theme_mode_toggle.h"
#include "build_settings.h"
#include "core/common/errors.h"
#include "core/platform/platform.h"
#include "features/shared/message_bar.h"
#include "features/shared/navigator.h"
#include "features/theme/app_theme.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Draws at twice the logical size to stay sharp on high-density screens: size 44 gives an 88 by 88
// pixel pixmap, and its ratio of 2 lets the painter work in coordinates from 0 to 44. The corner
// radius is then 44 * 0.24 = 10.56. If the image cannot be read, the result is fully transparent.
QPixmap roundedLogo(int size)
{
    // Read as the PNG it is: guessing the format would load and ask every image plugin first.
    QImageReader reader(QStringLiteral(":/images/logo.png"), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage source = reader.read();
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    // A new pixmap holds undefined pixels, and the corners outside the clip are not painted later.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), size * 0.24, size * 0.24);
    painter.setClipPath(clip);
    painter.drawImage(QRect(0, 0, size, size), source);
    return pixmap;
}

// The logo, the app's name and its tagline at the top of the sidebar.
class BrandPanel : public QWidget
{
public:
    BrandPanel(PageContext &context, RuntimeHandle &runtime, QWidget *parent = nullptr);
};

BrandPanel::BrandPanel(PageContext &context, RuntimeHandle &runtime, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("brandPanel"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);
    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("brandLogo"));
    logo->setAccessibleName(QStringLiteral("砚溪助手标志"));
    logo->setPixmap(roundedLogo(44));
    logo->setFixedSize(44, 44);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    auto *name = new QLabel(QStringLiteral("砚溪助手"), this);
    name->setObjectName(QStringLiteral("brandName"));
    setTextStyle(name, "titleLarge");
    auto *link = new QLabel(this);
    link->setObjectName(QStringLiteral("brandLink"));
    // Read out as the address it shows; what it does is its description.
    link->setAccessibleDescription(QStringLiteral("访问官网"));
    link->setText(QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none;\">%3</a>")
                      .arg(QString::fromUtf8(build_settings::websiteUrl),
                           ShellPalette::of(ThemeMode::Dark).accent.name(),
                           QString::fromUtf8(build_settings::websiteLabel)));
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setCursor(Qt::PointingHandCursor);
    setTextStyle(link, "bodySmall");
    // The label emits linkActivated instead of opening the link itself, as openExternalLinks is
    // left off. A failure to open ends up in the message bar, because an exception must not escape
    // from a slot into Qt's event loop.
    connect(link, &QLabel::linkActivated, this,
            [&context, &platform = runtime.platform()](const QString &url) {
                try {
                    platform.openUrl(url);
                } catch (const std::exception &) {
                    context.messages.showMessage(errorMessage(std::current_exception()));
                }
            });
    text->addWidget(name);
    text->addWidget(link);
    row->addWidget(logo);
    row->addLayout(text, 1);
}
} // namespace

ShellSidebar::ShellSidebar(PageContext &context, RuntimeHandle &runtime, SettingsHandle &settings,
                           const QString &currentPath, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("shellSidebar"));
    setFixedWidth(208);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 18, 12, 16);
    column->setSpacing(14);
    column->addWidget(new BrandPanel(context, runtime, this));

    auto *navHolder = new QWidget;
    auto *nav = new QVBoxLayout(navHolder);
    nav->setContentsMargins(0, 6, 0, 6);
    nav->setSpacing(6);
    for (const ShellNavItem &item : shellNavItems()) {
        auto *tile = new ShellNavTile(item, item.route == currentPath, navHolder);
        // The route is copied into the lambda, since item only names the loop's current element
        // and clicks come later.
        connect(tile, &QAbstractButton::clicked, this,
                [&context, route = item.route] { context.router.go(route); });
        nav->addWidget(tile);
        m_tiles << tile;
    }
    // Takes up the spare height, so the tiles stay together at the top.
    nav->addStretch();
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("shellNavScroll"));
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes through its entries, which it scrolls into view
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(navHolder);
    scroll->viewport()->setAutoFillBackground(false);
    navHolder->setAttribute(Qt::WA_TranslucentBackground);
    column->addWidget(scroll, 1);
    column->addWidget(new ThemeModeToggle(settings, this));
    // Passing back a tile's own state leaves the selection as it is, while setSelected runs once
    // more under the new theme mode.
    connect(&settings.themeModeProvider(), &ValueBase::changed, this, [this] {
        for (ShellNavTile *tile : m_tiles)
            tile->setSelected(tile->isSelected());
    });
}

// Compares whole routes, so a path that merely begins with a tile's route, or has no tile, leaves
// none selected.
void ShellSidebar::setCurrentPath(const QString &path)
{
    for (ShellNavTile *tile : m_tiles)
        tile->setSelected(tile->item().route == path);
}
