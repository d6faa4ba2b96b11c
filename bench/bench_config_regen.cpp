// Time to regenerate config/openclaw.json from settings with 200 registered models.
#include "core/config/services/config_repository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

// Saves a model list and Telegram settings into a temporary folder, then times repeated calls of
// syncRuntimeFiles on one repository over that folder. Writing the settings comes first and stays
// outside the clock. Each run's time goes into a list, which is sorted for the printed figures.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    ProjectContextService context(dir.path());
    FileConfigRepository repository(context);
    const ProjectPaths paths = context.paths();

    ModelConfig config;
    const char *providers[] = {"openai", "anthropic", "litellm", "vllm", "openrouter"};
    for (int i = 0; i < 200; ++i) {
        RegisteredModelConfig model;
        model.provider = QString::fromLatin1(providers[i % 5]);
        model.authChoice =
            model.provider == QLatin1String("litellm") ? QStringLiteral("litellm-api-key") : QString();
        model.model = QStringLiteral("model-%1").arg(i);
        model.alias = QStringLiteral("别名 %1").arg(i);
        model.apiKey = QStringLiteral("sk-%1").arg(i);
        // Only litellm and vllm get a local address: i = 2 gives port 4002, i = 3 gives 4003.
        if (i % 5 >= 2 && i % 5 <= 3)
            model.baseUrl = QStringLiteral("http://127.0.0.1:%1/v1").arg(4000 + i % 5);
        config.models << model;
        // Every tenth model gives 20 fallbacks, all openai, and the first is also the primary
        // model.
        if (i % 10 == 0)
            config.fallbackModelRefs << model.modelRef();
    }
    config.primaryModelRef = config.models.first().modelRef();
    FileConfigRepository::writeJsonMap(paths.modelConfig(), config.toRaw());
    FileConfigRepository::writeJsonMap(paths.telegramConfig(),
                                       Json{{"enabled", true}, {"bot_token", "1:a"}, {"admin_id", "42"}});

    const int runs = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 25;
    QList<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        bool done = false;
        auto task = [&]() -> QCoro::Task<> {
            co_await repository.syncRuntimeFiles();
            done = true;
        };
        // The coroutine uses the lambda's captures after a suspension, so task must outlive it;
        // the loop below ensures that.
        task();
        // Polls without sleeping, so no wait interval is added to the measured time.
        while (!done)
            QCoreApplication::processEvents();
        ms << clock.nsecsElapsed() / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("regenerate openclaw.json, 200 models, %d runs: min %.2f ms, median %.2f ms, max %.2f ms\n",
                runs, ms.first(), ms[ms.size() / 2], ms.last());
    return 0;
}
