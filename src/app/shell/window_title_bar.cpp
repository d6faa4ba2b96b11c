/*
 * Provides the window's own settings, minimise, maximise and close buttons. Settings is passed on
 * as a signal, while the others act on whichever top-level window holds the bar. Once shown, the
 * bar filters that window's events, so the maximise button's icon and words also follow state
 * changes made elsewhere. Closing goes through a handler if one is set and otherwise asks the user
 * first.
 */
#include "app/shell/window_title_bar.h"

#include "features/shared/confirmation_dialog.h"
#include "features/shared/icon_widget.h"
#include "features/theme/app_theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {
class TitleBarButton : public QAbstractButton
{
public:
    TitleBarButton(IconKind icon, bool danger, QWidget *parent)
        : QAbstractButton(parent), m_icon(icon), m_danger(danger)
    {
        setFixedSize(42, 32);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // Makes Qt repaint the button when the pointer enters or leaves, which paintEvent needs to
        // show its hover look.
        setAttribute(Qt::WA_Hover);
    }
    void setIconKind(IconKind icon)
    {
        m_icon = icon;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ShellPalette &palette = ShellPalette::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Keyboard focus gets the same look as hovering, so Tab users see where they are.
        const bool hot = underMouse() || hasFocus();
        if (hot) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_danger ? palette.dangerHover : palette.tileHover);
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        const QColor color = m_danger ? (hot ? QColor(Qt::white) : palette.danger) : palette.secondaryText;
        // The margins leave an 18 by 18 square of the 42 by 32 button for the icon.
        IconPainter::paint(painter, m_icon, QRectF(rect()).adjusted(12, 7, -12, -7), color);
    }

private:
    IconKind m_icon;
    bool m_danger;
};
} // namespace

WindowTitleBar::WindowTitleBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("windowTitleBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_settings = new TitleBarButton(IconKind::Gear, false, this);
    m_settings->setObjectName(QStringLiteral("titleSettings"));
    m_settings->setToolTip(QStringLiteral("设置"));
    m_settings->setAccessibleName(QStringLiteral("设置"));
    row->addWidget(m_settings);
    connect(m_settings, &QAbstractButton::clicked, this, &WindowTitleBar::settingsRequested);
    m_minimise = new TitleBarButton(IconKind::Minimise, false, this);
    m_maximise = new TitleBarButton(IconKind::Maximise, false, this);
    m_close = new TitleBarButton(IconKind::Close, true, this);
    m_minimise->setObjectName(QStringLiteral("titleMinimise"));
    m_maximise->setObjectName(QStringLiteral("titleMaximise"));
    m_close->setObjectName(QStringLiteral("titleClose"));
    m_minimise->setToolTip(QStringLiteral("最小化"));
    m_close->setToolTip(QStringLiteral("关闭"));
    m_minimise->setAccessibleName(QStringLiteral("最小化"));
    m_close->setAccessibleName(QStringLiteral("关闭"));
    row->addWidget(m_minimise);
    row->addWidget(m_maximise);
    row->addWidget(m_close);
    connect(m_minimise, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
    connect(m_maximise, &QAbstractButton::clicked, this, [this] {
        if (window()->isMaximized())
            window()->showNormal();
        else
            window()->showMaximized();
    });
    // The handler is looked up at the click, so it can be set or replaced after the bar is built.
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_closeHandler)
            m_closeHandler();
        else
            confirmClose();
    });
    syncMaximized();
}

// The bar may be destroyed while the question is open, so the guard is tested before window() is
// used again. An empty answer does not equal true and leaves the window open, just as a refusal
// does.
QCoro::Task<> WindowTitleBar::confirmClose()
{
    QPointer<WindowTitleBar> self(this);
    const std::optional<bool> confirmed =
        co_await ConfirmationDialog::ask(window(), QStringLiteral("确认退出砚溪助手吗？"));
    if (self && confirmed == true)
        window()->close();
}

// The final top-level window may not be known in the constructor, so the filter is installed on
// showing. If the bar has moved to another window, the filter moves with it; showing it again in
// the same window changes nothing.
void WindowTitleBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_watchedWindow != window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    syncMaximized();
}

bool WindowTitleBar::eventFilter(QObject *watched, QEvent *event)
{
    // Only observes: the event is passed on to the base class in either case.
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        syncMaximized();
    return QWidget::eventFilter(watched, event);
}

void WindowTitleBar::syncMaximized()
{
    m_maximized = window() && window()->isMaximized();
    const QString tip = m_maximized ? QStringLiteral("还原") : QStringLiteral("最大化");
    m_maximise->setToolTip(tip);
    m_maximise->setAccessibleName(tip);
    // The cast holds because the constructor makes m_maximise a TitleBarButton and nothing
    // reassigns it.
    static_cast<TitleBarButton *>(m_maximise)
        ->setIconKind(m_maximized ? IconKind::Restore : IconKind::Maximise);
}
