#include "features/models/model_editor_card.h"

#include "features/models/preview_chip.h"
#include "features/shared/badge_frame.h"
#include "features/shared/icon_widget.h"
#include "features/shared/section_card.h"
#include "features/shared/theme/app_theme.h"
#include "features/shared/ui_helpers.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Keeps what the user is typing: the field takes a new value only when it differs, cursor at the end.
void syncField(QLineEdit *field, const QString &value)
{
    if (field->text() != value)
        field->setText(value);
}
} // namespace

ModelEditorCard::ModelEditorCard(ModelCenterController &controller, std::function<void(bool test)> save,
                                 std::function<void()> signIn, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("modelEditorCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const auto field = [this, column](const QString &label, const QString &name, QWidget *input) {
        auto *caption = makeLabel(label, "labelLarge", name + QStringLiteral("Label"), this);
        caption->setBuddy(input);
        input->setAccessibleName(label);
        column->addWidget(caption);
        column->addWidget(input);
        return caption;
    };

    providerBox = new QComboBox(this);
    providerBox->setObjectName(QStringLiteral("providerBox"));
    providerBox->setPlaceholderText(QStringLiteral("暂无"));
    providerBox->setMaxVisibleItems(8);
    for (const ProviderDef &provider : ModelCatalog::providers())
        providerBox->addItem(provider.label, provider.id);
    field(QStringLiteral("服务提供方"), QStringLiteral("provider"), providerBox);
    connect(providerBox, &QComboBox::activated, this,
            [this](int index) { m_controller.changeProvider(providerBox->itemData(index).toString()); });

    choiceBox = new QComboBox(this);
    choiceBox->setObjectName(QStringLiteral("choiceBox"));
    choiceBox->setPlaceholderText(QStringLiteral("暂无"));
    choiceBox->setMaxVisibleItems(8);
    field(QStringLiteral("认证状态"), QStringLiteral("choice"), choiceBox);
    connect(choiceBox, &QComboBox::activated, this,
            [this](int index) { m_controller.changeAuthChoice(choiceBox->itemData(index).toString()); });

    signInBlock = new WorkspaceShellCard(this);
    signInBlock->setObjectName(QStringLiteral("signInBlock"));
    auto *signInRow = new QHBoxLayout;
    signInRow->setSpacing(14);
    auto *signInBadge = new BadgeFrame(IconKind::ArrowRight, signInBlock, 44, 24);
    signInBadge->setObjectName(QStringLiteral("signInBadge"));
    signInRow->addWidget(signInBadge, 0, Qt::AlignTop);
    auto *signInText = new QVBoxLayout;
    signInHeading = makeLabel(QString(), "titleMedium", QStringLiteral("signInHeading"), signInBlock);
    signInHint = makeLabel(QString(), "bodyMedium", QStringLiteral("signInHint"), signInBlock);
    signInHint->setWordWrap(true);
    signInText->addWidget(signInHeading);
    signInText->addWidget(signInHint);
    signInRow->addLayout(signInText, 1);
    signInButton = makeButton(QString(), true, QStringLiteral("signInButton"), signInBlock);
    signInRow->addWidget(signInButton, 0, Qt::AlignVCenter);
    static_cast<WorkspaceShellCard *>(signInBlock)->body()->addLayout(signInRow);
    connect(signInButton, &QPushButton::clicked, this, [signIn] { signIn(); });
    column->addSpacing(6);
    column->addWidget(signInBlock);

    aliasField = new QLineEdit(this);
    aliasField->setObjectName(QStringLiteral("aliasField"));
    aliasField->setPlaceholderText(QStringLiteral("例如 gpt、sonnet、mini"));
    field(QStringLiteral("模型别名（可选）"), QStringLiteral("alias"), aliasField);
    connect(aliasField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_controller.updateAlias(text); });

    modelField = new QLineEdit(this);
    modelField->setObjectName(QStringLiteral("modelField"));
    modelField->setPlaceholderText(QStringLiteral("例如 openai/gpt-5.4"));
    field(QStringLiteral("主模型"), QStringLiteral("model"), modelField);
    column->addWidget(makeLabel(QStringLiteral("你可以直接点推荐项，也可以手动输入完整模型名。"), "bodySmall",
                                QStringLiteral("modelExplanation"), this));
    connect(modelField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_controller.updateModel(text); });
    suggestions = chipHolder(this);
    suggestions->setObjectName(QStringLiteral("suggestions"));
    column->addWidget(suggestions);

    baseUrlRow = new QWidget(this);
    auto *baseUrlColumn = new QVBoxLayout(baseUrlRow);
    baseUrlColumn->setContentsMargins(0, 0, 0, 0);
    baseUrlField = new QLineEdit(baseUrlRow);
    baseUrlField->setObjectName(QStringLiteral("baseUrlField"));
    baseUrlField->setPlaceholderText(QStringLiteral("例如 https://api.example.com/v1"));
    baseUrlField->setAccessibleName(QStringLiteral("基础地址"));
    auto *baseUrlCaption =
        makeLabel(QStringLiteral("基础地址"), "labelLarge", QStringLiteral("baseUrlLabel"), baseUrlRow);
    baseUrlCaption->setBuddy(baseUrlField);
    baseUrlColumn->addWidget(baseUrlCaption);
    baseUrlColumn->addWidget(baseUrlField);
    column->addWidget(baseUrlRow);
    connect(baseUrlField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_controller.updateBaseUrl(text); });

    apiKeyRow = new QWidget(this);
    auto *apiKeyColumn = new QVBoxLayout(apiKeyRow);
    apiKeyColumn->setContentsMargins(0, 0, 0, 0);
    apiKeyField = new QLineEdit(apiKeyRow);
    apiKeyField->setObjectName(QStringLiteral("apiKeyField"));
    apiKeyField->setEchoMode(QLineEdit::Password); // masked; the platform style draws "•"
    apiKeyField->setAccessibleName(QStringLiteral("API Key"));
    auto *apiKeyCaption =
        makeLabel(QStringLiteral("API Key"), "labelLarge", QStringLiteral("apiKeyLabel"), apiKeyRow);
    apiKeyCaption->setBuddy(apiKeyField);
    apiKeyExplanation = makeLabel(QStringLiteral("当前连接方式需要填写 API Key 才能继续。"), "bodySmall",
                                  QStringLiteral("apiKeyExplanation"), apiKeyRow);
    // Masked until asked for, like every secret field of the app.
    apiKeyReveal = new QToolButton(apiKeyRow);
    apiKeyReveal->setObjectName(QStringLiteral("revealApiKey"));
    apiKeyReveal->setAutoRaise(true);
    apiKeyReveal->setCheckable(true);
    apiKeyReveal->setFixedSize(36, 36);
    apiKeyReveal->setCursor(Qt::PointingHandCursor);
    const auto syncReveal = [this] {
        const bool shown = apiKeyReveal->isChecked();
        apiKeyField->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        const QString name = shown ? QStringLiteral("隐藏API Key") : QStringLiteral("显示API Key");
        apiKeyReveal->setToolTip(name);
        apiKeyReveal->setAccessibleName(name);
        setThemedIcon(apiKeyReveal, shown ? IconKind::EyeOff : IconKind::Eye, ColorRole::SecondaryText, 18);
    };
    connect(apiKeyReveal, &QToolButton::toggled, this, syncReveal);
    syncReveal();
    auto *apiKeyLine = new QHBoxLayout;
    apiKeyLine->setSpacing(6);
    apiKeyLine->addWidget(apiKeyField, 1);
    apiKeyLine->addWidget(apiKeyReveal);
    apiKeyColumn->addWidget(apiKeyCaption);
    apiKeyColumn->addLayout(apiKeyLine);
    apiKeyColumn->addWidget(apiKeyExplanation);
    apiKeyHelp = new HowToGet(how_to_get::apiKey(QString(), QString()), apiKeyRow);
    apiKeyColumn->addWidget(apiKeyHelp);
    column->addWidget(apiKeyRow);
    connect(apiKeyField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_controller.updateApiKey(text); });

    saveButton = makeButton(QString(), true, QStringLiteral("saveModel"), this);
    saveAndTestButton =
        makeButton(QStringLiteral("保存并测试"), false, QStringLiteral("saveAndTestModel"), this);
    saveAndTestButton->setToolTip(
        QStringLiteral("保存后通过 OpenClaw 向模型发送一句话，结果显示在模型列表中"));
    auto *saveRow = new QHBoxLayout;
    saveRow->setSpacing(10);
    saveRow->addWidget(saveButton, 1);
    saveRow->addWidget(saveAndTestButton, 1);
    column->addSpacing(10);
    column->addLayout(saveRow);
    connect(saveButton, &QPushButton::clicked, this, [save] { save(false); });
    connect(saveAndTestButton, &QPushButton::clicked, this, [save] { save(true); });
    // Enter in any field saves, as the form's first button does.
    for (QLineEdit *input : {aliasField, modelField, baseUrlField, apiKeyField})
        connect(input, &QLineEdit::returnPressed, this, [save] { save(false); });
    column->addStretch();
}

