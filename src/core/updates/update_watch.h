#pragma once

#include "core/common/async_state.h"
#include "core/updates/update_manifest.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <functional>

// Tells of a newer application or runtime once per version, for an app that runs in the tray for days: the
// manifest is read again every few hours, and the last version told of is kept by the caller (app.json), so
// that a restart does not tell it again. Nothing is told while the user updates or rolls back.
class UpdateWatch : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // The first look, when nothing else (the window's update prompt) has read the manifest by then.
        int firstLookMs = 60 * 1000;
        int intervalMs = 6 * 60 * 60 * 1000;
    };
    struct Hooks
    {
        // The version last told of for a release, "" when none.
        std::function<QString(ReleaseKind)> announced;
        std::function<void(ReleaseKind, const QString &)> remember;
        // Whether the user is updating or rolling back: the look is left to the next time.
        std::function<bool()> busy;
    };

    UpdateWatch(AsyncState<UpdateManifest> &manifest, AsyncState<QString> &appVersion,
                AsyncState<QString> &runtimeVersion, Hooks hooks, Options options, QObject *parent = nullptr);

    // Reads the manifest afresh (and the installed versions when nobody has yet), then tells what is new.
    QCoro::Task<> look();

signals:
    // A release whose version differs from the installed one and has a package for this platform.
    void available(ReleaseKind kind, const QString &version, const QString &installed);

private:
    void _tell();

    AsyncState<UpdateManifest> &m_manifest;
    AsyncState<QString> &m_appVersion;
    AsyncState<QString> &m_runtimeVersion;
    Hooks m_hooks;
    QTimer m_timer;
};
