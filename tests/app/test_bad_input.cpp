#include "app/pelidor_app.h"
#include "app/startup.h"
#include "page_harness.h"

#include <QDir>
#include <QLabel>

// Broken settings files met at start-up: each is named in a clear message, the app keeps working, and no
// byte of the user's file is lost: it stays as it was, or a copy of it is kept before it is replaced.
class TestBadInput : public QObject
{
    Q_OBJECT
private:
    // What the window and its message bar say now.
    static QString shownText(PelidorApp &app)
    {
        QStringList texts = app.messages().history();
        for (QLabel *label : app.window().findChildren<QLabel *>())
            if (label->isVisibleTo(&app.window()))
                texts << label->text();
        return texts.join(u'\n');
    }

    // The original bytes are in the file, or in a copy kept beside it.
    static bool kept(TempProject &project, const QString &file, const QByteArray &original)
    {
        if (project.read(QStringLiteral("config/") + file) == original)
            return true;
        const QDir config(project.path(QStringLiteral("config")));
        for (const QString &copy : config.entryList({file + QStringLiteral(".unreadable-*")}, QDir::Files))
            if (project.read(QStringLiteral("config/") + copy) == original)
                return true;
        return false;
    }

private slots:
    void aBrokenFileIsNamedAndKept_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("said");

        const QString modelFailure = QStringLiteral("读取模型配置失败：config/model.json");
        const QString telegramFailure = QStringLiteral("读取 Telegram 配置失败：config/telegram.json");
        QByteArray junk(5 * 1024 * 1024, '\0');
        for (qsizetype i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 7919) % 251);
        QTest::newRow("model: truncated")
            << "model.json" << QByteArray("{\"models\":[{\"provider\":\"a\",\"mo") << "/models"
            << modelFailure;
        QTest::newRow("model: an array") << "model.json" << QByteArray("[1,2]") << "/models" << modelFailure;
        QTest::newRow("model: models a text")
            << "model.json" << QByteArray(R"({"models":"x"})") << "/models" << modelFailure;
        QTest::newRow("model: numbers for texts")
            << "model.json" << QByteArray(R"({"primary_model":5,"models":[{"provider":1,"model":2}]})")
            << "/models" << modelFailure;
        QTest::newRow("model: 5 MB of junk") << "model.json" << junk << "/models" << modelFailure;
        QTest::newRow("model: invalid UTF-8")
            << "model.json" << QByteArray("{\"models\":[{\"provider\":\"\xff\xfe\",\"model\":\"a\"}]}")
            << "/models" << modelFailure;
        QTest::newRow("telegram: truncated")
            << "telegram.json" << QByteArray("{\"enabled\": ") << "/channels" << telegramFailure;
        QTest::newRow("telegram: numbers for texts")
            << "telegram.json" << QByteArray(R"({"enabled":true,"bot_token":123,"admin_id":[4]})")
            << "/channels" << telegramFailure;
        QTest::newRow("app settings: not JSON")
            << "app.json" << QByteArray("{theme: dark") << "/settings"
            << QStringLiteral("config/app.json 无法读取，已按默认设置启动：");
        QTest::newRow("gateway file: JSON5 comments")
            << "openclaw.json" << QByteArray("// my notes\n{ gateway: { port: 18789, }, }\n") << "/"
            << QStringLiteral("原文件已另存为 config/openclaw.json.unreadable-");
    }

    void aBrokenFileIsNamedAndKept()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, route);
        QFETCH(QString, said);
        PageHarness h;
        h.project.write(QStringLiteral("config/") + file, content);
        const QString before = QDir::currentPath();
        QDir::setCurrent(h.project.root()); // start-up finds the folder from where it runs
        std::unique_ptr<PelidorApp> app;
        drive(startUp(*h.scope, app));
        QDir::setCurrent(before);
        QVERIFY(app);
        app->appRouterProvider().go(route);
        // A save elsewhere regenerates openclaw.json: refused while a settings file is broken, and a broken
        // openclaw.json is kept aside first.
        (void)failureOf(h.scope->configRepositoryProvider().saveWeixinConfig(WeixinConfig{true}));
        QVERIFY2(waitUntil([&] { return shownText(*app).contains(said); }, 15000),
                 qPrintable(shownText(*app)));
        QVERIFY(kept(h.project, file, content));
        // The app still works: every page opens.
        for (const QString &other :
             {QStringLiteral("/about"), QStringLiteral("/models"), QStringLiteral("/channels")}) {
            app->appRouterProvider().go(other);
            const QString name = QStringLiteral("page") + other.mid(1);
            QVERIFY2(waitUntil([&] {
                         const QWidget *page = app->window().findChild<QWidget *>(name);
                         return page && page->isVisibleTo(&app->window());
                     }),
                     qPrintable(name));
        }
        QVERIFY(kept(h.project, file, content));
    }

    void aByteOrderMarkIsReadThrough()
    {
        PageHarness h;
        h.project.write(QStringLiteral("config/model.json"), "\xef\xbb\xbf" + readyModelJson);
        const ModelConfig config = drive(h.scope->configRepositoryProvider().loadModelConfig());
        QCOMPARE(config.primaryModelRef, QStringLiteral("openai/gpt-4o"));
    }
};

QTEST_MAIN(TestBadInput)
#include "test_bad_input.moc"
