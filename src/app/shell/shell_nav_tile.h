/*
 * Declares the sidebar's navigation entry and the button that presents it.
 */
#pragma once

#include "features/shared/icon_widget.h"

#include <QAbstractButton>
#include <QLabel>

// The route has to equal a path in the router's table, because go() ignores others.
struct ShellNavItem
{
    QString label;
    IconKind icon;
    QString route;
};

const QList<ShellNavItem> &shellNavItems();

// A sidebar navigation tile: icon and label; the selected one bold on a filled, bordered background.
class ShellNavTile : public QAbstractButton
{
    Q_OBJECT
public:
    ShellNavTile(const ShellNavItem &item, bool selected, QWidget *parent = nullptr);
    const ShellNavItem &item() const { return m_item; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The height equals the fixed height set in the constructor.
    QSize sizeHint() const override { return {184, 44}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void restyle();
    // A copy, so the tile does not depend on the item it was made from.
    ShellNavItem m_item;
    bool m_selected;
    bool m_hovered = false;
    IconWidget *m_icon;
    QLabel *m_label;
};
