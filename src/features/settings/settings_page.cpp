/*
 * Builds the settings page from four cards and keeps its controls in step with the stored
 * AppSettings. Simple choices and switches write through _change(), while the two desktop entries
 * go through _setDesktopEntry(), which alters the system first and stores the flag afterwards.
 * _render() copies the stored values into the controls, when the settings provider reports a
 * change as well as after a failed write, so the store decides what is shown and not the last
 * click. The proxy card does its own saving and refreshing.
 */
#include "features/settings/settings_page.h"

#include "core/common/errors.h"
#include "features/settings/proxy_card.h"
#include "features/shared/compact_toggle.h"
#include "features/shared/message_bar.h"
#include "features/shared/page_action.h"
#include "features/shared/page_content_layout.h"
#include "features/shared/section_card.h"
#include "features/shared/ui_helpers.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QUrl>

namespace {
// Lays a label and a control out in one row and leaves placing the row to the caller. The label
// takes the spare width and wraps; the control keeps its own size at the right. Adding the control
// to the layout makes the row its parent, whatever parent it was created with.
QWidget *settingRow(const QString &label, QWidget *control, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);
    QLabel *text = makeLabel(label, "bodyMedium", QString(), row);
    text->setWordWrap(true);
    line->addWidget(text, 1);
    line->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}
} // namespace

