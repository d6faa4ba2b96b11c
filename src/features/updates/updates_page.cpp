/*
 * Lets the user back up the settings and update or roll back the app and the runtime, on three
 * cards. render() builds the cards' actions anew from the shared state in m_updates and the page's
 * own backup members; changes of the shared state call it by signal, while code that changes the
 * backup members calls it directly. An update goes through _offerRelease(), which refreshes the
 * manifest and asks the user, and then to the method that installs it. The work runs in coroutines
 * that can outlast the page, so page members are used after a wait only once a QPointer shows that
 * the page still exists.
 */
#include "features/updates/updates_page.h"

#include "core/updates/app_updater.h"
#include "core/updates/runtime_updater.h"
#include "core/updates/settings_backups.h"
#include "features/shared/confirmation_dialog.h"
#include "features/shared/drawer_frame.h"
#include "features/shared/maintenance_action_card.h"
#include "features/shared/message_bar.h"
#include "features/shared/page_action.h"
#include "features/shared/page_content_layout.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"
#include "features/updates/backup_list_panel.h"
#include "features/updates/update_info_dialog.h"

#include <QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Shown for the app and for the runtime when the accepted release has no package address.
const QString noPackage = QStringLiteral("当前平台暂无可用的更新包。");

QString orDashes(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("--") : text;
}

// Reduces the manifest state to what updateStatusLine() needs for one release, so that the text
// function knows nothing of providers.
ManifestView manifestView(const AsyncState<UpdateManifest> &manifest, ReleaseKind kind)
{
    ManifestView view;
    // True only before the first result: once a value or an error is held, a further read does not
    // count as the first.
    view.loadingFirst = !manifest.hasValue() && !manifest.hasError();
    view.failed = manifest.hasError();
    if (manifest.hasValue()) {
        const UpdateManifest &published = manifest.value();
        const bool app = kind == ReleaseKind::App;
        view.remoteVersion = app ? published.app.version : published.runtime.version;
        // The app may have no package for this platform, while the runtime always yields a
        // reference; wrapping it lets one test serve both.
        const std::optional<PackageRef> package =
            app ? published.app.currentPackage() : std::optional(published.runtime.package());
        // A release without a package or an address gets no checksum warning, since there is
        // nothing to download.
        view.packageUnchecked = package && !package->url.isEmpty() && !package->checkable();
    }
    return view;
}
} // namespace

UpdatesPage::UpdatesPage(PageContext &context, UpdatesHandle &updates, QWidget *parent)
    : QWidget(parent), m_context(context), m_updates(updates)
{
    setObjectName(QStringLiteral("pageupdates"));
    auto *column = new QWidget;
    auto *cards = cardColumnLayout(column);
    m_backup = new MaintenanceActionCard(
        {IconKind::Check, QStringLiteral("一键修复 OpenClaw"),
         QStringLiteral("备份当前配置，或从备份中恢复。备份包含 Telegram、微信、模型等配置文件。"),
         QStringLiteral("修复策略"), QStringLiteral("最近备份"), QStringLiteral("立即备份"),
         QStringLiteral("查看备份列表"), true},
        column);
    m_backup->setObjectName(QStringLiteral("backupCard"));
    m_appCard =
        new MaintenanceActionCard({IconKind::SystemUpdate, QStringLiteral("砚溪助手更新"),
                                   QStringLiteral("更新砚溪助手本身。这类更新通常需要重启应用才能完成替换。"),
                                   QStringLiteral("当前状态"), QStringLiteral("当前软件版本"),
                                   QStringLiteral("检查更新"), QStringLiteral("回退上个版本"), false},
                                  column);
    m_appCard->setObjectName(QStringLiteral("appCard"));
    m_runtimeCard = new MaintenanceActionCard(
        {IconKind::ArrowDown, QStringLiteral("OpenClaw 更新"),
         QStringLiteral(
             "更新 openclaw/ 运行时目录，同时更新微信插件。如果更新前正在运行，系统会先停止再恢复运行。"),
         QStringLiteral("当前状态"), QStringLiteral("当前运行时版本"), QStringLiteral("检查更新"),
         QStringLiteral("回退上个版本"), false},
        column);
    m_runtimeCard->setObjectName(QStringLiteral("runtimeCard"));
    cards->addWidget(m_backup);
    cards->addWidget(m_appCard);
    cards->addWidget(m_runtimeCard);
    cards->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PageContentLayout(column, PageContentWidth::wide));

    // The signal is connected before ensure() is called, so a change that ensure() sets off at
    // once is not missed.
    for (AsyncStateBase *state : std::initializer_list<AsyncStateBase *>{
             &m_updates.updateManifestProvider(), &m_updates.localAppVersionProvider(),
             &m_updates.localRuntimeVersionProvider(), &m_updates.hasRuntimeRollbackProvider(),
             &m_updates.hasAppRollbackProvider()}) {
        connect(state, &AsyncStateBase::changed, this, &UpdatesPage::render);
        state->ensure();
    }
    // The progress lives in the shared handle, so a page opened while an update is running shows
    // it from its first render.
    for (ValueBase *value : std::initializer_list<ValueBase *>{&m_updates.runtimeUpdateProgressProvider(),
                                                               &m_updates.appUpdateProgressProvider()})
        connect(value, &ValueBase::changed, this, &UpdatesPage::render);
    render();
    // Not awaited: the cards are already shown, and the time of the latest backup is filled in
    // when the list has been read.
    _loadBackupInfo();
}

