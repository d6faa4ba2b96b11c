#include "features/channels/telegram_section.h"

#include "core/channels/channel_check.h"
#include "core/common/errors.h"
#include "features/channels/telegram_config_card.h"
#include "features/shared/config_field.h"
#include "features/shared/confirmation_dialog.h"
#include "features/shared/message_bar.h"
#include "features/shared/navigator.h"
#include "features/shared/next_step.h"

#include <QLineEdit>
#include <QPointer>

TelegramSection::TelegramSection(PageContext &context, RuntimeHandle &runtime, SettingsHandle &settings,
                                 ChannelsHandle &channels, QWidget *cardParent,
                                 std::function<bool()> expanded, std::function<void(bool)> expand,
                                 std::function<void()> renderPage, QObject *parent)
    : QObject(parent), m_context(context), m_runtime(runtime), m_settings(settings), m_channels(channels),
      m_expanded(std::move(expanded)), m_expand(std::move(expand)), m_renderPage(std::move(renderPage))
{
    TelegramConfigCard::Actions actions;
    actions.save = [this] { _save(); };
    actions.openPairing = [this] {
        if (m_context.openPairingDrawer)
            m_context.openPairingDrawer();
    };
    actions.clear = [this] { _clear(); };
    actions.check = [this] { check(); };
    m_card = new TelegramConfigCard(actions, cardParent);
    m_card->setExpandedChangedAction([this](bool value) { m_expand(value); });

    // Every change notification of the two fields counts as touching the form, a caret move included.
    for (QLineEdit *field : {m_card->botTokenField(), m_card->adminIdField()}) {
        connect(field, &QLineEdit::textChanged, this, &TelegramSection::_markDirty);
        // A problem said under a field goes once the field is typed in, or is replaced by the new one.
        connect(field, &QLineEdit::textEdited, this, [this, field] {
            const bool admin = field == m_card->adminIdField();
            ConfigField *input = admin ? m_card->adminIdInput() : m_card->botTokenInput();
            input->setProblem(admin ? TelegramConfig::adminIdProblem(field->text()) : QString());
        });
        connect(field, &QLineEdit::cursorPositionChanged, this, &TelegramSection::_markDirty);
        connect(field, &QLineEdit::selectionChanged, this, &TelegramSection::_markDirty);
    }
}

void TelegramSection::check()
{
    const AsyncState<TelegramSettings> &telegram = m_channels.telegramConfigProvider();
    if (telegram.hasValue() && !telegram.value().config.enabled)
        return;
    m_channels.channelCheckServiceProvider().refresh();
}

void TelegramSection::render(const TelegramSettings &stored, bool reading)
{
    if (m_form.adoptStoredStamp && !reading) {
        m_form.adoptStoredStamp = false;
        m_form.stamp = stored.stamp;
    }
    // The form follows the stored settings until touched, but never from a read older than a save in flight
    // or just made (the new read is on its way then).
    if (!m_form.loaded || (!m_form.dirty && !m_form.saving && !reading))
        _load(stored);

    const bool switchUsable =
        !m_form.dirty &&
        TelegramConfig{false, m_card->botTokenField()->text(), m_card->adminIdField()->text()}.isConfigured();
    const AppConfigSnapshot snapshot =
        m_settings.configSnapshotProvider().valueOrNull().value_or(AppConfigSnapshot());
    TelegramConfigCard::View view;
    view.enabled = m_form.enabled;
    view.expanded = m_expanded();
    view.hasTelegramConfig = snapshot.hasTelegramConfig();
    if (switchUsable)
        view.switchChanged = [this](bool value) { _toggleEnabled(value); };
    const ChannelCheckService &checks = m_channels.channelCheckServiceProvider();
    view.checking = checks.isChecking();
    if (view.checking) {
        view.checkMessage = QStringLiteral("正在检查 Telegram 连接…");
    } else if (const std::optional<ChannelCheck> &last = checks.last()) {
        const TelegramCheck::State state = last->telegram.state;
        view.connection = last->problem.isEmpty() ? last->telegram.shortText() : QString();
        view.checkMessage = last->problem.isEmpty() ? last->telegram.message() : last->problem;
        view.checkFailed = !last->problem.isEmpty() || state == TelegramCheck::State::TokenRejected ||
                           state == TelegramCheck::State::Unreachable ||
                           state == TelegramCheck::State::Failed;
    }
    m_card->setView(view);
}

