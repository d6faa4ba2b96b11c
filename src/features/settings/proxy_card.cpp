/*
 * Edits the proxy kept in AppSettings and tests it on demand. The off and system buttons save at
 * once, while the manual one only opens the form, whose save button goes through _typed() and an
 * address check to _save(). When the settings provider reports a change, _render() refills the
 * fields and lets _showMode() set the buttons, the visible parts and the hint. _save() also brings
 * the runtime files up to date and offers a restart when the gateway is up.
 */
#include "features/settings/proxy_card.h"

#include "core/common/errors.h"
#include "core/config/services/config_repository.h"
#include "core/net/proxy_check.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/runtime_controller.h"
#include "features/shared/config_field.h"
#include "features/shared/message_bar.h"
#include "features/shared/page_action.h"
#include "features/shared/ui_helpers.h"
#include "features/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QVBoxLayout>

ProxyCard::ProxyCard(PageContext &context, RuntimeHandle &runtime, SettingsHandle &settings, QWidget *parent)
    : QWidget(parent), m_context(context), m_runtime(runtime), m_settings(settings)
{
    setObjectName(QStringLiteral("proxyCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *modes = new QWidget(this);
    auto *modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(8);
    // The names are the keys of m_choices, and _showMode() looks the buttons up by the same
    // strings, so a rename has to be made in both places.
    const QList<std::tuple<QString, QString, ProxyMode>> options{
        {QStringLiteral("proxyOff"), QStringLiteral("不使用代理"), ProxyMode::Off},
        {QStringLiteral("proxySystem"), QStringLiteral("跟随系统"), ProxyMode::System},
        {QStringLiteral("proxyManual"), QStringLiteral("手动设置"), ProxyMode::Manual}};
    for (const auto &[name, label, mode] : options) {
        QPushButton *button = makeButton(label, false, name, modes);
        button->setAccessibleName(QStringLiteral("网络代理：") + label);
        connect(button, &QPushButton::clicked, this, [this, mode] {
            if (mode == ProxyMode::Manual) {
                // Nothing is saved before a usable address is typed.
                _showMode(ProxyMode::Manual);
                m_address->field()->setFocus();
                return;
            }
            // Starts from a copy of the saved proxy and changes just the mode, so a stored address
            // and login survive a switch to off or system and are there again when manual is
            // opened.
            ProxySettings settings = m_settings.appSettingsProvider().get().proxy;
            settings.mode = mode;
            // The returned task is dropped on purpose: a QCoro task starts at once and runs on
            // without its handle.
            _save(settings);
        });
        modeRow->addWidget(button);
        m_choices.insert(name, button);
    }
    modeRow->addStretch();
    column->addWidget(modes);

    m_hint = makeLabel(QString(), "hint", QStringLiteral("proxyHint"), this);
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    m_manual = new QWidget(this);
    auto *manual = new QVBoxLayout(m_manual);
    manual->setContentsMargins(0, 0, 0, 0);
    manual->setSpacing(10);
    m_address = new ConfigField(
        QStringLiteral("代理地址"),
        QStringLiteral("HTTP 或 SOCKS5 代理，带端口。SOCKS5 代理只用于 Telegram；模型服务只能经 "
                       "HTTP 代理。"),
        QStringLiteral("http://127.0.0.1:7890"), ConfigField::Echo::Plain, m_manual);
    m_address->setObjectName(QStringLiteral("proxyAddress"));
    m_username = new ConfigField(QStringLiteral("用户名"), QStringLiteral("代理不需要登录时留空。"),
                                 QString(), ConfigField::Echo::Plain, m_manual);
    m_username->setObjectName(QStringLiteral("proxyUsername"));
    m_password = new ConfigField(QStringLiteral("密码"), QStringLiteral("只保存在本机的 config 目录里。"),
                                 QString(), ConfigField::Echo::Secret, m_manual);
    m_password->setObjectName(QStringLiteral("proxyPassword"));
    // This button sits in the row with the check button, outside m_manual, so hiding the form does
    // not hide it; _showMode() has to do that separately.
    m_save = makeButton(QStringLiteral("保存代理"), true, QStringLiteral("proxySave"), this);
    m_save->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    manual->addWidget(m_address);
    auto *credentials = new QHBoxLayout;
    credentials->setSpacing(16);
    credentials->addWidget(m_username, 1);
    credentials->addWidget(m_password, 1);
    manual->addLayout(credentials);
    column->addWidget(m_manual);
    // A typed address is judged as it is typed; the message goes once it is usable.
    connect(m_address->field(), &QLineEdit::textEdited, this, [this] {
        const QString typed = m_address->field()->text();
        m_address->setProblem(typed.trimmed().isEmpty() ? QString() : proxy_settings::addressProblem(typed));
    });
    // The address checked is the trimmed one from _typed(), exactly what would be saved. With a
    // problem nothing is stored and the focus returns to the field; without one, setProblem() gets
    // an empty text.
    connect(m_save, &QPushButton::clicked, this, [this] {
        const ProxySettings typed = _typed();
        const QString problem = proxy_settings::addressProblem(typed.address);
        m_address->setProblem(problem);
        if (problem.isEmpty())
            _save(typed);
        else
            m_address->field()->setFocus();
    });

    auto *checkRow = new QHBoxLayout;
    checkRow->setSpacing(12);
    m_check = makeButton(QStringLiteral("检查代理"), false, QStringLiteral("proxyCheck"), this);
    m_check->setAccessibleName(QStringLiteral("检查代理"));
    m_check->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_check, &QPushButton::clicked, this, [this] { _checkProxy(); });
    m_checkLine = makeLabel(QString(), "bodyMedium", QStringLiteral("proxyCheckLine"), this);
    m_checkLine->setWordWrap(true);
    m_checkLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_checkLine->hide();
    checkRow->addWidget(m_save, 0, Qt::AlignTop);
    checkRow->addWidget(m_check, 0, Qt::AlignTop);
    checkRow->addWidget(m_checkLine, 1);
    checkRow->addStretch(0); // the buttons stay at the left while the line is hidden
    column->addLayout(checkRow);

    // The signal reports later changes only, so the first fill needs the direct call below. Both
    // come last because _render() uses the widgets created above.
    connect(&settings.appSettingsProvider(), &ValueBase::changed, this, &ProxyCard::_render);
    _render();
}

void ProxyCard::_render()
{
    const ProxySettings saved = m_settings.appSettingsProvider().get().proxy;
    // With off or system saved, the fields are left alone while the address has the focus, so a
    // change elsewhere in the settings does not wipe a half-typed address. With manual saved they
    // take the stored values each time.
    if (saved.mode == ProxyMode::Manual || !m_address->field()->hasFocus()) {
        m_address->field()->setText(saved.address);
        m_username->field()->setText(saved.username);
        m_password->field()->setText(saved.password);
        m_address->setProblem(QString());
    }
    _showMode(saved.mode);
}

// Changes what is shown and stores nothing. The shown mode can therefore differ from the saved
// one: after a click on manual with off stored, m_shownMode is Manual until the form is saved or
// _render() runs. _checkProxy() relies on this to pick the proxy it tests.
void ProxyCard::_showMode(ProxyMode mode)
{
    m_shownMode = mode;
    const auto mark = [this](const QString &name, bool chosen) { markChosen(m_choices.value(name), chosen); };
    mark(QStringLiteral("proxyOff"), mode == ProxyMode::Off);
    mark(QStringLiteral("proxySystem"), mode == ProxyMode::System);
    mark(QStringLiteral("proxyManual"), mode == ProxyMode::Manual);
    m_manual->setVisible(mode == ProxyMode::Manual);
    m_save->setVisible(mode == ProxyMode::Manual);
    // With the proxy off there is nothing to test.
    m_check->setVisible(mode != ProxyMode::Off);
    QString hint;
    switch (mode) {
    case ProxyMode::Off:
        hint = QStringLiteral("OpenClaw 和砚溪助手的下载都直接连接，不经过任何代理。");
        break;
    case ProxyMode::System: {
        // Read again at each call from this process's own environment, so a proxy set on the
        // desktop after the app started does not appear here.
        const QString url =
            proxy_settings::shownUrl(proxy_settings::systemUrl(QProcessEnvironment::systemEnvironment()));
        hint = url.isEmpty() ? QStringLiteral("系统没有设置代理：现在直接连接。")
                             : QStringLiteral("系统代理：%1").arg(url);
        break;
    }
    case ProxyMode::Manual:
        hint = QStringLiteral(
            "OpenClaw（模型服务、Telegram）和砚溪助手的下载都经过这个代理；本机地址始终直连。");
        break;
    }
    m_hint->setText(hint);
    m_hint->setAccessibleName(hint);
}

// Reads the form as a manual proxy, whatever mode is saved. Address and user name lose surrounding
// spaces, but the password is kept as typed because a space may belong to it.
ProxySettings ProxyCard::_typed() const
{
    ProxySettings typed;
    typed.mode = ProxyMode::Manual;
    typed.address = m_address->field()->text().trimmed();
    typed.username = m_username->field()->text().trimmed();
    typed.password = m_password->field()->text();
    return typed;
}

// Takes the settings by value because the coroutine goes on after the caller's variables are gone.
// It stores first, then syncs the runtime files, then probes the gateway, and a failure in either
// of the first two steps ends it with a message.
QCoro::Task<> ProxyCard::_save(ProxySettings settings)
{
    QPointer<ProxyCard> self(this);
    // Taken before the first wait, so the sync failure below can be reported without going through
    // the card.
    MessageBar &messages = m_context.messages;
    try {
        m_settings.updateAppSettings([settings](AppSettings &s) { s.proxy = settings; });
    } catch (...) {
        messages.showMessage(errorMessage(std::current_exception()));
        // Nothing was stored, so the buttons go back to the saved mode.
        if (self)
            _render();
        co_return;
    }
    // An earlier check result was about the previous proxy and would mislead beside the new one.
    if (self)
        m_checkLine->hide();
    try {
        // openclaw.json carries a typed proxy for Telegram.
        co_await m_settings.configRepositoryProvider().syncRuntimeFiles();
    } catch (...) {
        messages.showMessage(QStringLiteral("代理已保存，但更新 OpenClaw 配置失败：%1")
                                 .arg(errorMessage(std::current_exception())));
        // The proxy itself stays saved; no restart is offered because the runtime files were not
        // updated.
        co_return;
    }
    const bool running = co_await isRuntimeWebUiReady(m_runtime.gatewayPort());
    if (!self)
        co_return;
    if (running)
        messages.showMessage(QStringLiteral("代理已保存。OpenClaw 正在运行，重启后才会使用新的代理。"),
                             QStringLiteral("重启 OpenClaw"), [this] { _restartGateway(); });
    else
        messages.showMessage(QStringLiteral("代理已保存，下次启动 OpenClaw 时生效。"));
}

QCoro::Task<> ProxyCard::_checkProxy()
{
    // One check at a time: a second call returns before it touches the line or the button.
    if (m_checking)
        co_return;
    QPointer<ProxyCard> self(this);
    // What is shown: the typed proxy while 手动设置 is open, else the saved one.
    const ProxySettings settings =
        m_shownMode == ProxyMode::Manual ? _typed() : m_settings.appSettingsProvider().get().proxy;
    m_checking = true;
    m_check->setEnabled(false);
    // Clears the success or error style left by the previous check.
    setTextStyle(m_checkLine, "bodyMedium");
    m_checkLine->setText(QStringLiteral("正在检查代理…"));
    m_checkLine->show();
    const QString target = m_settings.proxyCheckUrl();
    const std::optional<QSslConfiguration> tls = m_settings.downloadTls();
    const ProxyCheckResult result = co_await proxy_check::check(settings, target, tls);
    // The card may have been destroyed during the check, so members are touched only after this
    // test.
    if (!self)
        co_return;
    m_checking = false;
    m_check->setEnabled(true);
    setTextStyle(m_checkLine, result.works() ? "success" : "error");
    m_checkLine->setText(result.message);
    m_checkLine->setAccessibleName(result.message);
}

QCoro::Task<> ProxyCard::_restartGateway()
{
    // A QCoro task cannot be copied, so it is moved into runAction() together with the message bar
    // and the closing text.
    QCoro::Task<> restart = m_runtime.runtimeControllerProvider().restart();
    ActionWords words;
    words.done = QStringLiteral("OpenClaw 已重启，正在使用新的代理。");
    co_await runAction(this, m_context.messages, std::move(restart), words);
}
