#pragma once

#include <QCoroTask>
#include <memory>

class AppScope;
class PelidorApp;

// Loads the fonts shipped in fonts/ beside the executable and makes the Chinese UI font the default.
void loadBundledFonts();

// Start-up after the window facility is up: resolve the folder, make the plugin link, then build and show
// the window. A failed link step still shows the window, with the error in the message bar.
QCoro::Task<> startUp(AppScope &scope, std::unique_ptr<PelidorApp> &app);
