/*
 * Builds the pairing page by wrapping a PairingManagementPanel, with its header card and back
 * button switched on, in the compact page layout.
 */
#include "features/pairing/pairing_page.h"

#include "features/pairing/pairing_management_panel.h"
#include "features/shared/navigator.h"
#include "features/shared/page_content_layout.h"

#include <QVBoxLayout>

PairingPage::PairingPage(PageContext &context, ChannelsHandle &channels, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pagepairing"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PairingManagementPanel::Options options;
    options.backLabel = QStringLiteral("返回消息平台");
    // The lambda holds a reference, so the context has to outlive the panel that runs it.
    options.backAction = [&context] { context.router.go(QStringLiteral("/channels")); };
    options.showHeader = true;
    m_panel = new PairingManagementPanel(context, channels, options);
    layout->addWidget(new PageContentLayout(m_panel, PageContentWidth::compact));
}
