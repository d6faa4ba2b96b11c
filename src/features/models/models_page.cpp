#include "features/models/models_page.h"

#include "app/theme/app_theme.h"
#include "core/common/errors.h"
#include "core/config/services/runtime_config_builder.h"
#include "core/state/app_scope.h"
#include "features/shared/badge_frame.h"
#include "features/shared/confirmation_dialog.h"
#include "features/shared/divider_line.h"
#include "features/shared/icon_widget.h"
#include "features/shared/message_bar.h"
#include "features/shared/next_step.h"
#include "features/shared/page_content_layout.h"
#include "features/shared/side_drawer.h"
#include "features/shared/ui_helpers.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QStringList chipTexts(QWidget *holder)
{
    QStringList texts;
    for (QLabel *chip : widgetsIn<QLabel>(holder->layout()))
        texts << chip->text();
    return texts;
}

void fillChips(QWidget *holder, const QStringList &texts)
{
    clearLayout(holder->layout());
    for (const QString &text : texts)
        holder->layout()->addWidget(new PreviewChip(text, holder));
}

QWidget *chipHolder(QWidget *parent)
{
    auto *holder = new QWidget(parent);
    new FlowLayout(holder, 8);
    return holder;
}

// Keeps what the user is typing: the field takes a new value only when it differs, cursor at the end.
void syncField(QLineEdit *field, const QString &value)
{
    if (field->text() != value)
        field->setText(value);
}
} // namespace

PreviewChip::PreviewChip(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setObjectName(QStringLiteral("chip"));
    setContentsMargins(14, 6, 14, 6);
    setTextStyle(this, "bodyMedium");
}

void PreviewChip::paintEvent(QPaintEvent *event)
{
    paintPill(this);
    QLabel::paintEvent(event);
}

// ---- preview ------------------------------------------------------------------------------------------

ModelPreviewCard::ModelPreviewCard(std::function<void(QString)> select, QWidget *parent)
    : SectionCard(QStringLiteral("模型预览"), QString(), nullptr, parent), m_select(std::move(select))
{
    setObjectName(QStringLiteral("modelPreviewCard"));
    auto *defaultLabel =
        makeLabel(QStringLiteral("默认模型"), "bodySmall", QStringLiteral("defaultModelLabel"), this);
    m_dropdown = new QComboBox(this);
    m_dropdown->setObjectName(QStringLiteral("defaultModelDropdown"));
    m_dropdown->setPlaceholderText(QStringLiteral("暂无"));
    m_dropdown->setMaxVisibleItems(8); // about 320 pixels of list
    defaultLabel->setBuddy(m_dropdown);
    connect(m_dropdown, &QComboBox::activated, this, [this](int index) {
        if (m_select && index >= 0)
            m_select(m_dropdown->itemData(index).toString());
    });
    body()->addWidget(defaultLabel);
    body()->addSpacing(6);
    body()->addWidget(m_dropdown);
    body()->addSpacing(14);

    auto *tiles = new QWidget(this);
    m_tiles = new QBoxLayout(QBoxLayout::LeftToRight, tiles);
    m_tiles->setContentsMargins(0, 0, 0, 0);
    m_tiles->setSpacing(14);
    const auto tile = [this, tiles](const QString &label, const QString &name, QLabel *&value,
                                    QWidget *&chips) {
        auto *box = new WorkspaceShellCard(tiles);
        box->setObjectName(name);
        box->body()->addWidget(makeLabel(label, "bodySmall", name + QStringLiteral("Label"), box));
        value = makeLabel(QString(), "titleLarge", name + QStringLiteral("Value"), box);
        box->body()->addWidget(value);
        chips = chipHolder(box);
        box->body()->addSpacing(6);
        box->body()->addWidget(chips);
        box->body()->addStretch();
        m_tiles->addWidget(box, 1);
    };
    tile(QStringLiteral("已注册模型"), QStringLiteral("registeredTile"), m_registeredValue,
         m_registeredChips);
    tile(QStringLiteral("回退模型"), QStringLiteral("fallbackTile"), m_fallbackValue, m_fallbackChips);
    body()->addWidget(tiles);
}