void UpdatesPage::render()
{
    const AsyncState<UpdateManifest> &manifest = m_updates.updateManifestProvider();
    // A version not known yet becomes an empty string, which the card shows as "--".
    const QString appVersion = m_updates.localAppVersionProvider().valueOrNull().value_or(QString());
    const QString runtimeVersion = m_updates.localRuntimeVersionProvider().valueOrNull().value_or(QString());
    const bool checking = manifest.isLoading();

    MaintenanceAction backup;
    backup.firstFactValue = QStringLiteral("备份配置后可一键恢复");
    // An unread list and an empty list show the same text, as m_latestBackup has no value until a
    // read succeeds.
    backup.secondFactValue = m_latestBackup.value_or(QStringLiteral("暂无备份"));
    backup.busy = m_backupBusy;
    backup.progressText = m_backupProgress;
    backup.primaryAction = [this] { _createBackup(); };
    backup.secondaryAction = [this] { _showBackupDrawer(); };
    m_backup->setAction(backup);

    // The application and the runtime cards differ only in their release, progress, version and actions.
    const auto releaseAction = [&](ReleaseKind kind, const ProgressState &progress, const QString &version,
                                   bool hasRollback, std::function<void()> check,
                                   std::function<void()> rollback, const QPointer<Cancellation> &download) {
        // The action starts without callbacks, and the conditions below add only those that apply
        // at this moment.
        MaintenanceAction action;
        action.firstFactValue = updateStatusLine(kind, manifestView(manifest, kind), version);
        action.secondFactValue = orDashes(version);
        // Having a progress value at all is what marks the card as busy, so whoever sets the
        // progress must also clear it for the card to become free again.
        action.busy = progress.has_value();
        if (progress) {
            action.progressText = updateProgressText(*progress);
            // A counted extraction or copy fills the bar that far.
            action.progressFraction = updateProgressFraction(*progress);
        }
        // While the manifest is loading neither release card gets its check action, which keeps a
        // second check from being started over the first.
        if (!checking)
            action.primaryAction = std::move(check);
        if (hasRollback)
            action.secondaryAction = std::move(rollback);
        // Cancelling is offered only while the cancellation object exists and is still open.
        if (download && download->isOpen())
            action.cancelAction = [this, download] {
                // The lambda holds a QPointer copy and tests it again, because the download can
                // finish and its object be deleted between this render and the click.
                if (download)
                    download->cancel();
                // Cancelling need not change the watched state at once, so the card is rendered
                // here to read isOpen() again.
                render();
            };
        return action;
    };
    m_appCard->setAction(releaseAction(
        ReleaseKind::App, m_updates.appUpdateProgressProvider().get(), appVersion,
        m_updates.hasAppRollbackProvider().valueOrNull().value_or(false), [this] { _checkAppUpdate(); },
        [this] { _rollbackApp(); }, m_updates.appDownloadCancellation()));
    m_runtimeCard->setAction(releaseAction(
        ReleaseKind::Runtime, m_updates.runtimeUpdateProgressProvider().get(), runtimeVersion,
        m_updates.hasRuntimeRollbackProvider().valueOrNull().value_or(false),
        [this] { _checkRuntimeUpdate(); }, [this] { _rollbackRuntime(); },
        m_updates.runtimeDownloadCancellation()));
}