void ModelEditorCard::render(const ModelCenterState &state)
{
    const ProviderDef &provider = ModelCatalog::providerById(state.selectedProviderId);
    const AuthChoiceDef &choice =
        ModelCatalog::authChoiceById(state.selectedProviderId, state.selectedAuthChoiceId);
    const std::pair<QString, QString> fillFor{provider.id, choice.id};
    const bool refill = m_filledFor != fillFor;
    m_filledFor = fillFor;
    if (refill) {
        QSignalBlocker block(providerBox);
        providerBox->setCurrentIndex(providerBox->findData(provider.id));
        QSignalBlocker blockChoice(choiceBox);
        choiceBox->clear();
        for (const AuthChoiceDef &c : provider.authChoices)
            choiceBox->addItem(c.label, c.id);
        choiceBox->setCurrentIndex(choiceBox->findData(choice.id));
        apiKeyHelp->setGuide(how_to_get::apiKey(provider.id, provider.label));
    }
    const bool browser = choice.signInMode() == SignInMode::Browser;
    signInBlock->setVisible(choice.isInteractive());
    signInHeading->setText(browser ? QStringLiteral("先完成网页登录") : QStringLiteral("先准备登录令牌"));
    signInHint->setText(choice.hint);
    signInButton->setText(browser ? QStringLiteral("去登录") : QStringLiteral("去准备"));

    syncField(aliasField, state.alias);
    syncField(modelField, state.model);
    syncField(baseUrlField, state.baseUrl);
    syncField(apiKeyField, state.apiKey);
    baseUrlRow->setVisible(choice.requiresBaseUrl);
    apiKeyRow->setVisible(choice.requiresApiKey || choice.apiKeyOptional);
    apiKeyField->setPlaceholderText(choice.envVar.isEmpty()
                                        ? QStringLiteral("请输入 API Key")
                                        : QStringLiteral("也可以写入环境变量 ") + choice.envVar);
    // Said while the key is missing, not after it was typed.
    apiKeyExplanation->setVisible(!choice.apiKeyOptional && state.apiKey.trimmed().isEmpty());

    saveButton->setText(state.editingModelRef ? QStringLiteral("保存当前模型")
                                              : QStringLiteral("创建并保存模型"));
    if (!refill)
        return;
    clearLayout(suggestions->layout());
    QList<QPushButton *> chips;
    for (const QString &suggestion :
         ModelCatalog::suggestedModels(state.selectedProviderId, state.selectedAuthChoiceId)) {
        auto *chip = makeButton(suggestion, false, QStringLiteral("suggestion"), suggestions);
        chip->setStyleSheet(
            QStringLiteral("min-width: 0; min-height: 30px; max-height: 30px; padding: 0 14px;"
                           " border-radius: 15px; font-weight: 500;"));
        connect(chip, &QPushButton::clicked, this, [this, suggestion] {
            modelField->setText(suggestion);
            modelField->setCursorPosition(int(suggestion.size()));
            m_controller.updateModel(suggestion);
        });
        suggestions->layout()->addWidget(chip);
        chips << chip;
    }
    suggestions->setVisible(suggestions->layout()->count() > 0);
    // The chips are made after the fields and buttons: Tab reaches them right after the model field.
    QWidget *previous = modelField;
    for (QPushButton *chip : chips) {
        QWidget::setTabOrder(previous, chip);
        previous = chip;
    }
}
