#pragma once

#include "core/state/handles/updates_handle.h"
#include "core/updates/update_manifest.h"
#include "features/shared/page_context.h"

#include <QCoroTask>
#include <QObject>

class QWidget;

// Once per run, as soon as the installed version and the update manifest are both known, offers the app's
// own update when the manifest names another version; accepting opens the Updates page and installs it there.
// It starts to ask once the frame has been painted.
class StartupUpdatePrompt : public QObject
{
    Q_OBJECT
public:
    // `frame`: the widget the prompt belongs to (the dialog is placed over its window).
    StartupUpdatePrompt(PageContext &context, UpdatesHandle &updates, QWidget *frame);
    bool hasDecided() const { return m_decided; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _listen();
    void _check();
    QCoro::Task<> _offer(QString local, QString latest, QString notes, PackageRef package);

    PageContext &m_context;
    UpdatesHandle &m_updates;
    QWidget *m_frame;
    bool m_decided = false;
};
