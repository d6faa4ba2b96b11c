/*
 * Lists the stored settings backups and lets the user restore one, delete one or clear them all.
 * The constructor builds the fixed widgets and starts _loadBackups(), which fills m_entries;
 * _render() turns m_entries and m_loading into what is shown. Restoring, deleting and clearing are
 * coroutines that ask first, run the work through runAction() and go on only if it returned true
 * and the panel still exists. Deleting and clearing read the list again before they tell the
 * owner, while restoring leaves the list as it is.
 */
#include "features/updates/backup_list_panel.h"

#include "core/common/worker.h"
#include "core/updates/package_files.h"
#include "features/shared/card_box.h"
#include "features/shared/confirmation_dialog.h"
#include "features/shared/message_bar.h"
#include "features/shared/page_action.h"
#include "features/shared/ui_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

BackupListPanel::BackupListPanel(PageContext &context, UpdatesHandle &updates,
                                 std::function<void()> afterRestore, std::function<void()> afterChange,
                                 QWidget *parent)
    : QWidget(parent), m_context(context), m_updates(updates), m_afterRestore(std::move(afterRestore)),
      m_afterChange(std::move(afterChange))
{
    setObjectName(QStringLiteral("backupList"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_progress = makeLoadingBar(QStringLiteral("backupsLoading"), QStringLiteral("正在读取备份"), this);
    column->addWidget(m_progress, 0, Qt::AlignCenter);
    m_empty = makeLabel(QStringLiteral("暂无备份"), "bodyLarge", QStringLiteral("backupsEmpty"), this);
    m_empty->setAlignment(Qt::AlignCenter);
    column->addWidget(m_empty);
    m_rows = new QWidget(this);
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    column->addWidget(m_rows);
    m_clear = makeButton(QStringLiteral("清空所有备份"), false, QStringLiteral("clearBackups"), this);
    connect(m_clear, &QPushButton::clicked, this, [this] { _clearAll(); });
    column->addWidget(m_clear, 0, Qt::AlignCenter);
    _render();
    // The task is not awaited: it runs up to its first suspension here and goes on from the event
    // loop after the constructor has returned.
    _loadBackups();
}

QString BackupListPanel::timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QCoro::Task<> BackupListPanel::_loadBackups()
{
    // The panel can be destroyed while the read is pending. The pointer then turns null, and no
    // member may be touched after the co_await without testing it.
    QPointer<BackupListPanel> self(this);
    m_loading = true;
    // Rendering with m_loading set takes the old rows away, so their buttons cannot be pressed
    // during a reload.
    _render();
    QList<BackupEntry> entries;
    try {
        entries = co_await m_updates.settingsBackupsProvider().list();
    } catch (...) {
        co_return; // stays on its loading indicator
    }
    if (!self)
        co_return;
    m_entries = entries;
    m_loading = false;
    _render();
}

void BackupListPanel::_render()
{
    // The two flags give three states: loading shows only the bar, a loaded empty list only the
    // label, and a loaded list with entries the rows and the clear button.
    m_progress->setVisible(m_loading);
    m_empty->setVisible(!m_loading && m_entries.isEmpty());
    m_clear->setVisible(!m_loading && !m_entries.isEmpty());
    // The rows are rebuilt from nothing on each call. Clearing comes before the early return, so
    // that loading leaves no stale rows behind.
    clearLayout(m_rows->layout());
    if (m_loading)
        return;
    for (const BackupEntry &entry : m_entries) {
        auto *row = new CardBox(m_rows);
        row->setObjectName(QStringLiteral("backupRow"));
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        line->addWidget(makeLabel(timeText(entry.modified), "titleMedium", QStringLiteral("backupTime"), row),
                        1);
        auto *restore = makeButton(QStringLiteral("恢复"), true, QStringLiteral("restoreBackup"), row);
        auto *remove = makeButton(QStringLiteral("删除"), false, QStringLiteral("deleteBackup"), row);
        restore->setAccessibleName(QStringLiteral("恢复 ") + timeText(entry.modified));
        remove->setAccessibleName(QStringLiteral("删除 ") + timeText(entry.modified));
        // The entry is captured by value because m_entries is replaced on a reload. The coroutine
        // takes its own copy too, which lasts through its waits even when the row is gone.
        connect(restore, &QPushButton::clicked, this, [this, entry] { _restore(entry); });
        connect(remove, &QPushButton::clicked, this, [this, entry] { _delete(entry); });
        line->addWidget(restore);
        line->addWidget(remove);
        row->body()->addLayout(line);
        m_rows->layout()->addWidget(row);
    }
}

QStringList BackupListPanel::rowTexts() const
{
    QStringList texts;
    for (QWidget *row : widgetsIn<QWidget>(m_rows->layout()))
        texts << row->findChild<QLabel *>(QStringLiteral("backupTime"))->text();
    return texts;
}

QPushButton *BackupListPanel::restoreButton(int row) const
{
    const auto rows = widgetsIn<QWidget>(m_rows->layout());
    // Rows count from 0. An index at or past the end, such as 2 with two rows, gives null.
    return row < rows.size() ? rows[row]->findChild<QPushButton *>(QStringLiteral("restoreBackup")) : nullptr;
}

QPushButton *BackupListPanel::deleteButton(int row) const
{
    const auto rows = widgetsIn<QWidget>(m_rows->layout());
    return row < rows.size() ? rows[row]->findChild<QPushButton *>(QStringLiteral("deleteBackup")) : nullptr;
}

QString BackupListPanel::emptyText() const
{
    // isHidden() tells whether the label itself was hidden, so the text is also reported while the
    // panel is not on screen yet.
    return m_empty->isHidden() ? QString() : m_empty->text();
}

QCoro::Task<> BackupListPanel::_restore(BackupEntry entry)
{
    QPointer<BackupListPanel> self(this);
    MessageBar &messages = m_context.messages;
    const std::optional<bool> answer =
        co_await ConfirmationDialog::ask(window(), QStringLiteral("确认恢复这个备份？当前配置会被覆盖。"));
    // The answer may be missing as well as false; comparing with true makes both stop here.
    if (!self || answer != true)
        co_return;
    QCoro::Task<> restore = m_updates.settingsBackupsProvider().restore(entry.path);
    ActionWords words;
    words.work = QStringLiteral("恢复备份");
    words.done = QStringLiteral("配置已从备份恢复。");
    words.failedPrefix = QStringLiteral("恢复失败：");
    const bool restored = co_await runAction(this, messages, std::move(restore), words);
    // The owner may have passed an empty callback, and calling an empty std::function throws.
    if (restored && self && m_afterRestore)
        m_afterRestore();
}

QCoro::Task<> BackupListPanel::_delete(BackupEntry entry)
{
    QPointer<BackupListPanel> self(this);
    MessageBar &messages = m_context.messages;
    const std::optional<bool> answer =
        co_await ConfirmationDialog::ask(window(), QStringLiteral("确认删除这个备份？删除后无法恢复。"));
    if (!self || answer != true)
        co_return;
    const QString path = entry.path;
    // The work holds its own copy of the path and uses nothing of the panel, so it does not depend
    // on the panel staying alive.
    const auto work = [path] { package_files::removeDirectory(path); };
    QCoro::Task<> removal = onWorker(work);
    const bool removed = co_await runAction(this, messages, std::move(removal));
    if (!removed || !self)
        co_return;
    // The reload is awaited so that the list is up to date before the owner hears of the change.
    // The panel can vanish during this second wait, hence the new test of self.
    co_await _loadBackups();
    if (self && m_afterChange)
        m_afterChange();
}

QCoro::Task<> BackupListPanel::_clearAll()
{
    QPointer<BackupListPanel> self(this);
    MessageBar &messages = m_context.messages;
    const std::optional<bool> answer =
        co_await ConfirmationDialog::ask(window(), QStringLiteral("确认清空所有配置备份？清空后无法恢复。"));
    if (!self || answer != true)
        co_return;
    QCoro::Task<> clear = m_updates.settingsBackupsProvider().clearAll();
    ActionWords words;
    // Only the failure prefix is set; the success message is shown at the end of this method,
    // after the list has been read again.
    words.failedPrefix = QStringLiteral("清空备份失败：");
    const bool cleared = co_await runAction(this, messages, std::move(clear), words);
    if (!cleared || !self)
        co_return;
    co_await _loadBackups();
    if (self && m_afterChange)
        m_afterChange();
    if (self)
        messages.showMessage(QStringLiteral("所有备份已清空。"));
}
