#pragma once

#include <QWidget>

class QToolButton;
class SideDrawer;

// The content frame of a right-side drawer: the title with a close button, a divider, then the content in a
// vertically scrolling area: any drawer's (the pairing queue's, the backup list's).
class DrawerFrame : public QWidget
{
    Q_OBJECT
public:
    static constexpr int width = 740;

    DrawerFrame(const QString &title, QWidget *content, QWidget *parent = nullptr);
    QToolButton *closeButton() const { return m_close; }

    // Opens the frame in a drawer over `host`; the drawer deletes itself (and the content) once closed.
    static SideDrawer *open(QWidget *host, const QString &title, QWidget *content);

signals:
    void closeRequested();

private:
    QToolButton *m_close;
};
