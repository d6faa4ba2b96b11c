#pragma once

#include <QWidget>

class QToolButton;
class SideDrawer;

// The content frame of a right-side drawer: the title with a close button, a divider, then the content in a
// vertically scrolling area. The pairing queue and the backup list are shown in it.
class PairingManagementDrawer : public QWidget
{
    Q_OBJECT
public:
    static constexpr int width = 740;

    PairingManagementDrawer(const QString &title, QWidget *content, QWidget *parent = nullptr);
    QToolButton *closeButton() const { return m_close; }

    // Opens the frame in a drawer over `host`; the drawer deletes itself (and the content) once closed.
    static SideDrawer *open(QWidget *host, const QString &title, QWidget *content);

signals:
    void closeRequested();

private:
    QToolButton *m_close;
};
