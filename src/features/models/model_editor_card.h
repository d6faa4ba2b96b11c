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
