// Update packages through the extractor (the input is the zip file): entries are written inside the target
// folder or the package is refused with the app's own error; nothing lands outside, whatever the names,
// links and sizes of its entries.
#include "core/common/errors.h"
#include "core/updates/package_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Scratch scratch;
    scratch.write(QStringLiteral("package.zip"),
                  QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QString zip = scratch.path(QStringLiteral("package.zip"));
    const QString target = scratch.path(QStringLiteral("unpacked"));
    try {
        (void)package_files::zipEntryCount(zip);
    } catch (const AppError &) {
    }
    try {
        package_files::extractZip(zip, target);
        (void)package_files::findExtractedRoot(target);
    } catch (const AppError &) {
    }
    QStringList top = QDir(scratch.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    top.removeAll(QStringLiteral("unpacked"));
    FUZZ_CHECK(top == (QStringList{QStringLiteral("config"), QStringLiteral("package.zip")}));
    FUZZ_CHECK(scratch.outsideUntouched());
    return 0;
}
