/*
 * Builds the form for one model and keeps it in step with the controller. Edits go out through the
 * controller's change and update calls, and render() writes a state back into the widgets. The two
 * directions do not feed each other: the connections use activated and textEdited, which Qt emits
 * for the user's actions and not for values set by code. What depends only on the provider and the
 * authentication choice is refilled when that pair changes, the rest on each render. Saving and
 * signing in are left to the two callbacks.
 */
#include "features/models/model_editor_card.h"

#include "features/models/preview_chip.h"
#include "features/shared/badge_frame.h"
#include "features/shared/card_box.h"
#include "features/shared/icon_widget.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Keeps what the user is typing: the field takes a new value only when it differs, cursor at the end.
void syncField(QLineEdit *field, const QString &value)
{
    // setText clears the undo history and the selection and moves the cursor to the end, even for
    // an equal text. A state that merely echoes a keystroke must therefore not reach it, or typing
    // in the middle of a word would throw the cursor to its end.
    if (field->text() != value)
        field->setText(value);
}
} // namespace

// Only creates and connects; the choice list, several captions and the visibility of the rows come
// with the first render(). Widgets are created roughly in the order they appear, which Qt takes as
// the default Tab order. Both callbacks are copied into the connections and called without a
// check, so neither may be empty.
ModelEditorCard::ModelEditorCard(ModelCenterController &controller, std::function<void(bool test)> save,
                                 std::function<void()> signIn, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("modelEditorCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Puts a caption over its input in the column. The buddy ties the two together for keyboard
    // access, and the accessible name gives a screen reader the same words. A name of "alias"
    // makes the caption's object name "aliasLabel".
    const auto field = [this, column](const QString &label, const QString &name, QWidget *input) {
        auto *caption = makeLabel(label, "labelLarge", name + QStringLiteral("Label"), this);
        caption->setBuddy(input);
        input->setAccessibleName(label);
        column->addWidget(caption);
        column->addWidget(input);
        return caption;
    };

    m_providerBox = new QComboBox(this);
    m_providerBox->setObjectName(QStringLiteral("providerBox"));
    m_providerBox->setPlaceholderText(QStringLiteral("暂无"));
    m_providerBox->setMaxVisibleItems(8);
    // The item's data is the provider's id and its text only the label. Lookups and the controller
    // use the id, so a label can be reworded freely.
    for (const ProviderDef &provider : ModelCatalog::providers())
        m_providerBox->addItem(provider.label, provider.id);
    field(QStringLiteral("服务提供方"), QStringLiteral("provider"), m_providerBox);
    connect(m_providerBox, &QComboBox::activated, this,
            [this](int index) { m_controller.changeProvider(m_providerBox->itemData(index).toString()); });

    // Left without items here, because the choices depend on the provider; render() fills them.
    m_choiceBox = new QComboBox(this);
    m_choiceBox->setObjectName(QStringLiteral("choiceBox"));
    m_choiceBox->setPlaceholderText(QStringLiteral("暂无"));
    m_choiceBox->setMaxVisibleItems(8);
    field(QStringLiteral("认证状态"), QStringLiteral("choice"), m_choiceBox);
    connect(m_choiceBox, &QComboBox::activated, this,
            [this](int index) { m_controller.changeAuthChoice(m_choiceBox->itemData(index).toString()); });

    m_signInBlock = new CardBox(this);
    m_signInBlock->setObjectName(QStringLiteral("signInBlock"));
    auto *signInRow = new QHBoxLayout;
    signInRow->setSpacing(14);
    auto *signInBadge = new BadgeFrame(IconKind::ArrowRight, m_signInBlock, 44, 24);
    signInBadge->setObjectName(QStringLiteral("signInBadge"));
    signInRow->addWidget(signInBadge, 0, Qt::AlignTop);
    auto *signInText = new QVBoxLayout;
    m_signInHeading = makeLabel(QString(), "titleMedium", QStringLiteral("signInHeading"), m_signInBlock);
    m_signInHint = makeLabel(QString(), "bodyMedium", QStringLiteral("signInHint"), m_signInBlock);
    m_signInHint->setWordWrap(true);
    signInText->addWidget(m_signInHeading);
    signInText->addWidget(m_signInHint);
    signInRow->addLayout(signInText, 1);
    m_signInButton = makeButton(QString(), true, QStringLiteral("signInButton"), m_signInBlock);
    signInRow->addWidget(m_signInButton, 0, Qt::AlignVCenter);
    // The member is declared as a plain QWidget, so the cast is needed to reach body(). It holds
    // because the object was created as a CardBox above; creating another type there would break
    // it.
    static_cast<CardBox *>(m_signInBlock)->body()->addLayout(signInRow);
    connect(m_signInButton, &QPushButton::clicked, this, [signIn] { signIn(); });
    column->addSpacing(6);
    column->addWidget(m_signInBlock);

    m_aliasField = new QLineEdit(this);
    m_aliasField->setObjectName(QStringLiteral("aliasField"));
    m_aliasField->setPlaceholderText(QStringLiteral("例如 gpt、sonnet、mini"));
    field(QStringLiteral("模型别名（可选）"), QStringLiteral("alias"), m_aliasField);
    connect(m_aliasField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_controller.updateAlias(text); });

    m_modelField = new QLineEdit(this);
    m_modelField->setObjectName(QStringLiteral("modelField"));
    m_modelField->setPlaceholderText(QStringLiteral("例如 openai/gpt-5.4"));
    field(QStringLiteral("主模型"), QStringLiteral("model"), m_modelField);
    column->addWidget(makeLabel(QStringLiteral("你可以直接点推荐项，也可以手动输入完整模型名。"), "bodySmall",
                                QStringLiteral("modelExplanation"), this));
    connect(m_modelField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_controller.updateModel(text); });
    m_suggestions = chipHolder(this);
    m_suggestions->setObjectName(QStringLiteral("suggestions"));
    column->addWidget(m_suggestions);

    // The caption and the field share one row widget, so render() hides both with a single call.
    // The field() helper would add them straight to the outer column, hence the buddy and the
    // accessible name are set by hand.
    m_baseUrlRow = new QWidget(this);
    m_baseUrlRow->setObjectName(QStringLiteral("baseUrlRow"));
    auto *baseUrlColumn = new QVBoxLayout(m_baseUrlRow);
    baseUrlColumn->setContentsMargins(0, 0, 0, 0);
    m_baseUrlField = new QLineEdit(m_baseUrlRow);
    m_baseUrlField->setObjectName(QStringLiteral("baseUrlField"));
    m_baseUrlField->setPlaceholderText(QStringLiteral("例如 https://api.example.com/v1"));
    m_baseUrlField->setAccessibleName(QStringLiteral("基础地址"));
    auto *baseUrlCaption =
        makeLabel(QStringLiteral("基础地址"), "labelLarge", QStringLiteral("baseUrlLabel"), m_baseUrlRow);
    baseUrlCaption->setBuddy(m_baseUrlField);
    baseUrlColumn->addWidget(baseUrlCaption);
    baseUrlColumn->addWidget(m_baseUrlField);
    column->addWidget(m_baseUrlRow);
    connect(m_baseUrlField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_controller.updateBaseUrl(text); });

    // Holds the caption, field, reveal button, explanation and help together, so a choice without
    // a key hides them all at once.
    m_apiKeyRow = new QWidget(this);
    m_apiKeyRow->setObjectName(QStringLiteral("apiKeyRow"));
    auto *apiKeyColumn = new QVBoxLayout(m_apiKeyRow);
    apiKeyColumn->setContentsMargins(0, 0, 0, 0);
    m_apiKeyField = new QLineEdit(m_apiKeyRow);
    m_apiKeyField->setObjectName(QStringLiteral("apiKeyField"));
    m_apiKeyField->setEchoMode(QLineEdit::Password); // masked; the platform style draws "•"
    m_apiKeyField->setAccessibleName(QStringLiteral("API Key"));
    auto *apiKeyCaption =
        makeLabel(QStringLiteral("API Key"), "labelLarge", QStringLiteral("apiKeyLabel"), m_apiKeyRow);
    apiKeyCaption->setBuddy(m_apiKeyField);
    m_apiKeyExplanation = makeLabel(QStringLiteral("当前连接方式需要填写 API Key 才能继续。"), "bodySmall",
                                    QStringLiteral("apiKeyExplanation"), m_apiKeyRow);
    // Masked until asked for, like every secret field of the app.
    m_apiKeyReveal = new QToolButton(m_apiKeyRow);
    m_apiKeyReveal->setObjectName(QStringLiteral("revealApiKey"));
    m_apiKeyReveal->setAutoRaise(true);
    m_apiKeyReveal->setCheckable(true);
    m_apiKeyReveal->setFixedSize(36, 36);
    m_apiKeyReveal->setCursor(Qt::PointingHandCursor);
    // Derives everything from the button's checked state. The icon, tooltip and accessible name
    // tell what the next click does: while the key is shown they offer to hide it. It captures
    // only `this`, so the connection can keep its copy after the constructor has returned.
    const auto syncReveal = [this] {
        const bool shown = m_apiKeyReveal->isChecked();
        m_apiKeyField->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        const QString name = shown ? QStringLiteral("隐藏API Key") : QStringLiteral("显示API Key");
        m_apiKeyReveal->setToolTip(name);
        m_apiKeyReveal->setAccessibleName(name);
        setThemedIcon(m_apiKeyReveal, shown ? IconKind::EyeOff : IconKind::Eye, ColorRole::SecondaryText, 18);
    };
    connect(m_apiKeyReveal, &QToolButton::toggled, this, syncReveal);
    // toggled is not emitted for the initial state, so the icon and names are set once by hand.
    syncReveal();
    auto *apiKeyLine = new QHBoxLayout;
    apiKeyLine->setSpacing(6);
    apiKeyLine->addWidget(m_apiKeyField, 1);
    apiKeyLine->addWidget(m_apiKeyReveal);
    apiKeyColumn->addWidget(apiKeyCaption);
    apiKeyColumn->addLayout(apiKeyLine);
    apiKeyColumn->addWidget(m_apiKeyExplanation);
    // Starts with an empty provider; the first render() puts in the guide for the selected one.
    m_apiKeyHelp = new HowToGet(how_to_get::apiKey(QString(), QString()), m_apiKeyRow);
    m_apiKeyHelp->setObjectName(QStringLiteral("apiKeyHelp"));
    apiKeyColumn->addWidget(m_apiKeyHelp);
    column->addWidget(m_apiKeyRow);
    connect(m_apiKeyField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_controller.updateApiKey(text); });

    // The caption stays empty until render() knows whether a model is being created or edited.
    m_saveButton = makeButton(QString(), true, QStringLiteral("saveModel"), this);
    m_saveAndTestButton =
        makeButton(QStringLiteral("保存并测试"), false, QStringLiteral("saveAndTestModel"), this);
    m_saveAndTestButton->setToolTip(
        QStringLiteral("保存后通过 OpenClaw 向模型发送一句话，结果显示在模型列表中"));
    auto *saveRow = new QHBoxLayout;
    saveRow->setSpacing(10);
    saveRow->addWidget(m_saveButton, 1);
    saveRow->addWidget(m_saveAndTestButton, 1);
    column->addSpacing(10);
    column->addLayout(saveRow);
    // The flag is the only difference between the two buttons: true asks for a test after saving.
    connect(m_saveButton, &QPushButton::clicked, this, [save] { save(false); });
    connect(m_saveAndTestButton, &QPushButton::clicked, this, [save] { save(true); });
    // Enter in any field saves, as the form's first button does.
    for (QLineEdit *input : {m_aliasField, m_modelField, m_baseUrlField, m_apiKeyField})
        connect(input, &QLineEdit::returnPressed, this, [save] { save(false); });
    // Takes up the spare height, so the form stays at the top when rows are hidden.
    column->addStretch();
}

