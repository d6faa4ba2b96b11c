#pragma once

#include <QString>

class AppScope;
class Navigator;
class MessageBar;
class QWidget;

// What every page is built with: the shared objects, navigation and the window's message bar.
struct PageContext
{
    AppScope &scope;
    Navigator &router;
    MessageBar &messages;
    QWidget *overlayHost = nullptr; // where dialogs and drawers are placed (the window)
};
