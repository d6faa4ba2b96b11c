/*
 * Shows the model configuration held by the controller and turns clicks into controller calls.
 * Changes come back through the controller's changed signal to render(), which switches between
 * loading, error and content and rebuilds the preview and the tiles when their data differ. Test
 * results take a separate way, from the check service straight to the tile with the matching ref.
 * Creating and editing happen in a side drawer. Deleting, saving and signing in are coroutines
 * that may resume after the page is gone, so they watch it through a QPointer.
 */
#include "features/models/models_page.h"

#include "core/common/errors.h"
#include "core/config/services/runtime_config_builder.h"
#include "features/shared/confirmation_dialog.h"
#include "features/shared/divider_line.h"
#include "features/shared/icon_widget.h"
#include "features/shared/message_bar.h"
#include "features/shared/next_step.h"
#include "features/shared/page_action.h"
#include "features/shared/page_content_layout.h"
#include "features/shared/side_drawer.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

// The context and both handles are kept as references and have to outlive the page.
ModelsPage::ModelsPage(PageContext &context, RuntimeHandle &runtime, ModelsHandle &models, QWidget *parent)
    : QWidget(parent), m_context(context), m_runtime(runtime), m_models(models),
      m_controller(models.modelCenterControllerProvider()), m_checks(models.modelCheckServiceProvider())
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

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // savePrimaryModel() takes no ref, so the pick has to be put into the controller before the
    // save starts.
    m_preview = new ModelPreviewCard([this](QString ref) {
        m_controller.selectPrimary(ref);
        runMessageAction(this, m_context.messages, m_controller.savePrimaryModel());
    });
    m_registry = new ModelRegistryCard;
    column->addWidget(m_preview);
    column->addWidget(m_registry);
    // The controller switches to a new model first, because _showEditorDrawer() renders the editor
    // from the controller's state.
    connect(m_registry->createButton(), &QPushButton::clicked, this, [this] {
        m_controller.startCreateModel();
        _showEditorDrawer();
    });
    m_scroll = new PageContentLayout(content, PageContentWidth::fluid);
    layout->addWidget(m_scroll, 1);
    m_scroll->hide();

    connect(&m_controller.state(), &AsyncStateBase::changed, this, &ModelsPage::render);
    // There may be no tile for the ref, for example when its model was deleted during the test;
    // the result is then not drawn. A tile built later asks statusOf() itself.
    connect(&m_checks, &ModelCheckService::changed, this, [this](const QString &ref) {
        if (ModelRegistryTile *tile = _tileOf(ref))
            tile->showTest(m_checks.statusOf(ref));
    });
    // Reread model.json on every visit, dropping the old draft: another page (the Workspace model switch) may
    // have written it, and nothing from here may write an older draft back over that change.
    m_controller.reload();
    // Sets the view for the state as it is now, without waiting for a changed signal.
    render();
}

void ModelsPage::render()
{
    auto &state = m_controller.state();
    // The latest read decides: a failed reread shows its error, never the draft of an earlier read.
    if (state.isLoading() || state.hasError() || !state.hasValue()) {
        // An error counts as failed once no read is under way: during a retry the loading bar
        // replaces the old error text.
        const bool failed = state.hasError() && !state.isLoading();
        m_status->setText(failed ? QStringLiteral("读取模型配置失败：") + state.errorMessage() : QString());
        m_status->setVisible(failed);
        m_loading->setVisible(!failed);
        m_scroll->hide();
        // A reload in progress leaves an open drawer alone; a failed one closes it, since there is
        // no draft left to edit.
        if (failed && m_drawer)
            m_drawer->close();
        return;
    }
    m_status->hide();
    m_loading->hide();
    m_scroll->show();
    const ModelCenterState s = state.value();
    // The editor is updated ahead of the shortcut below, so it follows state changes that leave
    // the preview and the tiles as they are.
    if (m_editor) {
        m_editor->render(s);
        m_drawerTitle->setText(s.editingModelRef ? QStringLiteral("编辑模型") : QStringLiteral("新增模型"));
    }
    // Skipping needs both an equal draft with the same selection and as many tiles as models: an
    // equal draft of 3 models with 3 tiles returns here, with 0 tiles it is built again. A changed
    // selection alone also rebuilds, because the preview shows it.
    const std::pair<ModelConfig, QString> shown{s.draft, s.selectedPrimaryRef};
    if (m_shownDraft == shown && m_registry->list()->count() == s.draft.models.size())
        return;
    m_shownDraft = shown;
    m_preview->setState(s);

    clearLayout(m_registry->list());
    m_registry->emptyText()->setVisible(s.draft.models.isEmpty());
    for (const RegisteredModelConfig &model : s.draft.models) {
        // The handlers below capture this copy; the model itself lives in the local state s and is
        // gone when a button is clicked.
        const QString ref = model.modelRef();
        auto *tile = new ModelRegistryTile(model, ref == s.draft.primaryModelRef,
                                           s.draft.fallbackModelRefs.contains(ref),
                                           ModelCenterController::isModelReady(model));
        // A new tile knows nothing of earlier tests. Without this, a rebuild during a test would
        // lose the running text and enable the test button again.
        tile->showTest(m_checks.statusOf(ref));
        connect(tile, &ModelRegistryTile::editRequested, this, [this, ref] {
            m_controller.startEditModel(ref);
            _showEditorDrawer();
        });
        connect(tile, &ModelRegistryTile::testRequested, this, [this, ref] { m_checks.check(ref); });
        connect(tile, &ModelRegistryTile::makeDefaultRequested, this, [this, ref] {
            runMessageAction(this, m_context.messages, m_controller.setPrimaryModel(ref));
        });
        connect(tile, &ModelRegistryTile::fallbackRequested, this, [this, ref] {
            runMessageAction(this, m_context.messages, m_controller.toggleFallback(ref));
        });
        connect(tile, &ModelRegistryTile::deleteRequested, this, [this, ref] { _confirmDelete(ref); });
        m_registry->list()->addWidget(tile);
    }
}

