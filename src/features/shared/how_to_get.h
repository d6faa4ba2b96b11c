#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

// "如何获取？" under a field whose value comes from elsewhere (an API key, a bot's token, one's Telegram ID):
// a text button that opens, in place, the steps in Chinese and the official page's address to copy.
class HowToGet : public QWidget
{
    Q_OBJECT
public:
    struct Guide
    {
        QString what; // what the field holds, for the button's accessible name ("Bot Token")
        QStringList steps;
        QString address; // the official page; "" when there is none to name
    };
    explicit HowToGet(const Guide &guide, QWidget *parent = nullptr);
    // Shows another guide (the model service changed); closes the panel.
    void setGuide(const Guide &guide);
    QWidget *panel() const { return m_panel; }
    QPushButton *copyButton() const { return m_copy; }

private:
    void _setOpen(bool open);

    QPushButton *m_toggle;
    QWidget *m_panel;
    QLabel *m_steps;
    QLabel *m_address;
    QPushButton *m_copy;
    Guide m_guide;
};

namespace how_to_get {
HowToGet::Guide telegramBotToken();
HowToGet::Guide telegramAdminId();
// Where a model service hands out API keys; general steps for a service without a known page.
HowToGet::Guide apiKey(const QString &providerId, const QString &providerLabel);
} // namespace how_to_get
