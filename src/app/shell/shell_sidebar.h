/*
 * Declares the sidebar widget, which is built with a starting path and told of later ones through
 * setCurrentPath.
 */
#pragma once

#include "core/state/handles/runtime_handle.h"
#include "core/state/handles/settings_handle.h"
#include "features/shared/page_context.h"

#include <QWidget>

class ShellNavTile;

class ShellSidebar : public QWidget
{
    Q_OBJECT
public:
    ShellSidebar(PageContext &context, RuntimeHandle &runtime, SettingsHandle &settings,
                 const QString &currentPath, QWidget *parent = nullptr);
    void setCurrentPath(const QString &path);
    QList<ShellNavTile *> tiles() const { return m_tiles; }

private:
    /* In navigation order; the widget tree owns the tiles. */
    QList<ShellNavTile *> m_tiles;
};
