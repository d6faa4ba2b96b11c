#pragma once

#include "features/shared/card_box.h"
#include "features/shared/icon_widget.h"

#include <functional>

class QBoxLayout;
class QVBoxLayout;
class QLabel;
class QPushButton;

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
    CardAction logsAction;
    // 体检: the runtime's own doctor, its findings in a drawer.
    CardAction checkupAction;
    // What the runtime's check found in openclaw.json: "配置有 N 个问题" and one line per issue; "" when
    // nothing is known against it.
    QString configSummary;
    QString configReport;
};

// The gateway card: badge, status label and note, and the open / start-stop / restart buttons.
class WorkspaceStatusCard : public CardBox
{
    Q_OBJECT
public:
    WorkspaceStatusCard(const QString &webUiUrl, std::function<void(const QString &)> openLink,
                        QWidget *parent = nullptr);
    void setItem(WorkspaceStatusItem item);
    // A line of the card's own under its links (the gateway's load).
    void addLine(QWidget *line);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_webUiUrl;
    WorkspaceStatusItem m_item;
    QBoxLayout *m_row;
    QVBoxLayout *m_column;
    QWidget *m_actions;
    QLabel *m_title;
    QLabel *m_status;
    QLabel *m_note;
    QPushButton *m_open;
    QPushButton *m_primary;
    QPushButton *m_restart;
    QPushButton *m_logs;
    QPushButton *m_checkup;
    QWidget *m_configRow;
    QLabel *m_configSummary;
    QPushButton *m_configToggle;
    QLabel *m_configDetails;
};
