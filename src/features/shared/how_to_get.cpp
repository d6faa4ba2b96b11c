/*
 * Shows a collapsible help panel with numbered steps and an address that can be copied, and
 * supplies the guides for Telegram settings and API keys. setGuide stores a guide, fills the
 * labels and folds the panel; after that the toggle button drives _setOpen, which reads the stored
 * guide. The guide functions return plain data, so one widget can be given another guide at any
 * time.
 */
#include "features/shared/how_to_get.h"

#include "features/shared/ui_helpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

HowToGet::HowToGet(const Guide &guide, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_toggle = makeButton(QStringLiteral("如何获取？"), false, QStringLiteral("howToGet"), this);
    m_toggle->setProperty("variant", QStringLiteral("text"));
    m_toggle->setCheckable(true);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_toggle);
    row->addStretch();
    column->addLayout(row);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("howToGetPanel"));
    auto *inside = new QVBoxLayout(m_panel);
    inside->setContentsMargins(12, 4, 12, 4);
    inside->setSpacing(6);
    m_steps = makeLabel(QString(), "bodyMedium", QStringLiteral("howToGetSteps"), m_panel);
    m_steps->setWordWrap(true);
    m_steps->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inside->addWidget(m_steps);
    auto *addressRow = new QHBoxLayout;
    addressRow->setSpacing(8);
    m_address = makeLabel(QString(), "mono", QStringLiteral("howToGetAddress"), m_panel);
    // Also selectable by keyboard, so the address can be copied without a mouse or the copy
    // button.
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_copy = makeButton(QStringLiteral("复制地址"), false, QStringLiteral("howToGetCopy"), m_panel);
    m_copy->setProperty("variant", QStringLiteral("text"));
    addressRow->addWidget(m_address, 1);
    addressRow->addWidget(m_copy);
    inside->addLayout(addressRow);
    column->addWidget(m_panel);

    connect(m_toggle, &QPushButton::toggled, this, &HowToGet::_setOpen);
    // Reads m_guide at click time, so it copies the current address even after setGuide has
    // replaced the guide. The "已复制" text stays until _setOpen next runs.
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(m_guide.address);
        m_copy->setText(QStringLiteral("已复制"));
    });
    // Comes last because setGuide writes to the labels and buttons created above and folds the
    // panel, which is how the widget starts out closed.
    setGuide(guide);
}

void HowToGet::setGuide(const Guide &guide)
{
    m_guide = guide;
    QStringList numbered;
    // Guides carry their steps without numbers; these are added here from 1, so two steps become
    // "1. ..." and "2. ..." on separate lines.
    for (int i = 0; i < guide.steps.size(); ++i)
        numbered << QString::number(i + 1) + QStringLiteral(". ") + guide.steps[i];
    m_steps->setText(numbered.join(QLatin1Char('\n')));
    m_address->setText(guide.address);
    // The visible text is only "复制地址", so the spoken name says which address: for "Bot Token" it
    // is "复制Bot Token的获取地址".
    m_copy->setAccessibleName(QStringLiteral("复制") + guide.what + QStringLiteral("的获取地址"));
    m_toggle->setChecked(false);
    // setChecked(false) emits toggled only if the panel was open. Calling _setOpen directly covers
    // the closed case too, where the address row and the spoken names must still follow the new
    // guide.
    _setOpen(false);
}

// Runs on each toggle and each new guide, and derives everything from `open` and m_guide. A guide
// with an empty address shows its steps alone, with neither the address nor the copy button.
void HowToGet::_setOpen(bool open)
{
    m_panel->setVisible(open);
    m_address->setVisible(!m_guide.address.isEmpty());
    m_copy->setVisible(!m_guide.address.isEmpty());
    // Puts the label back after an earlier "已复制", so a reopened panel or a new guide does not
    // claim to have been copied.
    m_copy->setText(QStringLiteral("复制地址"));
    const QString what = QStringLiteral("如何获取") + m_guide.what;
    // Closed, the name reads "如何获取API Key"; open, it gets "收起" in front, telling a screen reader
    // that the next press folds the panel.
    m_toggle->setAccessibleName(open ? QStringLiteral("收起") + what : what);
}