// Callers may start this without awaiting it, so a failed read ends here and does not spread to
// them.
QCoro::Task<> UpdatesPage::_loadBackupInfo()
{
    QPointer<UpdatesPage> self(this);
    try {
        const QList<BackupEntry> entries = co_await m_updates.settingsBackupsProvider().list();
        if (!self)
            co_return;
        // Taking the first entry relies on the list being ordered newest first. The card shows
        // minutes only, such as "2026-12-13 22:15", while the rows of the backup list also show
        // seconds.
        m_latestBackup = entries.isEmpty()
                             ? QStringLiteral("暂无备份")
                             : entries.first().modified.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        render();
    } catch (...) {
        // The label stays as it was.
    }
}

QCoro::Task<> UpdatesPage::_createBackup()
{
    QPointer<UpdatesPage> self(this);
    MessageBar &messages = m_context.messages;
    // These members send no signal, so render() has to be called by hand after they change, here
    // and at the end.
    m_backupBusy = true;
    m_backupProgress = QStringLiteral("正在检查...");
    render();
    QCoro::Task<> create = m_updates.settingsBackupsProvider().create();
    ActionWords words;
    words.failedPrefix = QStringLiteral("备份失败：");
    const bool created = co_await runAction(this, messages, std::move(create), words);
    if (created && self) {
        // The list is read again before the message appears and the card is freed, so the new
        // backup's time is already in place by then.
        co_await _loadBackupInfo();
        if (self)
            messages.showMessage(QStringLiteral("配置已备份。"));
    }
    // Runs after a failure as well; otherwise the card would stay busy.
    if (self) {
        m_backupBusy = false;
        m_backupProgress.reset();
        render();
    }
}

void UpdatesPage::_showBackupDrawer()
{
    // The drawer is placed over another widget and may outlast the page, so the callback holds a
    // guarded pointer instead of this.
    QPointer<UpdatesPage> self(this);
    // After a restore or a deletion the card's latest backup is read again; the settings a restore replaced
    // are read again by the scope itself.
    const auto reload = [self] {
        if (self)
            self->_loadBackupInfo();
    };
    // One callback serves both cases, as a restore and a deletion alike only need the latest
    // backup read again.
    auto *panel = new BackupListPanel(m_context, m_updates, reload, reload);
    // Without an overlay host the drawer opens over the page's own window.
    QWidget *host = m_context.overlayHost ? m_context.overlayHost : window();
    DrawerFrame::open(host, QStringLiteral("选择要恢复的备份"), panel);
}

// Gives the fresh manifest, or nothing after a failure, which has then been reported here so that
// callers can simply stop.
QCoro::Task<std::optional<UpdateManifest>> UpdatesPage::_refreshAndGetManifest()
{
    QPointer<UpdatesPage> self(this);
    MessageBar &messages = m_context.messages;
    // The local versions are made stale together with the manifest, so that _offerRelease()
    // compares versions read again for this check.
    m_updates.updateManifestProvider().invalidate();
    m_updates.localRuntimeVersionProvider().invalidate();
    m_updates.localAppVersionProvider().invalidate();
    try {
        const UpdateManifest manifest = co_await m_updates.updateManifestProvider().next();
        co_await m_updates.localRuntimeVersionProvider().next();
        co_await m_updates.localAppVersionProvider().next();
        // A copy is returned, so a later change of the provider's value does not alter what the
        // user is being asked about.
        co_return manifest;
    } catch (...) {
        // The exception ends here in any case; only the message depends on the page still being
        // there.
        if (self)
            messages.showMessage(QStringLiteral("检查更新失败，请检查网络连接。 ") +
                                 errorTextForm(std::current_exception()));
    }
    co_return std::nullopt;
}

