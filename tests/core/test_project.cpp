#include "core/platform/platform.h"
#include "core/project/plugin_host_links.h"
#include "core/project/project_context_service.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>

class TestProject : public QObject
{
    Q_OBJECT
private slots:
    void foldersCountOnce()
    {
        // A repeat keeps the first position only.
        QCOMPARE(ProjectContextService::dedupeDirectories(
                     {"/a/b/c/d/app/sub", "/a/b/c/d/app", "/a", "/a/b/c/d/app/", "/a/b", "/a/./b"}),
                 (QStringList{"/a/b/c/d/app/sub", "/a/b/c/d/app", "/a", "/a/b"}));
        // Windows' folder names ignore case.
        const QStringList distinct =
            Platform::hostOs() == HostOs::Windows ? QStringList{"/x/./y"} : QStringList{"/x/./y", "/X/y"};
        QCOMPARE(ProjectContextService::dedupeDirectories({"/x/./y", "/x/y/", "/x//y", "/X/y"}), distinct);
    }

    void rootSearch_data()
    {
        QTest::addColumn<QStringList>("markers"); // files or folders (ending in /) to create
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<QString>("exeDir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("shortcut with unrelated cwd finds the exe folder")
            << QStringList{"portable/openclaw/", "home/"} << "home"
            << "portable"
            << "portable";
        QTest::newRow("exe in a bin folder finds its parent")
            << QStringList{"portable/node_linux/bin/node", "home/"} << "home"
            << "portable/bin"
            << "portable";
        QTest::newRow("cwd is the parent without markers: exe folder wins")
            << QStringList{"portable/openclaw/"} << ""
            << "portable"
            << "portable";
        // The executable's folder decides: a working directory (or its parent) with something called
        // openclaw in it, as a home folder with a clone or /tmp with OpenClaw's own log folder, does not.
        QTest::newRow("cwd with its own openclaw: the exe folder still wins")
            << QStringList{"home/openclaw/", "portable/openclaw/"} << "home"
            << "portable"
            << "portable";
        QTest::newRow("cwd's parent with its own openclaw: the exe folder still wins")
            << QStringList{"openclaw/", "portable/config/"} << "x"
            << "portable"
            << "portable";
        QTest::newRow("a fresh portable folder holds only the app: its folder")
            << QStringList{"tmp/openclaw/", "portable/"} << "tmp"
            << "portable"
            << "portable";
        QTest::newRow("development run from the source tree")
            << QStringList{"src/CMakeLists.txt", "src/build/CMakeCache.txt"} << "src"
            << "src/build"
            << "src";
        QTest::newRow("development test program in build/tests, run from the source tree")
            << QStringList{"src/CMakeLists.txt", "src/build/CMakeCache.txt", "src/build/tests/"} << "src"
            << "src/build/tests"
            << "src";
        QTest::newRow("windows node") << QStringList{"p/node_windows/node.exe", "x/"} << "x"
                                      << "p"
                                      << "p";
        QTest::newRow("mac node in a bundle")
            << QStringList{"p/node_mac/bin/node", "p/A.app/Contents/MacOS/"} << "x"
            << "p/A.app/Contents/MacOS"
            << "p";
        QTest::newRow("config alone makes a home") << QStringList{"p/config/", "w/openclaw/"} << "w"
                                                   << "p"
                                                   << "p";
        // Folders above the program are not searched: /tmp holds OpenClaw's own log folder "openclaw".
        QTest::newRow("a build tree in /tmp, run from a project")
            << QStringList{"tmp/openclaw/", "tmp/clone/CMakeLists.txt", "tmp/clone/build/CMakeCache.txt",
                           "tmp/clone/build/tests/", "p/openclaw/"}
            << "p"
            << "tmp/clone/build/tests"
            << "p";
        QTest::newRow("a program in /tmp/x/y, nothing beside it")
            << QStringList{"tmp/openclaw/", "tmp/x/y/"} << "tmp"
            << "tmp/x/y"
            << "tmp/x/y";
        QTest::newRow("fallback: the exe folder, whatever the cwd is called")
            << QStringList{"dir/PeLiDoR/", "e/"} << "dir/PeLiDoR"
            << "e"
            << "e";
    }
    void rootSearch()
    {
        QFETCH(QStringList, markers);
        QFETCH(QString, cwd);
        QFETCH(QString, exeDir);
        QFETCH(QString, expected);
        // Nested three deep so that the executable's ancestors stay inside the temporary folder.
        TempProject project;
        const QString base = project.path(QStringLiteral("l1/l2/l3/l4"));
        for (const QString &marker : markers) {
            if (marker.endsWith(QLatin1Char('/')))
                QDir().mkpath(base + QLatin1Char('/') + marker);
            else
                project.write(QStringLiteral("l1/l2/l3/l4/") + marker, "");
        }
        const auto at = [&base](const QString &relative) {
            return QDir::cleanPath(relative.isEmpty() ? base : base + QLatin1Char('/') + relative);
        };
        QDir().mkpath(at(exeDir));
        QCOMPARE(ProjectContextService::resolveRoot(at(cwd), at(exeDir)), at(expected));
    }

    void resolveIsMemoised()
    {
        // The search runs once: after the working directory moves to another project, the first answer stays.
        TempProject project, other;
        for (TempProject *p : {&project, &other}) {
            p->mkdir(QStringLiteral("openclaw"));
            p->write(QStringLiteral("openclaw/openclaw.mjs"), "");
        }
        const QString previous = QDir::currentPath();
        QDir::setCurrent(project.root());
        ProjectContextService service;
        const ProjectPaths first = drive(service.resolve());
        QDir::setCurrent(other.root());
        const ProjectPaths second = drive(service.resolve());
        QDir::setCurrent(previous);
        QCOMPARE(QFileInfo(first.rootDir()).canonicalFilePath(),
                 QFileInfo(project.root()).canonicalFilePath());
        QCOMPARE(first.openClawJson5(), first.rootDir() + QStringLiteral("/config/openclaw.json"));
        QCOMPARE(first.workspaceDir(), first.rootDir() + QStringLiteral("/config/state/workspace"));
        QCOMPARE(second, first);
    }

    void nodeChoice_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("os");
        QTest::addColumn<QString>("expected");
        const int onWindows = int(HostOs::Windows), onMac = int(HostOs::MacOs), onLinux = int(HostOs::Linux);
        const QString win = QStringLiteral("node_windows/node.exe"),
                      macNode = QStringLiteral("node_mac/bin/node"),
                      lin = QStringLiteral("node_linux/bin/node");
        QTest::newRow("none") << QStringList{} << onLinux << QString();
        QTest::newRow("linux") << QStringList{win, macNode, lin} << onLinux << lin;
        QTest::newRow("linux ignores foreign binaries") << QStringList{win, macNode} << onLinux << QString();
        QTest::newRow("windows wins on windows") << QStringList{win, macNode} << onWindows << win;
        QTest::newRow("windows falls back to mac") << QStringList{macNode} << onWindows << macNode;
        QTest::newRow("mac") << QStringList{win, macNode} << onMac << macNode;
    }
    void nodeChoice()
    {
        QFETCH(QStringList, files);
        QFETCH(int, os);
        QFETCH(QString, expected);
        TempProject project;
        for (const QString &file : files)
            project.write(file, "");
        const auto node = project.paths().nodeExecutableFor(HostOs(os));
        QCOMPARE(node.value_or(QString()), expected.isEmpty() ? QString() : project.path(expected));
    }

