#include "core/updates/update_watch.h"

#include <QPointer>

UpdateWatch::UpdateWatch(AsyncState<UpdateManifest> &manifest, AsyncState<QString> &appVersion,
                         AsyncState<QString> &runtimeVersion, Hooks hooks, Options options, QObject *parent)
    : QObject(parent), m_manifest(manifest), m_appVersion(appVersion), m_runtimeVersion(runtimeVersion),
      m_hooks(std::move(hooks))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this, interval = options.intervalMs] {
        look();
        m_timer.start(interval);
    });
    m_timer.start(options.firstLookMs);
}

QCoro::Task<> UpdateWatch::look()
{
    // Only the watch's own looks tell: a check the user makes on the Updates page shows its answer there.
    if (m_hooks.busy && m_hooks.busy())
        co_return;
    QPointer<UpdateWatch> self(this);
    m_appVersion.ensure();
    m_runtimeVersion.ensure();
    if (m_manifest.hasStarted())
        m_manifest.invalidate();
    else
        m_manifest.ensure();
    try {
        co_await m_manifest.next();
        co_await m_appVersion.next();
        co_await m_runtimeVersion.next();
    } catch (...) {
        // No manifest (offline) or no version: nothing to tell this time.
        co_return;
    }
    if (self && !(m_hooks.busy && m_hooks.busy()))
        _tell();
}

void UpdateWatch::_tell()
{
    const UpdateManifest &manifest = m_manifest.value();
    const auto consider = [this](ReleaseKind kind, const AsyncState<QString> &local, const QString &remote,
                                 bool hasPackage) {
        if (!local.hasValue() || local.hasError())
            return;
        const QString installed = local.value();
        if (installed.isEmpty() || remote.isEmpty() || !hasPackage || !isUpdateAvailable(remote, installed))
            return;
        if (m_hooks.announced && m_hooks.announced(kind) == remote)
            return;
        if (m_hooks.remember)
            m_hooks.remember(kind, remote);
        emit available(kind, remote, installed);
    };
    // Only what this platform can install counts: a release without a package for it is no update here.
    const std::optional<QString> appUrl = manifest.app.currentPlatformUrl();
    consider(ReleaseKind::App, m_appVersion, manifest.app.version, appUrl && !appUrl->trimmed().isEmpty());
    consider(ReleaseKind::Runtime, m_runtimeVersion, manifest.runtime.version,
             !manifest.runtime.url.trimmed().isEmpty());
}
