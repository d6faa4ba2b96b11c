#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

class AppScope;
class PelidorApp;

// Loads the fonts shipped in fonts/ beside the executable and makes the Chinese UI font the default.
void loadBundledFonts();

// Start-up after the window facility is up: resolve the folder, make the plugin link, then build and show
// the window. A failed link step still shows the window, with the error in the message bar.
QCoro::Task<> startUp(AppScope &scope, std::unique_ptr<PelidorApp> &app);

// What the user is told after a gateway started without the folder's token was started again with it.
inline QString gatewayLockedMessage()
{
    return QStringLiteral(
        "OpenClaw 之前在没有访问令牌的情况下运行，已为它设置令牌并重新启动；请重新打开网页界面。");
}

// Locks the folder (token, owner-only folders) and, when a gateway an earlier run started answers without
// the token, starts it again with it, without the browser. Answers whether it did.
QCoro::Task<bool> lockRunningGateway(AppScope &scope);

// With "启动后自动运行 OpenClaw" chosen, starts the gateway as the "启动" button does, without the browser,
// unless it runs already. Answers whether it started one.
QCoro::Task<bool> runGatewayIfChosen(AppScope &scope);

// Runs a start-up step to its end; any failure is printed and ends the app with exit code 1, so a start-up
// that fails never leaves a process without a window.
QCoro::Task<> runStartUp(std::function<QCoro::Task<>()> step);