    void linkStepWithoutPluginCreatesNothing()
    {
        TempProject project;
        project.mkdir(QStringLiteral("openclaw"));
        auto runner = std::make_shared<RecordingProcessRunner>();
        WindowsPlatform windows(runner);
        drive(ensurePortablePluginHostLinks(project.paths(), windows));
        QVERIFY(runner->calls.isEmpty());
        QVERIFY(!project.exists(QStringLiteral("config")));
    }

    void linkStepOnWindowsRunsMklinkOnce()
    {
        TempProject project;
        project.mkdir(QStringLiteral("openclaw"));
        project.mkdir(QStringLiteral("config/state/extensions/openclaw-weixin"));
        auto runner = std::make_shared<RecordingProcessRunner>();
        const QString link =
            project.path(QStringLiteral("config/state/extensions/openclaw-weixin/node_modules/openclaw"));
        runner->onRun = [&link](const RecordingProcessRunner::Call &) {
            QDir().mkpath(link);
        }; // what mklink does
        WindowsPlatform windows(runner);
        drive(ensurePortablePluginHostLinks(project.paths(), windows));
        QCOMPARE(runner->calls.size(), 1);
        const auto windowsPath = [](QString path) {
            return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
        };
        QCOMPARE(runner->calls[0].commandLine(),
                 QStringLiteral("cmd /d /s /c \"mklink /J \"%1\" \"%2\"\"")
                     .arg(windowsPath(link), windowsPath(project.path(QStringLiteral("openclaw")))));
        QCOMPARE(runner->calls[0].workingDirectory, project.root());
        drive(ensurePortablePluginHostLinks(project.paths(), windows));
        QCOMPARE(runner->calls.size(), 1); // link in place: no second command
    }

    void linkStepFailureMessage_data()
    {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << QByteArray(" out \r\n") << QByteArray(" denied ")
                              << QStringLiteral("denied\nout");
        QTest::newRow("stdout only") << QByteArray("only out") << QByteArray() << QStringLiteral("only out");
        QTest::newRow("none") << QByteArray("  ") << QByteArray()
                              << QStringLiteral("plugin host link creation failed");
    }
    void linkStepFailureMessage()
    {
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(QString, expected);
        TempProject project;
        project.mkdir(QStringLiteral("openclaw"));
        project.mkdir(QStringLiteral("config/state/extensions/openclaw-weixin"));
        auto runner = std::make_shared<RecordingProcessRunner>();
        runner->results << ProcessResult{1, out, err};
        WindowsPlatform windows(runner);
        QCOMPARE(failureOf(ensurePortablePluginHostLinks(project.paths(), windows)), expected);
    }

    void linkStepOnPosixMakesARelativeSymlink()
    {
#ifdef _WIN32
        QSKIP("a POSIX link (Windows makes a junction, its own test)");
#endif
        TempProject project;
        project.write(QStringLiteral("openclaw/package.json"), "{}");
        project.mkdir(QStringLiteral("config/state/extensions/openclaw-weixin"));
        PosixPlatform posix(std::make_shared<QtProcessRunner>());
        drive(ensurePortablePluginHostLinks(project.paths(), posix));
        const QString link =
            project.path(QStringLiteral("config/state/extensions/openclaw-weixin/node_modules/openclaw"));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo::exists(link + QStringLiteral("/package.json")));
        // Moving the whole folder keeps the link working.
        QTemporaryDir other;
        const QString moved = other.path() + QStringLiteral("/moved");
        QVERIFY(QDir().rename(project.root(), moved));
        QVERIFY(QFileInfo::exists(
            moved +
            QStringLiteral("/config/state/extensions/openclaw-weixin/node_modules/openclaw/package.json")));
        QDir().rename(moved, project.root());
    }
};

QTEST_GUILESS_MAIN(TestProject)
#include "test_project.moc"
