/*
 * Checks how a runtime package is downloaded, unpacked, put in place and rolled back, against a
 * local HTTPS server and throwaway project folders. The early cases call the download, the zip
 * functions and the folder search by themselves; the later ones build a zip, script it on the
 * server, run RuntimeUpdater on a project with an older runtime and read the project's files back.
 * Slots ending in _data supply rows for the slot of the same name, which runs once per row.
 * Progress callbacks record the order of the steps, and in one test they are also the hook that
 * makes a step fail.
 */
#include "core/runtime/runtime_process.h"
#include "core/updates/package_files.h"
#include "core/updates/runtime_updater.h"
#include "features/updates/update_texts.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <clocale>

namespace {
QByteArray zipBytes(const TempProject &scratch, const QList<ZipEntry> &entries)
{
    const QString path = scratch.path(QStringLiteral("package.zip"));
    QFile::remove(path);
    writeZip(path, entries);
    return scratch.read(QStringLiteral("package.zip"));
}

// Records each progress report as the Updates page words it.
ProgressCallback recordTexts(QStringList &texts)
{
    // Holds the list by reference: it must outlive the callback.
    return [&texts](const UpdateProgress &progress) { texts << updateProgressText(progress); };
}

// The version goes in unescaped, so it has to be plain text without quotes or backslashes.
QByteArray packageJson(const char *version)
{
    return QByteArray("{\"name\": \"openclaw\", \"version\": \"") + version + "\"}";
}
} // namespace

