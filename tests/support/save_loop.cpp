// Saves settings through the app's own code, for the crash-safety tests, which kill it or run two at once.
// Usage:
//   pelidor_save_loop loop ROOT          saves model.json and telegram.json (each regenerating openclaw.json)
//                                        in an endless loop; round N writes the model "p/m-N" with key "k-N"
//                                        and the bot token "N:t"; prints "round N" after each round
//   pelidor_save_loop add ROOT NAME N    adds the models "p/NAME-0" .. "p/NAME-(N-1)", one save each, each
//                                        from the file as it was read (a save refused as stale reads again)
// Exit status 1 with the message on standard error when a save fails otherwise.
#include "core/config/services/config_repository.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <cstdio>

namespace {
RegisteredModelConfig model(const QString &name, const QString &key)
{
    return RegisteredModelConfig::fromRaw(Json{{"provider", "p"},
                                               {"auth_mode", "api_key"},
                                               {"model", json_util::utf8(name)},
                                               {"api_key", json_util::utf8(key)},
                                               {"enabled", true}});
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: pelidor_save_loop loop ROOT | add ROOT NAME COUNT\n", stderr);
        return 2;
    }
    ProjectContextService context(args[2]);
    FileConfigRepository repository(context, OpenClawRuntimeConfigBuilder(freeLocalPort()));
    try {
        if (args[1] == QLatin1String("loop")) {
            for (qint64 round = 0;; ++round) {
                const QString n = QString::number(round);
                ModelConfig config;
                config = config.copyWith(
                    QStringLiteral("p/m-") + n, std::nullopt,
                    QList<RegisteredModelConfig>{model(QStringLiteral("m-") + n, QStringLiteral("k-") + n)});
                drive(repository.saveModelConfig(config));
                TelegramConfig telegram = drive(repository.loadTelegramConfig());
                telegram.enabled = true;
                telegram.botToken = n + QStringLiteral(":t");
                telegram.adminId = QStringLiteral("42");
                drive(repository.saveTelegramConfig(telegram));
                std::printf("round %lld\n", static_cast<long long>(round));
                std::fflush(stdout);
            }
        }
        if (args[1] == QLatin1String("add") && args.size() == 5) {
            for (int i = 0; i < args[4].toInt(); ++i) {
                const QString name = args[3] + QLatin1Char('-') + QString::number(i);
                for (;;) {
                    FileStamp stamp;
                    const ModelConfig now = drive(repository.loadModelConfig(&stamp));
                    QList<RegisteredModelConfig> models = now.models;
                    models << model(name, QStringLiteral("k"));
                    try {
                        drive(repository.saveModelConfig(now.copyWith(std::nullopt, std::nullopt, models),
                                                         stamp));
                        break;
                    } catch (const StaleFileError &) {
                        // The other writer was first: read its change and add this model to it.
                    }
                }
            }
            return 0;
        }
    } catch (...) {
        std::fprintf(stderr, "%s\n", qPrintable(errorMessage(std::current_exception())));
        return 1;
    }
    return 2;
}
