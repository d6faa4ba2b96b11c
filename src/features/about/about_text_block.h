#pragma once

#include <QWidget>
#include <functional>

class QLabel;

// Title, body, an optional link line ("label：text", the text a link when there is an address) and an
// optional contact line ("label：value").
class AboutTextBlock : public QWidget
{
    Q_OBJECT
public:
    struct Content
    {
        QString title;
        QString body;
        QString linkLabel;
        QString linkText;
        QString linkAddress;
        QString contactLabel;
        QString contactValue;
    };

    AboutTextBlock(const Content &content, std::function<void(const QString &)> openLink,
                   QWidget *parent = nullptr);

private:
    QLabel *m_link = nullptr;
    QLabel *m_contact = nullptr;
};
