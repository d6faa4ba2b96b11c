#include "core/runtime/runtime_process.h"

#include "core/common/json_util.h"
#include "core/config/app_settings.h"
#include "core/config/services/runtime_config_builder.h"
#include "core/runtime/gateway_token.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

QString resolvePathEnvironmentKey(const QProcessEnvironment &environment)
{
    // QProcessEnvironment compares names case-insensitively on Windows; look for the exact spelling.
    return environment.keys().contains(QStringLiteral("PATH")) ? QStringLiteral("PATH")
                                                               : QStringLiteral("Path");
}

// Without a portable Node file the environment is left as it was, so commands are then looked up
// on the inherited search path.
void prependPortableNodePaths(QProcessEnvironment &environment, const ProjectPaths &paths, HostOs os)
{
    const auto node = paths.nodeExecutableFor(os);
    if (!node || !QFileInfo(*node).isFile())
        return;
    const QString key = resolvePathEnvironmentKey(environment);
    const QChar separator = os == HostOs::Windows ? QLatin1Char(';') : QLatin1Char(':');

    QStringList entries;
    QStringList folders{QFileInfo(*node).absolutePath()};
    if (os == HostOs::Windows)
        folders << paths.portableNpmBinDir(); // only the Windows portable Node ships npm
    // Folders that do not exist are left out; the inherited entries that follow are kept without
    // such a check.
    for (const QString &folder : folders)
        if (QFileInfo(folder).isDir())
            entries << folder;
    for (const QString &entry : environment.value(key).trimmed().split(separator)) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty())
            entries << trimmed;
    }
    if (entries.isEmpty())
        return;

    // The first spelling of a folder wins, so a portable folder that was already further back
    // moves to the front. With /p/node prepended to "/usr/bin:/p/node/:/bin", the third entry
    // cleans to /p/node, is already seen and drops out: "/p/node:/usr/bin:/bin".
    QStringList unique;
    QSet<QString> seen;
    for (const QString &entry : entries) {
        const QString normalised = QDir::cleanPath(QDir::fromNativeSeparators(entry)).toLower();
        if (seen.contains(normalised))
            continue;
        seen.insert(normalised);
        unique << entry;
    }
    environment.insert(key, unique.join(separator));
}

QProcessEnvironment buildRuntimeProcessEnvironment(const ProjectPaths &paths, const QProcessEnvironment &base,
                                                   HostOs os)
{
    // Works on a copy, so the caller's base environment is untouched.
    QProcessEnvironment environment = base;
    environment.insert(QStringLiteral("OPENCLAW_HOME"), paths.rootDir());
    environment.insert(QStringLiteral("OPENCLAW_STATE_DIR"), paths.stateDir());
    environment.insert(QStringLiteral("OPENCLAW_CONFIG_PATH"), paths.openClawJson5());
    // The folder's own gateway token, whatever the user's shell had set.
    environment.insert(QString::fromLatin1(gateway_token::environmentKey), gateway_token::ensure(paths));
    // The proxy chosen in the settings (an unreadable app.json gives the defaults: the system's proxy).
    proxy_settings::applyTo(environment, AppSettingsStore(paths.appSettings()).load().proxy);
    // The API keys typed into the app, over any the user's shell had set. An unreadable model.json adds
    // none: the start's own check of the default model says what is wrong with it.
    try {
        const ModelConfig models = ModelConfig::fromRaw(json_util::readObjectFile(paths.modelConfig()));
        for (const auto &[name, key] : OpenClawRuntimeConfigBuilder::apiKeyEnvironment(models))
            environment.insert(name, key);
    } catch (...) {
    }
    prependPortableNodePaths(environment, paths, os);
    return environment;
}

std::optional<ProcessSpec> openClawCommand(const ProjectPaths &paths, const QStringList &arguments, HostOs os)
{
    // The files are checked before the environment is built, because building it makes the gateway
    // token on first use; a folder without a runtime gets nullopt and no token from here.
    const std::optional<QString> node = paths.nodeExecutableFor(os);
    if (!node || !QFileInfo(*node).isFile() || !QFileInfo(paths.openClawEntry()).isFile())
        return std::nullopt;
    ProcessSpec command;
    command.program = *node;
    command.arguments << paths.openClawEntry() << arguments;
    command.workingDirectory = paths.rootDir();
    command.environment = buildRuntimeProcessEnvironment(paths, QProcessEnvironment::systemEnvironment(), os);
    return command;
}
