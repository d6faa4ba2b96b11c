#include "features/about/about_page.h"

#include "build_settings.h"
#include "core/common/errors.h"
#include "core/platform/platform.h"
#include "features/about/about_community_card.h"
#include "features/about/about_text_block.h"
#include "features/shared/card_box.h"
#include "features/shared/message_bar.h"
#include "features/shared/page_action.h"
#include "features/shared/page_content_layout.h"

#include <QVBoxLayout>

AboutPage::AboutPage(PageContext &context, RuntimeHandle &runtime, UpdatesHandle &updates, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pageabout"));
    auto *column = new QWidget;
    auto *cards = cardColumnLayout(column);

    auto *console = new CardBox(column);
    console->setObjectName(QStringLiteral("aboutConsole"));
    AboutTextBlock::Content content;
    content.title = QString::fromUtf8(build_settings::tagline);
    content.body = QStringLiteral("绿色免安装，开箱即用，目录清晰，绝不留痕。");
    content.linkLabel = QStringLiteral("官网");
    content.linkText = QString::fromUtf8(build_settings::websiteLabel);
    content.linkAddress = QString::fromUtf8(build_settings::websiteUrl);
    content.contactLabel = QStringLiteral("作者微信");
    content.contactValue = QString::fromUtf8(build_settings::authorWechat);
    // The site opens in the default browser; a browser that cannot be started is said, not hidden.
    m_console = new AboutTextBlock(
        content,
        [&context, &platform = runtime.platform()](const QString &url) {
            tryAction(context.messages, [&platform, url] { platform.openUrl(url); });
        },
        console);
    console->body()->addWidget(m_console);
    cards->addWidget(console);

    m_community = new AboutCommunityCard(updates.downloadBaseUrl() + QStringLiteral("/qun.png"), column);
    cards->addWidget(m_community);
    cards->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PageContentLayout(column, PageContentWidth::wide));
}
