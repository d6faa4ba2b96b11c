#include "features/shared/maintenance_action_card.h"
#include "features/shared/pairing_management_drawer.h"
#include "features/updates/backup_list_panel.h"
#include "features/updates/updates_page.h"
#include "page_harness.h"
#include "support/local_http_server.h"

#include <QDialog>
#include <QPushButton>

namespace {
QDialog *updateDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("updateInfoDialog") && widget->isVisible())
            return static_cast<QDialog *>(widget);
    return nullptr;
}

QStringList dialogTexts(QDialog *dialog)
{
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}
} // namespace

class TestUpdatesPage : public QObject
{
    Q_OBJECT
private:
    LocalHttpServer::Reply manifest(const QByteArray &json, int delayMs = 0)
    {
        LocalHttpServer::Reply reply = LocalHttpServer::answer(200, json);
        reply.delayMs = delayMs;
        return reply;
    }

private slots:
    void checkButtonsWaitForTheFirstAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("launcherLine");
        QTest::addColumn<QString>("runtimeLine");
        QTest::newRow("answered") << 200 << "发现新版本: 9.9.9"
                                  << "已是最新版本";
        QTest::newRow("failed") << 500 << "检查更新失败，请检查网络连接。"
                                << "已是最新版本";
    }
    void checkButtonsWaitForTheFirstAnswer()
    {
        QFETCH(int, status);
        QFETCH(QString, launcherLine);
        QFETCH(QString, runtimeLine);
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        LocalHttpServer::Reply reply = LocalHttpServer::answer(
            status, R"({"launcher": {"version": "9.9.9"}, "runtime": {"version": "2026.3.24"}})");
        reply.delayMs = 300;
        server.script(QStringLiteral("/manifest.json"), {reply});
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        auto *page = h.show<UpdatesPage>();
        QVERIFY(!page->launcherCard()->primaryButton()->isEnabled());
        QVERIFY(!page->runtimeCard()->primaryButton()->isEnabled());
        QCOMPARE(page->launcherCard()->firstFact(), QStringLiteral("正在检查..."));
        QVERIFY(waitUntil([&] { return page->runtimeCard()->primaryButton()->isEnabled(); }));
        QVERIFY(page->launcherCard()->primaryButton()->isEnabled());
        QCOMPARE(page->launcherCard()->firstFact(), launcherLine);
        QVERIFY(waitUntil([&] { return page->runtimeCard()->secondFact() == QStringLiteral("2026.3.24"); }));
        QCOMPARE(page->runtimeCard()->firstFact(), runtimeLine);
        QVERIFY(!page->runtimeCard()->secondaryButton()->isEnabled()); // nothing to roll back to
    }

    void checkingOfflineSaysSo()
    {
        PageHarness h(QStringLiteral("https://127.0.0.1:%1").arg(freeLocalPort()),
                      LocalHttpServer::testTls());
        auto *page = h.show<UpdatesPage>();
        QVERIFY(waitUntil([&] { return page->runtimeCard()->primaryButton()->isEnabled(); }));
        QTest::mouseClick(page->runtimeCard()->primaryButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] {
            return !h.messages->history().isEmpty() &&
                   h.messages->history().last().startsWith(QStringLiteral("检查更新失败，请检查网络连接。 "));
        }));
        QVERIFY(!updateDialog());
    }

    void upToDateRuntimeOffersNothing()
    {
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        server.script(QStringLiteral("/manifest.json"),
                      {manifest(R"({"runtime": {"version": "2026.3.24"}})")});
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        auto *page = h.show<UpdatesPage>();
        QVERIFY(waitUntil([&] { return page->runtimeCard()->primaryButton()->isEnabled(); }));
        QTest::mouseClick(page->runtimeCard()->primaryButton(), Qt::LeftButton);
        QVERIFY(waitUntil([] { return updateDialog() != nullptr; }));
        QDialog *dialog = updateDialog();
        QVERIFY(dialogTexts(dialog).contains(QStringLiteral("已是最新版本，无需更新。")));
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("startUpdate")));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("closeUpdateInfo")),
                          Qt::LeftButton);
        QVERIFY(waitUntil([] { return updateDialog() == nullptr; }));
    }

    void applicationPackageMissingForThisPlatform()
    {
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        server.script(
            QStringLiteral("/manifest.json"),
            {manifest(
                R"({"launcher": {"version": "9.9.9", "packages": {"windows": "https:\/\/x/w.zip"}}})")});
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        auto *page = h.show<UpdatesPage>();
        QVERIFY(waitUntil([&] { return page->launcherCard()->primaryButton()->isEnabled(); }));
        QTest::mouseClick(page->launcherCard()->primaryButton(), Qt::LeftButton);
        QVERIFY(waitUntil([] { return updateDialog() != nullptr; }));
        QTest::mouseClick(updateDialog()->findChild<QPushButton *>(QStringLiteral("startUpdate")),
                          Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("当前平台暂无可用的更新包。")));
    }

    void runtimeUpdateThenRollback()
    {
        TempProject scratch;
        writeZip(
            scratch.path(QStringLiteral("r.zip")),
            {{QStringLiteral("openclaw/package.json"), R"({"name": "openclaw", "version": "2026.9.1"})", {}},
             {QStringLiteral("openclaw/openclaw.mjs"), "// new", {}}});
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        server.script(QStringLiteral("/r.zip"),
                      {LocalHttpServer::answer(200, scratch.read(QStringLiteral("r.zip")))});
        server.script(QStringLiteral("/manifest.json"),
                      {manifest(QStringLiteral(
                                    "{\"runtime\": {\"version\": \"2026.9.1\", \"releaseNotes\": \"新功能\", "
                                    "\"url\": \"%1\"}}")
                                    .arg(server.url(QStringLiteral("/r.zip")))
                                    .toUtf8())});
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        auto *page = h.show<UpdatesPage>();
        QVERIFY(waitUntil([&] { return page->runtimeCard()->primaryButton()->isEnabled(); }));
        QCOMPARE(page->runtimeCard()->firstFact(), QStringLiteral("发现新版本: 2026.9.1"));
        QTest::mouseClick(page->runtimeCard()->primaryButton(), Qt::LeftButton);
        QVERIFY(waitUntil([] { return updateDialog() != nullptr; }));
        QVERIFY(dialogTexts(updateDialog()).contains(QStringLiteral("新功能")));
        QTest::mouseClick(updateDialog()->findChild<QPushButton *>(QStringLiteral("startUpdate")),
                          Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("运行时更新完成，微信插件已同步更新。")));
        QVERIFY(waitUntil([&] {
            return page->runtimeCard()->secondFact() == QStringLiteral("2026.9.1") &&
                   page->runtimeCard()->secondaryButton()->isEnabled();
        }));
        QCOMPARE(page->runtimeCard()->progressText(), QString());

        QTest::mouseClick(page->runtimeCard()->secondaryButton(), Qt::LeftButton);
        QVERIFY(waitUntil([] { return openDialog() != nullptr; }));
        QTest::mouseClick(openDialog()->confirmButton(), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("已回滚到上一个版本。")));
        QVERIFY(waitUntil([&] {
            return page->runtimeCard()->secondFact() == QStringLiteral("2026.3.24") &&
                   !page->runtimeCard()->secondaryButton()->isEnabled();
        }));
    }

    void backupsFromCardToDrawer()
    {
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        PageHarness h(server.baseUrl(), LocalHttpServer::testTls());
        h.project.write(QStringLiteral("config/model.json"), "{}");
        auto *page = h.show<UpdatesPage>();
        QVERIFY(waitUntil([&] { return page->backupCard()->secondFact() == QStringLiteral("暂无备份"); }));
        QTest::mouseClick(page->backupCard()->primaryButton(), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("配置已备份。")));
        QVERIFY(waitUntil([&] {
            return QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$"))
                .match(page->backupCard()->secondFact())
                .hasMatch();
        }));
        QTest::mouseClick(page->backupCard()->secondaryButton(), Qt::LeftButton);
        BackupListPanel *panel = nullptr;
        QVERIFY(waitUntil([&] {
            panel = h.window.findChild<BackupListPanel *>();
            return panel && !panel->isLoading();
        }));
        QCOMPARE(panel->rowTexts().size(), 1);
        QVERIFY(panel->rowTexts().first().startsWith(page->backupCard()->secondFact() + QLatin1Char(':')));
        QTest::mouseClick(panel->deleteButton(0), Qt::LeftButton);
        QVERIFY(waitUntil([] { return openDialog() != nullptr; }));
        QTest::mouseClick(openDialog()->confirmButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return panel->emptyText() == QStringLiteral("暂无备份"); }));
        QVERIFY(waitUntil([&] { return page->backupCard()->secondFact() == QStringLiteral("暂无备份"); }));
    }
};

QTEST_MAIN(TestUpdatesPage)
#include "test_updates_page.moc"
