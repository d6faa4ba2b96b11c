/*
 * Puts the sidebar and the content surface side by side and keeps both in step with the router.
 * Each location change runs showLocation(), which marks the path in the sidebar and has the route
 * build its page directly inside the surface's holder. The frame's own painting supplies the
 * background, two soft glows and the shadow around the surface; the child widgets are drawn on top
 * of it.
 */
#include "app/shell/app_shell_page.h"

#include "app/router/app_router.h"
#include "app/shell/content_surface.h"
#include "app/shell/shell_sidebar.h"
#include "core/state/app_scope.h"
#include "features/theme/app_theme.h"
#include "features/updates/startup_update_prompt.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QRadialGradient>

AppShellPage::AppShellPage(PageContext &context, AppScope &scope, AppRouter &router, QWidget *parent)
    : QWidget(parent), m_context(context), m_scope(scope), m_router(router)
{
    setObjectName(QStringLiteral("appShellPage"));
    auto *row = new QHBoxLayout(this);
    // No left margin, so the sidebar touches the window edge; the 10 pixels on the other sides
    // leave room for the shadow painted around the surface.
    row->setContentsMargins(0, 10, 10, 10);
    row->setSpacing(0);
    m_sidebar = new ShellSidebar(context, scope.runtime(), scope.settings(), context.router.location(), this);
    m_surface = new ContentSurface(this);
    row->addWidget(m_sidebar);
    row->addWidget(m_surface, 1);
    connect(&router, &AppRouter::locationChanged, this, &AppShellPage::showLocation);
    // The router emits nothing for its initial location, so the first page is requested here. The
    // sidebar and surface must already exist, since showLocation() uses both.
    showLocation(context.router.location());
    m_updatePrompt = new StartupUpdatePrompt(context, scope.updates(), this);
}

QWidget *AppShellPage::currentPage() const
{
    return m_surface->page();
}

void AppShellPage::showLocation(const QString &path)
{
    m_sidebar->setCurrentPath(path);
    // Without a matching route the surface keeps what it shows, which is nothing if this is the
    // first call.
    if (const RouteDef *route = m_router.route(path))
        m_surface->setPage(route->build(m_context, m_scope, m_surface->pageHolder()));
}

void AppShellPage::paintEvent(QPaintEvent *)
{
    const ShellPalette &palette = ShellPalette::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette.frameBackground);
    const auto glow = [&painter](QPointF centre, double radius, QColor colour) {
        QRadialGradient gradient(centre, radius);
        gradient.setColorAt(0, colour);
        // The gradient ends in the same colour at alpha 0, so the circle has no visible rim.
        QColor clear = colour;
        clear.setAlpha(0);
        gradient.setColorAt(1, clear);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(centre, radius, radius);
    };
    glow(QPointF(width() - 120, 60), 420, palette.glowSecondary);
    glow(QPointF(140, height() - 40), 380, palette.glowPrimary);
    // A light shadow under the content surface: a few widening, fading rounded outlines.
    const QRectF surface = QRectF(m_surface->geometry());
    // The last glow left its gradient as the brush, which would otherwise fill the outlines below.
    painter.setBrush(Qt::NoBrush);
    for (int step = 1; step <= 6; ++step) {
        QColor shade = palette.shadow;
        // Opacity falls from 6/7 of the shadow colour at step 1 to 1/7 at step 6. The last outline
        // reaches 3 pixels out at the sides, 1.5 above and 6 below with a radius of 21, so the
        // shadow appears to fall downwards.
        shade.setAlphaF(shade.alphaF() * (1.0 - step / 7.0));
        painter.setPen(QPen(shade, 1.5));
        painter.drawRoundedRect(surface.adjusted(-step * 0.5, -step * 0.25, step * 0.5, step * 1.0),
                                18 + step * 0.5, 18 + step * 0.5);
    }
}
