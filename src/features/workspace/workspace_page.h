#pragma once

#include "core/channels/wechat_plugin_service.h"
#include "core/common/async_state.h"
#include "core/config/models/channel_config.h"
#include "core/runtime/runtime_status.h"
#include "features/shared/compact_toggle.h"
#include "features/shared/icon_widget.h"
#include "features/shared/page_context.h"
#include "features/shared/section_card.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class QBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class FlowLayout;

using CardAction = std::function<void()>;

// What the gateway card shows.
struct WorkspaceStatusItem
{
    QString title;
    QString statusLabel;
    QString note;
    IconKind icon = IconKind::Power;
    QString primaryLabel;
    QString restartLabel = QStringLiteral("重启");
    QString openLabel = QStringLiteral("打开网页界面");
    CardAction primaryAction;
    CardAction restartAction;
    CardAction openAction;
};

// The gateway card: badge, status label and note, and the open / start-stop / restart buttons.
class WorkspaceStatusCard : public WorkspaceShellCard
{
    Q_OBJECT
public:
    WorkspaceStatusCard(const QString &webUiUrl, std::function<void(const QString &)> openLink,
                        QWidget *parent = nullptr);
    void setItem(WorkspaceStatusItem item);
    QPushButton *openButton() const { return m_open; }
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *restartButton() const { return m_restart; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *noteLabel() const { return m_note; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_webUiUrl;
    WorkspaceStatusItem m_item;
    QBoxLayout *m_row;
    QLabel *m_title;
    QLabel *m_status;
    QLabel *m_note;
    QPushButton *m_open;
    QPushButton *m_primary;
    QPushButton *m_restart;
};

class PlatformTogglePill : public QWidget
{
    Q_OBJECT
public:
    PlatformTogglePill(const QString &name, bool value, std::function<void(bool)> action,
                       QWidget *parent = nullptr);
    CompactToggle *toggle() const { return m_toggle; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CompactToggle *m_toggle;
};

class PlatformBadgePill : public QWidget
{
    Q_OBJECT
public:
    explicit PlatformBadgePill(const QString &name, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The model card: current and fallback models, the model switch and the way to the Models page.
class QuickModelCard : public WorkspaceShellCard
{
    Q_OBJECT
public:
    QuickModelCard(std::function<void()> openModels, QWidget *parent = nullptr);
    void setConfig(const ModelConfig &config, std::function<void(QString)> savePrimary);
    QLabel *currentLine() const { return m_current; }
    QLabel *fallbackLine() const { return m_fallbacks; }
    QPushButton *switchButton() const { return m_switch; }
    QMenu *menu() const { return m_menu; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QBoxLayout *m_row;
    QLabel *m_current;
    QLabel *m_fallbacks;
    QPushButton *m_switch;
    QMenu *m_menu;
    std::function<void(QString)> m_savePrimary;
};

// The platform card: configured platforms, quick switches for WeChat and Telegram, the way to Channels.
class QuickChannelCard : public WorkspaceShellCard
{
    Q_OBJECT
public:
    QuickChannelCard(std::function<void()> openChannels, QWidget *parent = nullptr);
    void setState(const TelegramConfig &telegram, bool telegramComplete, const WechatPluginStatus &wechat,
                  const QStringList &platforms, std::function<void(bool)> toggleTelegram,
                  std::function<void(bool)> toggleWechat);
    QStringList platformLines() const;
    // The switch pills and plain pills shown now, by platform name.
    QStringList toggleNames() const;
    QStringList badgeNames() const;
    CompactToggle *toggle(const QString &name) const;
    QWidget *actionColumn() const { return m_actions; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QBoxLayout *m_row;
    QWidget *m_linesHolder;
    QWidget *m_actions;
    QBoxLayout *m_actionLayout;
    QWidget *m_pills;
};

class WorkspaceStatusRow : public QWidget
{
    Q_OBJECT
public:
    explicit WorkspaceStatusRow(PageContext &context, QWidget *parent = nullptr);
    ~WorkspaceStatusRow() override;

    WorkspaceStatusCard *gatewayCard() const { return m_gateway; }
    QuickModelCard *modelCard() const { return m_model; }
    QuickChannelCard *channelCard() const { return m_channels; }

    static QString _runtimeNote(const RuntimeStatus &status, const QString &webUiUrl);
    static QString _formatRuntimeActionError(const std::exception_ptr &error);

private:
    void render();
    // The gateway card's buttons.
    enum class GatewayCommand { OpenWebUi, Start, Stop, Restart };
    QCoro::Task<> _handleRuntimeAction(GatewayCommand command);
    QCoro::Task<> _savePrimaryModel(ModelConfig config, FileStamp base, QString modelRef);
    QCoro::Task<> _toggleWechat(bool enabled);
    QCoro::Task<> _toggleTelegram(TelegramConfig config, FileStamp base, bool enabled);
    // Awaits a save, then invalidates what it changed and shows `done`; a failure is shown instead.
    QCoro::Task<> _saveThen(QCoro::Task<> save, AsyncStateBase &changed, QString done);

    PageContext &m_context;
    QLabel *m_problems;
    WorkspaceStatusCard *m_gateway;
    QuickModelCard *m_model;
    QuickChannelCard *m_channels;
};

class WorkspacePage : public QWidget
{
    Q_OBJECT
public:
    explicit WorkspacePage(PageContext &context, QWidget *parent = nullptr);
    WorkspaceStatusRow *row() const { return m_row; }

private:
    WorkspaceStatusRow *m_row;
};

// What a page shows of the runtime status before its first result: every flag false.
RuntimeStatus placeholderRuntimeStatus();
