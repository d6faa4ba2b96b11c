// What asking the running gateway costs: over its WebSocket protocol (the app's connection) against the
// OpenClaw command that asks the same (a Node process each time). A folder with the real runtime gets a
// Telegram bot on a stand-in Bot API and a model on a stand-in service, both on 127.0.0.1; its gateway is
// started once, then each question is asked `runs` times both ways, one after another. Medians, in ms.
// Also: the model test right after a new key was saved (over the connection, the key reloaded by the
// gateway, against the runtime's embedded turn that the app ran before), and the Web UI's sign-in, which
// the runtime hands out through its command only.
// Usage: bench_gateway_calls <portable folder with openclaw/ and node_linux/> [runs]
#include "core/channels/channel_check.h"
#include "core/config/services/config_repository.h"
#include "core/models/model_check.h"
#include "core/platform/process_runner.h"
#include "core/runtime/runtime_process.h"
#include "core/state/app_scope.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Takes a copy, so sorting leaves the caller's list in run order. An even count gives the upper
// middle value, with no averaging: four values give the third smallest.
qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Counts whole milliseconds until the step returns, so a step must block until its work is over;
// the callers wrap their coroutines in drive for that.
qint64 timed(const std::function<void()> &step)
{
    QElapsedTimer clock;
    clock.start();
    step();
    return clock.elapsed();
}

// The argument is pasted in as raw JSON, so it must be valid by itself: "true" becomes
// {"ok":true,"result":true}.
LocalHttpServer::Reply botAnswer(const QByteArray &result)
{
    return LocalHttpServer::answer(200, "{\"ok\":true,\"result\":" + result + "}");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <portable folder with openclaw/> [runs]\n", argv[0]);
        return 2;
    }
    const QString runtime = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    LocalHttpServer botApi;
    for (const char *method : {"getWebhookInfo", "deleteWebhook", "deleteMyCommands", "setMyCommands"})
        botApi.script(QStringLiteral("/bot123:good/") + QLatin1String(method), {botAnswer("true")});
    botApi.script(
        QStringLiteral("/bot123:good/getMe"),
        {botAnswer("{\"id\":123,\"is_bot\":true,\"first_name\":\"B\",\"username\":\"bench_bot\"}")});
    LocalHttpServer::Reply poll = botAnswer("[]");
    poll.delayMs = 2000;
    botApi.script(QStringLiteral("/bot123:good/getUpdates"), {poll});
    LocalHttpServer model;
    model.script(QStringLiteral("/v1/chat/completions"),
                 {LocalHttpServer::answer(200, "{\"choices\":[{\"message\":{\"content\":\"好\"}}]}")});

    TempProject project;
    QFile::link(runtime + QStringLiteral("/openclaw"), project.path(QStringLiteral("openclaw")));
    project.mkdir(QStringLiteral("node_linux/bin"));
    QFile::link(runtime + QStringLiteral("/node_linux/bin/node"),
                project.path(QStringLiteral("node_linux/bin/node")));
    project.write(QStringLiteral("config/model.json"),
                  QStringLiteral("{\"primary_model\":\"vllm/qwen\",\"models\":[{\"provider\":\"vllm\","
                                 "\"auth_choice\":\"vllm\",\"model\":\"qwen\",\"base_url\":\"%1\"}]}")
                      .arg(model.url(QStringLiteral("/v1")))
                      .toUtf8());
    const int port = freeLocalPort();
    AppScope scope(localScopeOptions(project.root(), {}, port));
    TelegramConfig telegram;
    telegram.enabled = true;
    telegram.botToken = QStringLiteral("123:good");
    telegram.adminId = QStringLiteral("42");
    drive(scope.configRepositoryProvider().saveTelegramConfig(telegram));
    Json config = json_util::parse(project.read(QStringLiteral("config/openclaw.json")));
    config["channels"]["telegram"]["apiRoot"] = botApi.baseUrl().toStdString();
    project.write(QStringLiteral("config/openclaw.json"), json_util::dumpFile(config));

    std::printf("starting the gateway…\n");
    std::fflush(stdout);
    drive(scope.runtimeControllerProvider().start(), 180000);
    // The first call waits out the gateway's own start-up work; it is not counted.
    drive(scope.channelCheckServiceProvider().refresh(), 120000);

    RuntimeAsker commandLine(scope.projectContextServiceProvider(), scope.platform(), port);
    ChannelCheckService viaCommand(commandLine);
    const auto command = [&](QStringList arguments) {
        std::optional<ProcessSpec> process =
            openClawCommand(project.paths(), arguments, scope.platform().os());
        drive(scope.platform().runner().run(*process), 120000);
    };
    ConfigRepository &repository = scope.configRepositoryProvider();
    const auto saveKey = [&](int n) {
        ModelConfig models = drive(repository.loadModelConfig());
        models.models.first().apiKey = QStringLiteral("sk-bench-key-%1").arg(n, 8, 10, QLatin1Char('0'));
        drive(repository.saveModelConfig(models));
    };
    QList<qint64> healthWs, healthCli, channelsWs, channelsCli, testWs, testCli, newKeyWs, newKeyCli, signIn;
    for (int i = 0; i < runs; ++i) {
        healthWs << timed([&] { drive(scope.runtimeControllerProvider().readStatus()); });
        healthCli << timed([&] { command({QStringLiteral("health"), QStringLiteral("--json")}); });
        channelsWs << timed([&] { drive(scope.channelCheckServiceProvider().refresh(), 120000); });
        channelsCli << timed([&] { drive(viaCommand.refresh(), 120000); });
        testWs << timed(
            [&] { drive(scope.modelCheckServiceProvider().check(QStringLiteral("vllm/qwen")), 200000); });
        testCli << timed([&] { command(model_check::arguments(QStringLiteral("vllm/qwen"), true)); });
        saveKey(2 * i);
        newKeyWs << timed(
            [&] { drive(scope.modelCheckServiceProvider().check(QStringLiteral("vllm/qwen")), 200000); });
        saveKey(2 * i + 1);
        newKeyCli << timed([&] { command(model_check::arguments(QStringLiteral("vllm/qwen"), false)); });
        signIn << timed([&] { command({QStringLiteral("dashboard"), QStringLiteral("--json")}); });
    }
    drive(scope.runtimeControllerProvider().stop(), 60000);

    std::printf("%-34s %12s %16s\n", "median of runs (ms)", "connection", "command line");
    std::printf("%-34s %12lld %16lld\n", "status with health", median(healthWs), median(healthCli));
    std::printf("%-34s %12lld %16lld\n", "channel probe (Telegram)", median(channelsWs), median(channelsCli));
    std::printf("%-34s %12lld %16lld\n", "model test (one turn)", median(testWs), median(testCli));
    std::printf("%-34s %12lld %16lld\n", "model test after a new key", median(newKeyWs), median(newKeyCli));
    std::printf("%-34s %12s %16lld\n", "Web UI sign-in (dashboard)", "no method", median(signIn));
    return 0;
}
