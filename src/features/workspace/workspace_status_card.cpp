/*
 * Draws the gateway's state and offers its actions without deciding either. The constructor builds
 * the widgets and connects the clicks once; setItem() then replaces the stored item and rewrites
 * the labels from it, and a click looks up its action in that item. An empty action means that
 * something is not possible now, and it disables the button. There are no partial updates: a
 * caller that wants to change one label passes a whole new item.
 */
#include "features/workspace/workspace_status_card.h"

#include "features/shared/card_frame.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {
void setAction(QPushButton *button, const CardAction &action)
{
    button->setEnabled(bool(action));
}
} // namespace

WorkspaceStatusCard::WorkspaceStatusCard(const QString &webUiUrl,
                                         std::function<void(const QString &)> openLink, QWidget *parent)
    : CardBox(parent), m_webUiUrl(webUiUrl)
{
    setObjectName(QStringLiteral("gatewayCard"));
    const CardFrame frame = buildCardFrame(this, IconKind::Power);
    m_row = frame.row;
    QWidget *main = frame.lead;
    QVBoxLayout *column = m_column = frame.column;
    m_title = makeLabel(QString(), "bodyMedium", QStringLiteral("gatewayTitle"), main);
    m_status = makeLabel(QString(), "headlineSmall", QStringLiteral("gatewayStatus"), main);
    m_note = makeLabel(QString(), "bodyMedium", QStringLiteral("gatewayNote"), main);
    m_note->setWordWrap(true);
    // Makes the address in the note work by mouse and by keyboard. The label does not open it
    // itself but emits linkActivated, which goes to openLink.
    m_note->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(m_note, &QLabel::linkActivated, this, [openLink](const QString &url) { openLink(url); });
    column->addWidget(m_title);
    column->addWidget(m_status);
    column->addWidget(m_note);
    // The gateway's own words, one click away: a quiet link under the note, not a fourth big button.
    m_logs = makeButton(QStringLiteral("查看日志"), false, QStringLiteral("gatewayLogs"), main);
    m_logs->setProperty("variant", QStringLiteral("text"));
    const QString quietLink =
        QStringLiteral("QPushButton { min-height: 30px; max-height: 30px; padding: 0 6px; }");
    m_logs->setStyleSheet(quietLink);
    m_checkup = makeButton(QStringLiteral("体检"), false, QStringLiteral("gatewayCheckup"), main);
    m_checkup->setProperty("variant", QStringLiteral("text"));
    m_checkup->setStyleSheet(quietLink);
    auto *links = new QHBoxLayout;
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(4);
    links->addWidget(m_logs);
    links->addWidget(m_checkup);
    links->addStretch();
    column->addLayout(links);
    m_configRow = new QWidget(main);
    auto *configLine = new QHBoxLayout(m_configRow);
    configLine->setContentsMargins(0, 0, 0, 0);
    configLine->setSpacing(6);
    m_configSummary = makeLabel(QString(), "error", QStringLiteral("gatewayConfigSummary"), m_configRow);
    m_configToggle =
        makeButton(QStringLiteral("查看问题"), false, QStringLiteral("gatewayConfigDetails"), m_configRow);
    m_configToggle->setProperty("variant", QStringLiteral("text"));
    m_configToggle->setStyleSheet(quietLink);
    configLine->addWidget(m_configSummary);
    configLine->addWidget(m_configToggle);
    configLine->addStretch();
    m_configDetails = makeLabel(QString(), "bodyMedium", QStringLiteral("gatewayConfigIssues"), main);
    m_configDetails->setWordWrap(true);
    m_configDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_configRow->hide();
    m_configDetails->hide();
    // isHidden() tells the state set on the label itself; isVisible() would also be false while a
    // parent is hidden, and the toggle would then misread an open list as closed.
    connect(m_configToggle, &QPushButton::clicked, this, [this] {
        const bool show = m_configDetails->isHidden();
        m_configDetails->setVisible(show);
        m_configToggle->setText(show ? QStringLiteral("收起") : QStringLiteral("查看问题"));
    });
    column->addWidget(m_configRow);
    column->addWidget(m_configDetails);
    column->addStretch();

    auto *actions = m_actions = new QWidget(frame.holder);
    auto *flow = new FlowLayout(actions, 10, Qt::AlignRight);
    m_open = makeButton(QStringLiteral("打开网页界面"), false, QStringLiteral("gatewayOpen"), actions);
    m_primary = makeButton(QString(), true, QStringLiteral("gatewayPrimary"), actions);
    m_restart = makeButton(QStringLiteral("重启"), false, QStringLiteral("gatewayRestart"), actions);
    flow->addWidget(m_open);
    flow->addWidget(m_primary);
    flow->addWidget(m_restart);
    // Reads m_item at the click, so setItem() has nothing to reconnect; calling an empty
    // std::function would throw.
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_item.openAction)
            m_item.openAction();
    });
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_item.primaryAction)
            m_item.primaryAction();
    });
    connect(m_restart, &QPushButton::clicked, this, [this] {
        if (m_item.restartAction)
            m_item.restartAction();
    });
    connect(m_logs, &QPushButton::clicked, this, [this] {
        if (m_item.logsAction)
            m_item.logsAction();
    });
    connect(m_checkup, &QPushButton::clicked, this, [this] {
        if (m_item.checkupAction)
            m_item.checkupAction();
    });
    m_row->addWidget(actions, 0, Qt::AlignVCenter);
}