SettingsPage::SettingsPage(PageContext &context, RuntimeHandle &runtime, SettingsHandle &settings,
                           QWidget *parent)
    : QWidget(parent), m_context(context), m_runtime(runtime), m_settings(settings)
{
    setObjectName(QStringLiteral("pagesettings"));
    auto *column = new QWidget;
    auto *cards = cardColumnLayout(column);

    // Several exclusive choices as a row of buttons; the chosen one is filled.
    // `topic` goes before each button's name ("主题：夜间"), so that it differs from the sidebar's pills.
    const auto choiceRow = [this](QWidget *parent, const QString &topic,
                                  const QList<std::pair<QString, QString>> &options,
                                  const std::function<void(const QString &)> &choose) {
        auto *row = new QWidget(parent);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        for (const auto &[name, label] : options) {
            QPushButton *button = makeButton(label, false, name, row);
            button->setAccessibleName(topic + QStringLiteral("：") + label);
            // The handler keeps its own copies of `choose` and `name`, because the parameter and
            // the loop variable are gone by the time of a click.
            connect(button, &QPushButton::clicked, this, [choose, name] { choose(name); });
            line->addWidget(button);
            // One map holds the buttons of the theme row and the close row, so names have to
            // differ across both. _render() finds the buttons by these names, and the handlers
            // above turn the same names into enum values.
            m_choices.insert(name, button);
        }
        line->addStretch();
        return row;
    };

    // 界面与语言
    auto *look = new QWidget;
    auto *lookColumn = new QVBoxLayout(look);
    lookColumn->setContentsMargins(0, 0, 0, 0);
    lookColumn->addWidget(makeLabel(QStringLiteral("主题"), "labelLarge", QString(), look));
    lookColumn->addWidget(choiceRow(look, QStringLiteral("主题"),
                                    {{QStringLiteral("themeDark"), QStringLiteral("夜间")},
                                     {QStringLiteral("themeLight"), QStringLiteral("日间")},
                                     {QStringLiteral("themeSystem"), QStringLiteral("跟随系统")}},
                                    [this](const QString &name) {
                                        // A name that is neither light nor system counts as dark:
                                        // "themeLight" gives Light, "themeSystem" gives System,
                                        // "themeDark" falls through to Dark.
                                        const ThemeChoice theme =
                                            name == QLatin1String("themeLight")    ? ThemeChoice::Light
                                            : name == QLatin1String("themeSystem") ? ThemeChoice::System
                                                                                   : ThemeChoice::Dark;
                                        // Only the store is written here; the filled button moves
                                        // when _render() runs.
                                        _change([theme](AppSettings &s) { s.theme = theme; });
                                    }));
    lookColumn->addWidget(makeLabel(QStringLiteral("界面语言：中文"), "bodySmall", QString(), look));
    auto *lookCard = new SectionCard(QStringLiteral("界面与语言"),
                                     QStringLiteral("日间、夜间，或跟随桌面的配色。"), look, column);
    lookCard->setObjectName(QStringLiteral("settingsLookCard"));

    // 路径与存储
    const ProjectPaths paths = m_runtime.projectContextServiceProvider().paths();
    auto *folders = new QWidget;
    auto *folderColumn = new QVBoxLayout(folders);
    folderColumn->setContentsMargins(0, 0, 0, 0);
    const QList<std::tuple<QString, QString, QString>> places{
        {QStringLiteral("Root"), QStringLiteral("项目目录"), paths.rootDir()},
        {QStringLiteral("Config"), QStringLiteral("设置文件夹"), paths.configDir()},
        {QStringLiteral("State"), QStringLiteral("OpenClaw 数据"), paths.stateDir()},
        {QStringLiteral("Logs"), QStringLiteral("日志"), paths.logsDir()},
        {QStringLiteral("Runtime"), QStringLiteral("OpenClaw 运行环境"), paths.openClawDir()}};
    for (const auto &[key, label, path] : places) {
        // The same text is displayed and copied, with the separators of the platform, so it can be
        // pasted into a file manager or a shell there.
        const QString shown = QDir::toNativeSeparators(path);
        // The key completes the button's object name: "Root" gives "copyRoot", "Logs" gives
        // "copyLogs".
        QPushButton *copy = makeButton(QStringLiteral("复制"), false, QStringLiteral("copy") + key, folders);
        copy->setAccessibleName(QStringLiteral("复制%1路径").arg(label));
        // Path and label are captured by value, since both belong to this turn of the loop.
        connect(copy, &QPushButton::clicked, this, [this, shown, label] {
            QGuiApplication::clipboard()->setText(shown);
            m_context.messages.showMessage(QStringLiteral("已复制%1路径。").arg(label));
        });
        QWidget *row = settingRow(label + QStringLiteral("\n") + shown, copy, folders);
        // settingRow() does not return its label, so it is looked up by type. The control in this
        // row is a push button, which leaves the text as the label to be found.
        row->findChild<QLabel *>()->setTextInteractionFlags(Qt::TextSelectableByMouse);
        folderColumn->addWidget(row);
    }
    // Which folder the app took for its home, and why: a wrong one is seen here at once.
    QLabel *why =
        makeLabel(QStringLiteral("项目目录的来源：") + m_runtime.projectContextServiceProvider().rootReason(),
                  "bodySmall", QStringLiteral("projectRootReason"), folders);
    why->setWordWrap(true);
    folderColumn->addWidget(why);
    QPushButton *openRoot =
        makeButton(QStringLiteral("打开项目目录"), true, QStringLiteral("openProjectFolder"), folders);
    connect(openRoot, &QPushButton::clicked, this, [this, root = paths.rootDir()] {
        tryAction(m_context.messages,
                  [this, root] { m_runtime.platform().openUrl(QUrl::fromLocalFile(root).toString()); });
    });
    folderColumn->addWidget(openRoot, 0, Qt::AlignLeft);
    auto *foldersCard = new SectionCard(
        QStringLiteral("路径与存储"), QStringLiteral("砚溪助手和 OpenClaw 用到的目录，都在这个便携目录里。"),
        folders, column);
    foldersCard->setObjectName(QStringLiteral("settingsPathsCard"));

    // 桌面行为
    auto *desktop = new QWidget;
    auto *desktopColumn = new QVBoxLayout(desktop);
    desktopColumn->setContentsMargins(0, 0, 0, 0);
    // Creates a switch, adds its row to the card and returns it for the member that keeps it. The
    // label doubles as the accessible name, because the switch itself carries no text. No value is
    // set here; the first _render() does that.
    const auto toggle = [desktop, desktopColumn](const QString &label, const QString &name) {
        auto *control = new CompactToggle(desktop);
        control->setObjectName(name);
        control->setAccessibleName(label);
        desktopColumn->addWidget(settingRow(label, control, desktop));
        return control;
    };
    m_startWithSystem = toggle(QStringLiteral("开机时启动砚溪助手"), QStringLiteral("startWithSystem"));
    m_menuEntry = toggle(QStringLiteral("添加到应用菜单"), QStringLiteral("menuEntry"));
    m_runGateway = toggle(QStringLiteral("启动后自动运行 OpenClaw"), QStringLiteral("runGatewayAtStart"));
    m_rememberWindow = toggle(QStringLiteral("记住窗口大小和位置"), QStringLiteral("rememberWindow"));
    m_notifications = toggle(QStringLiteral("桌面通知"), QStringLiteral("desktopNotifications"));
    m_autoRestart =
        toggle(QStringLiteral("OpenClaw 意外退出时自动重启"), QStringLiteral("autoRestartGateway"));
    // These two switches stand for something outside the settings, an autostart or menu entry, so
    // they take the asynchronous way. The four below only store a flag.
    m_startWithSystem->setChangeAction([this](bool on) { _setDesktopEntry(DesktopEntry::Autostart, on); });
    m_menuEntry->setChangeAction([this](bool on) { _setDesktopEntry(DesktopEntry::Menu, on); });
    m_runGateway->setChangeAction(
        [this](bool on) { _change([on](AppSettings &s) { s.runGatewayAtStart = on; }); });
    m_rememberWindow->setChangeAction(
        [this](bool on) { _change([on](AppSettings &s) { s.rememberWindow = on; }); });
    m_notifications->setChangeAction(
        [this](bool on) { _change([on](AppSettings &s) { s.desktopNotifications = on; }); });
    m_autoRestart->setChangeAction(
        [this](bool on) { _change([on](AppSettings &s) { s.autoRestartGateway = on; }); });
    QList<std::pair<QString, QString>> closeOptions{{QStringLiteral("closeAsk"), QStringLiteral("询问")}};
    // The tray choice is offered only if the desktop has a tray while the page is being built; it
    // is not asked again later. Without one the row is just ask and quit, and _render() has to
    // cope with the missing button.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        closeOptions.append({QStringLiteral("closeTray"), QStringLiteral("最小化到托盘")});
    closeOptions.append({QStringLiteral("closeQuit"), QStringLiteral("直接退出")});
    desktopColumn->addWidget(makeLabel(QStringLiteral("关闭窗口时"), "labelLarge", QString(), desktop));
    desktopColumn->addWidget(
        choiceRow(desktop, QStringLiteral("关闭窗口时"), closeOptions, [this](const QString &name) {
            // As with the theme, the last case is the fallback: "closeTray" gives Tray,
            // "closeQuit" gives Quit, and "closeAsk" ends up as Ask.
            const CloseChoice close = name == QLatin1String("closeTray")   ? CloseChoice::Tray
                                      : name == QLatin1String("closeQuit") ? CloseChoice::Quit
                                                                           : CloseChoice::Ask;
            _change([close](AppSettings &s) { s.closeChoice = close; });
        }));
    desktopColumn->addWidget(
        makeLabel(QStringLiteral("退出砚溪助手不会停止 OpenClaw；下次打开时会接着管理它。"), "hint",
                  QString(), desktop));
    auto *desktopCard =
        new SectionCard(QStringLiteral("桌面行为"), QStringLiteral("开机、启动和关闭窗口时砚溪助手怎么做。"),
                        desktop, column);
    desktopCard->setObjectName(QStringLiteral("settingsDesktopCard"));

    // 网络代理
    auto *proxy = new ProxyCard(context, runtime, settings);
    auto *proxyCard = new SectionCard(
        QStringLiteral("网络代理"),
        QStringLiteral("OpenClaw 连接模型服务和 Telegram、砚溪助手下载更新时经过的代理。"), proxy, column);
    proxyCard->setObjectName(QStringLiteral("settingsProxyCard"));

    cards->addWidget(lookCard);
    cards->addWidget(foldersCard);
    cards->addWidget(desktopCard);
    cards->addWidget(proxyCard);
    cards->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PageContentLayout(column, PageContentWidth::wide));
    // Connected after the controls exist, because _render() uses the switches without a null
    // check. The direct call then fills in the values already stored, for which no signal is
    // waited for.
    connect(&m_settings.appSettingsProvider(), &ValueBase::changed, this, &SettingsPage::_render);
    _render();
}

