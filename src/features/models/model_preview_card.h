/*
 * Declares a card that is fed through setState() and reports the user's choice of default model
 * through a callback, with getters that read back what is displayed.
 */
#pragma once

#include "core/models/model_center_controller.h"
#include "features/shared/section_card.h"

#include <functional>

class QBoxLayout;
class QComboBox;
class QLabel;

// The default-model drop-down and the registered / fallback summaries.
class ModelPreviewCard : public SectionCard
{
    Q_OBJECT
public:
    // select receives the reference of the chosen model, not its display name.
    explicit ModelPreviewCard(std::function<void(QString)> select, QWidget *parent = nullptr);
    void setState(const ModelCenterState &state);
    QStringList registeredChips() const;
    QStringList fallbackChips() const;
    QString registeredValue() const;
    QString fallbackValue() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::function<void(QString)> m_select;
    QComboBox *m_dropdown;
    // Its direction follows the card's width; see resizeEvent().
    QBoxLayout *m_tiles;
    QLabel *m_registeredValue;
    QLabel *m_fallbackValue;
    QWidget *m_registeredChips;
    QWidget *m_fallbackChips;
};
