/*
 * Builds the Telegram card's body once, then redraws it from plain View values. The body holds the
 * two inputs, the buttons, the check line and the hint, and sends clicks to callbacks copied at
 * construction. State comes in through setView, which hands the header's part to setState and
 * writes the rest straight into the body's widgets. setView leaves the text of the inputs alone; a
 * form reads and fills them through the accessors at the end.
 */
#include "features/channels/telegram_config_card.h"

#include "features/shared/config_field.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
const QString incompleteHint = QStringLiteral("启用 Telegram 时，请先填写 Bot Token 和管理员 ID。");
} // namespace

namespace detail {
class TelegramExpandedBody : public QWidget
{
public:
    // Measured on the body itself, not on the window: at 720 px the fields share a row, at 719 px
    // they stack.
    static constexpr int fieldsSideBySideFrom = 720;

    // Created without a parent, as the card passes it on to its base class. The callbacks are
    // copied into the connections, so `actions` need not outlive this call. save, openPairing and
    // clear are called directly and must be set; check may be empty.
    explicit TelegramExpandedBody(const TelegramConfigCard::Actions &actions)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *fieldsHolder = new QWidget(this);
        fields = new QBoxLayout(QBoxLayout::LeftToRight, fieldsHolder);
        fields->setContentsMargins(0, 0, 0, 0);
        fields->setSpacing(14);
        // The token is a secret: masked until the user asks to see it.
        botToken = new ConfigField(QStringLiteral("Bot Token"),
                                   QStringLiteral("在 @BotFather 创建机器人后可以拿到这个 Token。"),
                                   QStringLiteral("Bot Token"), ConfigField::Echo::Secret, fieldsHolder);
        botToken->field()->setObjectName(QStringLiteral("botTokenField"));
        adminId = new ConfigField(QStringLiteral("管理员 ID"),
                                  QStringLiteral("只允许这个 Telegram 用户作为机器人管理员。"),
                                  QStringLiteral("管理员 ID"), ConfigField::Echo::Plain, fieldsHolder);
        adminId->field()->setObjectName(QStringLiteral("adminIdField"));
        botToken->addHowToGet(how_to_get::telegramBotToken())->setObjectName(QStringLiteral("howToGetToken"));
        adminId->addHowToGet(how_to_get::telegramAdminId())->setObjectName(QStringLiteral("howToGetAdminId"));
        // Equal stretch gives both fields the same width in a row, and top alignment keeps their
        // labels level when one grows taller than the other.
        fields->addWidget(botToken, 1, Qt::AlignTop);
        fields->addWidget(adminId, 1, Qt::AlignTop);
        column->addWidget(fieldsHolder);
        column->addSpacing(14);

        auto *buttons = new QWidget(this);
        auto *flow = new FlowLayout(buttons, 10, Qt::AlignRight);
        save =
            makeButton(QStringLiteral("保存 Telegram 配置"), true, QStringLiteral("saveTelegram"), buttons);
        pairing = makeButton(QStringLiteral("查看配对管理"), false, QStringLiteral("openPairing"), buttons);
        clear = makeButton(QStringLiteral("清空设置"), false, QStringLiteral("clearTelegram"), buttons);
        check = makeButton(QStringLiteral("检查连接"), false, QStringLiteral("checkTelegram"), buttons);
        check->setToolTip(QStringLiteral("请正在运行的 Gateway 用这个 Token 连一次 Telegram"));
        flow->addWidget(save);
        flow->addWidget(check);
        flow->addWidget(pairing);
        flow->addWidget(clear);
        QObject::connect(check, &QPushButton::clicked, this, [a = actions.check] {
            if (a)
                a();
        });
        QObject::connect(save, &QPushButton::clicked, this, [a = actions.save] { a(); });
        // Enter in either field saves the form.
        for (ConfigField *input : {botToken, adminId})
            QObject::connect(input->field(), &QLineEdit::returnPressed, this, [a = actions.save] { a(); });
        QObject::connect(pairing, &QPushButton::clicked, this, [a = actions.openPairing] { a(); });
        QObject::connect(clear, &QPushButton::clicked, this, [a = actions.clear] { a(); });
        checkLine = makeLabel(QString(), "bodyMedium", QStringLiteral("telegramCheckLine"), this);
        checkLine->setWordWrap(true);
        // Hidden explicitly, so showing the card does not reveal an empty line before setView has
        // a message for it.
        checkLine->hide();
        column->addWidget(checkLine);
        column->addSpacing(10);
        column->addWidget(buttons);

