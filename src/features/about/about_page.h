#pragma once

#include "core/state/handles/runtime_handle.h"
#include "core/state/handles/updates_handle.h"
#include "features/shared/page_context.h"

#include <QWidget>

class AboutCommunityCard;
class AboutTextBlock;

// Who makes the app and where to find them: the presentation card and the community card.
class AboutPage : public QWidget
{
    Q_OBJECT
public:
    explicit AboutPage(PageContext &context, RuntimeHandle &runtime, UpdatesHandle &updates,
                       QWidget *parent = nullptr);
    AboutTextBlock *consoleText() const { return m_console; }
    AboutCommunityCard *communityCard() const { return m_community; }

private:
    AboutTextBlock *m_console;
    AboutCommunityCard *m_community;
};
