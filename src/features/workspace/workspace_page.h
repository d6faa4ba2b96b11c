/*
 * Declares the Workspace page, a thin widget that builds the status row and hands it out.
 */
#pragma once

#include "features/shared/page_context.h"

#include <QWidget>

class WorkspaceStatusRow;

class WorkspacePage : public QWidget
{
    Q_OBJECT
public:
    explicit WorkspacePage(PageContext &context, QWidget *parent = nullptr);
    WorkspaceStatusRow *row() const { return m_row; }

private:
    WorkspaceStatusRow *m_row;
};
