#pragma once

#include "core/config/models/model_config.h"
#include "features/shared/card_box.h"

#include <functional>

class QBoxLayout;
class QLabel;
class QMenu;
class QPushButton;

// The model card: current and fallback models, the model switch and the way to the Models page.
class QuickModelCard : public CardBox
{
    Q_OBJECT
public:
    QuickModelCard(std::function<void()> openModels, QWidget *parent = nullptr);
    void setConfig(const ModelConfig &config, std::function<void(QString)> savePrimary);
    QMenu *menu() const { return m_menu; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QBoxLayout *m_row;
    QLabel *m_current;
    QLabel *m_fallbacks;
    QPushButton *m_switch;
    QMenu *m_menu;
    std::function<void(QString)> m_savePrimary;
};
