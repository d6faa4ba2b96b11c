/*
 * Wraps content in a titled frame and shows it in a side drawer. The close button only emits
 * closeRequested; open connects that signal to the drawer, so a frame constructed directly closes
 * nothing until its user connects it.
 */
#include "features/shared/drawer_frame.h"

#include "features/shared/divider_line.h"
#include "features/shared/icon_widget.h"
#include "features/shared/side_drawer.h"
#include "features/shared/ui_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

DrawerFrame::DrawerFrame(const QString &title, QWidget *content, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("managementDrawer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 18, 14, 14);
    auto *name = makeLabel(title, "headlineSmall", QStringLiteral("drawerTitle"), this);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("drawerClose"));
    m_close->setToolTip(QStringLiteral("取消"));
    m_close->setAccessibleName(QStringLiteral("取消"));
    m_close->setAutoRaise(true);
    m_close->setFixedSize(36, 36);
    setThemedIcon(m_close, IconKind::Close, ColorRole::SecondaryText, 18);
    connect(m_close, &QToolButton::clicked, this, &DrawerFrame::closeRequested);
    header->addWidget(name, 1);
    header->addWidget(m_close);
    column->addLayout(header);
    column->addWidget(new DividerLine(this));
    // Created without a parent because the scroll area takes ownership in setWidget; content in
    // turn becomes the holder's child through the inset layout.
    auto *holder = new QWidget;
    auto *inset = new QVBoxLayout(holder);
    inset->setContentsMargins(18, 18, 18, 18);
    inset->addWidget(content);
    // Takes up spare height, so short content stays at the top.
    inset->addStretch();
    auto *scroll = new QScrollArea(this);
    // Lets the holder follow the viewport's width instead of keeping its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);
}

SideDrawer *DrawerFrame::open(QWidget *host, const QString &title, QWidget *content)
{
    auto *frame = new DrawerFrame(title, content);
    // Here width is the class constant 740, which hides QWidget::width().
    auto *drawer = new SideDrawer(host, frame, width);
    connect(frame, &DrawerFrame::closeRequested, drawer, &SideDrawer::close);
    drawer->open();
    return drawer;
}
