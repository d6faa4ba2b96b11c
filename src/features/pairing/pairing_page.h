#pragma once

#include "core/state/handles/channels_handle.h"
#include "features/shared/page_context.h"

#include <QWidget>

class PairingManagementPanel;

// The pairing queue on a page of its own, with the header card and the way back to the Channels page.
class PairingPage : public QWidget
{
    Q_OBJECT
public:
    explicit PairingPage(PageContext &context, ChannelsHandle &channels, QWidget *parent = nullptr);
    PairingManagementPanel *panel() const { return m_panel; }

private:
    PairingManagementPanel *m_panel;
};