// Puts the line directly above the config row. That row's index is looked up on each call because
// every added line pushes it down by one, so two lines appear in the order they were added.
void WorkspaceStatusCard::addLine(QWidget *line)
{
    m_column->insertWidget(m_column->indexOf(m_configRow), line);
}

void WorkspaceStatusCard::setItem(WorkspaceStatusItem item)
{
    m_item = std::move(item);
    m_title->setText(m_item.title.trimmed());
    m_title->setVisible(!m_item.title.trimmed().isEmpty());
    m_status->setText(m_item.statusLabel);
    // The loopback address in the note is a link that opens the Web UI.
    const int at = m_item.note.indexOf(m_webUiUrl);
    // The address is found by exact text, so the note has to contain it just as the constructor
    // got it. Only its first occurrence becomes a link.
    if (at >= 0) {
        // Escaping comes before newlines become break tags, or the tags would be escaped too. In a
        // note with the address, a newline and the version line, the part after the address
        // becomes a break tag and the version line.
        const QString before =
            m_item.note.left(at).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        const QString after = m_item.note.mid(at + m_webUiUrl.size())
                                  .toHtmlEscaped()
                                  .replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        // The four parts go in with one arg() call, which does not search inserted text for place
        // markers, so a percent sign with a digit in the note stays as it is.
        m_note->setTextFormat(Qt::RichText);
        // The line may wrap before the address, never inside it (the address kept whole, as it is: what is
        // read out or copied is the address a browser takes), so a narrow card wraps the text instead of
        // pushing the buttons apart.
        m_note->setText(QStringLiteral("<p style=\"margin:0\">%1<a href=\"%2\" style=\"color:%3; "
                                       "text-decoration:none; white-space:nowrap;\">%2</a>%4</p>")
                            .arg(before, m_webUiUrl, ShellPalette::current().accent.name(), after));
        m_note->setCursor(Qt::PointingHandCursor);
    } else {
        // Format and cursor outlast a call, so both are set back here. Plain text also shows an
        // angle bracket in a status message literally.
        m_note->setTextFormat(Qt::PlainText);
        m_note->setText(m_item.note);
        m_note->unsetCursor();
    }
    m_open->setText(m_item.openLabel);
    m_primary->setText(m_item.primaryLabel);
    // As wide as its longest label (停止中), so that no button moves when the label changes.
    m_primary->setText(QStringLiteral("停止中"));
    // The hint follows the text now on the button, so it is taken with the long label in place and
    // then compared with the real one: hints of 90 and 80 give a minimum of 90.
    const int widest = m_primary->sizeHint().width();
    m_primary->setText(m_item.primaryLabel);
    m_primary->setMinimumWidth(std::max(widest, m_primary->sizeHint().width()));
    m_restart->setText(m_item.restartLabel);
    setAction(m_open, m_item.openAction);
    setAction(m_primary, m_item.primaryAction);
    setAction(m_restart, m_item.restartAction);
    setAction(m_logs, m_item.logsAction);
    setAction(m_checkup, m_item.checkupAction);
    const bool problems = !m_item.configSummary.isEmpty();
    m_configSummary->setText(m_item.configSummary);
    m_configDetails->setText(m_item.configReport);
    m_configRow->setVisible(problems);
    // While problems last, an opened list stays open through the redraws. Once they are gone the
    // list closes and the toggle text is reset, so the next problem starts folded.
    if (!problems) {
        m_configDetails->hide();
        m_configToggle->setText(QStringLiteral("查看问题"));
    }
}

void WorkspaceStatusCard::resizeEvent(QResizeEvent *event)
{
    CardBox::resizeEvent(event);
    followWidth(m_row, width(), 820);
    // Beside the text the buttons keep one row and the text wraps; under it they may wrap themselves.
    const bool beside = m_row->direction() == QBoxLayout::LeftToRight;
    // Chosen from the row's direction as followWidth() left it. Minimum forbids going below the
    // size hint; Preferred allows it.
    m_actions->setSizePolicy(beside ? QSizePolicy::Minimum : QSizePolicy::Preferred, QSizePolicy::Preferred);
}
