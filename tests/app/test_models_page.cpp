/*
 * Drives the models page with simulated mouse, key and input-method events and checks both what it
 * shows and what lands in the project folder's config files. A test builds its own PageHarness,
 * writes config/model.json where it needs one, and then shows the page, mostly through showPage(),
 * which waits for the controller's first state. Widgets are reached by object name: EditorView
 * gathers those of the editor, tileButton() and testLineOf() those of a tile. Saves, deletions and
 * model tests finish later than the click that starts them, so the tests wait for a message or a
 * widget change before they compare.
 */
#include "features/models/models_page.h"
#include "page_harness.h"
#include "support/local_http_server.h"

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {
// The model editor's widgets, found by their object names.
struct EditorView
{
    explicit EditorView(ModelEditorCard *editor) : card(editor) {}
    // findChild() searches the whole tree below the card and gives null when no child has both
    // this name and this type, so renaming an object in the editor shows up here as a null
    // pointer.
    template <typename T> T *named(const char *name) const
    {
        return card->findChild<T *>(QLatin1String(name));
    }

    // Has to stay the first member: members are initialised in declaration order, and each named()
    // call below reads card.
    ModelEditorCard *card;
    // The pointers are looked up once, when the view is made, and belong to that one editor. When
    // the drawer is opened again, take a new view with viewOf().
    QComboBox *providerBox = named<QComboBox>("providerBox");
    QComboBox *choiceBox = named<QComboBox>("choiceBox");
    QWidget *signInBlock = named<QWidget>("signInBlock");
    QLabel *signInHeading = named<QLabel>("signInHeading");
    QLabel *signInHint = named<QLabel>("signInHint");
    QPushButton *signInButton = named<QPushButton>("signInButton");
    QLineEdit *aliasField = named<QLineEdit>("aliasField");
    QLineEdit *modelField = named<QLineEdit>("modelField");
    QLineEdit *baseUrlField = named<QLineEdit>("baseUrlField");
    QLineEdit *apiKeyField = named<QLineEdit>("apiKeyField");
    QToolButton *apiKeyReveal = named<QToolButton>("revealApiKey");
    QWidget *baseUrlRow = named<QWidget>("baseUrlRow");
    QWidget *apiKeyRow = named<QWidget>("apiKeyRow");
    QLabel *apiKeyExplanation = named<QLabel>("apiKeyExplanation");
    HowToGet *apiKeyHelp = named<HowToGet>("apiKeyHelp");
    QWidget *suggestions = named<QWidget>("suggestions");
    QPushButton *saveButton = named<QPushButton>("saveModel");
    QPushButton *saveAndTestButton = named<QPushButton>("saveAndTestModel");
};

// Keeps a null editor away from EditorView, whose member initialisers would call findChild() on
// it. The caller checks the optional before using it.
std::optional<EditorView> viewOf(ModelEditorCard *editor)
{
    if (!editor)
        return std::nullopt;
    return EditorView(editor);
}

// A button of a model's tile by its name ("tileEdit", "tileTest", "tileFallback", "tileDelete").
QPushButton *tileButton(ModelRegistryTile *tile, const char *name)
{
    return tile->findChild<QPushButton *>(QLatin1String(name));
}

// Finds the line even while it is hidden, so a test has to ask isHidden() separately to know
// whether the user sees it.
QLabel *testLineOf(ModelRegistryTile *tile)
{
    return tile->findChild<QLabel *>(QStringLiteral("modelTestLine"));
}
} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot it is named after. Helpers therefore sit under plain private, where they are not
// run.
class TestModelsPage : public QObject
{
    Q_OBJECT
private:
    // Write config/model.json before calling this: the controller's first state is awaited here,
    // so the tiles can be read right after it returns. Tests that expect the read to fail call
    // h.show() themselves and wait for the status label.
    ModelsPage *showPage(PageHarness &h)
    {
        auto *page = h.show<ModelsPage>();
        drive(h.scope->modelCenterControllerProvider().state().next());
        return page;
    }
    // The editor of a new model, or null when the button did not open it (the caller verifies).
    std::optional<EditorView> openCreate(ModelsPage *page)
    {
        QTest::mouseClick(page->registry()->createButton(), Qt::LeftButton);
        return viewOf(page->editor());
    }
    // Acts like a user's pick. setCurrentIndex() alone does not emit activated(), which QComboBox
    // keeps for choices made by the user, so it is emitted by hand. An id the box does not hold
    // gives index -1, which clears the selection instead of failing here.
    void choose(QComboBox *box, const QString &id)
    {
        const int index = box->findData(id);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

private slots:

    // 测试 on a tile runs one turn through the (stand-in) runtime against a model service on 127.0.0.1 and
    // shows why it failed; the key corrected and 保存并测试 shows the pass on the rebuilt tile.
    void aModelIsTestedFromItsTileAndAfterASave()
    {
        PageHarness h;
        LocalHttpServer service;
        // Two answers for the same path, used in order: the first test of the model gets the 401,
        // the one after the save gets the 200. The model's base_url ends in /v1, and the runtime
        // adds /chat/completions to it.
        service.script(QStringLiteral("/v1/chat/completions"),
                       {LocalHttpServer::answer(401, "{\"error\":{\"message\":\"bad key\"}}"),
                        LocalHttpServer::answer(200, "{\"choices\":[{\"message\":{\"content\":\"好\"}}]}")});
        h.project.write(QStringLiteral("config/model.json"),
                        QStringLiteral("{\"primary_model\":\"vllm/qwen\",\"models\":[{\"provider\":\"vllm\","
                                       "\"auth_choice\":\"vllm\",\"model\":\"qwen\",\"api_key\":\"sk-wrong\","
                                       "\"base_url\":\"%1\"}]}")
                            .arg(service.url(QStringLiteral("/v1")))
                            .toUtf8());
        auto *page = showPage(h);
        // value(0) gives null for an empty list, where operator[] would assert, so a missing tile
        // is reported by the check below.
        ModelRegistryTile *tile = page->registry()->tiles().value(0);
        QVERIFY(tile);
        QVERIFY(testLineOf(tile)->isHidden());

        QTest::mouseClick(tileButton(tile, "tileTest"), Qt::LeftButton);
        // The button is disabled for as long as the test runs; the waits below take its being
        // enabled again as the end of the test.
        QVERIFY(!tileButton(tile, "tileTest")->isEnabled());
        // Said at once; where the look at the gateway's port has already answered (Windows refuses a
        // connection at once), the next line is there already.
        const QString first = testLineOf(tile)->text();
        QVERIFY2(first == QStringLiteral("正在通过 OpenClaw 测试这个模型…") ||
                     first.startsWith(QStringLiteral("OpenClaw 未运行，本次测试需要十几秒")),
                 qPrintable(first));
        // The gateway is not running: the wait is said with its reason.
        QVERIFY(waitUntil([&] {
            // The second condition ends the wait early if the test finishes without this text ever
            // being seen; the check after the wait then fails at once instead of after the time
            // limit.
            return testLineOf(tile)->text() ==
                       QStringLiteral("OpenClaw 未运行，本次测试需要十几秒（较忙的电脑上可能更久）…") ||
                   tileButton(tile, "tileTest")->isEnabled();
        }));
        QVERIFY(!tileButton(tile, "tileTest")->isEnabled());
        // A long limit, because the line on the tile has just announced a wait of well over ten
        // seconds, and longer on a busy machine.
        QVERIFY(waitUntil([&] { return tileButton(tile, "tileTest")->isEnabled(); }, 60000));
        QCOMPARE(testLineOf(tile)->text(),
                 QStringLiteral("API Key 被拒绝（401/403）：请检查 API Key 是否填写正确、是否已过期。"));
        QCOMPARE(testLineOf(tile)->property("textStyle").toString(), QStringLiteral("error"));
        QVERIFY(tile->chips().contains(QStringLiteral("测试未通过")));
        QVERIFY(!testLineOf(tile)->isHidden());

        QTest::mouseClick(tileButton(tile, "tileEdit"), Qt::LeftButton);
        std::optional<EditorView> editor = viewOf(page->editor());
        QVERIFY(editor);
        // Typing replaces the selection. Without it the new key would be added to the sk-wrong
        // already in the field, and the Authorization header checked at the end would not match.
        editor->apiKeyField->selectAll();
        QTest::keyClicks(editor->apiKeyField, QStringLiteral("sk-right"));
        QTest::mouseClick(editor->saveAndTestButton, Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("模型已保存，正在测试…")));
        // Looks the tile up again on each call, because the save rebuilds the tiles and the
        // earlier pointer must not be used after that. While there is no tile or its line is
        // hidden it gives an empty text, so the wait simply goes on.
        const auto line = [&] {
            ModelRegistryTile *shown = page->registry()->tiles().value(0);
            return shown && !testLineOf(shown)->isHidden() ? testLineOf(shown)->text() : QString();
        };
        // Only the beginning is compared, since the time the model took follows it and differs
        // from run to run.
        QVERIFY(waitUntil([&] { return line().startsWith(QStringLiteral("测试通过：模型回复“好”，用时 ")); },
                          60000));
        QVERIFY(page->registry()->tiles().value(0)->chips().contains(QStringLiteral("测试通过")));
        // One request for each of the two tests. The last one carries the corrected key, which
        // shows that the test after the save used the saved key and not the old one.
        QCOMPARE(service.requests.size(), 2);
        QCOMPARE(service.requests.last().headers.value("authorization"), QByteArray("Bearer sk-right"));
    }
    void emptyPage()
    {
        PageHarness h;
        auto *page = showPage(h);
        // No model.json was written, and that is not an error: the status label stays hidden and
        // the page shows its empty texts.
        QVERIFY(named<QLabel>(page, "modelsStatus")->isHidden());
        QCOMPARE(named<QComboBox>(page->preview(), "defaultModelDropdown")->count(), 0);
        // QComboBox shows its placeholder only while no item is current, so the index has to be -1
        // for 暂无 to appear.
        QCOMPARE(named<QComboBox>(page->preview(), "defaultModelDropdown")->currentIndex(), -1);
        QCOMPARE(named<QComboBox>(page->preview(), "defaultModelDropdown")->placeholderText(),
                 QStringLiteral("暂无"));
        QCOMPARE(page->preview()->registeredValue(), QStringLiteral("暂无"));
        QCOMPARE(page->preview()->fallbackValue(), QStringLiteral("暂无"));
        QCOMPARE(page->registry()->emptyText()->text(), QStringLiteral("还没有已注册模型。先新增一个模型。"));
        QVERIFY(!page->registry()->emptyText()->isHidden());
    }