void ModelsPage::_showEditorDrawer()
{
    // There is one drawer at a time. The QPointer turns null when the drawer is destroyed, which
    // lets a later click build a new one.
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

    // The drawer lies over the overlay host if the context names one, otherwise over the whole
    // window.
    QWidget *host = m_context.overlayHost ? m_context.overlayHost : window();
    m_drawer = new SideDrawer(host, panel, 680);
    connect(close, &QToolButton::clicked, m_drawer, &SideDrawer::close);
    // Fills the new editor and the still empty title, so it has to follow the assignment of
    // m_editor and m_drawerTitle and come before the drawer opens.
    render();
    m_drawer->open();
    m_editor->focusFirstField();
}

// The ref is taken by value because the tile whose click brought it may be rebuilt while the
// question is open.
QCoro::Task<> ModelsPage::_confirmDelete(QString ref)
{
    QPointer<ModelsPage> self(this);
    QString question = QStringLiteral("确认删除模型 %1？").arg(ref);
    // Which model takes over as the default, said before it happens.
    if (m_controller.state().hasValue()) {
        const ModelConfig &draft = m_controller.state().value().draft;
        if (draft.primaryModelRef == ref) {
            // The successor named is the first other model in list order: with A, B, C and default
            // A it is B, with default B it is A. If the deleted model is the last one, next stays
            // empty and the question says that no model will remain.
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
    // Goes on with an explicit yes alone; an empty answer and a no both stop here. The page is
    // checked first because the lines below use its members.
    if (!self || answer != true)
        co_return;
    QCoro::Task<OptionalMessage> remove = m_controller.deleteModel(ref);
    co_await runMessageAction(this, m_context.messages, std::move(remove));
}

QCoro::Task<> ModelsPage::_save(bool test)
{
    QPointer<ModelsPage> self(this);
    // Both references are fetched before the first await, so using them later does not go through
    // a page that may be gone.
    MessageBar &messages = m_context.messages;
    ModelCheckService &checks = m_checks;
    ModelSaveOutcome outcome;
    // The keys the running gateway took from its environment when it started: a change needs a restart.
    using KeyVariables = QList<std::pair<QString, QString>>;
    // Built before the save, because the controller's draft may hold the new keys afterwards and
    // there would be nothing to compare with.
    const KeyVariables keysBefore =
        m_controller.state().hasValue()
            ? OpenClawRuntimeConfigBuilder::apiKeyEnvironment(m_controller.state().value().draft)
            : KeyVariables();
    // A thrown error becomes the outcome's message and is shown through the same branches as a
    // returned one.
    try {
        outcome = co_await m_controller.saveEditedModel();
    } catch (...) {
        outcome.message = errorMessage(std::current_exception());
    }
    // A result from before the save no longer describes the model.
    const ModelCenterState *saved =
        outcome.saved && self && m_controller.state().hasValue() ? &m_controller.state().value() : nullptr;
    // The ref is filled when the save succeeded, the page still exists and the state names an
    // edited model. Otherwise it stays empty, and both the forgetting and the test are skipped.
    const QString ref = saved && saved->editingModelRef ? *saved->editingModelRef : QString();
    if (!ref.isEmpty())
        checks.forget(ref);
    // The message needs an open drawer; if the user closed it during the save, nothing is said.
    // The order of the branches matters: a requested test comes first, then changed keys with a
    // running gateway, then a stopped gateway, then the plain message. So a save with a test
    // offers no restart even if a key changed.
    if (self && m_drawer && outcome.message) {
        if (test && !ref.isEmpty()) {
            messages.showMessage(QStringLiteral("模型已保存，正在测试…"));
        } else if (saved && next_step::gatewayKnownRunning(m_runtime) &&
                   OpenClawRuntimeConfigBuilder::apiKeyEnvironment(saved->draft) != keysBefore) {
            // The button may be pressed after the page is gone, so the action holds a copy of the
            // context and a reference to the runtime, not this.
            messages.showMessage(*outcome.message + QStringLiteral(" 新的 API Key 在 OpenClaw 重启后生效。"),
                                 QStringLiteral("现在重启"), [context = m_context, &runtime = m_runtime] {
                                     next_step::restartOpenClaw(context, runtime);
                                 });
        } else if (outcome.saved && next_step::gatewayKnownStopped(m_runtime)) {
            // The next step after a model: OpenClaw running with it.
            messages.showMessage(
                *outcome.message, QStringLiteral("现在启动 OpenClaw"),
                [context = m_context, &runtime = m_runtime] { next_step::startOpenClaw(context, runtime); });
        } else {
            messages.showMessage(*outcome.message);
        }
        // After a failed save the drawer stays open with the fields as they were typed.
        if (outcome.saved)
            m_drawer->close();
    }
    // Runs after the drawer was told to close, and also if the user closed it earlier. The
    // progress reaches the tile through the changed signal of the check service.
    if (test && !ref.isEmpty())
        co_await checks.check(ref);
}

ModelRegistryTile *ModelsPage::_tileOf(const QString &ref) const
{
    for (ModelRegistryTile *tile : m_registry->tiles())
        if (tile->ref() == ref)
            return tile;
    // Callers have to expect null: a ref can belong to a model that has no tile at the moment.
    return nullptr;
}

// Success and failure both end as one text. It is shown while the drawer is still open; once the
// user has closed it, the outcome of the sign-in is dropped.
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
