#pragma once

#include "core/models/model_center_controller.h"
#include "core/models/model_test.h"
#include "features/shared/how_to_get.h"
#include "features/shared/page_context.h"
#include "features/shared/section_card.h"
#include "features/shared/side_drawer.h"

#include <QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QToolButton;
class QProgressBar;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SideDrawer;
class FlowLayout;

// A rounded chip with one text.
class PreviewChip : public QLabel
{
    Q_OBJECT
public:
    explicit PreviewChip(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The default-model drop-down and the registered / fallback summaries.
class ModelPreviewCard : public SectionCard
{
    Q_OBJECT
public:
    explicit ModelPreviewCard(std::function<void(QString)> select, QWidget *parent = nullptr);
    void setState(const ModelCenterState &state);
    QComboBox *dropdown() const { return m_dropdown; }
    QStringList registeredChips() const;
    QStringList fallbackChips() const;
    QString registeredValue() const;
    QString fallbackValue() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::function<void(QString)> m_select;
    QComboBox *m_dropdown;
    class QBoxLayout *m_tiles;
    QLabel *m_registeredValue;
    QLabel *m_fallbackValue;
    QWidget *m_registeredChips;
    QWidget *m_fallbackChips;
};

// One registered model with its chips, meta lines and buttons.
class ModelRegistryTile : public WorkspaceShellCard
{
    Q_OBJECT
public:
    ModelRegistryTile(const RegisteredModelConfig &model, bool isDefault, bool isFallback, bool ready,
                      QWidget *parent = nullptr);
    QString ref() const { return m_ref; }
    QStringList chips() const;
    // The last test of the model: under way, its result, or nothing yet.
    void showTest(const std::optional<ModelTestService::Status> &status);
    QLabel *testLine() const { return m_testLine; }
    QPushButton *editButton;
    QPushButton *testButton;
    QPushButton *defaultButton;
    QPushButton *fallbackButton;
    QPushButton *deleteButton;

private:
    QString m_ref;
    QWidget *m_chips;
    QLabel *m_readyChip;
    bool m_ready;
    QLabel *m_testLine;
};

class ModelRegistryCard : public SectionCard
{
    Q_OBJECT
public:
    explicit ModelRegistryCard(QWidget *parent = nullptr);
    QPushButton *createButton() const { return m_create; }
    QList<ModelRegistryTile *> tiles() const;
    QLabel *emptyText() const { return m_empty; }
    QVBoxLayout *list() const { return m_list; }

private:
    QPushButton *m_create;
    QLabel *m_empty;
    QVBoxLayout *m_list;
};

// The editor inside the drawer; rebuilt from every controller state.
class ModelEditorCard : public QWidget
{
    Q_OBJECT
public:
    ModelEditorCard(ModelCenterController &controller, std::function<void(bool test)> save,
                    std::function<void()> signIn, QWidget *parent = nullptr);
    void render(const ModelCenterState &state);

    QComboBox *providerBox;
    QComboBox *choiceBox;
    QWidget *signInBlock;
    QLabel *signInHeading;
    QLabel *signInHint;
    QPushButton *signInButton;
    QLineEdit *aliasField;
    QLineEdit *modelField;
    QLineEdit *baseUrlField;
    QLineEdit *apiKeyField;
    QToolButton *apiKeyReveal;
    QWidget *baseUrlRow;
    QWidget *apiKeyRow;
    QLabel *apiKeyExplanation;
    HowToGet *apiKeyHelp;
    QWidget *suggestions;
    QPushButton *saveButton;
    QPushButton *saveAndTestButton;

private:
    ModelCenterController &m_controller;
    // The provider and choice the drop-downs and chips were last filled for: typing changes neither, so a
    // keystroke never rebuilds them.
    std::optional<std::pair<QString, QString>> m_filledFor;
};

class ModelsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ModelsPage(PageContext &context, QWidget *parent = nullptr);

    ModelPreviewCard *preview() const { return m_preview; }
    ModelRegistryCard *registry() const { return m_registry; }
    QLabel *statusText() const { return m_status; }
    // The editor drawer while it is open.
    SideDrawer *drawer() const { return m_drawer; }
    ModelEditorCard *editor() const { return m_editor; }
    QLabel *drawerTitle() const { return m_drawerTitle; }

private:
    void render();
    void _showEditorDrawer();
    QCoro::Task<> _runMessageAction(QCoro::Task<OptionalMessage> command);
    // Deletes a model once the user agreed, saying which model becomes the default.
    QCoro::Task<> _confirmDelete(QString ref);
    // Saves the editor; with `test`, then tests the saved model (its tile shows the result).
    QCoro::Task<> _save(bool test);
    ModelRegistryTile *_tileOf(const QString &ref) const;
    QCoro::Task<> _signIn();

    PageContext &m_context;
    ModelCenterController &m_controller;
    ModelTestService &m_tests;
    QLabel *m_status;
    QProgressBar *m_loading;
    QWidget *m_content;
    ModelPreviewCard *m_preview;
    ModelRegistryCard *m_registry;
    QPointer<SideDrawer> m_drawer;
    QPointer<ModelEditorCard> m_editor;
    QPointer<QLabel> m_drawerTitle;
    // What the preview and the registry show now; they are rebuilt only when it changes, not on a keystroke
    // in the editor.
    std::optional<std::pair<ModelConfig, QString>> m_shownDraft;
};
