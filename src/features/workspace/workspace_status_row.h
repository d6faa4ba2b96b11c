#pragma once

#include "core/common/async_state.h"
#include "core/common/atomic_file.h"
#include "core/config/models/channel_config.h"
#include "core/config/models/model_config.h"
#include "core/runtime/runtime_status.h"
#include "core/state/handles/channels_handle.h"
#include "core/state/handles/models_handle.h"
#include "core/state/handles/runtime_handle.h"
#include "core/state/handles/settings_handle.h"
#include "features/shared/page_context.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QTimer;
class QuickChannelCard;
class QuickModelCard;
class WorkspaceStatusCard;
struct DoctorReport;
class SideDrawer;

class WorkspaceStatusRow : public QWidget
{
    Q_OBJECT
public:
    explicit WorkspaceStatusRow(PageContext &context, RuntimeHandle &runtime, SettingsHandle &settings,
                                ChannelsHandle &channels, ModelsHandle &models, QWidget *parent = nullptr);
    ~WorkspaceStatusRow() override;

    WorkspaceStatusCard *gatewayCard() const { return m_gateway; }
    QuickModelCard *modelCard() const { return m_model; }
    QuickChannelCard *channelCard() const { return m_channelCard; }

private:
    static QString _formatRuntimeActionError(const std::exception_ptr &error);
    static QString _runtimeNote(const RuntimeStatus &status, const QString &webUiUrl);
    void render();
    // The gateway card's buttons.
    enum class GatewayCommand { OpenWebUi, Start, Stop, Restart };
    // 体检: runs the runtime's doctor and shows what it found in a drawer.
    QCoro::Task<> _checkup();
    // 一键修复 of what the 体检 found, once the user confirmed it; then the new 体检.
    QCoro::Task<> _repair();
    void _showCheckup(const DoctorReport &report);
    QCoro::Task<> _handleRuntimeAction(GatewayCommand command);
    QCoro::Task<> _savePrimaryModel(ModelConfig config, FileStamp base, QString modelRef);
    QCoro::Task<> _toggleWechat(bool enabled);
    QCoro::Task<> _toggleTelegram(TelegramConfig config, FileStamp base, bool enabled);

    PageContext &m_context;
    RuntimeHandle &m_runtime;
    SettingsHandle &m_settings;
    ChannelsHandle &m_channels;
    ModelsHandle &m_models;
    QLabel *m_problems;
    WorkspaceStatusCard *m_gateway;
    QuickModelCard *m_model;
    QuickChannelCard *m_channelCard;
    // Counts the seconds of a start, stop or restart on the card.
    QTimer *m_tick;
    class TryAgentCard *m_try;
    // Whether the gateway was running at the last render: a start asks it how the bot connects.
    bool m_gatewayRunning = false;
    bool m_telegramCheckFailed = false;
    QElapsedTimer m_opening; // valid while the Web UI is being opened
    QElapsedTimer m_checkup; // valid while the doctor runs
    QString m_repairStep;    // while 一键修复 runs: its step
};
