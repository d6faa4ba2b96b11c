/*
 * Builds the card for the registered models: a create button, a text for the empty list and a
 * column that starts empty, is filled with tiles by the models page and is read back through
 * tiles().
 */
#include "features/models/model_registry_card.h"

#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ModelRegistryCard::ModelRegistryCard(QWidget *parent)
    : SectionCard(QStringLiteral("已注册模型"), QString(), nullptr, parent)
{
    setObjectName(QStringLiteral("modelRegistryCard"));
    m_create = makeButton(QStringLiteral("新增模型"), true, QStringLiteral("createModel"), this);
    auto *row = new QHBoxLayout;
    row->addWidget(m_create);
    row->addStretch();
    body()->addLayout(row);
    body()->addSpacing(12);
    m_empty = makeLabel(QStringLiteral("还没有已注册模型。先新增一个模型。"), "bodyMedium",
                        QStringLiteral("registryEmpty"), this);
    body()->addWidget(m_empty);
    // The tile column gets a widget of its own, so it can be cleared and refilled without touching
    // the button or the empty text.
    auto *holder = new QWidget(this);
    m_list = new QVBoxLayout(holder);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(12);
    body()->addWidget(holder);
}

QList<ModelRegistryTile *> ModelRegistryCard::tiles() const
{
    return widgetsIn<ModelRegistryTile>(m_list);
}