    void unreadableModelFileReplacesThePage()
    {
        PageHarness h;
        h.project.write(QStringLiteral("config/model.json"), "{broken");
        // Shown without showPage(), because this read ends in an error and not in a list of
        // models.
        auto *page = h.show<ModelsPage>();
        QVERIFY(waitUntil([&] {
            return named<QLabel>(page, "modelsStatus")
                ->text()
                .startsWith(QStringLiteral("读取模型配置失败："));
        }));
    }

    void aFailedRereadShowsItsErrorAndWritesNothing()
    {
        PageHarness h;
        h.project.write(QStringLiteral("config/model.json"),
                        R"({"models":[{"provider":"a","model":"1"},{"provider":"b","model":"2"}]})");
        showPage(h);
        // Leaves the page as a user would, while h.scope lives on with the models of the first
        // read. Those are what the second visit must not show.
        delete h.page;
        h.page = nullptr;
        // Broken by hand between two visits: the revisit shows the error, not the models of the first read.
        const QByteArray broken = "{\"models\":[{\"provider\":\"a\",\"model\":\"1\"}, ";
        // The text breaks off inside the models array after a complete a/1. A partly readable file
        // still counts as unreadable, so not even that model may be shown.
        h.project.write(QStringLiteral("config/model.json"), broken);
        auto *page = h.show<ModelsPage>();
        QVERIFY(waitUntil([&] { return !named<QLabel>(page, "modelsStatus")->isHidden(); }));
        QVERIFY2(named<QLabel>(page, "modelsStatus")
                     ->text()
                     .startsWith(QStringLiteral("读取模型配置失败：config/model.json ")),
                 qPrintable(named<QLabel>(page, "modelsStatus")->text()));
        // isHidden() is true only when the registry itself was hidden; isVisibleTo(page) also
        // turns false when a parent between it and the page is hidden.
        QVERIFY(page->registry()->isHidden() || !page->registry()->isVisibleTo(page));
        // Every command does nothing while the latest read failed: the user's file stays as it is.
        ModelCenterController &controller = h.scope->modelCenterControllerProvider();
        // Called on the controller directly, as the tiles are not on show. Both a/1 and b/2 exist
        // in the models of the first read, so the commands would have something to change if they
        // worked on that older state. An empty message means there is nothing to tell.
        QCOMPARE(drive(controller.toggleFallback(QStringLiteral("b/2"))), OptionalMessage());
        QCOMPARE(drive(controller.deleteModel(QStringLiteral("a/1"))), OptionalMessage());
        QCOMPARE(drive(controller.setPrimaryModel(QStringLiteral("b/2"))), OptionalMessage());
        // Compared byte for byte, so even writing the same content in another layout would fail.
        QCOMPARE(h.project.read(QStringLiteral("config/model.json")), broken);
    }