// Runs for each new state, also after a keystroke, so it must leave the field being typed in
// alone. It first decides whether the provider or the choice changed, then updates texts and
// visibility, and goes on to the suggestion chips only if one of them did.
void ModelEditorCard::render(const ModelCenterState &state)
{
    const ProviderDef &provider = ModelCatalog::providerById(state.selectedProviderId);
    const AuthChoiceDef &choice =
        ModelCatalog::authChoiceById(state.selectedProviderId, state.selectedAuthChoiceId);
    const std::pair<QString, QString> fillFor{provider.id, choice.id};
    // An empty optional differs from any pair, so the first render always fills. Afterwards a new
    // choice under the same provider refills, while a changed alias or key leaves the pair equal
    // and skips it.
    const bool refill = m_filledFor != fillFor;
    m_filledFor = fillFor;
    if (refill) {
        // The two blockers last to the end of this block and silence the index signals that
        // clearing and refilling would send out.
        QSignalBlocker block(m_providerBox);
        // An id that is not in the list gives -1, which selects nothing and shows the placeholder.
        m_providerBox->setCurrentIndex(m_providerBox->findData(provider.id));
        QSignalBlocker blockChoice(m_choiceBox);
        m_choiceBox->clear();
        for (const AuthChoiceDef &c : provider.authChoices)
            m_choiceBox->addItem(c.label, c.id);
        m_choiceBox->setCurrentIndex(m_choiceBox->findData(choice.id));
        m_apiKeyHelp->setGuide(how_to_get::apiKey(provider.id, provider.label));
    }
    // Decides the wording only. Whether the block is seen depends on isInteractive(), so an
    // interactive choice without the browser gets the texts about preparing a token.
    const bool browser = choice.signInMode() == SignInMode::Browser;
    m_signInBlock->setVisible(choice.isInteractive());
    m_signInHeading->setText(browser ? QStringLiteral("先完成网页登录") : QStringLiteral("先准备登录令牌"));
    m_signInHint->setText(choice.hint);
    m_signInButton->setText(browser ? QStringLiteral("去登录") : QStringLiteral("去准备"));

    // All four fields are synced, hidden ones too, so a row that appears later already shows the
    // state's value.
    syncField(m_aliasField, state.alias);
    syncField(m_modelField, state.model);
    syncField(m_baseUrlField, state.baseUrl);
    syncField(m_apiKeyField, state.apiKey);
    m_baseUrlRow->setVisible(choice.requiresBaseUrl);
    // An optional key still gets its row, but the explanation that it is required stays hidden
    // then. For a required key it shows while the field is blank, and a key of spaces alone counts
    // as blank.
    m_apiKeyRow->setVisible(choice.requiresApiKey || choice.apiKeyOptional);
    m_apiKeyField->setPlaceholderText(choice.envVar.isEmpty()
                                          ? QStringLiteral("请输入 API Key")
                                          : QStringLiteral("也可以写入环境变量 ") + choice.envVar);
    // Said while the key is missing, not after it was typed.
    m_apiKeyExplanation->setVisible(!choice.apiKeyOptional && state.apiKey.trimmed().isEmpty());

    m_saveButton->setText(state.editingModelRef ? QStringLiteral("保存当前模型")
                                                : QStringLiteral("创建并保存模型"));
    // The chips depend on the same pair as the drop-downs. Returning here keeps them, their focus
    // and the Tab order through typing. A click on a chip goes through updateModel as typing does,
    // so it does not take its own chip away.
    if (!refill)
        return;
    // Old chips must go first, or those of the previous provider would stay in front of the new
    // ones.
    clearLayout(m_suggestions->layout());
    QList<QPushButton *> chips;
    for (const QString &suggestion :
         ModelCatalog::suggestedModels(state.selectedProviderId, state.selectedAuthChoiceId)) {
        auto *chip = makeButton(suggestion, false, QStringLiteral("suggestion"), m_suggestions);
        // The radius is half the fixed height of 30, which makes the ends round.
        chip->setStyleSheet(
            QStringLiteral("min-width: 0; min-height: 30px; max-height: 30px; padding: 0 14px;"
                           " border-radius: 15px; font-weight: 500;"));
        // Setting the text by code emits no textEdited, so the controller is told explicitly. The
        // field is changed first: the state that comes back then equals its text, and syncField
        // leaves it alone. The suggestion is captured by value because the loop's variable is gone
        // by the time of the click.
        connect(chip, &QPushButton::clicked, this, [this, suggestion] {
            m_modelField->setText(suggestion);
            m_modelField->setCursorPosition(int(suggestion.size()));
            m_controller.updateModel(suggestion);
        });
        m_suggestions->layout()->addWidget(chip);
        chips << chip;
    }
    // With no suggestions the empty holder is hidden, so that it takes no room in the column.
    m_suggestions->setVisible(m_suggestions->layout()->count() > 0);
    // The chips are made after the fields and buttons: Tab reaches them right after the model field.
    QWidget *previous = m_modelField;
    // Each call places a chip right after the one before. For chips A and B the order becomes
    // model field, A, B; starting from the model field every time would give B before A.
    for (QPushButton *chip : chips) {
        QWidget::setTabOrder(previous, chip);
        previous = chip;
    }
}

// The provider box is the first input in the column, and render() does not hide it as it does the
// address and key rows.
void ModelEditorCard::focusFirstField()
{
    m_providerBox->setFocus(Qt::PopupFocusReason);
}
