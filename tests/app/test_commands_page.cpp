/*
 * Shows the commands page over a fresh PageHarness in each test and works its quick command cards
 * by mouse. Results are read back from the card text, the clipboard, the harness messages and the
 * runner's recorded calls. Cards appear some time after the page does, so a test waits for seven
 * of them before it indexes the list.
 */
#include "features/commands/commands_page.h"
#include "features/commands/quick_command_card.h"
#include "page_harness.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

class TestCommandsPage : public QObject
{
    Q_OBJECT
private slots:
    void cardsShowTheLinesAndCopyThem()
    {
        PageHarness h;
        auto *page = h.show<CommandsPage>();
        QVERIFY(waitUntil([&] { return page->cards().size() == 7; }));
        QuickCommandCard *gateway = page->cards()[4];
        // The card reads "..." until its command line is known, so comparing before it changes
        // would race with the page.
        QVERIFY(waitUntil([&] { return gateway->commandText() != QStringLiteral("..."); }));
        QCOMPARE(gateway->commandText(),
                 QStringLiteral("\"%1\" \"%2\" \"gateway\" \"--port\" \"%3\" \"--verbose\"")
                     .arg(nativePath(portableNode), nativePath(QStringLiteral("openclaw/openclaw.mjs")))
                     .arg(h.port));
        QTest::mouseClick(gateway->copyButton(), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("已复制当前命令")));
        QCOMPARE(QGuiApplication::clipboard()->text(), gateway->commandText());
        QCOMPARE(gateway->openButton()->text(), QStringLiteral("打开命令行"));
    }

    void aMissingRuntimeIsSaid()
    {
        PageHarness h;
        QFile::remove(h.project.path(portableNode));
        auto *page = h.show<CommandsPage>();
        QVERIFY(waitUntil([&] { return page->cards().size() == 7; }));
        QuickCommandCard *status = page->cards().first();
        // The text must stay at "...", so there is no change to wait for; the pause gives an
        // unwanted update time to show.
        QTest::qWait(50);
        QCOMPARE(status->commandText(), QStringLiteral("..."));
        QTest::mouseClick(status->copyButton(), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("未找到可用的 Node 可执行文件")));
        QTest::mouseClick(status->openButton(), Qt::LeftButton);
        // Copy already left the same message, so waiting for it once more would pass at once; a
        // count of 2 proves that the open button reported too.
        QVERIFY(waitUntil([&] {
            return h.messages->history().count(QStringLiteral("未找到可用的 Node 可执行文件")) == 2;
        }));
        QVERIFY(h.runner->calls.isEmpty());
    }

    void openingTheConsole()
    {
        PageHarness h;
        h.project.write(QStringLiteral("bin/xterm"), "#!/bin/sh\n");
        QFile::setPermissions(h.project.path(QStringLiteral("bin/xterm")),
                              QFile::ReadOwner | QFile::ExeOwner);
        // With PATH naming the project's bin folder, the stub xterm written above can be found
        // without a real terminal installed.
        ScopedEnv path("PATH", h.project.path(QStringLiteral("bin")).toUtf8());
        auto *page = h.show<CommandsPage>();
        QVERIFY(waitUntil([&] { return page->cards().size() == 7; }));
        QTest::mouseClick(page->cards().first()->openButton(), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("已打开命令行，当前命令已预填")));
        QCOMPARE(h.runner->calls.size(), 1);
        if (Platform::hostOs() == HostOs::Windows) // PowerShell opens the console window and returns
            QCOMPARE(h.runner->calls.first().program, QStringLiteral("powershell.exe"));
        else
            QVERIFY(h.runner->calls.first().detached);
        QCOMPARE(h.runner->calls.first().workingDirectory, h.project.root());
    }
};

QTEST_MAIN(TestCommandsPage)
#include "test_commands_page.moc"
