#pragma once

#include "app/router/app_router.h"
#include "core/state/app_scope.h"
#include "features/pairing/pairing_management_panel.h"
#include "features/shared/confirmation_dialog.h"
#include "features/shared/message_bar.h"
#include "features/shared/page_context.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <type_traits>
#include <utility>

// The widget of `root` with this object name. When there is none the test fails with the name; a widget that
// can be made on its own stands in (hidden), so the rest of the function runs harmlessly and the suite goes
// on, and any other kind ends the run with the name.
template <typename T = QWidget> T *named(const QObject *root, const char *name)
{
    if (root)
        if (T *found = root->findChild<T *>(QLatin1String(name)))
            return found;
    const QByteArray message = QByteArray("no widget named ") + name;
    if constexpr (std::is_default_constructible_v<T>) {
        QTest::qFail(message.constData(), __FILE__, __LINE__);
        static T *standIn = new T;
        return standIn;
    } else {
        qFatal("%s", message.constData());
    }
}

// The confirmation dialog shown now, if any.
inline ConfirmationDialog *openDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<ConfirmationDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// A page built over a real AppScope on a temporary portable folder (stand-in OpenClaw, the machine's node,
// a free gateway port), inside a window with the message bar; browser launches are recorded.
class PageHarness
{
public:
    explicit PageHarness(const QString &downloadBaseUrl = QString(),
                         std::optional<QSslConfiguration> downloadTls = std::nullopt,
                         std::optional<WechatLoginOptions> wechatLogin = std::nullopt,
                         const QString &proxyCheckUrl = QString(),
                         const std::function<void(AppScopeOptions &)> &adjust = {})
    {
        project.installStandInOpenClaw();
        project.installPortableNode();
        runner = std::make_shared<RecordingProcessRunner>();
        // The runtime's pairing, dashboard, agent, channel-status and doctor commands are the stand-in's,
        // run for real.
        runner->runsForReal = [](const RecordingProcessRunner::Call &call) {
            const QString verb = call.arguments.value(1);
            return verb == QLatin1String("pairing") || verb == QLatin1String("dashboard") ||
                   verb == QLatin1String("agent") || verb == QLatin1String("channels") ||
                   verb == QLatin1String("doctor") ||
                   (verb == QLatin1String("gateway") && call.arguments.value(2) == QLatin1String("call"));
        };
        port = freeLocalPort();
        AppScopeOptions options =
            localScopeOptions(project.root(), std::make_shared<HostPlatform>(runner), port);
        if (!downloadBaseUrl.isEmpty())
            options.downloadBaseUrl = downloadBaseUrl;
        options.downloadTls = downloadTls;
        if (!proxyCheckUrl.isEmpty())
            options.proxyCheckUrl = proxyCheckUrl;
        if (wechatLogin)
            options.wechatLogin = std::move(wechatLogin);
        if (adjust)
            adjust(options);
        // The app an update would replace: the portable folder's executable; ending it is only recorded.
        RunningApp app;
        app.appDir = project.root();
        app.executable = project.path(QStringLiteral("pelidor"));
        app.pid = QCoreApplication::applicationPid();
        app.exit = [this] { ++appExits; };
        options.runningApp = app;
        scope = std::make_unique<AppScope>(options);
        router = std::make_unique<AppRouter>(appRoutes());
        window.resize(1080, 700);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        messages = new MessageBar(&window);
        context = std::make_unique<PageContext>(PageContext{*router, *messages, &window});
        context->openPairingDrawer = [this] { openTelegramPairingDrawer(*context, *scope); };
    }
    ~PageHarness()
    {
        // Leave no gateway behind.
        auto &controller = static_cast<RuntimeControllerImpl &>(scope->runtimeControllerProvider());
        if (controller.heldProcess())
            drive(controller.stop());
        delete page;
    }

    // A page built as the router builds it: the scope stands in for every handle it takes.
    template <typename Page, std::size_t handles = 0> Page *build(QWidget *parent = nullptr)
    {
        if constexpr (takesHandles<Page>(std::make_index_sequence<handles>()))
            return buildWith<Page>(std::make_index_sequence<handles>(), parent);
        else {
            static_assert(handles < 6, "the page takes no PageContext and handles");
            return build<Page, handles + 1>(parent);
        }
    }
    template <typename Page> Page *show()
    {
        auto *built = build<Page>();
        page = built;
        window.layout()->addWidget(built);
        window.show();
        return built;
    }

    template <typename T = QWidget> T *find(const QString &name) const { return page->findChild<T *>(name); }
    QString text(const QString &name) const
    {
        auto *label = find<QLabel>(name);
        return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
    }
    bool waitForMessage(const QString &message, int limitMs = 30000)
    {
        return waitUntil([&] { return messages->history().contains(message); }, limitMs);
    }
    void writeSettings(const QString &file, const QByteArray &json)
    {
        project.write(QStringLiteral("config/") + file, json);
        scope->configSnapshotProvider().invalidate();
    }
    // The addresses the browser was asked to open, in order.
    QStringList openedUrls() const
    {
        // xdg-open URL; on Windows cmd /d /s /c "start "" "URL"".
        static const QRegularExpression started(QStringLiteral("start \"\" \"([^\"]+)\""));
        QStringList urls;
        for (const RecordingProcessRunner::Call &call : runner->calls) {
            if (!call.detached)
                continue;
            if (call.program == QLatin1String("xdg-open"))
                urls << call.arguments.value(0);
            else if (const QRegularExpressionMatch match = started.match(call.commandLine());
                     call.program == QLatin1String("cmd") && match.hasMatch())
                urls << match.captured(1);
        }
        return urls;
    }
    void standIn(const QByteArray &gatewayBehaviour)
    {
        project.write(QStringLiteral("openclaw/standin.json"), "{\"gateway\": " + gatewayBehaviour + "}");
    }

private:
    template <typename Page, std::size_t... I> static constexpr bool takesHandles(std::index_sequence<I...>)
    {
        return std::is_constructible_v<Page, PageContext &, decltype((void)I, std::declval<AppScope &>())...,
                                       QWidget *>;
    }
    template <typename Page, std::size_t... I> Page *buildWith(std::index_sequence<I...>, QWidget *parent)
    {
        return new Page(*context, ((void)I, *scope)..., parent);
    }

public:
    TempProject project;
    std::shared_ptr<RecordingProcessRunner> runner;
    int port = 0;
    int appExits = 0;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<AppRouter> router;
    QWidget window;
    MessageBar *messages = nullptr;
    std::unique_ptr<PageContext> context;
    QWidget *page = nullptr;
};

inline const QByteArray readyModelJson =
    R"({"primary_model":"openai/gpt-4o","fallback_models":[],"models":[{"provider":"openai","auth_mode":"api_key","auth_choice":"openai-api-key","model":"gpt-4o","alias":"","api_key":"sk","base_url":"","enabled":true}]})";
inline const QByteArray completeTelegramJson = R"({"enabled":true,"bot_token":"123:abc","admin_id":"42"})";
