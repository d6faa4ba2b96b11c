#include "core/runtime/web_ui_opener.h"

#include "core/common/atomic_file.h"
#include "core/common/json_util.h"
#include "core/platform/platform.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/gateway_token.h"
#include "core/runtime/runtime_asker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

QString web_ui_opener::signedInUrl(const ProcessResult &dashboard, int port, const QString &token)
{
    const QString base = gateway_probes::webUiUrl(port);
    const std::optional<Json> answer = json_util::documentInOutput(dashboard.standardOutput);
    if (dashboard.exitCode == 0 && answer && answer->is_object()) {
        const auto found = answer->find("browserUrl");
        if (found != answer->end() && found->is_string()) {
            const QString url = QString::fromStdString(found->get<std::string>());
            if (url.startsWith(base + QLatin1Char('/')))
                return url;
        }
    }
    // The complaint may be on either stream, so both are searched. The token is percent-encoded to
    // survive in a fragment: "a+b" becomes "a%2Bb".
    const QString said = QString::fromUtf8(dashboard.standardOutput + dashboard.standardError);
    if (said.contains(QLatin1String("unknown option")) && said.contains(QLatin1String("--json")))
        return base + QStringLiteral("/#token=") + QString::fromLatin1(QUrl::toPercentEncoding(token));
    return base;
}

QCoro::Task<> openRuntimeWebUi(RuntimeAsker &runtime, Platform &platform, ProjectPaths paths)
{
    // The asker goes with the app's objects (a window closing, a test ending): from then on nothing here may
    // touch it or the platform, which goes with it.
    const Lifetime::Watch alive = runtime.watch();
    const int port = runtime.gatewayPort();
    QString url = gateway_probes::webUiUrl(port);
    QFile::remove(web_ui_opener::signInPage(paths)); // an earlier run's, if it ended before removing it
    // Only a gateway that answers can take a sign-in; a stopped one gets the bare address at once. The
    // runtime hands out the one-time sign-in itself (its device store), through no method of the gateway.
    const bool answers = co_await runtime.gatewayAnswers();
    if (alive.gone())
        co_return;
    if (answers) {
        const QStringList arguments{QStringLiteral("dashboard"), QStringLiteral("--json")};
        try {
            const RuntimeAnswer dashboard = co_await runtime.command(arguments, web_ui_opener::handoffLimit,
                                                                     QStringLiteral("登录网页界面"));
            url = web_ui_opener::signedInUrl(dashboard.result, port, gateway_token::ensure(paths));
        } catch (...) {
            if (alive.gone())
                co_return;
            // The bare address still opens the Web UI; it asks to sign in.
            qWarning().noquote() << "no sign-in for the Web UI:" << errorMessage(std::current_exception());
        }
        if (alive.gone())
            co_return;
    }
    if (url.contains(QLatin1String("#token="))) {
        // A release without the one-time sign-in takes the token in the address's fragment. A command line is
        // readable by every user of the machine: the browser is handed an owner-only page that forwards to
        // the address instead, removed once the browser has had time to read it.
        const QString page = web_ui_opener::signInPage(paths);
        const QString target = url.toHtmlEscaped();
        const QByteArray html =
            QStringLiteral("<!doctype html>\n<meta charset=\"utf-8\">\n"
                           "<meta http-equiv=\"refresh\" content=\"0;url=%1\">\n"
                           "<title>OpenClaw</title>\n<p>正在打开 OpenClaw 网页界面…</p>\n")
                .arg(target)
                .toUtf8();
        writeFileAtomically(page, html, FileAccess::OwnerOnly);
        QTimer::singleShot(web_ui_opener::signInPageLife, QCoreApplication::instance(),
                           [page] { QFile::remove(page); });
        url = QUrl::fromLocalFile(page).toString();
    }
    platform.openUrl(url);
}

QString web_ui_opener::signInPage(const ProjectPaths &paths)
{
    return paths.configDir() + QStringLiteral("/webui-signin.html");
}
