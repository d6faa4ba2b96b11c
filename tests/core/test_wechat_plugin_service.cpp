#include "core/channels/wechat_plugin_service.h"
#include "core/platform/process_tree.h"
#include "pinned_versions.h"
#include "support/project_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// An installed plugin is linked to the runtime by a junction, which Wine cannot make (Windows can).
#define SKIP_WHERE_NO_JUNCTIONS()                                                                            \
    if (underWine())                                                                                         \
    QSKIP("an installed plugin is linked to the runtime by a junction, which Wine cannot make")

class TestWechatPluginService : public QObject
{
    Q_OBJECT
private:
    // Declared before the service, so it is destroyed after it: the service is built from this
    // fixture's context, repository and platform.
    std::unique_ptr<ProjectFixture> m_f;
    std::unique_ptr<LocalWechatPluginService> m_service;

    // Takes raw JSON text keyed by plugin verb and wraps it without checking it, so {"install":
    // {"exitCode": 1}} is written as {"plugins": {"install": {"exitCode": 1}}}. It must be called
    // before the service call it is meant to steer.
    void plugins(const QByteArray &behaviour)
    {
        m_f->project.write(QStringLiteral("openclaw/standin.json"), "{\"plugins\": " + behaviour + "}");
    }

private slots:
    // Qt Test calls this before every test function and again for each data row, so a row starts
    // with a new project and its command log holds only its own commands.
    void init()
    {
        m_f = std::make_unique<ProjectFixture>(ProjectFixture::Runtime::StandIn);
        m_service = std::make_unique<LocalWechatPluginService>(m_f->context, m_f->repository, m_f->platform);
    }

    void statusFlags_data()
    {
        // In both file columns a null QByteArray means the file is not written at all, which is a
        // different case from a file with broken content.
        QTest::addColumn<QByteArray>("weixin");
        QTest::addColumn<QByteArray>("accounts");
        QTest::addColumn<bool>("manifest");
        QTest::addColumn<QString>("expected"); // installed, enabled, connected
        // The digits stand in the order installed, enabled, connected, so "010" is a plugin that
        // is switched on but neither installed nor connected.
        QTest::newRow("nothing") << QByteArray() << QByteArray() << false << "000";
        QTest::newRow("enabled true") << QByteArray(R"({"enabled": true})") << QByteArray() << false << "010";
        // Only a JSON boolean switches the plugin on; the text "true" counts as off.
        QTest::newRow("enabled as text")
            << QByteArray(R"({"enabled": "true"})") << QByteArray() << false << "000";
        // Files that do not parse read as off and not connected, and they do not stop the manifest
        // from being found, hence "100".
        QTest::newRow("broken settings") << QByteArray("{oops") << QByteArray("[") << true << "100";
        QTest::newRow("no accounts") << QByteArray() << QByteArray("[]") << false << "000";
        // Connected follows from the array having an entry, not from what the entry says: [""]
        // gives 1 where [] gives 0.
        QTest::newRow("one blank account") << QByteArray() << QByteArray(R"([""])") << false << "001";
        // Valid JSON of the wrong shape is no account list, so {"a":1} does not count as connected
        // although it is not empty.
        QTest::newRow("object is not an index") << QByteArray() << QByteArray(R"({"a":1})") << true << "100";
    }
    void statusFlags()
    {
        QFETCH(QByteArray, weixin);
        QFETCH(QByteArray, accounts);
        QFETCH(bool, manifest);
        QFETCH(QString, expected);
        // Only rows with a manifest cause a link to be made, so the others still run under Wine.
        // The macro opens with its own if, so an else added after it would bind to that one.
        if (manifest)
            SKIP_WHERE_NO_JUNCTIONS();
        if (!weixin.isNull())
            m_f->project.write(QStringLiteral("config/weixin.json"), weixin);
        if (!accounts.isNull())
            m_f->project.write(QStringLiteral("config/state/openclaw-weixin/accounts.json"), accounts);
        if (manifest)
            m_f->project.write(QStringLiteral("config/state/extensions/openclaw-weixin/openclaw.plugin.json"),
                               "{}");
        const WechatPluginStatus status = drive(m_service->detectStatus());
        // Folding the three flags into one string lets a single compare show all of them when a
        // row fails.
        QCOMPARE(QString::fromLatin1("%1%2%3")
                     .arg(int(status.installed))
                     .arg(int(status.enabled))
                     .arg(int(status.connected)),
                 expected);
        if (manifest) // detection also links the plugin to the runtime
            QVERIFY(
                QFileInfo(m_f->project.path(QStringLiteral(
                              "config/state/extensions/openclaw-weixin/node_modules/openclaw/openclaw.mjs")))
                    .isFile());
    }

