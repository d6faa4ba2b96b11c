#pragma once

#include "core/config/models/model_config.h"
#include "core/models/model_check.h"
#include "features/shared/card_box.h"

#include <optional>

class QLabel;
class QPushButton;

// One registered model with its chips, meta lines and buttons; each button asks through a signal.
class ModelRegistryTile : public CardBox
{
    Q_OBJECT
public:
    ModelRegistryTile(const RegisteredModelConfig &model, bool isDefault, bool isFallback, bool ready,
                      QWidget *parent = nullptr);
    QString ref() const { return m_ref; }
    QStringList chips() const;
    // The last test of the model: under way, its result, or nothing yet.
    void showTest(const std::optional<ModelCheckService::Status> &status);

signals:
    void editRequested();
    void testRequested();
    void makeDefaultRequested();
    void fallbackRequested(); // into the fallbacks, or out of them
    void deleteRequested();

private:
    QPushButton *m_test;
    QString m_ref;
    QWidget *m_chips;
    QLabel *m_readyChip;
    bool m_ready;
    QLabel *m_testLine;
};