void ModelPreviewCard::setState(const ModelCenterState &state)
{
    const ModelConfig &config = state.draft;
    QSignalBlocker block(m_dropdown);
    m_dropdown->clear();
    for (const RegisteredModelConfig &model : config.models)
        m_dropdown->addItem(displayModel(model), model.modelRef());
    m_dropdown->setCurrentIndex(
        state.selectedPrimaryRef.isEmpty() ? -1 : m_dropdown->findData(state.selectedPrimaryRef));
    m_dropdown->setEnabled(!config.models.isEmpty());

    QStringList registered, fallbacks;
    for (const RegisteredModelConfig &model : config.models)
        registered << displayModel(model);
    for (const QString &ref : config.fallbackModelRefs)
        fallbacks << displayModelRef(config, ref);
    m_registeredValue->setText(registered.isEmpty() ? QStringLiteral("暂无") : QString());
    m_registeredValue->setVisible(registered.isEmpty());
    m_fallbackValue->setText(fallbacks.isEmpty() ? QStringLiteral("暂无") : QString());
    m_fallbackValue->setVisible(fallbacks.isEmpty());
    fillChips(m_registeredChips, registered);
    fillChips(m_fallbackChips, fallbacks);
}

QStringList ModelPreviewCard::registeredChips() const
{
    return chipTexts(m_registeredChips);
}
QStringList ModelPreviewCard::fallbackChips() const
{
    return chipTexts(m_fallbackChips);
}
QString ModelPreviewCard::registeredValue() const
{
    return m_registeredValue->text();
}
QString ModelPreviewCard::fallbackValue() const
{
    return m_fallbackValue->text();
}

void ModelPreviewCard::resizeEvent(QResizeEvent *event)
{
    SectionCard::resizeEvent(event);
    const auto direction = width() >= 720 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_tiles->direction() != direction)
        m_tiles->setDirection(direction);
}

// ---- registry -----------------------------------------------------------------------------------------

ModelRegistryTile::ModelRegistryTile(const RegisteredModelConfig &model, bool isDefault, bool isFallback,
                                     bool ready, QWidget *parent)
    : WorkspaceShellCard(parent), m_ref(model.modelRef()), m_ready(ready)
{
    setObjectName(QStringLiteral("modelTile"));
    body()->setContentsMargins(4, 4, 4, 4);
    body()->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->addWidget(makeLabel(displayModel(model), "titleMedium", QStringLiteral("modelTileTitle"), this),
                      1);
    m_chips = new QWidget(this);
    auto *chips = new QHBoxLayout(m_chips);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    if (isDefault)
        chips->addWidget(new PreviewChip(QStringLiteral("默认"), m_chips));
    if (isFallback)
        chips->addWidget(new PreviewChip(QStringLiteral("回退"), m_chips));
    m_readyChip = new PreviewChip(ready ? QStringLiteral("已就绪") : QStringLiteral("未就绪"), m_chips);
    chips->addWidget(m_readyChip);
    header->addWidget(m_chips);
    body()->addLayout(header);
    const auto meta = [this](const QString &label, const QString &value, const QString &name) {
        body()->addWidget(makeLabel(label + QStringLiteral("：") + value, "bodyMedium", name, this));
    };
    meta(QStringLiteral("服务提供方"), ModelCatalog::providerById(model.provider).label,
         QStringLiteral("metaProvider"));
    meta(QStringLiteral("认证状态"), ModelCatalog::authChoiceById(model.provider, model.authChoice).label,
         QStringLiteral("metaAuth"));
    m_testLine = makeLabel(QString(), "bodyMedium", QStringLiteral("modelTestLine"), this);
    m_testLine->setWordWrap(true);
    m_testLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_testLine->hide();
    body()->addWidget(m_testLine);
    auto *buttons = new QWidget(this);
    auto *flow = new FlowLayout(buttons, 10);
    editButton = makeButton(QStringLiteral("编辑"), true, QStringLiteral("tileEdit"), buttons);
    testButton = makeButton(QStringLiteral("测试"), false, QStringLiteral("tileTest"), buttons);
    testButton->setToolTip(QStringLiteral("通过 OpenClaw 向这个模型发送一句话，看它能否正常回复"));
    defaultButton = makeButton(QStringLiteral("设为默认"), false, QStringLiteral("tileDefault"), buttons);
    fallbackButton = makeButton(isFallback ? QStringLiteral("移出回退") : QStringLiteral("加入回退"), false,
                                QStringLiteral("tileFallback"), buttons);
    deleteButton = makeButton(QStringLiteral("删除"), false, QStringLiteral("tileDelete"), buttons);
    defaultButton->setEnabled(!isDefault);
    for (QPushButton *button : {editButton, testButton, defaultButton, fallbackButton, deleteButton}) {
        button->setAccessibleName(button->text() + QLatin1Char(' ') + m_ref);
        flow->addWidget(button);
    }
    body()->addWidget(buttons);
}