    void theInstallNamesThePluginReleaseThatFitsTheRuntime_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("package");
        QTest::newRow("before 2026.5.12") << "2026.3.24"
                                          << "@tencent-weixin/openclaw-weixin@2.1.6";
        // Built from the pinned version, so raising the pin needs no change here, while the
        // release for older runtimes stays a literal.
        const QString pinned =
            QStringLiteral("@tencent-weixin/openclaw-weixin@") + pinned_versions::weixinPlugin;
        QTest::newRow("the first that takes 2.4") << "2026.5.12" << pinned;
        // Guards against comparing versions as text: "2026.10.1" sorts before "2026.5.12"
        // character by character, but its month 10 is later than 5.
        QTest::newRow("later") << "2026.10.1" << pinned;
        // A runtime whose version could not be read gets the pinned release, not the older one.
        QTest::newRow("unknown") << "" << pinned;
    }
    void theInstallNamesThePluginReleaseThatFitsTheRuntime()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, package);
        QCOMPARE(LocalWechatPluginService::fittingPluginPackage(runtime), package);
    }

    void installThatFailsButLeavesTheManifestIsEnough()
    {
        SKIP_WHERE_NO_JUNCTIONS();
        // The install exits with 1 yet leaves a manifest. The manifest decides, so the service
        // goes on to list and enable without trying an update.
        plugins(R"({"install": {"exitCode": 1, "stderr": "warning only", "createPlugin": true}})");
        drive(m_service->installPlugin());
        // The 2 cuts each logged command to its first two words, so package names and flags do not
        // matter in this compare.
        QCOMPARE(standInCommands(m_f->project, 2),
                 (QStringList{"plugins install", "plugins list", "plugins enable"}));
        QVERIFY(QFileInfo(m_f->project.path(QStringLiteral(
                              "config/state/extensions/openclaw-weixin/node_modules/openclaw")))
                    .isDir());
        // The log holds one JSON object per line in the order of the calls, so the first line is
        // the install.
        const Json call = json_util::parse(
            m_f->project.read(QStringLiteral("openclaw/invocations.jsonl")).split('\n').first());
        // The whole argument list is compared, so a first attempt that already carried a consent
        // flag would fail here.
        QCOMPARE(QString::fromStdString(call["args"].dump()),
                 QStringLiteral(R"(["plugins","install","@tencent-weixin/openclaw-weixin@2.1.6"])"));
        QCOMPARE(json_util::str(call["cwd"]), m_f->project.root());
        QVERIFY(
            !m_f->project.exists(QStringLiteral("config/weixin.json"))); // installing does not switch it on
    }

    void anInstallThatAsksForConsentIsRunAgainWithIt()
    {
        SKIP_WHERE_NO_JUNCTIONS();
        plugins(R"({"install": {"needsConsent": true, "createPlugin": true}})");
        drive(m_service->installPlugin());
        QCOMPARE(standInCommands(m_f->project, 2),
                 (QStringList{"plugins install", "plugins install", "plugins list", "plugins enable"}));
        const Json second = json_util::parse(
            m_f->project.read(QStringLiteral("openclaw/invocations.jsonl")).split('\n').at(1));
        QCOMPARE(json_util::str(second["args"].back()), QStringLiteral("--accept-capabilities"));
        QVERIFY(m_f->project.exists(
            QStringLiteral("config/state/extensions/openclaw-weixin/openclaw.plugin.json")));
    }

    // Where a release keeps a plugin installed from the registry is its own answer (2026.9.x: under
    // config/state/npm/projects/, no longer config/state/extensions/): its list says so, the install counts,
    // and openclaw.json names the plugin in its channel and plugins.allow (beside every plugin
    // the runtime bundles, and nothing else).
    void anInstallWhereTheRuntimeKeepsThePluginElsewhere()
    {
        SKIP_WHERE_NO_JUNCTIONS();
        const QString root =
            m_f->project.path(QStringLiteral("config/state/npm/projects/tencent-weixin-openclaw-weixin-1/"
                                             "node_modules/@tencent-weixin/openclaw-weixin"));
        // The fixture takes paths relative to the project, while the runtime's list reports an
        // absolute rootDir, so root is converted here and used as it is below.
        m_f->project.write(
            QDir(m_f->project.root()).relativeFilePath(root) + QStringLiteral("/openclaw.plugin.json"), "{}");
        // The runtime links the package by its absolute place, which a moved folder no longer has.
        m_f->project.mkdir(QDir(m_f->project.root()).relativeFilePath(root) +
                           QStringLiteral("/node_modules"));
        // This link leads to a place outside the project. The service has to replace it, which the
        // canonical path compare further down checks.
        QVERIFY(QFile::link(QStringLiteral("/moved-away/openclaw"),
                            root + QStringLiteral("/node_modules/openclaw")));
        Json list = Json::object();
        // The dropped-in entry is the counterexample: it is listed but is neither bundled nor the
        // plugin being installed, so it must stay out of plugins.allow.
        list["plugins"] = Json::array(
            {Json{{"id", "telegram"}, {"origin", "bundled"}, {"rootDir", "/x/dist/extensions/telegram"}},
             Json{{"id", "browser"}, {"origin", "bundled"}, {"rootDir", "/x/dist/extensions/browser"}},
             Json{{"id", "dropped-in"}, {"origin", "global"}, {"rootDir", "/elsewhere/dropped-in"}},
             Json{{"id", "openclaw-weixin"}, {"origin", "global"}, {"rootDir", root.toStdString()}}});
        Json behaviour = Json::object();
        // No createPlugin here, so nothing appears under extensions and the plugin's place can
        // come only from the list.
        behaviour["install"] = Json{{"exitCode", 0}};
        // The warning ahead of the JSON itself starts with a bracket, so taking the output from
        // its first bracket would not give valid JSON.
        behaviour["list"] = Json{{"stdout", "[plugins] warn: slow\n" + list.dump() + "\n"}};
        plugins(QByteArray::fromStdString(behaviour.dump()));
        drive(m_service->installPlugin());
        QCOMPARE(standInCommands(m_f->project, 2),
                 (QStringList{"plugins install", "plugins list", "plugins enable"}));
        QVERIFY(drive(m_service->detectStatus()).installed);
        const QByteArray written = m_f->project.read(QStringLiteral("config/openclaw.json"));
        Json config = json_util::parse(written);
        QVERIFY2(config.contains("plugins"), written.constData());
        // The bundled ids keep the order of the list and the installed plugin comes last.
        QCOMPARE(QString::fromStdString(config["plugins"]["allow"].dump()),
                 QStringLiteral(R"(["telegram","browser","openclaw-weixin"])"));
        QVERIFY(config["channels"].contains("openclaw-weixin"));
        // The plugin sees the folder's runtime, and the place is kept relative to the folder, so both hold
        // when the folder moves.
        QCOMPARE(QFileInfo(root + QStringLiteral("/node_modules/openclaw")).canonicalFilePath(),
                 QFileInfo(m_f->project.path(QStringLiteral("openclaw"))).canonicalFilePath());
        const Json kept = json_util::parse(m_f->project.read(QStringLiteral("config/plugins.allow.json")));
        QCOMPARE(QString::fromStdString(kept["installed"]["openclaw-weixin"].get<std::string>()),
                 QDir(m_f->project.root()).relativeFilePath(root));
    }

    void installFailures_data()
    {
        QTest::addColumn<QByteArray>("behaviour");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("verbs");
        // Shows the order of the failure text: update's stderr, update's stdout, then the same two
        // of the install. Each part is trimmed, so " u-out " becomes "u-out", and they are joined
        // by line breaks.
        QTest::newRow("install and update fail, update's output first")
            << QByteArray(R"({"install": {"exitCode": 1, "stdout": "i-out\n", "stderr": "i-err\n"},
                              "update": {"exitCode": 2, "stdout": " u-out ", "stderr": "u-err"}})")
            << "u-err\nu-out\ni-err\ni-out" << QStringList{"plugins install", "plugins update"};
        // With no output from either command there is nothing to quote, so a fixed text is
        // expected instead.
        QTest::newRow("both fail silently")
            << QByteArray(R"({"install": {"exitCode": 1}, "update": {"exitCode": 1}})") << "刷新状态"
            << QStringList{"plugins install", "plugins update"};
        // No network: the update has nothing to update and succeeds, yet nothing was installed.
        QTest::newRow("no network, the update succeeds without installing")
            << QByteArray(R"({"install": {"exitCode": 1, "stderr": "Error: fetch failed", "writeEntry": true},
                              "update": {"exitCode": 0}})")
            << "无法连接到插件下载源，请检查网络后重试。"
            << QStringList{"plugins install", "plugins update", "plugins list"};
        // A manifest on disk is not enough: the list names only "other", so the run ends before
        // enable.
        QTest::newRow("on disk, but the runtime does not list it")
            << QByteArray::fromStdString(Json{
                   {"install", {{"createPlugin", true}}},
                   {"list", {{"stdout", "[plugins] warn: slow\n{\"plugins\": [{\"id\": \"other\"}]}\n"}}}}
                                             .dump())
            << "微信插件已下载，但 OpenClaw 没有识别它，请重试。"
            << QStringList{"plugins install", "plugins list"};
        // An empty expected text means success. The failed install left no manifest, the update
        // then creates it, and the normal path goes on with list and enable.
        QTest::newRow("update repairs it")
            << QByteArray(
                   R"({"install": {"exitCode": 1}, "update": {"exitCode": 0, "createPlugin": true}, "enable": {"exitCode": 0}})")
            << "" << QStringList{"plugins install", "plugins update", "plugins list", "plugins enable"};
        // The entry carries only an id and no rootDir, which is enough for the plugin to count as
        // recognised.
        QTest::newRow("listed by the runtime")
            << QByteArray::fromStdString(
                   Json{{"install", {{"createPlugin", true}}},
                        {"list", {{"stdout", "{\"plugins\": [{\"id\": \"openclaw-weixin\"}]}"}}}}
                       .dump())
            << "" << QStringList{"plugins install", "plugins list", "plugins enable"};
        // A plugin that is present and listed still makes the install fail when enable does, and
        // the stderr of enable becomes the message.
        QTest::newRow("enable fails")
            << QByteArray(
                   R"({"install": {"createPlugin": true}, "enable": {"exitCode": 1, "stderr": "no such plugin"}})")
            << "no such plugin" << QStringList{"plugins install", "plugins list", "plugins enable"};
    }
    void installFailures()
    {
        QFETCH(QByteArray, behaviour);
        QFETCH(QString, expected);
        QFETCH(QStringList, verbs);
        // Searches the raw script text, so rows that never create a plugin still run where
        // junctions cannot be made.
        if (behaviour.contains("createPlugin"))
            SKIP_WHERE_NO_JUNCTIONS();
        plugins(behaviour);
        // Generates the runtime's files before the install, so the config read at the end is one
        // the install ran against.
        drive(m_f->repository.syncRuntimeFiles());
        QCOMPARE(failureOf(m_service->installPlugin()), expected);
        QCOMPARE(standInCommands(m_f->project, 2), verbs);
        // A failed install leaves no entry naming a plugin that is not there.
        const Json config = json_util::parse(m_f->project.read(QStringLiteral("config/openclaw.json")));
        if (!expected.isEmpty() && !m_f->project.exists(QStringLiteral(
                                       "config/state/extensions/openclaw-weixin/openclaw.plugin.json")))
            QVERIFY2(!config.contains("plugins") || !config["plugins"]["entries"].contains("openclaw-weixin"),
                     config.dump().c_str());
    }

    // 取消 during an install that hangs: the runtime and the npm below it end, the half-installed plugin
    // and the entry the runtime wrote go, and the output lines came while it ran.
    void cancelEndsTheInstallAndLeavesNothing()
    {
        SKIP_WHERE_NO_JUNCTIONS();
        // With hang the install does not end by itself, so the test can finish only through the
        // cancellation.
        plugins(R"({"install": {"stdout": "Installing plugin\n", "writeEntry": true, "createPlugin": true,
                                "hang": true}})");
        drive(m_f->repository.syncRuntimeFiles());
        Cancellation cancel;
        QStringList lines;
        // Cancels from inside the output callback. Were lines held back until the process ended,
        // this one would never arrive and the install would go on hanging.
        const auto onLine = [&](const QString &line) {
            lines << line;
            if (line.startsWith(QLatin1String("npm: fetching")))
                cancel.cancel();
        };
        QCOMPARE(failureOf(m_service->installPlugin(onLine, &cancel)),
                 QStringLiteral("已取消安装微信插件。"));
        // Lines arrive without their line breaks and in the order they were printed.
        QCOMPARE(lines, (QStringList{"Installing plugin", "npm: fetching @tencent-weixin/openclaw-weixin"}));
        // The process id comes from a file written during the run. The child's end may become
        // visible a little after the call returns, so it is waited for instead of checked once.
        const qint64 child = m_f->project.read(QStringLiteral("openclaw/child.pid")).toLongLong();
        QVERIFY(waitUntil([&] { return !process_tree::isAlive(child); }));
        // The whole folder must be gone, not just the manifest, or a half-installed plugin would
        // be left behind.
        QVERIFY(!m_f->project.exists(QStringLiteral("config/state/extensions/openclaw-weixin")));
        const Json config = json_util::parse(m_f->project.read(QStringLiteral("config/openclaw.json")));
        QVERIFY2(!config.contains("plugins") || !config["plugins"]["entries"].contains("openclaw-weixin"),
                 config.dump().c_str());
        // A cancelled install is not treated as a failed one: no update is tried after it.
        QCOMPARE(standInCommands(m_f->project, 2), QStringList{"plugins install"});
    }

    void withoutPortableNodeNothingStarts()
    {
        QFile::remove(m_f->project.path(portableNode));
        QCOMPARE(failureOf(m_service->installPlugin()),
                 QStringLiteral("未找到项目自带的 Node 运行环境，暂时无法安装微信插件。"));
        QVERIFY(!m_f->project.exists(QStringLiteral("openclaw/invocations.jsonl")));
    }

    void setEnabledSavesAndRegenerates()
    {
        SKIP_WHERE_NO_JUNCTIONS();
        // The manifest is put in place by hand, so switching on is tested without an install
        // before it.
        m_f->project.write(QStringLiteral("config/state/extensions/openclaw-weixin/openclaw.plugin.json"),
                           "{}");
        drive(m_service->setEnabled(true));
        // Compared byte for byte, so the two-space indent and the final line break are part of
        // what is kept.
        QCOMPARE(m_f->project.read(QStringLiteral("config/weixin.json")),
                 QByteArray("{\n  \"enabled\": true\n}\n"));
        QVERIFY(drive(m_service->detectStatus()).enabled);
        // The test does not call syncRuntimeFiles itself, so the channel entry has to come from
        // setEnabled.
        const Json config = json_util::parse(m_f->project.read(QStringLiteral("config/openclaw.json")));
        QVERIFY(config["channels"]["openclaw-weixin"]["enabled"].get<bool>());
    }
};

// Gives the tests an event loop without a GUI. The moc include after it is needed because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestWechatPluginService)
#include "test_wechat_plugin_service.moc"
