#include "features/updates/startup_update_prompt.h"

#include "features/shared/message_bar.h"
#include "features/shared/navigator.h"
#include "features/updates/update_info_dialog.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

StartupUpdatePrompt::StartupUpdatePrompt(PageContext &context, UpdatesHandle &updates, QWidget *frame)
    : QObject(frame), m_context(context), m_updates(updates), m_frame(frame)
{
    // The check waits for the frame's first paint: setting up TLS takes the UI thread about 10 ms, which the
    // window shows sooner without; the answer comes over the network later in any case.
    frame->installEventFilter(this);
}

bool StartupUpdatePrompt::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_frame && event->type() == QEvent::Paint) {
        m_frame->removeEventFilter(this);
        // After the whole frame is painted and shown, not in the middle of it.
        QTimer::singleShot(0, this, &StartupUpdatePrompt::_listen);
    }
    return QObject::eventFilter(watched, event);
}

void StartupUpdatePrompt::_listen()
{
    for (AsyncStateBase *state : std::initializer_list<AsyncStateBase *>{
             &m_updates.localAppVersionProvider(), &m_updates.updateManifestProvider()}) {
        connect(state, &AsyncStateBase::changed, this, &StartupUpdatePrompt::_check);
        state->ensure();
    }
    _check();
}

void StartupUpdatePrompt::_check()
{
    if (m_decided)
        return;
    const AsyncState<QString> &local = m_updates.localAppVersionProvider();
    const AsyncState<UpdateManifest> &manifest = m_updates.updateManifestProvider();
    // A failed read never prompts; a later read that succeeds may.
    if (!local.hasValue() || local.hasError() || !manifest.hasValue() || manifest.hasError())
        return;
    if (local.value().isEmpty())
        return;
    m_decided = true;
    disconnect(&m_updates.localAppVersionProvider(), nullptr, this, nullptr);
    disconnect(&m_updates.updateManifestProvider(), nullptr, this, nullptr);
    // Only what this platform can install is offered: a release without a package for it is no update here.
    const AppRelease &app = manifest.value().app;
    const std::optional<PackageRef> package = app.currentPackage();
    if (isUpdateAvailable(app.version, local.value()) && package && !package->url.trimmed().isEmpty())
        _offer(local.value(), app.version, app.releaseNotes, *package);
}

QCoro::Task<> StartupUpdatePrompt::_offer(QString local, QString latest, QString notes, PackageRef package)
{
    QPointer<StartupUpdatePrompt> self(this);
    QWidget *host = m_context.overlayHost ? m_context.overlayHost : m_frame->window();
    const bool accepted =
        co_await askUpdate(host, QStringLiteral("砚溪助手更新"), local, latest, notes, true);
    if (!accepted || !self)
        co_return;
    m_context.router.go(QStringLiteral("/updates"));
    if (package.url.isEmpty())
        co_return;
    QPointer<MessageBar> messages(&m_context.messages);
    co_await runAppUpdate(m_updates, messages, package);
}
