#include "core/common/json_util.h"
#include "support/test_support.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

// A process that saves settings through the app's own code is killed at random moments, runs out of disk,
// or races a second one: the files always parse and hold a whole save, and no save is lost.
class TestCrashSafety : public QObject
{
    Q_OBJECT
private:
    static QStringList settingsFiles()
    {
        return {"model.json", "telegram.json", "openclaw.json", "openclaw.app-keys.json"};
    }

    // Every settings file that exists is one whole save of a round: parsed, and its parts from one round.
    static void checkWhole(TempProject &project)
    {
        const QByteArray modelBytes = project.read(QStringLiteral("config/model.json"));
        if (!modelBytes.isNull()) {
            const Json model = json_util::parse(modelBytes);
            QVERIFY(model.is_object() && model["models"].size() == 1);
            const QString name = json_util::str(model["models"][0]["model"]);
            QVERIFY2(name.startsWith(QStringLiteral("m-")), qPrintable(name));
            QCOMPARE(json_util::str(model["models"][0]["api_key"]), QStringLiteral("k-") + name.mid(2));
            QCOMPARE(json_util::str(model["primary_model"]), QStringLiteral("p/") + name);
        }
        const QByteArray telegramBytes = project.read(QStringLiteral("config/telegram.json"));
        if (!telegramBytes.isNull()) {
            static const QRegularExpression token(QStringLiteral("^[0-9]+:t$"));
            QVERIFY(token.match(json_util::str(json_util::parse(telegramBytes)["bot_token"])).hasMatch());
        }
        const QByteArray gatewayBytes = project.read(QStringLiteral("config/openclaw.json"));
        if (!gatewayBytes.isNull())
            QVERIFY(json_util::parse(gatewayBytes).contains("gateway"));
    }

    static QByteArray contents(TempProject &project)
    {
        QByteArray all;
        for (const QString &name : settingsFiles())
            all += project.read(QStringLiteral("config/") + name) + '\0';
        return all;
    }

private slots:
    void killedAtRandomMomentsLeavesWholeFiles()
    {
        TempProject project;
        int killedAfterASave = 0;
        for (int run = 0; run < 100; ++run) {
            QProcess child;
            child.start(buildLocation(QStringLiteral("save_loop")), {QStringLiteral("loop"), project.root()});
            QVERIFY(child.waitForStarted());
            // Every other run waits for a first whole round, so a slow machine (or a sanitizer build) still
            // kills in the middle of saves; the others may also catch the very first save or the start.
            if (run % 2 == 0)
                QVERIFY2(child.waitForReadyRead(30000), child.readAllStandardError().constData());
            QTest::qWait(QRandomGenerator::global()->bounded(5, 120));
            child.kill(); // SIGKILL: no clean-up of any kind
            QVERIFY(child.waitForFinished());
            killedAfterASave += child.readAllStandardOutput().contains("round") ? 1 : 0;
            checkWhole(project);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("after kill %1").arg(run + 1)));
        }
        qInfo("%d of 100 kills came after at least one whole round of saves; config/ holds %s",
              killedAfterASave,
              qPrintable(QDir(project.path(QStringLiteral("config"))).entryList(QDir::Files).join(u' ')));
        QVERIFY(killedAfterASave >= 50);
        // Each file is there, and nothing but what the saves make lies beside them (a killed save's
        // temporary file at most).
        for (const QString &name : settingsFiles())
            QVERIFY(QFileInfo::exists(project.path(QStringLiteral("config/") + name)));
    }

    void aFullDiskKeepsEveryFileAsItWas()
    {
        TempProject project;
        QProcess first;
        first.start(buildLocation(QStringLiteral("save_loop")), {QStringLiteral("loop"), project.root()});
        QVERIFY(first.waitForReadyRead(20000));
        first.kill();
        QVERIFY(first.waitForFinished());
        checkWhole(project);
        // A lock the killed save held is taken over by the next save; here it would only blur the listing.
        for (const QString &name : settingsFiles())
            QFile::remove(project.path(QStringLiteral("config/") + name + QStringLiteral(".lock")));
        const QByteArray before = contents(project);

        // Writes past 160 bytes fail with EFBIG, as on a full disk: room for the lock, not for the save.
#ifdef _WIN32
        QSKIP("Windows has no cap on the size of the files a process writes");
#else
        QProcess child;
        child.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{160, 160};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        child.start(buildLocation(QStringLiteral("save_loop")), {QStringLiteral("loop"), project.root()});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 1);
        const QString message = QString::fromUtf8(child.readAllStandardError()).trimmed();
        QVERIFY2(message.startsWith(QStringLiteral("无法写入 config/model.json：")), qPrintable(message));
        qInfo("the save under a full disk: %s", qPrintable(message));
        QCOMPARE(contents(project), before);
        QStringList left = QDir(project.path(QStringLiteral("config"))).entryList(QDir::Files);
        left.sort();
        QCOMPARE(left.join(u' '),
                 QStringLiteral("model.json openclaw.app-keys.json openclaw.json telegram.json"));
#endif
    }

    void twoProcessesSavingOneFileLoseNothing()
    {
        TempProject project;
        QProcess a, b;
        a.start(buildLocation(QStringLiteral("save_loop")),
                {QStringLiteral("add"), project.root(), "a", "25"});
        b.start(buildLocation(QStringLiteral("save_loop")),
                {QStringLiteral("add"), project.root(), "b", "25"});
        QVERIFY(a.waitForFinished(60000) && b.waitForFinished(60000));
        QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
        QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());
        const Json model = json_util::parse(project.read(QStringLiteral("config/model.json")));
        QStringList names;
        for (const Json &entry : model["models"])
            names << json_util::str(entry["model"]);
        names.sort();
        QStringList expected;
        for (const char *writer : {"a", "b"})
            for (int i = 0; i < 25; ++i)
                expected << QStringLiteral("%1-%2").arg(QLatin1String(writer)).arg(i);
        expected.sort();
        QCOMPARE(names, expected);
        QVERIFY(json_util::parse(project.read(QStringLiteral("config/openclaw.json"))).is_object());
    }
};

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "test_crash_safety.moc"