// The first value is the short noun that _setOpen and setGuide build into spoken names, so it
// should read well after "如何获取" and "复制".
HowToGet::Guide how_to_get::telegramBotToken()
{
    return {QStringLiteral("Bot Token"),
            {QStringLiteral("在 Telegram 中搜索并打开 @BotFather（官方机器人，名字旁有蓝色认证标记）。"),
             QStringLiteral("发送 /newbot，按提示给机器人起一个名字，再起一个以 bot 结尾的用户名。"),
             QStringLiteral("BotFather 会回复一串形如 123456789:ABC… 的 Token，完整复制后粘贴到这里。")},
            QStringLiteral("https://t.me/BotFather")};
}

HowToGet::Guide how_to_get::telegramAdminId()
{
    return {QStringLiteral("管理员 ID"),
            {QStringLiteral("在 Telegram 中搜索并打开 @userinfobot，给它发送任意一条消息。"),
             QStringLiteral("它会回复你的数字 ID（例如 123456789），把这串数字填到这里。"),
             QStringLiteral("这个 ID 只用来认出你是机器人的管理员，其他人私聊机器人需要先经你批准。")},
            QStringLiteral("https://t.me/userinfobot")};
}

// The id only selects the address and the label only appears in the first step, so either can be
// unknown without affecting the other. The table is built once, on the first call, and its keys
// must match the provider ids exactly, including case.
HowToGet::Guide how_to_get::apiKey(const QString &providerId, const QString &providerLabel)
{
    // The pages where each service hands out keys.
    static const QHash<QString, QString> pages{
        {QStringLiteral("openai"), QStringLiteral("https://platform.openai.com/api-keys")},
        {QStringLiteral("anthropic"), QStringLiteral("https://console.anthropic.com/settings/keys")},
        {QStringLiteral("google"), QStringLiteral("https://aistudio.google.com/apikey")},
        {QStringLiteral("mistral"), QStringLiteral("https://console.mistral.ai/api-keys")},
        {QStringLiteral("huggingface"), QStringLiteral("https://huggingface.co/settings/tokens")},
        {QStringLiteral("moonshot"), QStringLiteral("https://platform.moonshot.cn/console/api-keys")},
        {QStringLiteral("minimax"),
         QStringLiteral("https://platform.minimaxi.com/user-center/basic-information/interface-key")},
        {QStringLiteral("modelstudio"), QStringLiteral("https://bailian.console.aliyun.com/?apiKey=1")},
        {QStringLiteral("zai"), QStringLiteral("https://open.bigmodel.cn/usercenter/apikeys")},
        {QStringLiteral("openrouter"), QStringLiteral("https://openrouter.ai/keys")},
        {QStringLiteral("deepseek"), QStringLiteral("https://platform.deepseek.com/api_keys")},
        {QStringLiteral("volcengine"),
         QStringLiteral("https://console.volcengine.com/ark/region:ark+cn-beijing/apiKey")},
        {QStringLiteral("qianfan"),
         QStringLiteral("https://console.bce.baidu.com/qianfan/ais/console/apiKey")},
    };
    // Keeps the first step readable without a label: it then speaks of "模型服务" in general.
    const QString name = providerLabel.isEmpty() ? QStringLiteral("模型服务") : providerLabel;
    // For an id that is not in the table, value() yields an empty string, and the widget then
    // hides the address row while the three steps still apply.
    return {QStringLiteral("API Key"),
            {QStringLiteral("登录 %1 的开放平台或控制台（需要先注册账号）。").arg(name),
             QStringLiteral("找到“API Keys”或“密钥管理”页面，新建一个 Key，名字可以随意。"),
             QStringLiteral("复制这个 Key 粘贴到这里。它只保存在本机的设置文件里，不要发给别人。")},
            pages.value(providerId)};
}
