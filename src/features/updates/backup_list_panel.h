/*
 * Shows the settings backups with buttons to restore and remove them, and reports finished changes
 * to its owner through two callbacks.
 */
#pragma once

#include "core/state/handles/updates_handle.h"
#include "core/updates/settings_backups.h"
#include "features/shared/page_context.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The settings backups, newest first, each with "恢复" and "删除", and "清空所有备份" under them.
class BackupListPanel : public QWidget
{
    Q_OBJECT
public:
    // The context and the handle are kept as references and must outlive the panel. A restore
    // calls afterRestore; a deletion or a clearing calls afterChange.
    BackupListPanel(PageContext &context, UpdatesHandle &updates, std::function<void()> afterRestore,
                    std::function<void()> afterChange, QWidget *parent = nullptr);
    // The rows shown now, by their time text ("2026-12-13 22:15:30").
    QStringList rowTexts() const;
    QPushButton *restoreButton(int row) const;
    QPushButton *deleteButton(int row) const;
    QPushButton *clearButton() const { return m_clear; }
    // Empty while the label is hidden, that is, during loading or when there are rows.
    QString emptyText() const;
    bool isLoading() const { return m_loading; }

    static QString timeText(const QDateTime &time);

private:
    QCoro::Task<> _loadBackups();
    void _render();
    QCoro::Task<> _restore(BackupEntry entry);
    QCoro::Task<> _delete(BackupEntry entry);
    QCoro::Task<> _clearAll();

    PageContext &m_context;
    UpdatesHandle &m_updates;
    std::function<void()> m_afterRestore;
    std::function<void()> m_afterChange;
    // The last list read, in the order the provider gave; the panel does no sorting itself.
    QList<BackupEntry> m_entries;
    // Starts true so that the first _render() shows the loading bar and not the empty label.
    bool m_loading = true;
    QProgressBar *m_progress;
    QLabel *m_empty;
    QWidget *m_rows;
    QPushButton *m_clear;
};