// Shows one snapshot of the stored settings in the theme buttons, the close buttons and the
// switches. It sets each of them, not just the one that changed, so it can be called at any time
// after construction.
void SettingsPage::_render()
{
    const AppSettings settings = m_settings.appSettingsProvider().get();
    const auto mark = [this](const QString &name, bool chosen) {
        // The tray button may not have been created, in which case the lookup gives null and there
        // is nothing to mark.
        if (QPushButton *button = m_choices.value(name))
            markChosen(button, chosen);
    };
    mark(QStringLiteral("themeDark"), settings.theme == ThemeChoice::Dark);
    mark(QStringLiteral("themeLight"), settings.theme == ThemeChoice::Light);
    mark(QStringLiteral("themeSystem"), settings.theme == ThemeChoice::System);
    // A stored tray choice without a tray button is shown as ask, so that the row still has a
    // filled button. With Tray stored and no "closeTray" in the map, this test is true, the tray
    // line finds no button and quit is false. The stored value stays Tray and shows again on a
    // desktop with a tray.
    mark(QStringLiteral("closeAsk"),
         settings.closeChoice == CloseChoice::Ask ||
             (settings.closeChoice == CloseChoice::Tray && !m_choices.contains(QStringLiteral("closeTray"))));
    mark(QStringLiteral("closeTray"), settings.closeChoice == CloseChoice::Tray);
    mark(QStringLiteral("closeQuit"), settings.closeChoice == CloseChoice::Quit);
    m_startWithSystem->setValue(settings.startWithSystem);
    m_menuEntry->setValue(settings.menuEntry);
    m_runGateway->setValue(settings.runGatewayAtStart);
    m_rememberWindow->setValue(settings.rememberWindow);
    m_notifications->setValue(settings.desktopNotifications);
    m_autoRestart->setValue(settings.autoRestartGateway);
}