QStringList ModelRegistryTile::chips() const
{
    return chipTexts(m_chips);
}

void ModelRegistryTile::showTest(const std::optional<ModelTestService::Status> &status)
{
    const bool running = status && status->running;
    testButton->setEnabled(!running);
    testButton->setText(running ? QStringLiteral("测试中…") : QStringLiteral("测试"));
    // A finished test says more than the filled-in fields: a key the provider refuses is not ready.
    const bool tested = status && !running && status->result;
    m_readyChip->setText(!tested ? (m_ready ? QStringLiteral("已就绪") : QStringLiteral("未就绪"))
                         : status->result->passed() ? QStringLiteral("测试通过")
                                                    : QStringLiteral("测试未通过"));
    if (!status || (!running && !status->result)) {
        m_testLine->hide();
        return;
    }
    if (running) {
        setTextStyle(m_testLine, "bodyMedium");
        m_testLine->setText(QStringLiteral("正在通过 OpenClaw 测试这个模型…（Gateway 未运行时约需半分钟）"));
    } else {
        setTextStyle(m_testLine, status->result->passed() ? "success" : "error");
        m_testLine->setText(status->result->message());
    }
    m_testLine->setAccessibleName(m_testLine->text());
    m_testLine->show();
}

ModelRegistryCard::ModelRegistryCard(QWidget *parent)
    : SectionCard(QStringLiteral("已注册模型"), QString(), nullptr, parent)
{
    setObjectName(QStringLiteral("modelRegistryCard"));
    m_create = makeButton(QStringLiteral("新增模型"), true, QStringLiteral("createModel"), this);
    auto *row = new QHBoxLayout;
    row->addWidget(m_create);
    row->addStretch();
    body()->addLayout(row);
    body()->addSpacing(12);
    m_empty = makeLabel(QStringLiteral("还没有已注册模型。先新增一个模型。"), "bodyMedium",
                        QStringLiteral("registryEmpty"), this);
    body()->addWidget(m_empty);
    auto *holder = new QWidget(this);
    m_list = new QVBoxLayout(holder);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(12);
    body()->addWidget(holder);
}

QList<ModelRegistryTile *> ModelRegistryCard::tiles() const
{
    return widgetsIn<ModelRegistryTile>(m_list);
}

// ---- editor -------------------------------------------------------------------------------------------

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

// ---- page ---------------------------------------------------------------------------------------------

