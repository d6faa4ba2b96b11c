#pragma once

#include "core/common/atomic_file.h"
#include "core/config/models/channel_config.h"
#include "core/state/handles/channels_handle.h"
#include "core/state/handles/runtime_handle.h"
#include "core/state/handles/settings_handle.h"
#include "features/shared/page_context.h"

#include <QCoroTask>
#include <QObject>
#include <functional>

class TelegramConfigCard;
class QWidget;

// The Telegram card of the messaging platforms and its form.
//
// The form follows the stored settings until the user touches it (a keystroke or a mere caret move); from
// then on it keeps the user's text until a save, a switch change or a clear. Typing changes no more than the
// form's dirty flag and what depends on it.
class TelegramSection : public QObject
{
    Q_OBJECT
public:
    // `expanded` says whether the card is the expanded one, `expand` makes it so (or none); `renderPage`
    // draws the whole page again after a change of the form's state.
    TelegramSection(PageContext &context, RuntimeHandle &runtime, SettingsHandle &settings,
                    ChannelsHandle &channels, QWidget *cardParent, std::function<bool()> expanded,
                    std::function<void(bool)> expand, std::function<void()> renderPage, QObject *parent);

    TelegramConfigCard *card() const { return m_card; }
    bool isDirty() const { return m_form.dirty; }
    // Draws the card from the stored settings (read, not loading) and the last connection check.
    void render(const TelegramSettings &stored, bool reading);
    // Asks the running gateway how the bot connects (shown on the card), unless Telegram is off.
    void check();

private:
    void _load(const TelegramSettings &stored);
    void _markDirty();
    TelegramConfig _current() const;
    // Marks the field a save of `config` would be refused for, with the reason, and puts the caret in it;
    // false when nothing is in the way.
    bool _markProblem(const TelegramConfig &config);
    QCoro::Task<> _save();
    QCoro::Task<> _toggleEnabled(bool value);
    QCoro::Task<> _clear();
    // Saves through the repository from the form's stamp; a refused or failed save is shown, and a file
    // changed elsewhere is read again (its new stamp taken for the next save). True when it was written.
    QCoro::Task<bool> _write(TelegramConfig config);

    PageContext &m_context;
    RuntimeHandle &m_runtime;
    SettingsHandle &m_settings;
    ChannelsHandle &m_channels;
    std::function<bool()> m_expanded;
    std::function<void(bool)> m_expand;
    std::function<void()> m_renderPage;
    // Where the form stands.
    struct FormState
    {
        bool enabled = false;          // the switch as the form shows it
        bool loaded = false;           // filled from the stored settings at least once
        bool dirty = false;            // touched since
        bool filling = false;          // being filled from the stored settings
        bool adoptStoredStamp = false; // the next read's stamp becomes the form's (a save was refused)
        bool saving = false;           // a save in flight
        FileStamp stamp;               // of the file the form was filled from, handed to the next save
    };
    FormState m_form;
    TelegramConfigCard *m_card;
};