// The part that both checks share: refresh, compare and ask. A manifest comes back only if the
// user accepted the update and the page still exists.
QCoro::Task<std::optional<UpdateManifest>> UpdatesPage::_offerRelease(ReleaseKind kind)
{
    QPointer<UpdatesPage> self(this);
    const std::optional<UpdateManifest> manifest = co_await _refreshAndGetManifest();
    if (!manifest || !self)
        co_return std::nullopt;
    const bool runtime = kind == ReleaseKind::Runtime;
    // Read after the refresh, so it is the version just loaded. If it is missing, the dialog shows
    // "--".
    const QString current =
        (runtime ? m_updates.localRuntimeVersionProvider() : m_updates.localAppVersionProvider())
            .valueOrNull()
            .value_or(QString());
    const QString latest = runtime ? manifest->runtime.version : manifest->app.version;
    const QString notes = runtime ? manifest->runtime.releaseNotes : manifest->app.releaseNotes;
    const QString title = runtime ? QStringLiteral("OpenClaw 更新") : QStringLiteral("砚溪助手更新");
    // When the release is no update, the dialog has no update button, so the answer is false and
    // the flow ends below.
    const bool accepted =
        co_await askUpdate(window(), title, current, latest, notes, isUpdateAvailable(latest, current));
    if (!accepted || !self)
        co_return std::nullopt;
    co_return manifest;
}

QCoro::Task<> UpdatesPage::_checkRuntimeUpdate()
{
    QPointer<UpdatesPage> self(this);
    const std::optional<UpdateManifest> manifest = co_await _offerRelease(ReleaseKind::Runtime);
    if (manifest && self)
        co_await _doRuntimeUpdate(*manifest);
}

QCoro::Task<> UpdatesPage::_checkAppUpdate()
{
    QPointer<UpdatesPage> self(this);
    const std::optional<UpdateManifest> manifest = co_await _offerRelease(ReleaseKind::App);
    if (!manifest || !self)
        co_return;
    // The platform's package is looked up after the user has accepted, so a release without one is
    // still shown with its notes before the message says so.
    const std::optional<PackageRef> package = manifest->app.currentPackage();
    if (!package || package->url.isEmpty()) {
        m_context.messages.showMessage(noPackage);
        co_return;
    }
    co_await _doAppUpdate(*package);
}

QCoro::Task<> UpdatesPage::_doAppUpdate(PackageRef package)
{
    // After the wait this method uses nothing of the page, so it needs no pointer to it. The
    // installation goes on when the page is closed, and only the message bar is guarded.
    QPointer<MessageBar> messages(&m_context.messages);
    co_await runAppUpdate(m_updates, messages, package);
}

QCoro::Task<> UpdatesPage::_rollbackApp()
{
    QPointer<UpdatesPage> self(this);
    const std::optional<bool> answer =
        co_await ConfirmationDialog::ask(window(), QStringLiteral("确认回退到上一个版本？"));
    // A missing answer counts as a refusal, just like false.
    if (answer != true || !self)
        co_return;
    QPointer<MessageBar> messages(&m_context.messages);
    Value<ProgressState> &progress = m_updates.appUpdateProgressProvider();
    // Set before the work starts, so that the card is busy even before the updater reports its
    // first step.
    progress.set(UpdateProgress{UpdateProgress::Step::RollingBack});
    const ProgressCallback report = [&progress](const UpdateProgress &step) { progress.set(step); };
    try {
        co_await m_updates.appUpdaterProvider().rollback(report);
    } catch (...) {
        // The progress belongs to the handle and not to the page, so it is cleared even if the
        // page has gone. Only a failure clears it here, unlike in _rollbackRuntime().
        progress.set(std::nullopt);
        if (messages)
            messages->reportFinished(QStringLiteral("砚溪助手回滚"),
                                     QStringLiteral("回滚失败：") + errorTextForm(std::current_exception()));
    }
}

