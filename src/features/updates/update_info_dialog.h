#pragma once

#include "core/state/handles/updates_handle.h"
#include "core/updates/update_manifest.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

class AppScope;
class MessageBar;
class QWidget;

// What a check found: the installed and the newest version, the notes, and "立即更新" when there is an
// update. Answers true when the user chose to update.
QCoro::Task<bool> askUpdate(QWidget *parent, QString title, QString current, QString latest, QString notes,
                            bool hasUpdate);

// The app's own update from `url`, its progress in the app update progress state. On success the app ends
// (a script installs the package after the exit); a failure clears the progress and is shown behind
// "砚溪助手更新失败：".
QCoro::Task<> runAppUpdate(UpdatesHandle &updates, QPointer<MessageBar> messages, PackageRef package);
