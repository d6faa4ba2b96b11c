#include "core/platform/process_tree.h"
#include "core/runtime/config_validator.h"
#include "core/runtime/runtime_controller.h"
#include "features/workspace/workspace_page.h"
#include "features/workspace/workspace_status_card.h"
#include "page_harness.h"

#include <QPushButton>
#include <QSignalSpy>

namespace {
// Validations the stand-in ran, in order.
QList<Json> validations(const TempProject &project)
{
    QList<Json> runs;
    // The newline that ends the last record leaves an empty piece after it; blank pieces are
    // skipped so that the list's size equals the number of runs.
    for (const QByteArray &line : project.read(QStringLiteral("openclaw/validations.jsonl")).split('\n'))
        if (!line.trimmed().isEmpty())
            runs << json_util::parse(line);
    return runs;
}

// One issue in two forms: as the runtime reports it, and as the app words it, with the path, the
// place to change it, the message and the allowed values joined by " / ".
const QByteArray streamingIssue =
    R"({"path":"channels.telegram.streaming","message":"Invalid option","allowedValues":["off","partial"]})";
const QString streamingLine = QStringLiteral(
    "channels.telegram.streaming（在「消息平台 / Telegram」修改）：Invalid option（可选：off / partial）");
} // namespace

class TestConfigValidator : public QObject
{
    Q_OBJECT
private:
    // Owns the scope that m_validator is borrowed from, so the pointer must not be used after a
    // reset; init() fetches it anew.
    std::unique_ptr<PageHarness> m_h;
    ConfigValidator *m_validator = nullptr;

    // Both arguments are spliced in as raw JSON and have to be complete objects. The whole file is
    // replaced, so a call that leaves out gateway sets it back to a ready one.
    void validateBehaviour(const QByteArray &validate, const QByteArray &gateway = R"({"mode":"ready"})")
    {
        m_h->project.write(QStringLiteral("openclaw/standin.json"),
                           "{\"validate\": " + validate + ", \"gateway\": " + gateway + "}");
    }
    // Regenerates openclaw.json through the app's store, which asks for a validation.
    void regenerate() { drive(m_h->scope->configRepositoryProvider().syncRuntimeFiles()); }
    // The spy starts listening here, so a run that finished earlier is not seen. Call it soon
    // after the request, while the debounce still holds the run back.
    bool waitForRun(int limitMs = 10000)
    {
        QSignalSpy finished(m_validator, &ConfigValidator::finished);
        return finished.wait(limitMs);
    }

private slots:
    void init()
    {
        m_h = std::make_unique<PageHarness>();
        m_h->project.write(QStringLiteral("config/model.json"), readyModelJson);
        m_validator = &m_h->scope->configValidatorProvider();
        // Short enough to keep the tests quick, long enough for several requests in a row to fall
        // into one run.
        m_validator->setDebounce(std::chrono::milliseconds(100));
    }
    void cleanup() { m_h.reset(); }

