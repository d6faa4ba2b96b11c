#pragma once

#include "core/channels/telegram_pairing_service.h"
#include "core/state/handles/channels_handle.h"
#include "features/shared/page_context.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class PairingRequestTile;

// The pending Telegram pairings: query, select one, see its details, approve or reject it. Shown on its own
// page (with the header card and a way back) and in the Channels page's drawer (without either).
// The Telegram pairing drawer over the window of `context`: the panel in its side drawer.
void openTelegramPairingDrawer(PageContext &context, ChannelsHandle &channels);

class PairingManagementPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sideBySideFrom = 880;

    struct Options
    {
        QString backLabel; // "" for no back button
        std::function<void()> backAction;
        bool showHeader = false;
    };

    PairingManagementPanel(PageContext &context, ChannelsHandle &channels, Options options,
                           QWidget *parent = nullptr);

    QPushButton *refreshButton() const { return m_refresh; }
    QList<PairingRequestTile *> tiles() const;
    // The detail lines shown now, "label：value" each; empty when no request is selected.
    QStringList detailLines() const;
    QString detailMessage() const;
    // What the queue says instead of tiles: the failure or the empty-queue text.
    QString queueMessage() const;
    QString statusText() const;
    bool hasHeroCard() const { return m_hero != nullptr; }
    bool isSideBySide() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static std::optional<PairingRequest> _selectedRequest(const QList<PairingRequest> &requests,
                                                          const std::optional<QString> &selectedCode);
    void render();
    void _renderQueue(const QList<PairingRequest> &requests, const std::optional<PairingRequest> &selected);
    void _renderDetails(const std::optional<PairingRequest> &selected);
    void _select(const QString &code);
    QCoro::Task<> _approveCurrent();
    QCoro::Task<> _rejectCurrent();
    // Approves or rejects the selected request: `busy` marks which one runs.
    QCoro::Task<> _decide(bool approve);

    PageContext &m_context;
    ChannelsHandle &m_channels;
    Options m_options;
    std::optional<QString> m_selectedCode;
    bool m_approving = false;
    bool m_rejecting = false;

    QWidget *m_hero = nullptr;
    QPushButton *m_refresh;
    QPushButton *m_approve;
    QPushButton *m_reject;
    QPushButton *m_back = nullptr;
    QBoxLayout *m_columns;
    QLabel *m_status;
    QLabel *m_queueMessage;
    QWidget *m_tiles;
    QList<PairingRequest> m_shownRequests;
    QLabel *m_detailMessage;
    QWidget *m_detailLines;
};
