/*
 * Shows the draft configuration at a glance: a drop-down for the default model and two tiles of
 * chips for the registered and the fallback models. setState() replaces all of it from one state,
 * while a user's pick leaves only through the select callback. The text getters read from the
 * widgets, so they report what is on display.
 */
#include "features/models/model_preview_card.h"

#include "features/models/preview_chip.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QComboBox>

ModelPreviewCard::ModelPreviewCard(std::function<void(QString)> select, QWidget *parent)
    : SectionCard(QStringLiteral("模型预览"), QString(), nullptr, parent), m_select(std::move(select))
{
    setObjectName(QStringLiteral("modelPreviewCard"));
    auto *defaultLabel =
        makeLabel(QStringLiteral("默认模型"), "bodySmall", QStringLiteral("defaultModelLabel"), this);
    m_dropdown = new QComboBox(this);
    m_dropdown->setObjectName(QStringLiteral("defaultModelDropdown"));
    m_dropdown->setPlaceholderText(QStringLiteral("暂无"));
    m_dropdown->setMaxVisibleItems(8); // about 320 pixels of list
    defaultLabel->setBuddy(m_dropdown);
    // activated comes from the user's pick alone. The callback gets the model's reference from the
    // item's data, not the displayed name, and may be empty.
    connect(m_dropdown, &QComboBox::activated, this, [this](int index) {
        if (m_select && index >= 0)
            m_select(m_dropdown->itemData(index).toString());
    });
    body()->addWidget(defaultLabel);
    body()->addSpacing(6);
    body()->addWidget(m_dropdown);
    body()->addSpacing(14);

    auto *tiles = new QWidget(this);
    m_tiles = new QBoxLayout(QBoxLayout::LeftToRight, tiles);
    m_tiles->setContentsMargins(0, 0, 0, 0);
    m_tiles->setSpacing(14);
    // Builds one tile and hands its value label and chip holder back through the two reference
    // parameters, which are members here. Equal stretch gives both tiles the same share of the
    // row.
    const auto tile = [this, tiles](const QString &label, const QString &name, QLabel *&value,
                                    QWidget *&chips) {
        auto *box = new CardBox(tiles);
        box->setObjectName(name);
        box->body()->addWidget(makeLabel(label, "bodySmall", name + QStringLiteral("Label"), box));
        value = makeLabel(QString(), "titleLarge", name + QStringLiteral("Value"), box);
        box->body()->addWidget(value);
        chips = chipHolder(box);
        box->body()->addSpacing(6);
        box->body()->addWidget(chips);
        box->body()->addStretch();
        m_tiles->addWidget(box, 1);
    };
    tile(QStringLiteral("已注册模型"), QStringLiteral("registeredTile"), m_registeredValue,
         m_registeredChips);
    tile(QStringLiteral("回退模型"), QStringLiteral("fallbackTile"), m_fallbackValue, m_fallbackChips);
    body()->addWidget(tiles);
}

void ModelPreviewCard::setState(const ModelCenterState &state)
{
    const ModelConfig &config = state.draft;
    // Holds until the function returns, so rebuilding the list sends no index signals.
    QSignalBlocker block(m_dropdown);
    m_dropdown->clear();
    for (const RegisteredModelConfig &model : config.models)
        m_dropdown->addItem(displayModel(model), model.modelRef());
    // No selection, or a reference not among the models, gives -1, and the placeholder shows.
    m_dropdown->setCurrentIndex(
        state.selectedPrimaryRef.isEmpty() ? -1 : m_dropdown->findData(state.selectedPrimaryRef));
    m_dropdown->setEnabled(!config.models.isEmpty());

    QStringList registered, fallbacks;
    for (const RegisteredModelConfig &model : config.models)
        registered << displayModel(model);
    for (const QString &ref : config.fallbackModelRefs)
        fallbacks << displayModelRef(config, ref);
    // The placeholder word appears only for an empty list. Otherwise the label is emptied as well
    // as hidden, so registeredValue() returns an empty string once there are chips.
    m_registeredValue->setText(registered.isEmpty() ? QStringLiteral("暂无") : QString());
    m_registeredValue->setVisible(registered.isEmpty());
    m_fallbackValue->setText(fallbacks.isEmpty() ? QStringLiteral("暂无") : QString());
    m_fallbackValue->setVisible(fallbacks.isEmpty());
    fillChips(m_registeredChips, registered);
    fillChips(m_fallbackChips, fallbacks);
}

QStringList ModelPreviewCard::registeredChips() const
{
    return chipTexts(m_registeredChips);
}
QStringList ModelPreviewCard::fallbackChips() const
{
    return chipTexts(m_fallbackChips);
}
QString ModelPreviewCard::registeredValue() const
{
    return m_registeredValue->text();
}
QString ModelPreviewCard::fallbackValue() const
{
    return m_fallbackValue->text();
}

void ModelPreviewCard::resizeEvent(QResizeEvent *event)
{
    SectionCard::resizeEvent(event);
    // At 720 pixels the tiles stand side by side, at 719 they stack.
    const auto direction = width() >= 720 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Setting the direction invalidates the layout, so it is done only when the width crosses the
    // limit.
    if (m_tiles->direction() != direction)
        m_tiles->setDirection(direction);
}