ModelsPage::ModelsPage(PageContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(context.scope.modelCenterControllerProvider()),
      m_tests(context.scope.modelTestServiceProvider())
{
    setObjectName(QStringLiteral("pagemodels"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_status = makeLabel(QString(), "bodyLarge", QStringLiteral("modelsStatus"), this);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->hide();
    layout->addWidget(m_status, 1);
    m_loading = makeLoadingBar(QStringLiteral("modelsLoading"), QStringLiteral("正在读取模型配置"), this);
    layout->addWidget(m_loading, 0, Qt::AlignCenter);

    m_content = new QWidget;
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_preview = new ModelPreviewCard([this](QString ref) {
        m_controller.selectPrimary(ref);
        _runMessageAction(m_controller.savePrimaryModel());
    });
    m_registry = new ModelRegistryCard;
    column->addWidget(m_preview);
    column->addWidget(m_registry);
    connect(m_registry->createButton(), &QPushButton::clicked, this, [this] {
        m_controller.startCreateModel();
        _showEditorDrawer();
    });
    auto *scroll = new PageContentLayout(m_content, PageContentWidth::fluid);
    layout->addWidget(scroll, 1);
    scroll->hide();
    m_content->setProperty("scroll", QVariant::fromValue<QObject *>(scroll));

    connect(&m_controller.state(), &AsyncStateBase::changed, this, &ModelsPage::render);
    connect(&m_tests, &ModelTestService::changed, this, [this](const QString &ref) {
        if (ModelRegistryTile *tile = _tileOf(ref))
            tile->showTest(m_tests.statusOf(ref));
    });
    // Reread model.json on every visit, dropping the old draft: another page (the Workspace model switch) may
    // have written it, and nothing from here may write an older draft back over that change.
    m_controller.reload();
    render();
}

void ModelsPage::render()
{
    auto &state = m_controller.state();
    auto *scroll = qobject_cast<QWidget *>(m_content->property("scroll").value<QObject *>());
    // The latest read decides: a failed reread shows its error, never the draft of an earlier read.
    if (state.isLoading() || state.hasError() || !state.hasValue()) {
        const bool failed = state.hasError() && !state.isLoading();
        m_status->setText(failed ? QStringLiteral("读取模型配置失败：") + state.errorMessage() : QString());
        m_status->setVisible(failed);
        m_loading->setVisible(!failed);
        scroll->hide();
        if (failed && m_drawer)
            m_drawer->close();
        return;
    }
    m_status->hide();
    m_loading->hide();
    scroll->show();
    const ModelCenterState s = state.value();
    if (m_editor) {
        m_editor->render(s);
        m_drawerTitle->setText(s.editingModelRef ? QStringLiteral("编辑模型") : QStringLiteral("新增模型"));
    }
    const std::pair<ModelConfig, QString> shown{s.draft, s.selectedPrimaryRef};
    if (m_shownDraft == shown && m_registry->list()->count() == s.draft.models.size())
        return;
    m_shownDraft = shown;
    m_preview->setState(s);

    clearLayout(m_registry->list());
    m_registry->emptyText()->setVisible(s.draft.models.isEmpty());
    for (const RegisteredModelConfig &model : s.draft.models) {
        const QString ref = model.modelRef();
        auto *tile = new ModelRegistryTile(model, ref == s.draft.primaryModelRef,
                                           s.draft.fallbackModelRefs.contains(ref),
                                           ModelCenterController::isModelReady(model));
        tile->showTest(m_tests.statusOf(ref));
        connect(tile->editButton, &QPushButton::clicked, this, [this, ref] {
            m_controller.startEditModel(ref);
            _showEditorDrawer();
        });
        connect(tile->testButton, &QPushButton::clicked, this, [this, ref] { m_tests.test(ref); });
        connect(tile->defaultButton, &QPushButton::clicked, this,
                [this, ref] { _runMessageAction(m_controller.setPrimaryModel(ref)); });
        connect(tile->fallbackButton, &QPushButton::clicked, this,
                [this, ref] { _runMessageAction(m_controller.toggleFallback(ref)); });
        connect(tile->deleteButton, &QPushButton::clicked, this, [this, ref] { _confirmDelete(ref); });
        m_registry->list()->addWidget(tile);
    }
}

void ModelsPage::_showEditorDrawer()
{
    if (m_drawer)
        return;
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    m_drawerTitle = makeLabel(QString(), "headlineSmall", QStringLiteral("drawerTitle"), panel);
    auto *close = new QToolButton(panel);
    close->setObjectName(QStringLiteral("drawerClose"));
    close->setToolTip(QStringLiteral("取消"));
    close->setAccessibleName(QStringLiteral("取消"));
    close->setAutoRaise(true);
    setThemedIcon(close, IconKind::Close, ColorRole::SecondaryText, 18);
    close->setFixedSize(36, 36);
    header->addWidget(m_drawerTitle, 1);
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(new DividerLine(panel));
    m_editor = new ModelEditorCard(
        m_controller, [this](bool test) { _save(test); }, [this] { _signIn(); });
    auto *card = new SectionCard(QString(), QString(), m_editor);
    auto *scroll = new QScrollArea(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(card);
    column->addWidget(scroll, 1);

    QWidget *host = m_context.overlayHost ? m_context.overlayHost : window();
    m_drawer = new SideDrawer(host, panel, 680);
    connect(close, &QToolButton::clicked, m_drawer, &SideDrawer::close);
    render();
    m_drawer->open();
    m_editor->providerBox->setFocus(Qt::PopupFocusReason);
}

QCoro::Task<> ModelsPage::_confirmDelete(QString ref)
{
    QPointer<ModelsPage> self(this);
    QString question = QStringLiteral("确认删除模型 %1？").arg(ref);
    // Which model takes over as the default, said before it happens.
    if (m_controller.state().hasValue()) {
        const ModelConfig &draft = m_controller.state().value().draft;
        if (draft.primaryModelRef == ref) {
            QString next;
            for (const RegisteredModelConfig &model : draft.models)
                if (model.modelRef() != ref) {
                    next = model.modelRef();
                    break;
                }
            question += next.isEmpty() ? QStringLiteral("它是默认模型，删除后将没有可用的模型。")
                                       : QStringLiteral("它是默认模型，删除后默认模型将改为 %1。").arg(next);
        }
    }
    QWidget *host = m_context.overlayHost ? m_context.overlayHost : window();
    const std::optional<bool> answer = co_await ConfirmationDialog::ask(host, question);
    if (!self || answer != true)
        co_return;
    co_await _runMessageAction(m_controller.deleteModel(ref));
}

QCoro::Task<> ModelsPage::_runMessageAction(QCoro::Task<OptionalMessage> command)
{
    QPointer<ModelsPage> self(this);
    MessageBar &messages = m_context.messages;
    OptionalMessage message;
    try {
        message = co_await std::move(command);
    } catch (...) {
        // A settings file that cannot be written is reported, not lost.
        message = errorMessage(std::current_exception());
    }
    if (self && message)
        messages.showMessage(*message);
}

QCoro::Task<> ModelsPage::_save(bool test)
{
    QPointer<ModelsPage> self(this);
    MessageBar &messages = m_context.messages;
    ModelTestService &tests = m_tests;
    ModelSaveOutcome outcome;
    // The keys the running gateway took from its environment when it started: a change needs a restart.
    using KeyVariables = QList<std::pair<QString, QString>>;
    const KeyVariables keysBefore =
        m_controller.state().hasValue()
            ? OpenClawRuntimeConfigBuilder::apiKeyEnvironment(m_controller.state().value().draft)
            : KeyVariables();
    try {
        outcome = co_await m_controller.saveEditedModel();
    } catch (...) {
        outcome.message = errorMessage(std::current_exception());
    }
    // A result from before the save no longer describes the model.
    const ModelCenterState *saved =
        outcome.saved && self && m_controller.state().hasValue() ? &m_controller.state().value() : nullptr;
    const QString ref = saved && saved->editingModelRef ? *saved->editingModelRef : QString();
    if (!ref.isEmpty())
        tests.forget(ref);
    if (self && m_drawer && outcome.message) {
        if (test && !ref.isEmpty()) {
            messages.showMessage(QStringLiteral("模型已保存，正在测试…"));
        } else if (saved && next_step::gatewayKnownRunning(m_context) &&
                   OpenClawRuntimeConfigBuilder::apiKeyEnvironment(saved->draft) != keysBefore) {
            messages.showMessage(*outcome.message + QStringLiteral(" 新的 API Key 在 OpenClaw 重启后生效。"),
                                 QStringLiteral("现在重启"),
                                 [context = m_context] { next_step::restartOpenClaw(context); });
        } else if (outcome.saved && next_step::gatewayKnownStopped(m_context)) {
            // The next step after a model: OpenClaw running with it.
            messages.showMessage(*outcome.message, QStringLiteral("现在启动 OpenClaw"),
                                 [context = m_context] { next_step::startOpenClaw(context); });
        } else {
            messages.showMessage(*outcome.message);
        }
        if (outcome.saved)
            m_drawer->close();
    }
    if (test && !ref.isEmpty())
        co_await tests.test(ref);
}

ModelRegistryTile *ModelsPage::_tileOf(const QString &ref) const
{
    for (ModelRegistryTile *tile : m_registry->tiles())
        if (tile->ref() == ref)
            return tile;
    return nullptr;
}

QCoro::Task<> ModelsPage::_signIn()
{
    QPointer<ModelsPage> self(this);
    MessageBar &messages = m_context.messages;
    QString message;
    try {
        message = co_await m_controller.launchAuth();
    } catch (...) {
        message = errorMessage(std::current_exception());
    }
    if (self && m_drawer)
        messages.showMessage(message);
}
