#pragma once

#include "core/models/model_center_controller.h"
#include "core/models/model_check.h"
#include "core/state/handles/models_handle.h"
#include "core/state/handles/runtime_handle.h"
#include "features/models/model_editor_card.h"
#include "features/models/model_preview_card.h"
#include "features/models/model_registry_card.h"
#include "features/shared/page_context.h"
#include "features/shared/side_drawer.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class PageContentLayout;
class QLabel;
class QProgressBar;

class ModelsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ModelsPage(PageContext &context, RuntimeHandle &runtime, ModelsHandle &models,
                        QWidget *parent = nullptr);

    ModelPreviewCard *preview() const { return m_preview; }
    ModelRegistryCard *registry() const { return m_registry; }
    // The editor drawer while it is open.
    SideDrawer *drawer() const { return m_drawer; }
    ModelEditorCard *editor() const { return m_editor; }

private:
    void render();
    void _showEditorDrawer();
    // Deletes a model once the user agreed, saying which model becomes the default.
    QCoro::Task<> _confirmDelete(QString ref);
    // Saves the editor; with `test`, then tests the saved model (its tile shows the result).
    QCoro::Task<> _save(bool test);
    ModelRegistryTile *_tileOf(const QString &ref) const;
    QCoro::Task<> _signIn();

    PageContext &m_context;
    RuntimeHandle &m_runtime;
    ModelsHandle &m_models;
    ModelCenterController &m_controller;
    ModelCheckService &m_checks;
    QLabel *m_status;
    QProgressBar *m_loading;
    PageContentLayout *m_scroll;
    ModelPreviewCard *m_preview;
    ModelRegistryCard *m_registry;
    QPointer<SideDrawer> m_drawer;
    QPointer<ModelEditorCard> m_editor;
    QPointer<QLabel> m_drawerTitle;
    // What the preview and the registry show now; they are rebuilt only when it changes, not on a keystroke
    // in the editor.
    std::optional<std::pair<ModelConfig, QString>> m_shownDraft;
};
