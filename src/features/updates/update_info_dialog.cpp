/*
 * Asks the user about an update and carries out the app's own one. askUpdate() shows a modal
 * dialog and turns its result code into a bool; runAppUpdate() downloads and installs a package
 * and publishes its steps in the progress state of the shared handle. Neither calls the other: the
 * caller takes an accepted answer on to the installation.
 */
#include "features/updates/update_info_dialog.h"

#include "core/updates/app_updater.h"
#include "features/shared/dialog_turn.h"
#include "features/shared/message_bar.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace detail {
// A frameless dialog that paints its own surface. It ends with code 1 from the update button and 0
// from the close button.
class UpdateInfoDialog : public QDialog
{
public:
    UpdateInfoDialog(const QString &title, const QString &current, const QString &latest,
                     const QString &notes, bool hasUpdate, QWidget *parent)
        : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("updateInfoDialog"));
        setAccessibleName(title);
        setModal(true);
        // Without a translucent window the corners outside the rounded surface drawn in
        // paintEvent() would be filled.
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedWidth(420);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 20);
        column->setSpacing(10);
        column->addWidget(makeLabel(title, "titleLarge", QStringLiteral("updateInfoTitle"), this));
        // The line is rich text, so both parts are escaped: a value like "1<2" is shown as written
        // and not read as a tag. An empty value becomes "--".
        const auto row = [&](const QString &label, const QString &value) {
            auto *line = makeLabel(QStringLiteral("%1<b>%2</b>")
                                       .arg(label.toHtmlEscaped(),
                                            (value.isEmpty() ? QStringLiteral("--") : value).toHtmlEscaped()),
                                   "bodyLarge", QStringLiteral("updateInfoRow"), this);
            line->setTextFormat(Qt::RichText);
            column->addWidget(line);
        };
        row(QStringLiteral("当前版本："), current);
        row(QStringLiteral("最新版本："), latest);
        if (!notes.isEmpty()) {
            column->addWidget(
                makeLabel(QStringLiteral("更新说明："), "titleSmall", QStringLiteral("notesTitle"), this));
            auto *text = makeLabel(notes, "bodyMedium", QStringLiteral("updateNotes"), this);
            text->setWordWrap(true);
            column->addWidget(text);
        }
        if (!hasUpdate)
            column->addWidget(makeLabel(QStringLiteral("已是最新版本，无需更新。"), "bodyMedium",
                                        QStringLiteral("upToDate"), this));
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        auto *close = makeButton(QStringLiteral("关闭"), false, QStringLiteral("closeUpdateInfo"), this);
        connect(close, &QPushButton::clicked, this, [this] { done(0); });
        buttons->addWidget(close);
        // Without an update there is no button that gives code 1, so such a dialog only informs.
        if (hasUpdate) {
            auto *update = makeButton(QStringLiteral("立即更新"), true, QStringLiteral("startUpdate"), this);
            connect(update, &QPushButton::clicked, this, [this] { done(1); });
            buttons->addWidget(update);
        }
        column->addLayout(buttons);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        paintDialogSurface(this, AppTheme::of(ShellPalette::currentMode()).dialogRadius);
    }
};

} // namespace detail

QCoro::Task<bool> askUpdate(QWidget *parent, QString title, QString current, QString latest, QString notes,
                            bool hasUpdate)
{
    QPointer<QDialog> dialog = new detail::UpdateInfoDialog(title, current, latest, notes, hasUpdate, parent);
    const int code = co_await showInTurn(dialog);
    // Code 0 is also what QDialog gives on Escape, so dismissing the dialog counts as a refusal.
    co_return code == 1;
}

QCoro::Task<> runAppUpdate(UpdatesHandle &updates, QPointer<MessageBar> messages, PackageRef package)
{
    Value<ProgressState> &progress = updates.appUpdateProgressProvider();
    // The application is the parent, not a page, so the object survives the closing of the page
    // that started the download.
    auto *download = new Cancellation(QCoreApplication::instance());
    // Stored before the progress is set: the progress change makes UpdatesPage render, and that
    // reads this object to offer the cancel action.
    updates.appDownloadCancellation() = download;
    progress.set(UpdateProgress{UpdateProgress::Step::Preparing});
    const ProgressCallback report = [&progress](const UpdateProgress &step) { progress.set(step); };
    try {
        // A normal return does not clear the progress, so the card stays busy until the app ends.
        co_await updates.appUpdaterProvider().downloadAndInstall(package, report, download);
    } catch (const CancelledError &) {
        // Cancelling arrives as an exception too. It is caught ahead of the general handler so
        // that it is not reported as a failure.
        progress.set(std::nullopt);
        if (messages)
            messages->showMessage(QStringLiteral("已取消砚溪助手更新，当前版本未作改动。"));
    } catch (...) {
        progress.set(std::nullopt);
        if (messages)
            messages->reportFinished(QStringLiteral("砚溪助手更新"),
                                     QStringLiteral("砚溪助手更新失败：") +
                                         errorTextForm(std::current_exception()));
    }
    // Reached after success, cancelling and failure alike, since both handlers swallow their
    // exception.
    download->deleteLater();
}