namespace {
// The change is done; the gateway that ran before did not start again on the runtime now in place.
void sayNotResumed(MessageBar &messages, const QString &why)
{
    // An empty text means there is nothing to tell, so callers pass on the updater's result
    // without testing it.
    if (!why.isEmpty())
        messages.showMessage(QStringLiteral("OpenClaw 未能恢复运行：") + why);
}
} // namespace

QCoro::Task<> UpdatesPage::_doRuntimeUpdate(UpdateManifest manifest)
{
    QPointer<UpdatesPage> self(this);
    MessageBar &messages = m_context.messages;
    const PackageRef package = manifest.runtime.package();
    // Tested before any state is changed, so leaving here needs no clearing up.
    if (package.url.isEmpty()) {
        messages.showMessage(noPackage);
        co_return;
    }
    Value<ProgressState> &progress = m_updates.runtimeUpdateProgressProvider();
    const ProgressCallback report = [&progress](const UpdateProgress &step) { progress.set(step); };
    // Owned by the application, so closing the page does not destroy it in the middle of a
    // download.
    auto *download = new Cancellation(QCoreApplication::instance());
    try {
        // Stored before the progress is set, because that change renders the card, which needs
        // this object to offer cancelling.
        m_updates.runtimeDownloadCancellation() = download;
        progress.set(UpdateProgress{UpdateProgress::Step::Preparing});
        // A normal return means the new runtime is in place, even if the text is not empty; the
        // text then tells why it did not start again.
        const QString notResumed =
            co_await m_updates.runtimeUpdaterProvider().downloadAndInstall(package, report, download);
        // Here the message bar is a plain reference, used only while the page exists; the update
        // itself does not stop when the page closes.
        if (self) {
            messages.reportFinished(QStringLiteral("运行时更新"),
                                    QStringLiteral("运行时更新完成，微信插件已同步更新。"));
            sayNotResumed(messages, notResumed);
        }
    } catch (const CancelledError &) {
        // Cancelling has its own handler so that it is not reported as a failed update.
        if (self)
            messages.showMessage(QStringLiteral("已取消运行时更新，当前版本未作改动。"));
    } catch (...) {
        if (self)
            messages.reportFinished(QStringLiteral("运行时更新"),
                                    QStringLiteral("运行时更新失败：") +
                                        errorTextForm(std::current_exception()));
    }
    // Both lines run after success, cancelling and failure, whether or not the page still exists.
    // Deletion waits for the event loop, so the render set off by clearing the progress can still
    // read the object.
    download->deleteLater();
    progress.set(std::nullopt);
}

QCoro::Task<> UpdatesPage::_rollbackRuntime()
{
    QPointer<UpdatesPage> self(this);
    MessageBar &messages = m_context.messages;
    const std::optional<bool> answer =
        co_await ConfirmationDialog::ask(window(), QStringLiteral("确认回退到上一个版本？"));
    if (answer != true || !self)
        co_return;
    Value<ProgressState> &progress = m_updates.runtimeUpdateProgressProvider();
    const ProgressCallback report = [&progress](const UpdateProgress &step) { progress.set(step); };
    // Marks the runtime card busy from here on; the updater's own steps then replace this one
    // through report.
    progress.set(UpdateProgress{UpdateProgress::Step::RollingBack});
    try {
        const QString notResumed = co_await m_updates.runtimeUpdaterProvider().rollback(report);
        // The rollback is reported as done first, and a failed restart follows as a separate
        // message, since it does not undo the rollback.
        if (self) {
            messages.reportFinished(QStringLiteral("运行时回滚"), QStringLiteral("已回滚到上一个版本。"));
            sayNotResumed(messages, notResumed);
        }
    } catch (...) {
        if (self)
            messages.reportFinished(QStringLiteral("运行时回滚"),
                                    QStringLiteral("回滚失败：") + errorTextForm(std::current_exception()));
    }
    // Cleared on success and failure alike, because the app keeps running and the card must become
    // usable again.
    progress.set(std::nullopt);
}
