/*
 * Turns the state of an update check and of a running update into the text and the bar fraction
 * shown for them. The functions keep no state; their results depend only on their arguments.
 */
#include "features/updates/update_texts.h"

#include <algorithm>

// The order of the tests matters: the remote version may be read only after the loading, failed
// and missing cases have returned.
QString updateStatusLine(ReleaseKind kind, const ManifestView &manifest, const QString &localVersion)
{
    const QString checking = QStringLiteral("正在检查...");
    if (manifest.loadingFirst)
        return checking;
    // A failed check makes no claim about being current.
    if (manifest.failed)
        return kind == ReleaseKind::App ? QStringLiteral("检查更新失败，请检查网络连接。")
                                        : QStringLiteral("检查失败");
    // A manifest without a version reads like a failed check for the app, but as up to date for
    // the runtime.
    if (!manifest.remoteVersion)
        return kind == ReleaseKind::App ? QStringLiteral("检查更新失败，请检查网络连接。")
                                        : QStringLiteral("已是最新版本");
    // With no local version there is nothing to compare, so no new version is announced yet.
    if (localVersion.isEmpty())
        return kind == ReleaseKind::App ? checking : QStringLiteral("--");
    if (!isUpdateAvailable(*manifest.remoteVersion, localVersion))
        return QStringLiteral("已是最新版本");
    const QString found = QStringLiteral("发现新版本: ") + *manifest.remoteVersion;
    return manifest.packageUnchecked ? found + QStringLiteral("（更新包没有校验值，下载后无法核对完整性）")
                                     : found;
}

namespace {
// Requiring a positive total also keeps updateProgressFraction() from dividing by zero.
bool isCounted(const UpdateProgress &progress)
{
    return (progress.step == UpdateProgress::Step::Extracting ||
            progress.step == UpdateProgress::Step::BackingUp) &&
           progress.total > 0;
}
} // namespace

QString updateProgressText(const UpdateProgress &progress)
{
    using Step = UpdateProgress::Step;
    switch (progress.step) {
    case Step::Preparing:
        return QStringLiteral("正在下载并安装更新，请勿关闭应用...");
    case Step::RollingBack:
        return QStringLiteral("正在回滚到上一个版本...");
    case Step::StoppingRuntime:
        return QStringLiteral("正在停止运行时...");
    case Step::ResumingRuntime:
        return QStringLiteral("正在恢复运行...");
    case Step::Downloading: {
        // Without a known size only the plain text is shown, which also avoids a division by zero
        // below.
        if (progress.total < 1)
            return QStringLiteral("正在下载...");
        // Whole-number division rounds down: 3670016 of 12845056 bytes, shown as 3.50 / 12.25 MB,
        // is 28.57 and gives 28. The clamp keeps the figure at 100 if more arrives than announced.
        const qint64 percent = std::clamp<qint64>(progress.done * 100 / progress.total, 0, 100);
        const auto megabytes = [](qint64 bytes) {
            return QString::number(double(bytes) / 1024 / 1024, 'f', 2);
        };
        return QStringLiteral("正在下载：%1 / %2 MB (%3%)")
            .arg(megabytes(progress.done), megabytes(progress.total))
            .arg(percent);
    }
    case Step::Extracting:
    case Step::BackingUp: {
        const QString step = progress.step == Step::Extracting ? QStringLiteral("正在解压更新包...")
                                                               : QStringLiteral("正在备份当前版本...");
        // Before the total is known the step is named without numbers.
        return isCounted(progress)
                   ? QStringLiteral("%1 %2 / %3").arg(step).arg(progress.done).arg(progress.total)
                   : step;
    }
    case Step::ReplacingRuntime:
        return QStringLiteral("正在替换运行时...");
    case Step::UpdatingPlugin:
        return QStringLiteral("正在更新微信插件...");
    case Step::Cleaning:
        return QStringLiteral("正在清理临时文件...");
    case Step::Restarting:
        return QStringLiteral("正在重启应用...");
    }
    return {};
}

std::optional<double> updateProgressFraction(const UpdateProgress &progress)
{
    // A download has no fraction here; its progress is told only by the text.
    if (!isCounted(progress))
        return std::nullopt;
    return double(progress.done) / double(progress.total);
}
