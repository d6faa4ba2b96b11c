/*
 * Shows the primary and fallback models and offers a menu for changing the primary one. setConfig
 * fills the labels and the menu from a ModelConfig and stores the save callback. Picking an entry
 * hands its model reference to that callback and changes nothing on the card itself, so the new
 * choice appears with the next setConfig.
 */
#include "features/workspace/quick_model_card.h"

#include "features/shared/card_frame.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QMenu>
#include <QPushButton>

QuickModelCard::QuickModelCard(std::function<void()> openModels, QWidget *parent) : CardBox(parent)
{
    setObjectName(QStringLiteral("modelCard"));
    const CardFrame frame = buildCardFrame(this, IconKind::Models);
    m_row = frame.row;
    QWidget *lead = frame.lead;
    QVBoxLayout *column = frame.column;
    column->addWidget(
        makeLabel(QStringLiteral("模型设置"), "titleLarge", QStringLiteral("modelCardTitle"), lead));
    m_current = makeLabel(QString(), "bodyMedium", QStringLiteral("currentModel"), lead);
    m_fallbacks = makeLabel(QString(), "bodyMedium", QStringLiteral("fallbackModels"), lead);
    m_current->setWordWrap(true);
    m_fallbacks->setWordWrap(true);
    column->addWidget(m_current);
    column->addWidget(m_fallbacks);
    column->addStretch();

    auto *actions = new QWidget(frame.holder);
    auto *flow = new FlowLayout(actions, 10, Qt::AlignRight);
    m_switch = makeButton(QStringLiteral("切换模型"), false, QStringLiteral("switchModel"), actions);
    setThemedIcon(m_switch, IconKind::ArrowDown, ColorRole::SecondaryText, 16);
    m_switch->setLayoutDirection(Qt::RightToLeft); // arrow after the text
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("modelSwitchMenu"));
    m_menu->setMinimumWidth(320);
    m_menu->setToolTipsVisible(false);
    // popup() takes screen coordinates, hence the mapping; the menu opens 4 pixels below the
    // button.
    connect(m_switch, &QPushButton::clicked, this,
            [this] { m_menu->popup(m_switch->mapToGlobal(QPoint(0, m_switch->height() + 4))); });
    // Connected once to the menu, not to each action, so it keeps working when setConfig replaces
    // the entries. The callback is looked up at the time of the click, so the latest one is used.
    connect(m_menu, &QMenu::triggered, this, [this](QAction *action) {
        if (m_savePrimary)
            m_savePrimary(action->data().toString());
    });
    auto *setModels = makeButton(QStringLiteral("设置模型"), true, QStringLiteral("setModels"), actions);
    connect(setModels, &QPushButton::clicked, this, [openModels] { openModels(); });
    flow->addWidget(m_switch);
    flow->addWidget(setModels);
    m_row->addWidget(actions, 0, Qt::AlignVCenter);
}

void QuickModelCard::setConfig(const ModelConfig &config, std::function<void(QString)> savePrimary)
{
    // From here on only the member may be tested, as the parameter has been moved from; the
    // enabling of the button at the end relies on this.
    m_savePrimary = std::move(savePrimary);
    // A primary reference that matches no registered model counts as not set and shows 待设置.
    const auto primary = config.findModel(config.primaryModelRef);
    m_current->setText(QStringLiteral("当前模型：") +
                       (primary ? displayModel(*primary) : QStringLiteral("待设置")));
    QStringList fallbacks;
    for (const QString &ref : config.fallbackModelRefs)
        fallbacks << displayModelRef(config, ref);
    m_fallbacks->setText(QStringLiteral("回退模型：") + (fallbacks.isEmpty()
                                                             ? QStringLiteral("暂无回退模型")
                                                             : fallbacks.join(QStringLiteral(" / "))));
    // The entries are rebuilt in the order of config.models. clear() also deletes the actions the
    // menu owns, so no pointer to one should be kept across calls.
    m_menu->clear();
    for (const RegisteredModelConfig &model : config.models) {
        QAction *action = m_menu->addAction(displayModel(model));
        // The reference travels with the action, so the handler does not depend on the displayed
        // name.
        action->setData(model.modelRef());
    }
    // Needs at least one model and a callback; without either, the menu would be empty or a choice
    // would do nothing.
    m_switch->setEnabled(!config.models.isEmpty() && m_savePrimary);
}

void QuickModelCard::resizeEvent(QResizeEvent *event)
{
    CardBox::resizeEvent(event);
    // Uses the same 720 pixel limit as the platform card, so cards of equal width change their
    // arrangement together.
    followWidth(m_row, width(), 720);
}
