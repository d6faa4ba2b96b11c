#pragma once

#include "core/models/model_center_controller.h"
#include "features/shared/how_to_get.h"

#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The editor inside the drawer; rebuilt from every controller state.
class ModelEditorCard : public QWidget
{
    Q_OBJECT
public:
    ModelEditorCard(ModelCenterController &controller, std::function<void(bool test)> save,
                    std::function<void()> signIn, QWidget *parent = nullptr);
    void render(const ModelCenterState &state);
    // Takes the keyboard's focus into the first field.
    void focusFirstField();

private:
    ModelCenterController &m_controller;
    QComboBox *m_providerBox;
    QComboBox *m_choiceBox;
    QWidget *m_signInBlock;
    QLabel *m_signInHeading;
    QLabel *m_signInHint;
    QPushButton *m_signInButton;
    QLineEdit *m_aliasField;
    QLineEdit *m_modelField;
    QLineEdit *m_baseUrlField;
    QLineEdit *m_apiKeyField;
    QToolButton *m_apiKeyReveal;
    QWidget *m_baseUrlRow;
    QWidget *m_apiKeyRow;
    QLabel *m_apiKeyExplanation;
    HowToGet *m_apiKeyHelp;
    QWidget *m_suggestions;
    QPushButton *m_saveButton;
    QPushButton *m_saveAndTestButton;
    // The provider and choice the drop-downs and chips were last filled for: typing changes neither, so a
    // keystroke never rebuilds them.
    std::optional<std::pair<QString, QString>> m_filledFor;
};
