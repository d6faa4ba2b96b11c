/*
 * Tests update checking, package installation, update announcements and settings backups against
 * scripted local servers and temporary project folders. Slots ending in _data fill a table, and Qt
 * Test runs the slot of the same name once per row, where QFETCH and QTEST pick up the columns.
 * The network tests script a reply on a LocalHttpServer, point an UpdateServer at its base URL
 * and, for installations, hand that to a RuntimeUpdater. Asynchronous calls go through two
 * helpers: drive gives the result of a task, failureOf the message it failed with. The folder
 * checks that follow show what a call left on disk.
 */
#include "core/updates/app_updater.h"
#include "core/updates/runtime_updater.h"
#include "core/updates/settings_backups.h"
#include "core/updates/update_watch.h"
#include "features/updates/update_texts.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

// Keeps no fields, so every slot sets up what it needs itself and can be run alone or in any
// order.
class TestUpdateService : public QObject
{
    Q_OBJECT
private slots:
    void manifestParsing_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("appVersion");
        QTest::addColumn<QString>("appNotes");
        QTest::addColumn<QString>("appPackage"); // for this platform; "<none>" without one
        QTest::addColumn<QString>("runtimeVersion");
        QTest::addColumn<QString>("runtimeNotes");
        QTest::addColumn<QString>("runtimeUrl");
        QTest::newRow("empty object") << QByteArray("{}") << ""
                                      << ""
                                      << "<none>"
                                      << ""
                                      << ""
                                      << "";
        QTest::newRow("nulls like absent") << QByteArray(R"({"launcher": null, "runtime": null})") << ""
                                           << ""
                                           << "<none>"
                                           << ""
                                           << ""
                                           << "";
        QTest::newRow("texts trimmed, numbers as texts")
            << QByteArray(
                   R"({"runtime": {"version": 2, "releaseNotes": "  n \n", "url": " https:\/\/x/r.zip "},
                "launcher": {"version": " 1.2.0\n", "packages": {"linux": " https:\/\/x/l.zip ", "windows": "w"}}})")
            << "1.2.0"
            << ""
            << "https://x/l.zip"
            << "2"
            << "n"
            << "https://x/r.zip";
        QTest::newRow("no package for this platform")
            << QByteArray(R"({"launcher": {"version": "1", "packages": {"windows": "w"}}})") << "1"
            << ""
            << "<none>"
            << ""
            << ""
            << "";
    }
    void manifestParsing()
    {
        QFETCH(QByteArray, json);
        const UpdateManifest manifest = UpdateManifest::fromJson(json_util::parse(json));
        QTEST(manifest.app.version, "appVersion");
        QTEST(manifest.app.releaseNotes, "appNotes");
        QTEST(manifest.app.platformUrl(QStringLiteral("linux")).value_or(QStringLiteral("<none>")),
              "appPackage");
        QTEST(manifest.runtime.version, "runtimeVersion");
        QTEST(manifest.runtime.releaseNotes, "runtimeNotes");
        QTEST(manifest.runtime.url, "runtimeUrl");
    }

    // Sizes and digests of the packages: read where given (a manifest without them still reads), refused
    // when they are not a size or a digest.
    void packageChecksAreRead()
    {
        // 64 hexadecimal digits are the length of a SHA-256 digest. They are upper case so that
        // the checks below can see them turned into lower case.
        const QString digest = QString(64, QLatin1Char('A'));
        Json published = Json::object();
        published["runtime"] = {
            {"version", "2"}, {"url", "https://x/r.zip"}, {"size", 42}, {"sha256", digest.toStdString()}};
        // The runtime has one size and one digest, while the launcher has a map of them by
        // platform. Here Linux has only a size and Windows only a digest, so the two maps must be
        // read independently. The double braces matter: {{"linux", 7}} makes an object, {"linux",
        // 7} alone would make an array.
        published["launcher"] = {{"version", "1"},
                                 {"packages", {{"linux", "https://x/l.zip"}, {"windows", "https://x/w.zip"}}},
                                 {"size", {{"linux", 7}}},
                                 {"sha256", {{"windows", digest.toStdString()}}}};
        const UpdateManifest manifest = UpdateManifest::fromJson(published);
        const PackageRef runtime = manifest.runtime.package();
        QCOMPARE(runtime.url, QStringLiteral("https://x/r.zip"));
        QCOMPARE(runtime.size, std::optional<qint64>(42));
        QCOMPARE(runtime.sha256, digest.toLower());
        QVERIFY(runtime.checkable());
        // value() gives 0 for a missing key, so an entry that was not read fails here as well.
        QCOMPARE(manifest.app.sizes.value(QStringLiteral("linux")), 7);
        QCOMPARE(manifest.app.digests.value(QStringLiteral("windows")), digest.toLower());
        // Without a size and a digest the manifest is still accepted, but the package reports that
        // it can't be checked.
        const Json unchecked = {{"runtime", {{"url", "u"}}}};
        QVERIFY(!UpdateManifest::fromJson(unchecked).runtime.package().checkable());
        // A size must be a JSON number, so "42" is refused although a version may be either a
        // number or a text. The others are a negative size, a digest that is too short, and a bare
        // text where the launcher's map by platform belongs.
        const QList<Json> refused{{{"runtime", {{"size", "42"}}}},
                                  {{"runtime", {{"size", -1}}}},
                                  {{"runtime", {{"sha256", "abc"}}}},
                                  {{"launcher", {{"sha256", "abc"}}}}};
        for (const Json &bad : refused)
            QVERIFY_THROWS_EXCEPTION(TypeError, UpdateManifest::fromJson(bad));
    }

    // Only a newer version is an update: number by number, and a release after its own pre-release.
    void onlyNewerVersionsAreUpdates_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("local");
        QTest::addColumn<bool>("update");
        // Compared as text, "10" would sort before "9"; compared as numbers, 10 is above 9 and the
        // remote version is newer.
        QTest::newRow("newer") << "2026.10.1"
                               << "2026.9.6" << true;
        // The second number decides, 3 against 9. The last one, 24 against 6, no longer counts.
        QTest::newRow("older") << "2026.3.24"
                               << "2026.9.6" << false;
        QTest::newRow("same") << "1.2.0"
                              << "1.2.0" << false;
        // A missing number counts as zero, so 1.2 equals 1.2.0 and nothing is offered.
        QTest::newRow("same, written shorter") << "1.2"
                                               << "1.2.0" << false;
        QTest::newRow("release after its pre-release") << "1.2.0"
                                                       << "1.2.0-rc1" << true;
        QTest::newRow("pre-release of the same") << "1.2.0-next"
                                                 << "1.2.0" << false;
        // A remote text that can't be read as a version offers no update, instead of counting as
        // newer than everything.
        QTest::newRow("not a version") << "latest"
                                       << "1.2.0" << false;
        // With nothing known to be installed, a proper remote version counts as an update.
        QTest::newRow("no local version") << "1.2.0"
                                          << "" << true;
    }
    void onlyNewerVersionsAreUpdates()
    {
        QFETCH(QString, remote);
        QFETCH(QString, local);
        QTEST(isUpdateAvailable(remote, local), "update");
    }

    // A package that is not what the manifest says, or that would unpack to far more than it weighs, is
    // refused with a clear message before anything is replaced, and nothing of it is left behind.
    void untrustedPackagesAreRefused_data()
    {
        // The first column picks what is wrong with the package, the second is a part of the
        // message that the refusal must contain.
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("said");
        QTest::newRow("wrong digest") << "digest"
                                      << "SHA-256 不一致";
        QTest::newRow("shorter than its size") << "short"
                                               << "大小不对";
        QTest::newRow("longer than its size") << "long"
                                              << "超过了";
        QTest::newRow("zip bomb") << "bomb"
                                  << "解压后的内容超过";
    }
    void untrustedPackagesAreRefused()
    {
        QFETCH(QString, trouble);
        QFETCH(QString, said);
        TempProject scratch;
        const QString zip = scratch.path(QStringLiteral("r.zip"));
        // The zeros are 100 * 1024 * 1024 = 104857600 bytes in the "bomb" row and a single
        // character in the others. A run of equal bytes compresses extremely well, so that archive
        // stays small next to what it unpacks to.
        writeZip(zip,
                 {{QStringLiteral("openclaw/package.json"), R"({"name":"openclaw","version":"2"})", {}},
                  {QStringLiteral("openclaw/zeros.bin"),
                   trouble == QLatin1String("bomb") ? QByteArray(100 * 1024 * 1024, '\0') : QByteArray("0"),
                   {}}});
        const QByteArray bytes = scratch.read(QStringLiteral("r.zip"));
        // Size and digest start out true to the bytes served, and then at most one of them is
        // falsified. Each row can thus fail for one reason only, and the "bomb" row, which changes
        // neither, passes both checks and has to be refused for its content.
        PackageRef package;
        package.size = bytes.size();
        package.sha256 =
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        if (trouble == QLatin1String("digest"))
            package.sha256 = QString(64, QLatin1Char('0'));
        else if (trouble == QLatin1String("short"))
            package.size = bytes.size() + 1;
        else if (trouble == QLatin1String("long"))
            package.size = bytes.size() - 1;
        // The server uses a test certificate, which is accepted only because testTls() is handed
        // to the UpdateServer below.
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        server.script(QStringLiteral("/r.zip"), {LocalHttpServer::answer(200, bytes)});
        package.url = server.url(QStringLiteral("/r.zip"));
        TempProject project;
        // Version 1 is in place and the package carries version 2, so the installed version read
        // afterwards shows whether anything was replaced.
        project.write(QStringLiteral("openclaw/package.json"), R"({"name":"openclaw","version":"1"})");
        ProjectContextService context(project.root());
        UpdateServer updates(server.baseUrl(), LocalHttpServer::testTls());
        RuntimeUpdater service(context, updates);
        const QString failure = failureOf(service.downloadAndInstall(package, {}));
        QVERIFY2(failure.contains(said), qPrintable(failure));
        QCOMPARE(drive(service.installedVersion()), QStringLiteral("1"));
        // Neither the download folder nor a backup of the present runtime may remain, so a refused
        // package leaves nothing to roll back to.
        QVERIFY(!project.exists(QStringLiteral(".update_temp")));
        QVERIFY(!project.exists(QStringLiteral("update_backups")));
    }

    // A manifest that never ends is cut off at its cap with a clear message.
    void anEndlessManifestIsCutOff()
    {
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        // The body opens a JSON text that is never closed. Parsing could not succeed, yet the
        // message expected is the one about exceeding the size, so the limit has to act while data
        // is still arriving.
        LocalHttpServer::Reply endless = LocalHttpServer::answer(200, "{\"launcher\": {\"version\": \"");
        endless.endless = true;
        server.script(QStringLiteral("/manifest.json"), {endless});
        UpdateServer updates(server.baseUrl(), LocalHttpServer::testTls());
        const QString failure = failureOf(updates.checkForUpdates());
        QVERIFY2(failure.contains(QStringLiteral("超过了")), qPrintable(failure));
    }

    // A newer release is told once per version and only with a package for this platform; a look while the
    // user updates, or without a manifest, tells nothing and leaves it for the next look.
    void newReleasesAreToldOncePerVersion()
    {
        // The app's release has a package for another system only.
        Json published = Json::parse(R"({"launcher": {"version": "1.1.0", "packages": {}},
            "runtime": {"version": "2026.10.1", "url": "https:\/\/x/r.zip"}})");
        published["launcher"]["packages"]
                 [Platform::hostOsKey() == QLatin1String("windows") ? "linux" : "windows"] = "w";
        bool offline = false, busy = false;
        int manifestReads = 0;
        // The lambda holds its variables by reference, so later changes to published and offline
        // show at the next read. The counter goes up before the throw, which means a failed read
        // would be counted too.
        AsyncState<UpdateManifest> manifest([&]() -> QCoro::Task<UpdateManifest> {
            ++manifestReads;
            if (offline)
                throw StateError(QStringLiteral("无法连接"));
            co_return UpdateManifest::fromJson(published);
        });
        AsyncState<QString> app([]() -> QCoro::Task<QString> { co_return QStringLiteral("1.0.0"); });
        QString installedRuntime = QStringLiteral("2026.9.6");
        AsyncState<QString> runtime([&]() -> QCoro::Task<QString> { co_return installedRuntime; });
        // Stands in for the memory of what was announced. value() gives an empty text for a kind
        // that was never told, and the map outlives each look, which is what keeps a version from
        // being told twice.
        QMap<ReleaseKind, QString> told;
        UpdateWatch::Hooks hooks;
        hooks.announced = [&told](ReleaseKind kind) { return told.value(kind); };
        hooks.remember = [&told](ReleaseKind kind, const QString &version) { told[kind] = version; };
        hooks.busy = [&busy] { return busy; };
        UpdateWatch watch(manifest, app, runtime, hooks, {3600000, 3600000});
        QStringList said;
        connect(&watch, &UpdateWatch::available, this,
                [&said](ReleaseKind kind, const QString &version, const QString &installed) {
                    said << QStringLiteral("%1 %2 over %3")
                                .arg(kind == ReleaseKind::App ? "app" : "runtime", version, installed);
                });

        // The app's 1.1.0 is newer than 1.0.0 but has no package for this host, so only the
        // runtime is told. The app must not be remembered as told here, or it would stay silent
        // once its package appears.
        drive(watch.look());
        QCOMPARE(said, QStringList{QStringLiteral("runtime 2026.10.1 over 2026.9.6")});
        drive(watch.look()); // the same version again: not told twice
        QCOMPARE(said.size(), 1);
        QCOMPARE(manifestReads, 2); // but read afresh each time

        // From here two announcements are due: the app now has a package for this host, and the
        // runtime has moved from 2026.10.1 to 2026.10.2. They stay due through the next two looks,
        // which can't tell them.
        published["launcher"]["packages"][Platform::hostOsKey().toStdString()] = "https://x/l.zip";
        published["runtime"]["version"] = "2026.10.2";
        busy = true; // while the user updates: not even read
        drive(watch.look());
        QCOMPARE(manifestReads, 2);
        busy = false;
        offline = true;
        // The manifest read throws, but the look itself ends normally and announces nothing.
        drive(watch.look());
        QCOMPARE(said.size(), 1);
        offline = false;
        // Both waiting releases come out in one look, the app before the runtime. The runtime is
        // told again because the version remembered for it is 2026.10.1, not 2026.10.2.
        drive(watch.look());
        QCOMPARE(said, (QStringList{QStringLiteral("runtime 2026.10.1 over 2026.9.6"),
                                    QStringLiteral("app 1.1.0 over 1.0.0"),
                                    QStringLiteral("runtime 2026.10.2 over 2026.9.6")}));
        // Once the runtime is up to date there is nothing to tell.
        installedRuntime = QStringLiteral("2026.10.2");
        // The state keeps the version it read earlier, so it has to be invalidated before the new
        // installed version is seen.
        runtime.invalidate();
        // With the memory emptied, only the comparison of versions can keep the runtime silent.
        // The app, still at 1.0.0, is told once more, which makes 3 + 1 = 4 messages.
        told.clear();
        drive(watch.look());
        QCOMPARE(said.size(), 4);
        QCOMPARE(said.last(), QStringLiteral("app 1.1.0 over 1.0.0"));
    }

    void manifestFetch_data()
    {
        // An empty failure marks the row in which the fetch succeeds.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::newRow("ok") << 200 << QByteArray(R"({"runtime": {"version": "2026.3.24"}})") << QString();
        QTest::newRow("404") << 404 << QByteArray("no such file") << "HTTP 404: no such file";
        QTest::newRow("top level array")
            << 200 << QByteArray("[]") << "manifest.json is not a valid JSON object";
        QTest::newRow("launcher of the wrong type")
            << 200 << QByteArray(R"({"launcher": []})") << QStringLiteral("“launcher”应为对象");
        QTest::newRow("not JSON") << 200 << QByteArray("{") << QStringLiteral("内容不是有效的 JSON");
        // The byte 0xFF never occurs in UTF-8, so this body is refused for its encoding before its
        // JSON matters.
        QTest::newRow("not UTF-8") << 200 << QByteArray("{\"a\": \"\xff\"}")
                                   << "manifest.json is not valid UTF-8";
    }
    void manifestFetch()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        server.script(QStringLiteral("/manifest.json"), {LocalHttpServer::answer(status, body)});
        TempProject project;
        UpdateServer service(server.baseUrl(), LocalHttpServer::testTls());
        QCOMPARE(failureOf(service.checkForUpdates()), failure);
        // One request per check: a failed answer, such as the 404, is reported at once and not
        // tried again.
        QCOMPARE(server.hits(QStringLiteral("/manifest.json")), 1);
        // failureOf gives only the message, so the manifest itself needs a second fetch. It comes
        // after the count above, which would otherwise be 2.
        if (failure.isEmpty())
            QCOMPARE(drive(service.checkForUpdates()).runtime.version, QStringLiteral("2026.3.24"));
    }

    // The manifest says what to download: it is only taken from a server whose certificate is trusted, and
    // never over plain HTTP.
    void manifestNeedsATrustedHttpsServer()
    {
        LocalHttpServer tlsServer(LocalHttpServer::Scheme::Https);
        tlsServer.script(QStringLiteral("/manifest.json"), {LocalHttpServer::answer(200, "{}")});
        // Without testTls() the certificate of the local server is not accepted, so the check must
        // fail although the reply is a valid manifest.
        UpdateServer untrusting(tlsServer.baseUrl());
        QVERIFY(!failureOf(untrusting.checkForUpdates()).isEmpty());
        LocalHttpServer plain;
        plain.script(QStringLiteral("/manifest.json"), {LocalHttpServer::answer(200, "{}")});
        // The TLS settings are given here too, which leaves the plain HTTP address as the reason
        // for the refusal. The zero hits below show that it is refused before any request goes
        // out.
        UpdateServer overHttp(plain.baseUrl(), LocalHttpServer::testTls());
        QVERIFY(failureOf(overHttp.checkForUpdates()).startsWith(QStringLiteral("只允许通过 HTTPS")));
        QCOMPARE(plain.hits(QStringLiteral("/manifest.json")), 0);
    }

    void localVersionsAndRollbacks()
    {
        TempProject project;
        ProjectContextService context(project.root());
        // Nothing here is fetched: versions and rollbacks are read from the project folder, and
        // the updaters need a server only to be constructed.
        UpdateServer server(QStringLiteral("https://127.0.0.1:1"));
        RuntimeUpdater runtime(context, server);
        AppUpdater app(context, server);
        // A project without a runtime gives an empty version and not a failure. The next call
        // finds the version installed in between, so the answer isn't fixed by the first one.
        QCOMPARE(drive(runtime.installedVersion()), QString());
        project.installStandInOpenClaw(QStringLiteral("2026.3.24"));
        QCOMPARE(drive(runtime.installedVersion()), QStringLiteral("2026.3.24"));
        QVERIFY(!drive(runtime.hasRollback()));
        QVERIFY(!drive(app.hasRollback()));
        // Rollbacks are recognised by their folders alone, even empty ones:
        // update_backups/launcher for the app and update_backups/runtime/openclaw for the runtime.
        project.mkdir(QStringLiteral("update_backups/launcher"));
        project.mkdir(QStringLiteral("update_backups/runtime/openclaw"));
        QVERIFY(drive(runtime.hasRollback()));
        QVERIFY(drive(app.hasRollback())); // without an app/ subfolder too
    }

    void statusLines_data()
    {
        QTest::addColumn<QString>("state"); // loading, failed, or the remote version
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("launcher");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<bool>("available"); // once the remote version is known
        QTest::newRow("first fetch") << "loading"
                                     << "1"
                                     << "正在检查..."
                                     << "正在检查..." << false;
        // The app gets a full sentence with advice about the network, the runtime only a short
        // text.
        QTest::newRow("fetch failed") << "failed"
                                      << "1"
                                      << "检查更新失败，请检查网络连接。"
                                      << "检查失败" << false;
        // The two lines differ when the local version is unknown: the app still says that it is
        // checking, the runtime shows "--". An update counts as available all the same.
        QTest::newRow("no local version") << "2"
                                          << ""
                                          << "正在检查..."
                                          << "--" << true;
        QTest::newRow("same") << "2"
                              << "2"
                              << "已是最新版本"
                              << "已是最新版本" << false;
        QTest::newRow("local newer: nothing offered") << "2"
                                                      << "3"
                                                      << "已是最新版本"
                                                      << "已是最新版本" << false;
    }
    void statusLines()
    {
        QFETCH(QString, state);
        QFETCH(QString, local);
        QFETCH(QString, launcher);
        QFETCH(QString, runtime);
        ManifestView view;
        view.loadingFirst = state == QLatin1String("loading");
        view.failed = state == QLatin1String("failed");
        // The remote version stays unset while loading or after a failure. The "available" column
        // is checked only when it is set, so its value in the first two rows has no effect.
        if (!view.loadingFirst && !view.failed)
            view.remoteVersion = state;
        QCOMPARE(updateStatusLine(ReleaseKind::App, view, local), launcher);
        QCOMPARE(updateStatusLine(ReleaseKind::Runtime, view, local), runtime);
        if (view.remoteVersion)
            QTEST(isUpdateAvailable(*view.remoteVersion, local), "available");
    }

    // A server that stops sending in the middle of the body: the download is given up with a clear message
    // and leaves no partial package behind.
    void aStalledDownloadIsGivenUp()
    {
        TempProject project;
        project.installStandInOpenClaw();
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        LocalHttpServer::Reply stalled = LocalHttpServer::answer(200, QByteArray(64 * 1024, 'z'));
        // The pause of 600000 ms, ten minutes, far outlasts the limit of 2000 ms set below, so it
        // is the limit that ends the download. The same limit appears in the expected message as 2
        // seconds.
        stalled.bodyPauseMs = 600000;
        server.script(QStringLiteral("/r.zip"), {stalled});
        ProjectContextService context(project.root());
        UpdateServer updates(server.baseUrl(), LocalHttpServer::testTls());
        updates.setStallLimit(std::chrono::milliseconds(2000));
        RuntimeUpdater service(context, updates);
        QCOMPARE(failureOf(service.downloadAndInstall(server.url(QStringLiteral("/r.zip")), {})),
                 QStringLiteral("下载已停止：2 秒内没有收到数据，请检查网络后重试。"));
        QVERIFY(!project.exists(QStringLiteral(".update_temp/runtime_update.zip")));
        QVERIFY(project.exists(QStringLiteral("openclaw/openclaw.mjs"))); // the runtime in place is untouched
    }

    // A runtime download cut short by quitting is cleared at the next start; the app's own update folder,
    // still read by its update script, is not.
    void leftoversOfAnEarlierRunAreCleared()
    {
        TempProject project;
        project.write(QStringLiteral(".update_temp/runtime_update.zip"), QByteArray(1024, 'z'));
        project.write(QStringLiteral(".update_temp_launcher/launcher_update.zip"), "z");
        ProjectContextService context(project.root());
        UpdateServer server(QStringLiteral("https://127.0.0.1:1"));
        RuntimeUpdater service(context, server);
        drive(service.clearLeftovers());
        // The whole folder has to go, not just the partial package in it.
        QVERIFY(!project.exists(QStringLiteral(".update_temp")));
        QVERIFY(project.exists(QStringLiteral(".update_temp_launcher/launcher_update.zip")));
    }

    void backups()
    {
        TempProject project;
        ProjectContextService context(project.root());
        SettingsBackups service(context);
        // Listing before any backup gives nothing and creates nothing.
        QVERIFY(drive(service.list()).isEmpty());
        QVERIFY(!project.exists(QStringLiteral("config/backups")));
        // Clearing when there is no backup folder has to complete as well.
        drive(service.clearAll());

        project.write(QStringLiteral("config/model.json"), R"({"primary_model": "a/b"})");
        drive(service.create());
        QList<BackupEntry> list = drive(service.list());
        QCOMPARE(list.size(), 1);
        // A backup holds only the settings files that exist, here the single one written above.
        QCOMPARE(QDir(list.first().path).entryList(QDir::Files), QStringList{QStringLiteral("model.json")});
        // The folder is named after the time, with hyphens between hours, minutes and seconds,
        // since Windows allows no colons in file names.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d$"))
                    .match(QFileInfo(list.first().path).fileName())
                    .hasMatch());
        // Copies of the settings hold keys: readable by the owner alone.
        QVERIFY(!openToOthers(list.first().path + QStringLiteral("/model.json")));

        // A folder put there by hand counts, by its modification time; a file put into a backup is restored.
        QTest::qWait(1100);
        // The backup made above takes its time from a name in whole seconds. The wait of more than
        // a second makes this folder clearly the newer one, and the list, which has the newest
        // first, must start with it.
        project.write(QStringLiteral("config/backups/by-hand/feishu.json"), R"({"app_id": "old"})");
        project.write(QStringLiteral("config/backups/by-hand/extra.json"), R"({"x": 1})");
        project.write(QStringLiteral("config/feishu.json"), R"({"app_id": "current"})");
        project.write(QStringLiteral("config/model.json"), R"({"primary_model": "changed"})");
        list = drive(service.list());
        QCOMPARE(list.size(), 2);
        QCOMPARE(QFileInfo(list.first().path).fileName(), QStringLiteral("by-hand"));
        // The last entry is the older backup, which contains only model.json. That file returns to
        // its earlier content, while feishu.json, which the backup lacks, must keep its current
        // one: restoring copies files over the settings and removes none.
        drive(service.restore(list.last().path));
        QCOMPARE(project.read(QStringLiteral("config/model.json")),
                 QByteArray(R"({"primary_model": "a/b"})"));
        QCOMPARE(project.read(QStringLiteral("config/feishu.json")), QByteArray(R"({"app_id": "current"})"));
        drive(service.restore(list.first().path));
        // config had no extra.json before, so restoring also creates files that the settings
        // lacked.
        QCOMPARE(project.read(QStringLiteral("config/extra.json")), QByteArray(R"({"x": 1})"));

        // This folder was never created, and restoring from it must fail with a message that names
        // the path.
        const QString gone = project.path(QStringLiteral("config/backups/nothing"));
        QCOMPARE(failureOf(service.restore(gone)),
                 QStringLiteral("没有找到这个备份：%1").arg(displayPath(gone)));
        drive(service.clearAll());
        // The folder itself goes along with the backups in it, while the settings in use stay.
        QVERIFY(!project.exists(QStringLiteral("config/backups")));
        QVERIFY(project.exists(QStringLiteral("config/model.json")));
    }

    void twoBackupsInOneSecondShareAFolder()
    {
        TempProject project;
        ProjectContextService context(project.root());
        SettingsBackups service(context);
        // The milliseconds are dropped, not rounded: 22:15:30.999 gives 22-15-30. Two backups
        // within one second therefore get the same name.
        QCOMPARE(SettingsBackups::backupName(QDateTime(QDate(2026, 12, 13), QTime(22, 15, 30, 999))),
                 QStringLiteral("2026-12-13T22-15-30"));
        project.write(QStringLiteral("config/telegram.json"), "{}");
        // Retried at a second boundary: both backups must fall within one second.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // The name changes only with the second. If it is the same before and after both
            // backups, both were made within that second; otherwise they are cleared and the
            // attempt is repeated. After three misses the list is empty, and the final check fails
            // instead of passing by chance.
            const QString second = SettingsBackups::backupName(QDateTime::currentDateTime());
            drive(service.create());
            // The folder already exists by now, and the second backup must go into it without
            // failing.
            drive(service.create());
            if (SettingsBackups::backupName(QDateTime::currentDateTime()) == second)
                break;
            drive(service.clearAll());
        }
        QCOMPARE(drive(service.list()).size(), 1);
    }
};

// Generates a main() with a QCoreApplication, so the tests need no display but still have an event
// loop for the asynchronous calls. The .moc file is included below because the Q_OBJECT class is
// declared in a .cpp file.
QTEST_GUILESS_MAIN(TestUpdateService)
#include "test_update_service.moc"