// Applies one edit to the settings and reports a failure in the message bar. After a success
// nothing is redrawn here, as the provider's changed signal is connected to _render(). After a
// failure the control already shows what the user clicked, so it has to be set back by hand.
void SettingsPage::_change(const std::function<void(AppSettings &)> &change)
{
    if (!tryAction(m_context.messages, [this, &change] { m_settings.updateAppSettings(change); }))
        _render(); // the switch shows the stored value again
}

// Adds or removes the autostart or menu entry and then records it. The flag is written only after
// the platform call has finished without an exception: if switching autostart on fails,
// startWithSystem stays false and _render() turns the switch off again.
QCoro::Task<> SettingsPage::_setDesktopEntry(DesktopEntry entry, bool enabled)
{
    QPointer<SettingsPage> self(this);
    // Fetched before the wait, so that the error message below does not have to go through the
    // page.
    MessageBar &messages = m_context.messages;
    // The project directory goes along with the program path, so the platform call gets both the
    // executable and the root in use now.
    const QString root = m_runtime.projectContextServiceProvider().paths().rootDir();
    const QString executable = QCoreApplication::applicationFilePath();
    try {
        if (entry == DesktopEntry::Autostart) {
            co_await m_runtime.platform().setStartWithSystem(enabled, executable, root);
            m_settings.updateAppSettings([enabled](AppSettings &s) { s.startWithSystem = enabled; });
            messages.showMessage(enabled ? QStringLiteral("已设置开机时启动砚溪助手。")
                                         : QStringLiteral("已取消开机启动。"));
        } else {
            // A path beginning with ":/" names a resource built into the program, not a file on
            // disk.
            QFile icon(QStringLiteral(":/images/logo.png"));
            // An icon that cannot be opened gives empty bytes instead of an error, so the platform
            // call is still made.
            const QByteArray iconPng = icon.open(QIODevice::ReadOnly) ? icon.readAll() : QByteArray();
            co_await m_runtime.platform().setMenuEntry(enabled, executable, root, iconPng, 128);
            m_settings.updateAppSettings([enabled](AppSettings &s) { s.menuEntry = enabled; });
            messages.showMessage(enabled ? QStringLiteral("已添加到应用菜单。")
                                         : QStringLiteral("已从应用菜单移除。"));
        }
    } catch (...) {
        // Reached by a failure of the platform call as well as of the store; the exception's own
        // text is shown for both.
        messages.showMessage(errorMessage(std::current_exception()));
        // The page may have been closed during the wait; then there is no switch left to set back.
        if (self)
            _render();
    }
}
