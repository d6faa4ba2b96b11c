/*
 * Declares the page widget that passes its context and handles on to a single WorkspaceStatusRow,
 * which the constructor creates and row() hands out as a plain pointer.
 */
#pragma once

#include "core/state/handles/channels_handle.h"
#include "core/state/handles/models_handle.h"
#include "core/state/handles/runtime_handle.h"
#include "core/state/handles/settings_handle.h"
#include "features/shared/page_context.h"

#include <QWidget>

class WorkspaceStatusRow;

class WorkspacePage : public QWidget
{
    Q_OBJECT
public:
    explicit WorkspacePage(PageContext &context, RuntimeHandle &runtime, SettingsHandle &settings,
                           ChannelsHandle &channels, ModelsHandle &models, QWidget *parent = nullptr);
    WorkspaceStatusRow *row() const { return m_row; }

private:
    WorkspaceStatusRow *m_row;
};
