/*
 * Declares a card that hands out its button, empty text and list layout, so that its user connects
 * and fills them; the widgets still belong to the card.
 */
#pragma once

#include "features/models/model_registry_tile.h"
#include "features/shared/section_card.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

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
