#pragma once

#include "core/config/models/model_config.h"
#include "core/models/model_test.h"
#include "features/shared/section_card.h"

#include <optional>

class QLabel;
class QPushButton;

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