        // A widget rather than layout spacing, because it has to disappear together with the hint;
        // a plain spacer would leave 10 px behind.
        hintGap = new QWidget(this);
        hintGap->setFixedHeight(10);
        hint = makeLabel(incompleteHint, "hint", QStringLiteral("telegramHint"), this);
        hint->setWordWrap(true);
        column->addWidget(hintGap);
        column->addWidget(hint);
    }

    QBoxLayout *fields;
    ConfigField *botToken;
    ConfigField *adminId;
    QPushButton *save;
    QPushButton *pairing;
    QPushButton *clear;
    QPushButton *check;
    QLabel *checkLine;
    QWidget *hintGap;
    QLabel *hint;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The direction follows every resize but is set only when the width crosses the threshold,
        // which spares the fields a new layout on the other resizes.
        const auto direction =
            width() >= fieldsSideBySideFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (fields->direction() != direction)
            fields->setDirection(direction);
    }
};
} // namespace detail

// The body must exist before the base class is constructed, and its pointer is needed again for
// m_body. Delegating to the private constructor lets one `new` serve both.
TelegramConfigCard::TelegramConfigCard(const Actions &actions, QWidget *parent)
    : TelegramConfigCard(new detail::TelegramExpandedBody(actions), parent)
{}

TelegramConfigCard::TelegramConfigCard(detail::TelegramExpandedBody *body, QWidget *parent)
    : ExpandableChannelCard(IconKind::Send, QStringLiteral("Telegram"),
                            QStringLiteral("Bot Token、管理员设置以及配对审核都收在这里。"), body, parent),
      m_body(body)
{
    setObjectName(QStringLiteral("telegramCard"));
}

// Safe to repeat with the same view: each call sets the state anew and keeps nothing of the
// previous one.
void TelegramConfigCard::setView(const View &view)
{
    ChannelCardState state;
    state.switchValue = view.enabled;
    // Being off wins over any connection text, so the words of an earlier check do not linger in
    // the pill. While on, an empty connection gives the plain enabled word.
    state.statusText = !view.enabled               ? QStringLiteral("未启用")
                       : view.connection.isEmpty() ? QStringLiteral("已启用")
                                                   : view.connection;
    state.expanded = view.expanded;
    state.switchChanged = view.switchChanged;
    setState(state);
    // Turned off, pairing stays in view but disabled, while the check button goes away altogether.
    // During a check the button is disabled and its label says so, which stops a second click.
    m_body->pairing->setEnabled(view.enabled);
    m_body->check->setVisible(view.enabled);
    m_body->check->setEnabled(!view.checking);
    m_body->check->setText(view.checking ? QStringLiteral("正在检查…") : QStringLiteral("检查连接"));
    // The text is written below even when the line stays hidden; visibility alone keeps an old
    // result from showing while Telegram is off.
    const bool showCheck = view.enabled && !view.checkMessage.isEmpty();
    m_body->checkLine->setVisible(showCheck);
    m_body->checkLine->setText(view.checkMessage);
    m_body->checkLine->setAccessibleName(view.checkMessage);
    setTextStyle(m_body->checkLine, view.checkFailed ? "error" : "bodyMedium");
    // Depends on the configuration the view reports, not on what is typed in the fields, so
    // filling them in does not remove the hint by itself.
    const bool showHint = view.enabled && !view.hasTelegramConfig;
    m_body->hintGap->setVisible(showHint);
    m_body->hint->setVisible(showHint);
}

QLineEdit *TelegramConfigCard::botTokenField() const
{
    return m_body->botToken->field();
}
QLineEdit *TelegramConfigCard::adminIdField() const
{
    return m_body->adminId->field();
}
ConfigField *TelegramConfigCard::botTokenInput() const
{
    return m_body->botToken;
}
ConfigField *TelegramConfigCard::adminIdInput() const
{
    return m_body->adminId;
}
bool TelegramConfigCard::fieldsSideBySide() const
{
    // Reads the layout's present direction, so before the first resize it gives the left-to-right
    // value set at construction.
    return m_body->fields->direction() == QBoxLayout::LeftToRight;
}