void TelegramSection::_load(const TelegramSettings &stored)
{
    m_form.enabled = stored.config.enabled;
    m_form.stamp = stored.stamp;
    m_form.filling = true;
    // Only fields whose text differs are set, so the caret of an unchanged field stays where it is.
    if (m_card->botTokenField()->text() != stored.config.botToken)
        m_card->botTokenField()->setText(stored.config.botToken);
    if (m_card->adminIdField()->text() != stored.config.adminId)
        m_card->adminIdField()->setText(stored.config.adminId);
    m_form.filling = false;
    m_form.loaded = true;
    m_form.dirty = false;
}

void TelegramSection::_markDirty()
{
    if (m_form.filling || !m_form.loaded || m_form.dirty)
        return;
    m_form.dirty = true;
    m_renderPage();
}

TelegramConfig TelegramSection::_current() const
{
    TelegramConfig config;
    config.botToken = m_card->botTokenField()->text().trimmed();
    config.adminId = m_card->adminIdField()->text().trimmed();
    config.enabled = m_form.enabled;
    return config;
}

bool TelegramSection::_markProblem(const TelegramConfig &config)
{
    const QString problem = config.problem();
    const QString field = config.problemField();
    m_card->botTokenInput()->setProblem(field == QLatin1String("botToken") ? problem : QString());
    m_card->adminIdInput()->setProblem(field == QLatin1String("adminId") ? problem : QString());
    if (problem.isEmpty())
        return false;
    // The field itself says what is missing, and the caret waits in it.
    m_expand(true);
    (field == QLatin1String("botToken") ? m_card->botTokenField() : m_card->adminIdField())->setFocus();
    return true;
}

QCoro::Task<bool> TelegramSection::_write(TelegramConfig config)
{
    QPointer<TelegramSection> self(this);
    MessageBar &messages = m_context.messages;
    const FileStamp base = m_form.stamp;
    m_form.saving = true;
    const auto done = [self, this] {
        if (self)
            m_form.saving = false;
    };
    try {
        const FileStamp written =
            co_await m_settings.configRepositoryProvider().saveTelegramConfig(config, base);
        if (self)
            m_form.stamp = written;
        done();
        co_return true;
    } catch (const StaleFileError &e) {
        // Changed elsewhere: nothing was written; the form keeps its text and takes the file as it is now.
        messages.showMessage(e.message());
        done();
        if (self) {
            // The file was read again as the save was refused; the form takes its stamp once that read is in
            // (at once when it already is).
            m_form.adoptStoredStamp = true;
            m_renderPage();
        }
        co_return false;
    } catch (...) {
        // A file that cannot be written (or openclaw.json that cannot be regenerated) is said, not hidden.
        messages.showMessage(errorMessage(std::current_exception()));
    }
    done();
    co_return false;
}

QCoro::Task<> TelegramSection::_save()
{
    if (_markProblem(_current()))
        co_return;
    QPointer<TelegramSection> self(this);
    MessageBar &messages = m_context.messages;
    const bool written = co_await _write(_current());
    if (!written || !self)
        co_return;
    m_form.dirty = false;
    m_renderPage();
    if (_current().enabled && next_step::gatewayKnownRunning(m_runtime)) {
        // The next step: a message to the bot, from the Workspace's 试一试 or from Telegram itself.
        Navigator &router = m_context.router;
        messages.showMessage(QStringLiteral("Telegram 配置已保存。"), QStringLiteral("去发一条消息试试"),
                             [&router] { router.go(QStringLiteral("/workspace")); });
    } else {
        messages.showMessage(QStringLiteral("Telegram 配置已保存。"));
    }
    check();
}

QCoro::Task<> TelegramSection::_toggleEnabled(bool value)
{
    TelegramConfig config = _current();
    config.enabled = value;
    if (_markProblem(config)) {
        m_form.dirty = true;
        m_renderPage();
        co_return;
    }
    m_form.enabled = value;
    m_form.dirty = false;
    m_form.saving = true; // the switch shows the new value while it is written
    m_renderPage();
    co_await _write(config);
}

QCoro::Task<> TelegramSection::_clear()
{
    QPointer<TelegramSection> self(this);
    QWidget *host = m_context.overlayHost ? m_context.overlayHost : m_card->window();
    const std::optional<bool> answer = co_await ConfirmationDialog::ask(
        host, QStringLiteral("确认清空 Telegram 配置？这会清除 Bot Token、管理员 ID 并停用 Telegram。"));
    if (!self || answer != true)
        co_return;
    const bool written = co_await _write(TelegramConfig{});
    if (!written || !self)
        co_return;
    m_form.enabled = false;
    m_form.filling = true;
    m_card->botTokenField()->clear();
    m_card->adminIdField()->clear();
    m_form.filling = false;
    m_form.dirty = false;
    m_renderPage();
    m_context.messages.showMessage(QStringLiteral("Telegram 配置已清空。"));
}
