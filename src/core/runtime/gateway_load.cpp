/*
 * Turns raw measurements of a running gateway into one status line and its warnings. Values that
 * are not known are left out of both, while the log size always appears, so the line is never
 * empty. The functions keep no state between calls; a processor share needs two usage samples from
 * the caller.
 */
#include "core/runtime/gateway_load.h"

#include "core/runtime/usage_report.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>

namespace {
// The traditional format counts in 1024s but labels them kB and MB: 1572864 bytes read as 1.5 MB.
QString bytesText(qint64 bytes)
{
    return QLocale(QLocale::Chinese, QLocale::China)
        .formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}
} // namespace

qint64 gateway_load::folderBytes(const QString &folder)
{
    qint64 total = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        total += files.fileInfo().size();
    }
    return total;
}

QString gateway_load::text(const GatewayLoad &load)
{
    QStringList parts;
    if (load.todayTokens)
        parts << QStringLiteral("今天 %1 tokens").arg(usage_report::tokensText(*load.todayTokens));
    if (load.todayCost)
        parts << usage_report::costText(*load.todayCost);
    if (load.memoryBytes)
        parts << QStringLiteral("内存 ") + bytesText(*load.memoryBytes);
    if (load.cpuPercent)
        parts << QStringLiteral("CPU %1%").arg(qRound(*load.cpuPercent));
    parts << QStringLiteral("日志 ") + bytesText(load.logBytes);
    return parts.join(QStringLiteral(" · "));
}

// The comparisons are strict: a value exactly at its threshold gives no warning.
QStringList gateway_load::warnings(const GatewayLoad &load)
{
    QStringList said;
    if (load.memoryBytes && *load.memoryBytes > memoryWarning)
        said << QStringLiteral("OpenClaw 占用的内存偏多，可以重启它释放内存");
    if (load.cpuPercent && *load.cpuPercent > cpuWarning)
        said << QStringLiteral("OpenClaw 一直很忙（CPU 占用高）");
    if (load.logBytes > logWarning)
        said << QStringLiteral("日志文件夹很大，可以在“日志”页导出后清理");
    return said;
}

double gateway_load::cpuPercent(const process_tree::Usage &before, const process_tree::Usage &now,
                                double seconds)
{
    if (seconds <= 0)
        return 0;
    // From 10.0 to 11.5 processor seconds over 2 s gives 75; two full cores give 200. A total that
    // fell counts as 0.
    return std::max(0.0, (now.cpuSeconds - before.cpuSeconds) / seconds * 100.0);
}