    void aSaveFromAnotherWindowIsNotOverwritten()
    {
        PageHarness h;
        h.project.write(
            QStringLiteral("config/model.json"),
            R"({"models":[{"provider":"a","model":"1"},{"provider":"b","model":"2"},{"provider":"c","model":"3"}]})");
        // This window has to read all three models before the other one deletes a/1; that is what
        // makes its state the older one.
        auto *page = showPage(h);
        // A second window over the same folder saves first.
        AppScope other(localScopeOptions(h.project.root(), std::make_shared<HostPlatform>(h.runner), h.port));
        ModelCenterController &theirs = other.modelCenterControllerProvider();
        // Lets the second scope finish its own first read, as showPage() does for the first, so
        // that the deletion starts from loaded models.
        drive(theirs.state().next());
        QCOMPARE(drive(theirs.deleteModel(QStringLiteral("a/1"))),
                 OptionalMessage(QStringLiteral("模型已删除。")));
        // This window's fallback change from its older state is refused, and the page shows the file anew.
        QTest::mouseClick(tileButton(page->registry()->tiles()[1], "tileFallback"), Qt::LeftButton);
        QVERIFY(waitUntil(
            [&] { return h.messages->currentText().contains(QStringLiteral("已被其他窗口或程序修改")); }));
        // With a/1 gone the tiles move up: index 1 was b/2 at the first click and is c/3 from here
        // on, which is why the second click makes c/3 the fallback.
        QVERIFY(waitUntil([&] { return page->registry()->tiles().size() == 2; }));
        // Reads the file again on each call, so the checks see what is on disk and not what a
        // window remembers.
        auto saved = [&] {
            return ModelConfig::fromRaw(
                json_util::parse(h.project.read(QStringLiteral("config/model.json"))));
        };
        // Had the older state been written, a/1 would be back, making three models, and b/2 would
        // be listed as a fallback.
        QCOMPARE(saved().models.size(), 2);
        QVERIFY(saved().fallbackModelRefs.isEmpty());
        // Now a click starts from the file's state and goes through.
        QTest::mouseClick(tileButton(page->registry()->tiles()[1], "tileFallback"), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("回退模型已更新。")));
        QCOMPARE(saved().fallbackModelRefs, QStringList{"c/3"});
        QCOMPARE(saved().models.size(), 2);
    }

    void typingRebuildsNothingButTheText()
    {
        PageHarness h;
        h.project.write(QStringLiteral("config/model.json"),
                        R"({"models":[{"provider":"openai","model":"gpt-4o"}]})");
        auto *page = showPage(h);
        std::optional<EditorView> editor = openCreate(page);
        QVERIFY(editor);
        // A QPointer turns null when its widget is deleted, so it reveals a rebuild even if the
        // new widget looks exactly like the old one.
        QPointer<QWidget> tile = page->registry()->tiles().first();
        QPointer<QWidget> chip = editor->suggestions->findChild<QPushButton *>();
        QVERIFY(tile && chip);
        const int choices = editor->choiceBox->count();
        editor->modelField->clear();
        QTest::keyClicks(editor->modelField, QStringLiteral("my-model"));
        // The typed text does reach the controller's state. The page has to take in that change
        // without building its tiles and chips anew, or the user would lose focus and cursor while
        // typing.
        QCOMPARE(h.scope->modelCenterControllerProvider().state().value().model, QStringLiteral("my-model"));
        QVERIFY(tile && chip); // the same widgets, not rebuilt per keystroke
        QCOMPARE(page->registry()->tiles().first(), tile.data());
        QCOMPARE(editor->choiceBox->count(), choices);
        QCOMPARE(editor->modelField->text(), QStringLiteral("my-model"));
        // Another provider does rebuild the chips.
        choose(editor->providerBox, QStringLiteral("anthropic"));
        // Waited for, because the old chips need not be deleted by the time choose() returns.
        QVERIFY(waitUntil([&] { return chip.isNull(); }));
    }

    void choosingADefaultSavesIt()
    {
        PageHarness h;
        h.project.write(
            QStringLiteral("config/model.json"),
            R"({"primary_model":"","models":[{"provider":"a","model":"1","alias":"一号"},{"provider":"b","model":"2"}]})");
        auto *page = showPage(h);
        QComboBox *dropdown = named<QComboBox>(page->preview(), "defaultModelDropdown");
        // A model with an alias is listed as the alias, a dash and provider/model: 一号, a and 1
        // give "一号 - a/1". The item's data is the reference alone, which is what choose() looks
        // for below.
        QCOMPARE(dropdown->itemText(0), QStringLiteral("一号 - a/1"));
        choose(dropdown, QStringLiteral("b/2"));
        QVERIFY(h.waitForMessage(QStringLiteral("默认模型已保存。")));
        QCOMPARE(ModelConfig::fromRaw(json_util::parse(h.project.read(QStringLiteral("config/model.json"))))
                     .primaryModelRef,
                 QStringLiteral("b/2"));
        const auto tiles = page->registry()->tiles();
        // 默认 has moved to the tile of b/2, whose button for making it the default is now disabled,
        // while the one of a/1 can be used.
        QCOMPARE(tiles[1]->chips(), (QStringList{"默认", "未就绪"}));
        QVERIFY(!tileButton(tiles[1], "tileDefault")->isEnabled());
        QVERIFY(tileButton(tiles[0], "tileDefault")->isEnabled());
        // The default model cannot also be a fallback. The button can still be clicked, but the
        // click only brings up the explanation.
        QTest::mouseClick(tileButton(tiles[1], "tileFallback"), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("默认模型不需要再加入回退。")));
    }

    // Deleting asks first and says which model becomes the default; 取消 keeps everything.
    void deletingTheDefaultAsksAndNamesTheNext()
    {
        PageHarness h;
        h.project.write(
            QStringLiteral("config/model.json"),
            R"({"primary_model":"a/1","models":[{"provider":"a","model":"1"},{"provider":"b","model":"2"}]})");
        auto *page = showPage(h);
        const QByteArray before = h.project.read(QStringLiteral("config/model.json"));
        QTest::mouseClick(tileButton(page->registry()->tiles()[0], "tileDelete"), Qt::LeftButton);
        QVERIFY(waitUntil([] { return openDialog() != nullptr; }));
        bool saysWhich = false;
        // The question is not looked up by name, so the dialog's labels are searched for one with
        // exactly this text. b/2 is the only model left after a/1, hence the one named.
        for (QLabel *label : openDialog()->findChildren<QLabel *>())
            saysWhich =
                saysWhich ||
                label->text() == QStringLiteral("确认删除模型 a/1？它是默认模型，删除后默认模型将改为 b/2。");
        QVERIFY(saysWhich);
        QTest::mouseClick(named<QPushButton>(openDialog(), "confirmationCancel"), Qt::LeftButton);
        // The dialog has to be gone before the next click, or the next wait for an open dialog
        // would be met by this one.
        QVERIFY(waitUntil([] { return openDialog() == nullptr; }));
        QCOMPARE(h.project.read(QStringLiteral("config/model.json")), before);

        QTest::mouseClick(tileButton(page->registry()->tiles()[0], "tileDelete"), Qt::LeftButton);
        QVERIFY(waitUntil([] { return openDialog() != nullptr; }));
        QTest::mouseClick(named<QPushButton>(openDialog(), "confirmationConfirm"), Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("模型已删除。")));
        const ModelConfig left =
            ModelConfig::fromRaw(json_util::parse(h.project.read(QStringLiteral("config/model.json"))));
        // The same model the dialog had named.
        QCOMPARE(left.primaryModelRef, QStringLiteral("b/2"));
        QCOMPARE(left.models.size(), 1);
    }

    // Qt Test calls this first and then runs signInBlock() once for each row. The column names and
    // types have to match the QFETCH lines there.
    void signInBlock_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("button");
        // Every interactive choice of the catalogue, with the texts the editor must show for it.
        const QString web = QStringLiteral("先完成网页登录"), login = QStringLiteral("去登录");
        QTest::newRow("ChatGPT") << "openai"
                                 << "openai-codex" << web
                                 << "通过浏览器登录 ChatGPT，适合不想手填 API Key 的用户。" << login;
        // The only row with its own heading and button, since the token is prepared with a command
        // and not by logging in on a web page.
        QTest::newRow("setup token") << "anthropic"
                                     << "token"
                                     << "先准备登录令牌"
                                     << "先运行 setup-token，再同步到这里。"
                                     << "去准备";
        QTest::newRow("Google") << "google"
                                << "google-gemini-cli" << web << "通过浏览器登录 Google 完成认证。" << login;
        QTest::newRow("MiniMax Portal")
            << "minimax"
            << "minimax-portal" << web << "通过浏览器登录 MiniMax Portal。" << login;
        QTest::newRow("Qwen Portal") << "qwen"
                                     << "qwen-portal" << web << "通过浏览器登录通义千问。" << login;
        QTest::newRow("GitHub") << "copilot"
                                << "github-copilot" << web << "通过 GitHub 设备码或网页登录。" << login;
    }
    void signInBlock()
    {
        QFETCH(QString, provider);
        QFETCH(QString, choice);
        QFETCH(QString, heading);
        QFETCH(QString, hint);
        QFETCH(QString, button);
        PageHarness h;
        auto *page = showPage(h);
        std::optional<EditorView> editor = openCreate(page);
        QVERIFY(editor);
        QCOMPARE(named<QLabel>(page->window(), "drawerTitle")->text(), QStringLiteral("新增模型"));
        // Provider first: choose() can only find a choice that the choice box already holds.
        choose(editor->providerBox, provider);
        choose(editor->choiceBox, choice);
        QVERIFY(!editor->signInBlock->isHidden());
        QCOMPARE(editor->signInHeading->text(), heading);
        QCOMPARE(editor->signInHint->text(), hint);
        QCOMPARE(editor->signInButton->text(), button);
        // A sign-in takes the place of a typed key and address, so both rows disappear, although a
        // new editor starts with them shown, as vllmFields() checks.
        QVERIFY(editor->apiKeyRow->isHidden());
        QVERIFY(editor->baseUrlRow->isHidden());
    }

    void vllmFields()
    {
        PageHarness h;
        auto *page = showPage(h);
        std::optional<EditorView> editor = openCreate(page);
        QVERIFY(editor);
        // Nothing has been chosen yet: these are the provider, the fields and the model name a new
        // model starts with.
        QCOMPARE(editor->providerBox->currentText(), QStringLiteral("vllm"));
        QVERIFY(editor->signInBlock->isHidden());
        QVERIFY(!editor->baseUrlRow->isHidden());
        QVERIFY(editor->baseUrlField->placeholderText().startsWith(QStringLiteral("例如 https://")));
        QVERIFY(editor->baseUrlField->placeholderText().endsWith(QStringLiteral("/v1")));
        QVERIFY(!editor->apiKeyRow->isHidden());
        QCOMPARE(editor->apiKeyField->placeholderText(), QStringLiteral("也可以写入环境变量 VLLM_API_KEY"));
        QVERIFY(editor->apiKeyExplanation->isHidden());
        QCOMPARE(editor->apiKeyField->echoMode(), QLineEdit::Password);
        QCOMPARE(editor->modelField->text(), QStringLiteral("vllm/gpt-5.4"));
    }

    void typingKeepsTheCursorAndProviderChangesReplaceText()
    {
        PageHarness h;
        auto *page = showPage(h);
        std::optional<EditorView> editor = openCreate(page);
        QVERIFY(editor);
        editor->modelField->clear();
        QTest::keyClicks(editor->modelField, QStringLiteral("my/model"));
        // Position 3 is just after "my/", so the X gives "my/Xmodel" with the cursor at 4. If the
        // page wrote the controller's text back into the field with setText(), the cursor would
        // jump to the end, at 9.
        editor->modelField->setCursorPosition(3);
        QTest::keyClicks(editor->modelField, QStringLiteral("X"));
        QCOMPARE(editor->modelField->text(), QStringLiteral("my/Xmodel"));
        QCOMPARE(editor->modelField->cursorPosition(), 4);
        QCOMPARE(h.scope->modelCenterControllerProvider().state().value().model, QStringLiteral("my/Xmodel"));
        // Changing the provider gives up what was typed and puts in a model name of the new
        // provider. Its prefix need not be the provider's id: choosing openai gives
        // openai-codex/gpt-5.4.
        choose(editor->providerBox, QStringLiteral("openai"));
        QCOMPARE(editor->modelField->text(), QStringLiteral("openai-codex/gpt-5.4"));
        // Where the chosen service hands out keys.
        choose(editor->providerBox, QStringLiteral("moonshot"));
        QCOMPARE(named<QLabel>(editor->apiKeyHelp, "howToGetAddress")->text(),
                 QStringLiteral("https://platform.moonshot.cn/console/api-keys"));
        QVERIFY(named<QLabel>(editor->apiKeyHelp, "howToGetSteps")
                    ->text()
                    .contains(QStringLiteral("Moonshot / Kimi")));
    }

    void savingWithoutModelKeepsTheDrawerOpen()
    {
        PageHarness h;
        auto *page = showPage(h);
        std::optional<EditorView> editor = openCreate(page);
        QVERIFY(editor);
        editor->modelField->clear();
        // A single space must count as no model, so checking only for an empty field would not be
        // enough.
        QTest::keyClicks(editor->modelField, QStringLiteral(" "));
        QTest::mouseClick(editor->saveButton, Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("请先填写主模型。")));
        QVERIFY(page->drawer() && page->drawer()->isVisible());
    }

    // The editor by keyboard: the drawer opens with the focus in its first field, Tab goes from the model
    // field to its suggestions, Enter in a field saves. A DeepSeek model needs nothing but its key.
    void theKeyboardFillsAndSavesTheEditor()
    {
        PageHarness h;
        auto *page = showPage(h);
        std::optional<EditorView> editor = openCreate(page);
        QVERIFY(editor);
        QVERIFY(waitUntil([editor] { return QApplication::focusWidget() == editor->providerBox; }));
        choose(editor->providerBox, QStringLiteral("deepseek"));
        QVERIFY(!editor->baseUrlField->isVisibleTo(editor->card));
        // The new suggestions show once the layout has placed them.
        QVERIFY(waitUntil([editor] {
            for (QPushButton *chip : editor->suggestions->findChildren<QPushButton *>())
                if (chip->isVisible() && chip->text() == QLatin1String("deepseek/deepseek-v4-pro"))
                    return true;
            return false;
        }));
        // Tab skips widgets that are not visible, so the focus is set only after the wait for the
        // suggestions; earlier, Tab could pass them by.
        editor->modelField->setFocus();
        QTest::keyClick(editor->modelField, Qt::Key_Tab);
        auto *chip = qobject_cast<QPushButton *>(QApplication::focusWidget());
        QVERIFY(chip);
        QCOMPARE(chip->text(), QStringLiteral("deepseek/deepseek-v4-flash"));
        // Space presses the focused button, and the chip puts its own text into the model field.
        QTest::keyClick(chip, Qt::Key_Space);
        QCOMPARE(editor->modelField->text(), QStringLiteral("deepseek/deepseek-v4-flash"));
        QTest::keyClicks(editor->apiKeyField, QStringLiteral("sk-deep"));
        QTest::keyClick(editor->apiKeyField, Qt::Key_Return);
        QVERIFY(h.waitForMessage(QStringLiteral("模型已保存。")));
        // A save also writes the runtime's own configuration. The address was never typed, as its
        // field is hidden for this provider, so it has to be filled in by the app; being the first
        // model, it also becomes the primary one.
        const Json written = json_util::parse(h.project.read(QStringLiteral("config/openclaw.json")));
        QCOMPARE(
            QString::fromStdString(written["models"]["providers"]["deepseek"]["baseUrl"].get<std::string>()),
            QStringLiteral("https://api.deepseek.com"));
        QCOMPARE(QString::fromStdString(written["agents"]["defaults"]["model"]["primary"].get<std::string>()),
                 QStringLiteral("deepseek/deepseek-v4-flash"));
    }

    // A key the runtime takes from its environment, changed while the gateway runs: the save says it applies
    // after a restart and offers one, which restarts the gateway.
    void aKeyChangedWhileRunningOffersARestart()
    {
        PageHarness h;
        h.project.write(
            QStringLiteral("config/model.json"),
            R"({"primary_model":"openai/gpt-5.4","models":[{"provider":"openai","auth_mode":"api_key","auth_choice":"openai-api-key","model":"openai/gpt-5.4","api_key":"sk-old"}]})");
        // The gateway has to be running before the save, because the action offered with the
        // message depends on it: a restart here, a start where it is known to be stopped, as in
        // savingAModelClosesTheDrawerAndRegistersIt().
        drive(h.scope->runtimeStatusNotifier().startQuietly());
        auto *page = showPage(h);
        QTest::mouseClick(tileButton(page->registry()->tiles()[0], "tileEdit"), Qt::LeftButton);
        std::optional<EditorView> editor = viewOf(page->editor());
        editor->apiKeyField->selectAll();
        QTest::keyClicks(editor->apiKeyField, QStringLiteral("sk-new"));
        QTest::mouseClick(editor->saveButton, Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("模型已保存。 新的 API Key 在 OpenClaw 重启后生效。")));
        QCOMPARE(named<QPushButton>(h.messages, "messageBarAction")->text(), QStringLiteral("现在重启"));
        // Read before the click, since the restart writes the file anew. Different content
        // afterwards shows that another gateway process is running, which the message alone would
        // not prove.
        const QByteArray before = h.project.read(QStringLiteral("openclaw/gateway.pid"));
        named<QPushButton>(h.messages, "messageBarAction")->click();
        QVERIFY(h.waitForMessage(QStringLiteral("已重启 OpenClaw"), 60000));
        QVERIFY(h.project.read(QStringLiteral("openclaw/gateway.pid")) != before);
        drive(h.scope->runtimeStatusNotifier().stop());
    }

    void savingAModelClosesTheDrawerAndRegistersIt()
    {
        PageHarness h;
        auto *page = showPage(h);
        std::optional<EditorView> editor = openCreate(page);
        QVERIFY(editor);
        choose(editor->providerBox, QStringLiteral("openai"));
        choose(editor->choiceBox, QStringLiteral("openai-api-key"));
        QCOMPARE(editor->saveButton->text(), QStringLiteral("创建并保存模型"));
        QCOMPARE(editor->apiKeyExplanation->text(),
                 QStringLiteral("当前连接方式需要填写 API Key 才能继续。"));
        QVERIFY(editor->apiKeyExplanation->isVisibleTo(editor->card));
        QTest::keyClicks(editor->apiKeyField, QStringLiteral("sk-test"));
        // The hint goes once a key is typed; the key is masked until asked for.
        QVERIFY(!editor->apiKeyExplanation->isVisibleTo(editor->card));
        QCOMPARE(editor->apiKeyField->echoMode(), QLineEdit::Password);
        QTest::mouseClick(editor->apiKeyReveal, Qt::LeftButton);
        QCOMPARE(editor->apiKeyField->echoMode(), QLineEdit::Normal);
        // The name tells what the next click will do: with the key in plain view, it offers to
        // hide it.
        QCOMPARE(editor->apiKeyReveal->accessibleName(), QStringLiteral("隐藏API Key"));
        // Chinese arrives through the input method, as a commit string.
        editor->aliasField->setFocus();
        // keyClicks() would send key presses, which is not how composed text arrives. sendEvent()
        // delivers at once and does not take ownership, so the event can live on the stack.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("主力"));
        QApplication::sendEvent(editor->aliasField, &commit);
        drive(h.scope->runtimeStatusNotifier().refresh()); // known to be stopped
        QTest::mouseClick(editor->saveButton, Qt::LeftButton);
        QVERIFY(h.waitForMessage(QStringLiteral("模型已保存。")));
        // The next step is offered with it.
        QCOMPARE(named<QPushButton>(h.messages, "messageBarAction")->text(),
                 QStringLiteral("现在启动 OpenClaw"));
        QVERIFY(named<QPushButton>(h.messages, "messageBarAction")->isVisible());
        QVERIFY(waitUntil([&] { return page->drawer() == nullptr; }, 3000));
        QCOMPARE(page->registry()->tiles().size(), 1);
        QCOMPARE(page->registry()->tiles()[0]->chips(), (QStringList{"默认", "已就绪"}));
        const ModelConfig saved =
            ModelConfig::fromRaw(json_util::parse(h.project.read(QStringLiteral("config/model.json"))));
        // No model name was typed. It came with the openai-api-key choice, whose prefix is openai,
        // unlike the openai-codex that choosing the provider alone gives.
        QCOMPARE(saved.primaryModelRef, QStringLiteral("openai/gpt-5.4"));
        QCOMPARE(saved.models[0].apiKey, QStringLiteral("sk-test"));
        QCOMPARE(saved.models[0].alias, QStringLiteral("主力"));
        // The app's shared view of the configuration has to learn of the model too, not just this
        // page.
        QVERIFY(drive(h.scope->configSnapshotProvider().next()).hasModelConfig());
        // Editing it again shows "编辑模型" and the save label for an existing model.
        QTest::mouseClick(tileButton(page->registry()->tiles()[0], "tileEdit"), Qt::LeftButton);
        QCOMPARE(named<QLabel>(page->window(), "drawerTitle")->text(), QStringLiteral("编辑模型"));
        // A new view for each check: the pointers in editor belong to the drawer that closed after
        // the save.
        QCOMPARE(viewOf(page->editor())->saveButton->text(), QStringLiteral("保存当前模型"));
        QCOMPARE(viewOf(page->editor())->apiKeyField->text(), QStringLiteral("sk-test"));
    }
};

// Creates the application object and runs the slots of the class. The .moc file has to be included
// below because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(TestModelsPage)
#include "test_models_page.moc"
