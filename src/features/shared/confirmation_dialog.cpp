/*
 * Asks a yes/no question and turns the way the dialog closed into an optional bool. The buttons go
 * through closeWith, which finishes the dialog with code 1 or 2; ask creates the dialog, waits in
 * showInTurn for that code and maps it back with resultOf. Both the confirm path and the code
 * mapping have to stay in step with closeWith.
 */
#include "features/shared/confirmation_dialog.h"

#include "features/shared/dialog_turn.h"

#include "features/shared/icon_widget.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

ConfirmationDialog::ConfirmationDialog(const QString &message, ConfirmAction onConfirm, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_onConfirm(std::move(onConfirm))
{
    setObjectName(QStringLiteral("confirmationDialog"));
    setAccessibleName(QStringLiteral("提示"));
    setModal(true);
    // Leaves the window unfilled outside the surface drawn in paintEvent, so its rounded corners
    // don't sit on an opaque rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(560);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 22);
    layout->setSpacing(18);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("提示"), this);
    title->setObjectName(QStringLiteral("confirmationTitle"));
    setTextStyle(title, "titleLarge");
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("confirmationClose"));
    close->setAccessibleName(QStringLiteral("关闭对话框"));
    close->setToolTip(QStringLiteral("关闭"));
    setThemedIcon(close, IconKind::Close, ColorRole::SecondaryText, 16);
    close->setAutoRaise(true);
    close->setFixedSize(32, 32);
    connect(close, &QToolButton::clicked, this, [this] { closeWith(false); });
    header->addWidget(title);
    header->addStretch();
    header->addWidget(close);
    layout->addLayout(header);

    auto *bodyRow = new QHBoxLayout;
    bodyRow->setSpacing(14);
    auto *badge = new IconWidget(IconKind::Warning, ColorRole::Warning, 40, this);
    badge->setObjectName(QStringLiteral("confirmationBadge"));
    auto *text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("confirmationMessage"));
    text->setWordWrap(true);
    setTextStyle(text, "bodyLarge");
    bodyRow->addWidget(badge, 0, Qt::AlignTop);
    bodyRow->addWidget(text, 1);
    layout->addLayout(bodyRow);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("confirmationCancel"));
    m_confirm = new QPushButton(QStringLiteral("确认"), this);
    m_confirm->setObjectName(QStringLiteral("confirmationConfirm"));
    m_confirm->setProperty("variant", QStringLiteral("filled"));
    for (QPushButton *button : {m_cancel, m_confirm}) {
        button->setFixedSize(128, 44);
        buttons->addWidget(button);
    }
    // Enter confirms unless another auto-default button has the focus.
    m_confirm->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, [this] { closeWith(false); });
    // With an action set, the click only runs it and the dialog stays open until closeWith is
    // called on the reference it receives. An empty action closes with true at once.
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (m_onConfirm)
            m_onConfirm(*this);
        else
            closeWith(true);
    });
    layout->addLayout(buttons);
}

// Code 0 is QDialog::Rejected, which Esc produces and which showInTurn also yields for a dialog
// deleted early. That is why "no" is 2 rather than 0: a refusal stays distinct from no answer,
// which becomes nullopt.
std::optional<bool> ConfirmationDialog::resultOf(int code)
{
    if (code == 1)
        return true;
    if (code == 2)
        return false;
    return std::nullopt;
}

void ConfirmationDialog::paintEvent(QPaintEvent *)
{
    paintDialogSurface(this, AppTheme::of(ShellPalette::currentMode()).dialogRadius);
}

QCoro::Task<std::optional<bool>> ConfirmationDialog::ask(QWidget *parent, const QString &message,
                                                         ConfirmAction onConfirm)
{
    // Guarded because the parent can delete the dialog while it waits for its turn. showInTurn
    // disposes of it after closing, so it must not be deleted or used here after the await.
    QPointer<QDialog> dialog = new ConfirmationDialog(message, std::move(onConfirm), parent);
    const int code = co_await showInTurn(dialog);
    co_return resultOf(code);
}

QCoro::Task<std::optional<bool>> ConfirmationDialog::ask(QWidget *parent, const QString &message)
{
    // Not a coroutine itself: it passes on the other overload's task, and the empty action selects
    // the plain closing branch.
    return ask(parent, message, ConfirmAction());
}
