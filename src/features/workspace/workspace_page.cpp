/*
 * Fills the page with one WorkspaceStatusRow in a fluid-width content layout; the context has to
 * outlive the page, since callbacks made in the row keep a reference to it.
 */
#include "features/workspace/workspace_page.h"

#include "features/shared/page_content_layout.h"
#include "features/workspace/workspace_status_row.h"

#include <QVBoxLayout>

WorkspacePage::WorkspacePage(PageContext &context, RuntimeHandle &runtime, SettingsHandle &settings,
                             ChannelsHandle &channels, ModelsHandle &models, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pageworkspace"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_row = new WorkspaceStatusRow(context, runtime, settings, channels, models);
    layout->addWidget(new PageContentLayout(m_row, PageContentWidth::fluid));
}