// Has no data members, so no case can lean on what another left behind; each builds its own
// folders and server where it needs them.
class TestRuntimeUpdate : public QObject
{
    Q_OBJECT
private slots:
    void progressTexts_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<QString>("text");
        // In units of 1048576 bytes, 3670016 is 3.50 and 12845056 is 12.25. The share is 28.57 %,
        // shown as 28: the percentage is cut off, not rounded.
        QTest::newRow("part way") << qint64(3670016) << qint64(12845056) << "正在下载：3.50 / 12.25 MB (28%)";
        QTest::newRow("all of 1 MiB")
            << qint64(1048576) << qint64(1048576) << "正在下载：1.00 / 1.00 MB (100%)";
        // 2000 of 1000 bytes would be 200 %; the percentage stops at 100. Both sizes are under a
        // hundredth of a MiB, hence 0.00.
        QTest::newRow("more than announced")
            << qint64(2000) << qint64(1000) << "正在下载：0.00 / 0.00 MB (100%)";
    }
    void progressTexts()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, announced);
        QFETCH(QString, text);
        QCOMPARE(updateProgressText({UpdateProgress::Step::Downloading, received, announced}), text);
    }

    void downloads_data()
    {
        QTest::addColumn<bool>("withLength");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("lastProgress");
        QTest::newRow("announced") << true << 200 << QString() << "正在下载：1.00 / 1.00 MB (100%)";
        // Without an announced length there is no total to measure against, and the download still
        // has to succeed without a single report.
        QTest::newRow("no length, no progress") << false << 200 << QString() << QString();
        // The reply has a full body of 1 MiB here too, so this row shows that the body of an error
        // reply is neither reported as progress nor saved.
        QTest::newRow("404 writes nothing") << true << 404 << "Download failed: HTTP 404" << QString();
    }
    void downloads()
    {
        QFETCH(bool, withLength);
        QFETCH(int, status);
        QFETCH(QString, failure);
        QFETCH(QString, lastProgress);
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        LocalHttpServer::Reply reply = LocalHttpServer::answer(status, QByteArray(1048576, 'z'));
        reply.noLength = !withLength;
        reply.bodyPauseMs = 50;
        server.script(QStringLiteral("/r.zip"), {reply});
        TempProject project;
        UpdateServer service(server.baseUrl(), LocalHttpServer::testTls());
        QStringList progress;
        const QString target = project.path(QStringLiteral("file.zip"));
        // failureOf gives the message of the error the task ended with, or an empty string when it
        // succeeded, so one comparison serves the good rows and the bad one.
        QCOMPARE(
            failureOf(service.download(server.url(QStringLiteral("/r.zip")), target, recordTexts(progress))),
            failure);
        // With no reports the index is -1, for which value() returns an empty string instead of
        // failing; that is what the rows without progress expect.
        QCOMPARE(progress.value(progress.size() - 1), lastProgress);
        // The target file must exist after a success and must not exist after a failure.
        QCOMPARE(QFileInfo::exists(target), failure.isEmpty());
        if (failure.isEmpty())
            QCOMPARE(QFileInfo(target).size(), 1048576);
        // Never over plain HTTP.
        QVERIFY(failureOf(service.download(QStringLiteral("http://127.0.0.1:1/r.zip"), target, {}))
                    .startsWith(QStringLiteral("只允许通过 HTTPS")));
    }

    void unsafeEntriesAreRefused_data()
    {
        // An empty link makes an ordinary file of the entry; otherwise the entry is a symbolic
        // link with that target.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("link");
        QTest::newRow("parent step") << "../evil.txt" << QString();
        // The path goes down into top, back to the destination and then one above it, so looking
        // at its first part alone would not catch it.
        QTest::newRow("deeper parent step") << "top/../../evil.txt" << QString();
        QTest::newRow("absolute path") << "/tmp/evil.txt" << QString();
        // A link's target is resolved from the folder the link is in: from top, one step up is the
        // destination and the second leaves it.
        QTest::newRow("link out") << "top/link"
                                  << "../../outside";
        QTest::newRow("absolute link") << "top/link"
                                       << "/etc";
        // Windows takes backslashes as separators, so this is the same climb as the deeper parent
        // step in another spelling.
        QTest::newRow("backslash steps") << "top\\..\\..\\evil.txt" << QString();
        // On Windows this names a file in the current folder of drive C, although there is no
        // slash to mark it as absolute.
        QTest::newRow("drive letter") << "C:evil.txt" << QString();
        // From top/deep the steps lead to top, to the destination and to its parent, so the third
        // one leaves.
        QTest::newRow("link through a link out") << "top/deep/link"
                                                 << "../../../outside";
    }
    void unsafeEntriesAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, link);
        TempProject scratch;
        const QString zip = scratch.path(QStringLiteral("bad.zip"));
        // The harmless entry comes first: the refusal has to come for the second entry even though
        // the archive begins well.
        writeZip(zip, {{QStringLiteral("top/ok.txt"), "ok", {}}, {name, "evil", link}});
        // Two levels down on purpose: a file that climbs one level would land in out, one that
        // climbs two in the scratch folder, and both are listed below.
        const QString destination = scratch.path(QStringLiteral("out/inside"));
        try {
            package_files::extractZip(zip, destination);
            // Reached only if nothing was thrown. An exception of a type other than
            // FileSystemError is not caught here and fails the test as well.
            QFAIL("the archive should have been refused");
        } catch (const FileSystemError &e) {
            // The prefix alone would not do, since a damaged archive gives it too; the second
            // phrase shows that the entry was refused and did not just fail to unpack.
            QVERIFY2(e.message().startsWith(QStringLiteral("解压更新包失败：")) &&
                         e.message().contains(QStringLiteral("已拒绝解压")),
                     qPrintable(e.message()));
        }
        // Nothing outside the destination: the scratch folder holds the archive and the destination only.
        QCOMPARE(QDir(scratch.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({"bad.zip", "out"}));
        QCOMPARE(QDir(scratch.path(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"inside"}));
    }

    // An archive with more entries, or that unpacks to more bytes, than its caps allow is refused as it is
    // unpacked (its announced sizes may lie), with the same prefix and a word of why.
    void capsOnWhatAnArchiveUnpacksTo_data()
    {
        QTest::addColumn<qint64>("maxEntries");
        QTest::addColumn<qint64>("floorBytes");
        QTest::addColumn<QString>("said");
        // The archive has three entries, one over the cap of 2, while its 1201 bytes stay well
        // under the floor of 1 MiB, so the entry cap must be what stops it.
        QTest::newRow("too many entries") << qint64(2) << qint64(1 << 20) << "条目超过 2 个";
        // Unpacked, the files come to 600 + 600 + 1 = 1201 bytes, over the floor of 1000, while
        // three entries are far from the cap of 100.
        QTest::newRow("too many bytes") << qint64(100) << qint64(1000) << "解压后的内容超过";
    }
    void capsOnWhatAnArchiveUnpacksTo()
    {
        QFETCH(qint64, maxEntries);
        QFETCH(qint64, floorBytes);
        QFETCH(QString, said);
        TempProject scratch;
        const QString zip = scratch.path(QStringLiteral("many.zip"));
        writeZip(zip, {{QStringLiteral("a.txt"), QByteArray(600, 'a'), {}},
                       {QStringLiteral("b.txt"), QByteArray(600, 'b'), {}},
                       {QStringLiteral("c.txt"), "c", {}}});
        package_files::ExtractLimits limits;
        limits.maxEntries = maxEntries;
        // The same for both rows, which therefore differ only in the entry cap and the byte floor.
        limits.maxRatio = 1;
        limits.floorBytes = floorBytes;
        try {
            package_files::extractZip(zip, scratch.path(QStringLiteral("out")), {}, limits);
            QFAIL("the archive should have been refused");
        } catch (const FileSystemError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("解压更新包失败：")) && e.message().contains(said),
                     qPrintable(e.message()));
        }
    }

    // A damaged archive fails with the same prefix and leaves nothing half-written outside its folder.
    void damagedArchiveIsRefused()
    {
        TempProject scratch;
        const QString zip = scratch.path(QStringLiteral("cut.zip"));
        writeZip(zip, {{QStringLiteral("openclaw/a.txt"), QByteArray(4096, 'a'), {}}});
        QFile file(zip);
        // A zip keeps its table of contents at the end, so cutting off the second half takes that
        // table away.
        QVERIFY(file.resize(file.size() / 2));
        try {
            package_files::extractZip(zip, scratch.path(QStringLiteral("out")));
            QFAIL("a damaged archive should fail");
        } catch (const FileSystemError &e) {
            // Only the prefix is checked, unlike in the two tests above, which also look for the
            // reason.
            QVERIFY2(e.message().startsWith(QStringLiteral("解压更新包失败：")), qPrintable(e.message()));
        }
    }

    // Chinese names come out right whether the zip stores them as UTF-8 or, as zips made on Chinese Windows
    // do, in GBK; also when the process runs in the "C" locale.
    void chineseNames_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("gbk") << "gbk-names.zip";
        QTest::newRow("utf-8") << "utf8-names.zip";
    }
    void chineseNames()
    {
        QFETCH(QString, fixture);
        TempProject scratch;
        // setlocale returns a pointer to storage that the next call may overwrite; the QByteArray
        // keeps a copy to restore from.
        const QByteArray previous = std::setlocale(LC_ALL, nullptr);
        std::setlocale(LC_ALL, "C");
        // The message is kept and compared only after the locale is restored: a failing QCOMPARE
        // returns at once and would leave the later tests in the "C" locale.
        QString failure;
        try {
            package_files::extractZip(fixturePath(QStringLiteral("zips/") + fixture),
                                      scratch.path(QStringLiteral("out")));
        } catch (const AppError &e) {
            failure = e.message();
        }
        std::setlocale(LC_ALL, previous.constData());
        QCOMPARE(failure, QString());
        // The file is looked up by its Chinese name, so a wrongly decoded name fails here even
        // though the archive unpacked without an error.
        QCOMPARE(scratch.read(QStringLiteral("out/openclaw/说明.txt")), QByteArray("hi\n"));
    }

    void linksInsideAreKept()
    {
        if (underWine())
            QSKIP("Wine makes no symbolic links");
        TempProject scratch;
        const QString zip = scratch.path(QStringLiteral("ok.zip"));
        // From .bin, ../bin/real.js stays within the destination. This is the counterpart to
        // unsafeEntriesAreRefused: a link may contain parent steps as long as it ends up inside.
        writeZip(zip, {{QStringLiteral("top/openclaw/bin/real.js"), "x", {}},
                       {QStringLiteral("top/openclaw/.bin/tool"), {}, QStringLiteral("../bin/real.js")}});
        package_files::extractZip(zip, scratch.path(QStringLiteral("out")));
        QCOMPARE(QFileInfo(scratch.path(QStringLiteral("out/top/openclaw/.bin/tool"))).symLinkTarget(),
                 scratch.path(QStringLiteral("out/top/openclaw/bin/real.js")));
        // The openclaw folder lies in top, so top is the root; the links inside do not disturb the
        // search.
        QCOMPARE(package_files::findExtractedRoot(scratch.path(QStringLiteral("out"))),
                 scratch.path(QStringLiteral("out/top")));
    }

    void extractedRoot_data()
    {
        // Folders to create below unpack, and the root expected relative to it; an empty string
        // stands for unpack itself.
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("expected");
        // A marker directly in the unpack folder wins over the one in other, so the folders below
        // do not matter.
        QTest::newRow("markers at the top") << QStringList{"openclaw", "other/openclaw"} << "";
        // The plugin's folder is a marker by itself; a package need not contain the runtime.
        QTest::newRow("one folder down") << QStringList{"pkg/openclaw-weixin"} << "pkg";
        // macOS puts a __MACOSX folder with copies of the entry names into its archives, so it can
        // match just as real does.
        QTest::newRow("__MACOSX skipped") << QStringList{"__MACOSX/openclaw", "real/openclaw"} << "real";
        // Neither unpack nor unpack/a holds a marker. The result is the same as in the first row,
        // but as the fallback when nothing is found.
        QTest::newRow("two levels down is too deep") << QStringList{"a/b/openclaw"} << "";
    }
    void extractedRoot()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, expected);
        TempProject scratch;
        for (const QString &folder : folders)
            scratch.mkdir(QStringLiteral("unpack/") + folder);
        // A plain file beside the folders must not upset the search.
        scratch.write(QStringLiteral("unpack/runtime_update.zip"), "zip");
        const QString unpack = scratch.path(QStringLiteral("unpack"));
        QCOMPARE(package_files::findExtractedRoot(unpack),
                 expected.isEmpty() ? unpack : unpack + QLatin1Char('/') + expected);
    }

    // The plugin is updated and rolled back where the runtime keeps it: 2026.3.x under
    // config/state/extensions/, 2026.9.x in an npm project of its own (its plugin list says so).
    void updateThenRollback_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::newRow("early releases' place") << "config/state/extensions/openclaw-weixin";
        QTest::newRow("where the runtime's list puts it")
            << "config/state/npm/projects/tencent-weixin-openclaw-weixin-1/node_modules/@tencent-weixin/"
               "openclaw-weixin";
    }
    void updateThenRollback()
    {
        QFETCH(QString, plugin);
        const QString pluginFile = plugin + QStringLiteral("/index.js");
        TempProject scratch;
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        // The package is wrapped in a release folder, so the updater has to find the root one
        // level down before it can replace anything.
        server.script(
            QStringLiteral("/runtime.zip"),
            {LocalHttpServer::answer(
                200,
                zipBytes(scratch, {{QStringLiteral("release/openclaw/package.json"), packageJson("2"), {}},
                                   {QStringLiteral("release/openclaw/openclaw.mjs"), "new", {}},
                                   {QStringLiteral("release/openclaw-weixin/index.js"), "plugin 2", {}}}))});
        TempProject project;
        project.write(QStringLiteral("openclaw/package.json"), packageJson("1"));
        // Not in the new package: if the update merely copied over the old folder, this file would
        // survive.
        project.write(QStringLiteral("openclaw/old-only.js"), "old");
        project.write(pluginFile, "plugin 1");
        // Only the second row gets a list that says where the plugin is installed. In the first
        // row there is no such file, and the updater has to use the early releases' place
        // unprompted.
        if (!plugin.contains(QStringLiteral("extensions")))
            project.write(
                QStringLiteral("config/plugins.allow.json"),
                QStringLiteral(
                    R"({"runtime":"1","allow":["openclaw-weixin"],"installed":{"openclaw-weixin":"%1"}})")
                    .arg(plugin)
                    .toUtf8());
        ProjectContextService context(project.root());
        UpdateServer updates(server.baseUrl(), LocalHttpServer::testTls());
        RuntimeUpdater service(context, updates);

        QStringList progress;
        QStringList counted;
        // Sorts the reports: those with a fraction go to counted, the rest to progress, except
        // download reports, which are dropped there. The condition asks whether the optional holds
        // a value, so a fraction of 0 would count as well.
        const ProgressCallback record = [&](const UpdateProgress &step) {
            if (updateProgressFraction(step))
                counted << updateProgressText(step);
            else if (step.step != UpdateProgress::Step::Downloading)
                progress << updateProgressText(step);
        };
        drive(service.downloadAndInstall(server.url(QStringLiteral("/runtime.zip")), record));
        // Unpacking comes before the backup, so a bad archive fails while the project is still
        // untouched. The unpacking step appears here once without numbers, as it begins, and then
        // entry by entry in counted.
        QCOMPARE(progress, QStringList({"正在解压更新包...", "正在备份当前版本...", "正在替换运行时...",
                                        "正在更新微信插件...", "正在清理临时文件..."}));
        // Extraction counts its entries; the backup is a rename, with nothing to count.
        QCOMPARE(counted, QStringList({"正在解压更新包... 1 / 3", "正在解压更新包... 2 / 3",
                                       "正在解压更新包... 3 / 3"}));
        QCOMPARE(drive(service.installedVersion()), QStringLiteral("2"));
        QVERIFY(!project.exists(QStringLiteral("openclaw/old-only.js")));
        QCOMPARE(project.read(pluginFile), "plugin 2");
        QVERIFY(!project.exists(QStringLiteral(".update_temp")));
        QVERIFY(drive(service.hasRollback()));
        // The backup is the whole old folder, including the file that the new release no longer
        // has.
        QCOMPARE(project.read(QStringLiteral("update_backups/runtime/openclaw/old-only.js")), "old");

        progress.clear();
        drive(service.rollback(record));
        // A rollback has nothing to unpack and makes no backup of the version it replaces.
        QCOMPARE(progress, QStringList({"正在替换运行时...", "正在更新微信插件...", "正在清理临时文件..."}));
        QCOMPARE(drive(service.installedVersion()), QStringLiteral("1"));
        QCOMPARE(project.read(pluginFile), "plugin 1");
        // True for the first row, whose plugin is kept there, and false for the second: neither
        // the update nor the rollback may create a plugin folder in the early place when the
        // plugin is elsewhere.
        QCOMPARE(project.exists(QStringLiteral("config/state/extensions")), plugin.contains("extensions"));
        // The rollback uses up the backup, which is why a second one finds nothing to go back to.
        QVERIFY(!project.exists(QStringLiteral("update_backups/runtime")));
        QCOMPARE(failureOf(service.rollback({})), QStringLiteral("没有找到可回滚的备份。"));
    }

    void packagesWithPartsOrNothing_data()
    {
        QTest::addColumn<bool>("withPlugin");
        QTest::addColumn<QString>("runtimeAfter");
        QTest::addColumn<QByteArray>("pluginAfter");
        // The runtime stays at version 1 in both rows, since neither package contains an openclaw
        // folder; only the plugin differs.
        QTest::newRow("plugin only: runtime untouched") << true << "1" << QByteArray("plugin 2");
        QTest::newRow("neither folder: nothing replaced") << false << "1" << QByteArray("plugin 1");
    }
    void packagesWithPartsOrNothing()
    {
        QFETCH(bool, withPlugin);
        QFETCH(QString, runtimeAfter);
        QFETCH(QByteArray, pluginAfter);
        TempProject scratch;
        const QList<ZipEntry> entries =
            withPlugin ? QList<ZipEntry>{{QStringLiteral("openclaw-weixin/index.js"), "plugin 2", {}}}
                       : QList<ZipEntry>{{QStringLiteral("readme.txt"), "nothing here", {}}};
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        server.script(QStringLiteral("/r.zip"), {LocalHttpServer::answer(200, zipBytes(scratch, entries))});
        TempProject project;
        project.write(QStringLiteral("openclaw/package.json"), packageJson("1"));
        project.write(QStringLiteral("config/state/extensions/openclaw-weixin/index.js"), "plugin 1");
        ProjectContextService context(project.root());
        UpdateServer updates(server.baseUrl(), LocalHttpServer::testTls());
        RuntimeUpdater service(context, updates);
        // A package with neither folder is not an error: an exception from the task would come out
        // of drive and fail the test.
        drive(service.downloadAndInstall(server.url(QStringLiteral("/r.zip")), {}));
        QCOMPARE(drive(service.installedVersion()), runtimeAfter);
        QCOMPARE(project.read(QStringLiteral("config/state/extensions/openclaw-weixin/index.js")),
                 pluginAfter);
        // Both were backed up either way.
        QVERIFY(project.exists(QStringLiteral("update_backups/runtime/openclaw/package.json")));
        // In the backup the plugin lies right beside the runtime, not under its path in the
        // project. With no runtime in the package, version 1 is now both in place and in the
        // backup.
        QVERIFY(project.exists(QStringLiteral("update_backups/runtime/openclaw-weixin/index.js")));
    }

    // A failed step leaves the old runtime whole where it was, and the older backup: a damaged package
    // touches nothing; a runtime or a plugin that cannot be put in place half-way brings back what was moved.
    void failedStepsKeepARuntime_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::newRow("damaged package") << "damaged";
        QTest::newRow("plugin cannot be placed") << "plugin";
        QTest::newRow("runtime cannot be placed") << "runtime";
    }
    void failedStepsKeepARuntime()
    {
        QFETCH(QString, trouble);
        TempProject scratch;
        QByteArray package =
            zipBytes(scratch, {{QStringLiteral("openclaw/package.json"), packageJson("2"), {}},
                               {QStringLiteral("openclaw-weixin/index.js"), "plugin 2", {}}});
        // Cut before the server gets it, so the reply is complete as sent and the failure comes in
        // unpacking, not in the download.
        if (trouble == QLatin1String("damaged"))
            package.truncate(package.size() / 2);
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        server.script(QStringLiteral("/r.zip"), {LocalHttpServer::answer(200, package)});
        TempProject project;
        project.write(QStringLiteral("openclaw/package.json"), packageJson("1"));
        project.write(QStringLiteral("openclaw/dist/entry.js"), "runtime 1");
        // A backup from an earlier update. It may only give way once the new update has succeeded.
        project.write(QStringLiteral("update_backups/runtime/openclaw/package.json"), packageJson("0"));
        // A plain file where a folder is needed, so the plugin cannot be put below it. By then the
        // new runtime is already in place and has to be taken out again.
        if (trouble == QLatin1String("plugin"))
            project.write(QStringLiteral("config/state/extensions"),
                          "a file where the plugins' folder belongs");
        // Something takes the runtime's place while the new one is moved in.
        const ProgressCallback onStep = [&](const UpdateProgress &step) {
            // Works because this step is reported after the old folder has been moved away and
            // before the new one arrives; a plain file could not be written where a folder still
            // stands.
            if (trouble == QLatin1String("runtime") && step.step == UpdateProgress::Step::ReplacingRuntime)
                project.write(QStringLiteral("openclaw"), "in the way");
        };
        ProjectContextService context(project.root());
        UpdateServer updates(server.baseUrl(), LocalHttpServer::testTls());
        RuntimeUpdater service(context, updates);
        // The wording differs from row to row, so it is enough that there is a failure.
        QVERIFY(
            !failureOf(service.downloadAndInstall(server.url(QStringLiteral("/r.zip")), onStep)).isEmpty());
        // In the runtime row this also requires that the file in the way was cleared for the old
        // folder to return.
        QCOMPARE(drive(service.installedVersion()), QStringLiteral("1"));
        QCOMPARE(project.read(QStringLiteral("openclaw/dist/entry.js")), QByteArray("runtime 1"));
        // Still 0, not 1: the version that was set aside went back into place and did not become
        // the backup.
        QCOMPARE(
            readOpenClawVersion(project.path(QStringLiteral("update_backups/runtime/openclaw/package.json"))),
            QStringLiteral("0"));
        QVERIFY(!project.exists(QStringLiteral(".update_temp")));
    }

    void twoUpdatesInARowKeepTheOneBefore()
    {
        TempProject scratch;
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        server.script(
            QStringLiteral("/2.zip"),
            {LocalHttpServer::answer(
                200, zipBytes(scratch, {{QStringLiteral("openclaw/package.json"), packageJson("2"), {}}}))});
        server.script(
            QStringLiteral("/3.zip"),
            {LocalHttpServer::answer(
                200, zipBytes(scratch, {{QStringLiteral("openclaw/package.json"), packageJson("3"), {}}}))});
        TempProject project;
        project.write(QStringLiteral("openclaw/package.json"), packageJson("1"));
        ProjectContextService context(project.root());
        UpdateServer updates(server.baseUrl(), LocalHttpServer::testTls());
        RuntimeUpdater service(context, updates);
        drive(service.downloadAndInstall(server.url(QStringLiteral("/2.zip")), {}));
        drive(service.downloadAndInstall(server.url(QStringLiteral("/3.zip")), {}));
        QCOMPARE(drive(service.installedVersion()), QStringLiteral("3"));
        // The second update replaced the backup of version 1 with version 2, so a rollback goes
        // back one update and not to the start.
        QCOMPARE(
            readOpenClawVersion(project.path(QStringLiteral("update_backups/runtime/openclaw/package.json"))),
            QStringLiteral("2"));
        drive(service.rollback({}));
        QCOMPARE(drive(service.installedVersion()), QStringLiteral("2"));
    }

    // Counted progress: the archive's own entry count, every percent at most once, the copy's files.
    void countedProgress()
    {
        TempProject scratch;
        QList<ZipEntry> entries;
        // More entries than there are percentages, so that leaving out reports can be seen.
        for (int i = 0; i < 250; ++i)
            entries << ZipEntry{QStringLiteral("openclaw/f%1.js").arg(i), "x", {}};
        const QString zip = scratch.path(QStringLiteral("many.zip"));
        writeZip(zip, entries);
        QCOMPARE(package_files::zipEntryCount(zip), 250);
        // A missing archive counts as 0 entries and throws nothing.
        QCOMPARE(package_files::zipEntryCount(scratch.path(QStringLiteral("missing.zip"))), 0);
        QList<UpdateProgress> steps;
        const ProgressCallback record = [&steps](const UpdateProgress &step) { steps << step; };
        drive(package_tasks::extractZip(zip, scratch.path(QStringLiteral("out")), record));
        // Entries 1 and 2 of 250 are 0.4 % and 0.8 %, both 0, so the second is left out; entry 3
        // is 1.2 % and gives the report for 1.
        QCOMPARE(steps.size(), 101); // 1 % .. 100 % and the first entry at 0 %
        QCOMPARE(updateProgressText(steps.last()), QStringLiteral("正在解压更新包... 250 / 250"));
        QCOMPARE(updateProgressFraction(steps.last()), std::make_optional(1.0));
        QCOMPARE(steps.last(), (UpdateProgress{UpdateProgress::Step::Extracting, 250, 250}));
        steps.clear();
        drive(package_tasks::copyDirectory(scratch.path(QStringLiteral("out")),
                                           scratch.path(QStringLiteral("copy")), record));
        // Only files are counted: the openclaw folder that holds them does not make it 251.
        QCOMPARE(updateProgressText(steps.last()), QStringLiteral("正在备份当前版本... 250 / 250"));
        // Without counts the text has no numbers and there is no fraction, which is how
        // updateThenRollback tells plain steps from counted ones.
        QCOMPARE(updateProgressText({UpdateProgress::Step::BackingUp}),
                 QStringLiteral("正在备份当前版本..."));
        QCOMPARE(updateProgressFraction({UpdateProgress::Step::BackingUp}), std::nullopt);
    }

    void aFailedDownloadChangesNothing()
    {
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        server.script(QStringLiteral("/r.zip"), {LocalHttpServer::answer(500, "down")});
        TempProject project;
        project.write(QStringLiteral("openclaw/package.json"), packageJson("1"));
        ProjectContextService context(project.root());
        UpdateServer updates(server.baseUrl(), LocalHttpServer::testTls());
        RuntimeUpdater service(context, updates);
        QCOMPARE(failureOf(service.downloadAndInstall(server.url(QStringLiteral("/r.zip")), {})),
                 QStringLiteral("Download failed: HTTP 500"));
        QCOMPARE(drive(service.installedVersion()), QStringLiteral("1"));
        QVERIFY(!project.exists(QStringLiteral(".update_temp")));
        // Not even the backup folder is made, so nothing is set aside before the package has
        // arrived.
        QVERIFY(!project.exists(QStringLiteral("update_backups")));
    }
};

// Provides a main() with a QCoreApplication and no GUI, which gives the network code its event
// loop.
QTEST_GUILESS_MAIN(TestRuntimeUpdate)
#include "test_runtime_update.moc"