    void issuesAreParsedAndMappedToTheAppsPlaces_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("described"); // empty: valid; "unknown": no answer
        QTest::newRow("valid") << QByteArray(R"({"valid":true,"path":"x","issues":[]})") << QStringList();
        QTest::newRow("warnings before the answer")
            << QByteArray("[plugins] warn: slow\n{\"valid\":true}\n") << QStringList();
        // A mapped path has to match whole segments: channels.telegramx.a merely begins with the
        // letters of channels.telegram, so it gets no place, and neither does logging.level.
        // Allowed values need not be strings: [1,true] is shown as "1 / true".
        QTest::newRow("every mapped place")
            << QByteArray(R"({"valid":false,"issues":[
                {"path":"agents.defaults.model.primary","message":"Unknown model"},
                {"path":"agents.defaults.models","message":"Expected object"},
                {"path":"channels.telegram.streaming","message":"Invalid option","allowedValues":["off","partial"]},
                {"path":"channels.openclaw-weixin","message":"unknown channel id"},
                {"path":"gateway.bind","message":"Invalid","allowedValues":[1,true]},
                {"path":"logging.level","message":"Expected string"},
                {"path":"channels.telegramx.a","message":"m"}]})")
            << QStringList{
                   QStringLiteral("agents.defaults.model.primary（在「模型中心」修改）：Unknown model"),
                   QStringLiteral("agents.defaults.models（在「模型中心」修改）：Expected object"),
                   streamingLine,
                   QStringLiteral(
                       "channels.openclaw-weixin（在「消息平台 / 微信」修改）：unknown channel id"),
                   QStringLiteral("gateway.bind（在「设置」修改）：Invalid（可选：1 / true）"),
                   QStringLiteral("logging.level：Expected string"),
                   QStringLiteral("channels.telegramx.a：m")};
        // A bare false still yields one issue, for the file as a whole, so that the user is given
        // something to read.
        QTest::newRow("invalid without issues")
            << QByteArray(R"({"valid":false})")
            << QStringList{QStringLiteral("（整个文件）：OpenClaw 认为配置无效")};
        QTest::newRow("not an answer")
            << QByteArray("error: unknown command 'validate'") << QStringList{"unknown"};
        // Only a JSON boolean counts as a verdict; the string "yes" is taken as no answer, not as
        // true.
        QTest::newRow("valid is not a flag") << QByteArray(R"({"valid":"yes"})") << QStringList{"unknown"};
    }
    void issuesAreParsedAndMappedToTheAppsPlaces()
    {
        QFETCH(QByteArray, output);
        QFETCH(QStringList, described);
        const std::optional<ConfigValidation> result = config_validation::parse(output);
        // The marker stands for an empty optional. That is different from an empty list, which
        // means that the runtime accepted the file.
        if (described == QStringList{"unknown"}) {
            QVERIFY(!result);
            return;
        }
        QVERIFY(result);
        QStringList lines;
        for (const ConfigIssue &issue : result->issues)
            lines << config_validation::describe(issue);
        QCOMPARE(lines, described);
        QCOMPARE(result->valid(), described.isEmpty());
    }

    void aBurstGivesOneRunAnUnchangedFileNoneAndRunsNeverOverlap()
    {
        validateBehaviour(R"({"delayMs":400})");
        regenerate();
        regenerate();
        regenerate();
        QVERIFY(waitForRun());
        // Three times the debounce, which leaves a wrongly queued further run time to begin before
        // the runs are counted.
        QTest::qWait(300);
        QCOMPARE(validations(m_h->project).size(), 1);
        QVERIFY(m_validator->latest() && m_validator->latest()->valid());
        // The same content again: known, not validated twice.
        regenerate();
        // regenerate() asks by way of the store and this asks directly; neither may start a run
        // while the content is the same.
        m_validator->request();
        QTest::qWait(600);
        QCOMPARE(validations(m_h->project).size(), 1);

        // A change while a run is under way: validated after it, not beside it.
        m_h->writeSettings(QStringLiteral("telegram.json"), completeTelegramJson);
        regenerate();
        // The next change must land in the middle of a run. Without this wait both changes could
        // fall into one debounce period and give a single run.
        QVERIFY(waitUntil([&] { return m_validator->isRunning(); }));
        m_h->writeSettings(QStringLiteral("telegram.json"),
                           R"({"enabled":true,"bot_token":"9:x","admin_id":"1"})");
        regenerate();
        // One run came from the burst and one comes from each of the two changes, hence 3.
        QVERIFY(
            waitUntil([&] { return validations(m_h->project).size() == 3 && !m_validator->isRunning(); }));
        const QList<Json> runs = validations(m_h->project);
        // Each run is scripted to take 400 ms, so runs that follow one another are stamped at
        // least that far apart; a smaller gap would mean that they overlapped.
        QVERIFY(runs[2]["at"].get<qint64>() - runs[1]["at"].get<qint64>() >= 400);
        QVERIFY(json_util::str(runs[2]["config"]).contains(QStringLiteral("9:x")));
        QCOMPARE(runs[0]["args"].dump(), std::string(R"(["config","validate","--json"])"));
    }

    void anInvalidResultRefusesTheStartAndTheCardShowsTheIssues()
    {
        validateBehaviour("{\"issues\": [" + streamingIssue + "]}");
        auto *page = m_h->show<WorkspacePage>();
        Q_UNUSED(page);
        regenerate();
        QVERIFY(waitForRun());
        auto *card = m_h->find<WorkspaceStatusCard>(QStringLiteral("gatewayCard"));
        QVERIFY(waitUntil([&] { return named<QLabel>(card, "gatewayConfigSummary")->isVisible(); }));
        QCOMPARE(named<QLabel>(card, "gatewayConfigSummary")->text(), QStringLiteral("配置有 1 个问题"));
        // The summary gives just the number of issues; the list stays folded until the details
        // button is pressed.
        QVERIFY(!named<QLabel>(card, "gatewayConfigIssues")->isVisible());
        QTest::mouseClick(named<QPushButton>(card, "gatewayConfigDetails"), Qt::LeftButton);
        QVERIFY(named<QLabel>(card, "gatewayConfigIssues")->isVisible());
        QCOMPARE(named<QLabel>(card, "gatewayConfigIssues")->text(), QStringLiteral("• ") + streamingLine);

        QVERIFY(waitUntil([&] { return named<QPushButton>(card, "gatewayPrimary")->isEnabled(); }));
        QTest::mouseClick(named<QPushButton>(card, "gatewayPrimary"), Qt::LeftButton); // 启动
        const QString refused = QStringLiteral("未启动 OpenClaw：配置有 1 个问题：\n• ") + streamingLine;
        QVERIFY(m_h->waitForMessage(refused));
        // Without a pid file the refusal came before a gateway was launched, not after one had
        // failed.
        QVERIFY(!m_h->project.exists(QStringLiteral("openclaw/gateway.pid")));
    }

    void aFailedStartNamesTheIssuesInsteadOfTheLog()
    {
        // Nothing known before the start; the gateway refuses the file.
        validateBehaviour("{\"issues\": [" + streamingIssue + "]}",
                          R"({"mode":"fail","reason":"Config invalid"})");
        // A minute's debounce keeps a background run from answering first, so the issues in the
        // failure text have to come from a validation made for this start. They replace the
        // gateway's own "Config invalid".
        m_validator->setDebounce(std::chrono::seconds(60));
        const QString failure = failureOf(m_h->scope->runtimeControllerProvider().start());
        QCOMPARE(failure, QStringLiteral("启动失败：配置有 1 个问题：\n• ") + streamingLine);
    }

    // After a runtime update or rollback the old runtime's verdict no longer refuses a start.
    void anotherRuntimeJudgesAnew()
    {
        validateBehaviour("{\"issues\": [" + streamingIssue + "]}");
        regenerate();
        QVERIFY(waitForRun(60000));
        QVERIFY(m_validator->cachedForCurrentFile() && !m_validator->cachedForCurrentFile()->valid());
        validateBehaviour("{}"); // the new runtime accepts the file
        // The file itself has not changed, so its cached verdict would otherwise still hold. The
        // call drops both the cached and the latest result and also asks for a new run: nothing
        // else does before the wait below.
        m_validator->runtimeChanged();
        QVERIFY(!m_validator->cachedForCurrentFile());
        QVERIFY(!m_validator->latest());
        QVERIFY(waitForRun(60000));
        QVERIFY(m_validator->latest() && m_validator->latest()->valid());
    }

    void withoutAnAnswerTheAppBehavesAsBefore_data()
    {
        QTest::addColumn<QByteArray>("validate");
        QTest::newRow("no such command") << QByteArray(R"({"mode":"missing"})");
        QTest::newRow("crashes") << QByteArray(R"({"mode":"crash"})");
        QTest::newRow("hangs past the limit") << QByteArray(R"({"mode":"hang"})");
    }
    void withoutAnAnswerTheAppBehavesAsBefore()
    {
        QFETCH(QByteArray, validate);
        validateBehaviour(validate, R"({"mode":"fail","reason":"EADDRINUSE 18789"})");
        // Long enough for Node to start on a loaded machine: the hanging validator must have begun.
        m_validator->setLimit(std::chrono::seconds(10));
        regenerate();
        // The signal comes even when there is no verdict. The wait has to outlast the 10 second
        // limit, which the hanging row uses up in full.
        QVERIFY(waitForRun(60000));
        QVERIFY(!m_validator->latest());
        QVERIFY(!m_validator->cachedForCurrentFile());
        // The start is not refused, and its failure quotes the log as before.
        QCOMPARE(failureOf(m_h->scope->runtimeControllerProvider().start()),
                 QStringLiteral("启动失败：EADDRINUSE 18789"));
        QCOMPARE(validations(m_h->project).size(), 1); // the unknown answer is kept too
    }

    void aRunUnderWayEndsWithTheApp()
    {
        validateBehaviour(R"({"mode":"hang"})");
        regenerate();
        // Polls the record instead of isRunning(), because the process id needed below is taken
        // from it.
        QVERIFY(waitUntil([&] { return !validations(m_h->project).isEmpty(); }, 60000));
        const qint64 pid = validations(m_h->project).first().value("pid", qint64(0));
        QVERIFY(pid > 0 && process_tree::isAlive(pid));
        // The hanging child does not end by itself, so its death must come from this teardown. The
        // id was read beforehand because the project goes away with the harness.
        m_h.reset();
        QVERIFY(waitUntil([&] { return !process_tree::isAlive(pid); }, 10000));
    }
};

QTEST_MAIN(TestConfigValidator)
#include "test_config_validator.moc"
