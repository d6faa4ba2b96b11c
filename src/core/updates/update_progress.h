#pragma once

#include <QtGlobal>
#include <functional>

// Where an update or a rollback stands. The counted steps say how far they are: bytes for the download,
// archive entries for the extraction, files for the copy of the current version; `total` is 0 while nothing
// is counted. The pages word it.
struct UpdateProgress
{
    enum class Step {
        Preparing,       // before the download starts
        RollingBack,     // before a rollback's first step
        StoppingRuntime, // the gateway is stopped before its files are replaced
        Downloading,
        Extracting,
        BackingUp,
        ReplacingRuntime,
        UpdatingPlugin,
        Cleaning,
        Restarting,      // the app hands over to its update script
        ResumingRuntime, // the gateway starts again after the files are in place
    };
    Step step = Step::Preparing;
    qint64 done = 0;
    qint64 total = 0;

    bool operator==(const UpdateProgress &) const = default;
};

using ProgressCallback = std::function<void(const UpdateProgress &)>;

// Tells `onProgress`, when there is one, that `step` begins.
inline void reportStep(const ProgressCallback &onProgress, UpdateProgress::Step step)
{
    if (onProgress)
        onProgress(UpdateProgress{step});
}
