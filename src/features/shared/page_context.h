#pragma once

#include <QString>
#include <functional>

class Navigator;
class MessageBar;
class QWidget;

// What every page is built with besides the handles of the domains it uses: navigation, the window's
// message bar and where dialogs go.
struct PageContext
{
    Navigator &router;
    MessageBar &messages;
    QWidget *overlayHost = nullptr; // where dialogs and drawers are placed (the window)
    // Asks where to save a file (title, suggested path); "" when the user cancels. The system's save dialog
    // unless set.
    std::function<QString(const QString &, const QString &)> chooseSaveFile = {};
    // Opens the Telegram pairing drawer over the window; nothing happens while it is not set.
    std::function<void()> openPairingDrawer = {};
};
