/*
 * Opens the Web UI in the browser, signed in where possible. openRuntimeWebUi starts from the bare
 * address, asks a gateway that answers for a sign-in through the dashboard command, and lets
 * signedInUrl choose the address from its output. A failure or timeout of that command leaves the
 * bare address in place.
 */
#include "core/runtime/web_ui_opener.h"

#include "core/common/cancellation.h"
#include "core/common/json_util.h"
#include "core/platform/platform.h"
#include "core/runtime/gateway_probes.h"
#include "core/runtime/gateway_token.h"
#include "core/runtime/runtime_process.h"

#include <QDebug>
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

QCoro::Task<> openRuntimeWebUi(Platform &platform, ProjectPaths paths, int port)
{
    QString url = gateway_probes::webUiUrl(port);
    // Only a gateway that answers can take a sign-in; a stopped one gets the bare address at once.
    const bool answers = co_await isRuntimeWebUiReady(port);
    const QStringList arguments{QStringLiteral("dashboard"), QStringLiteral("--json")};
    std::optional<ProcessSpec> dashboard =
        answers ? openClawCommand(paths, arguments, platform.os()) : std::nullopt;
    if (dashboard) {
        const QString token =
            dashboard->environment->value(QString::fromLatin1(gateway_token::environmentKey));
        // The timer has limit as its context object, so it dies with it when this block ends and
        // cannot fire on a destroyed Cancellation.
        Cancellation limit;
        dashboard->cancel = &limit;
        QTimer::singleShot(web_ui_opener::handoffLimit, &limit, [&limit] { limit.cancel(); });
        try {
            const ProcessResult result = co_await platform.runner().run(*dashboard);
            url = web_ui_opener::signedInUrl(result, port, token);
        } catch (...) {
            // The bare address still opens the Web UI; it asks to sign in.
            qWarning().noquote() << "no sign-in for the Web UI:" << errorMessage(std::current_exception());
        }
    }
    platform.openUrl(url);
}
