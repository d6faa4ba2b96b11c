/*
 * Turns the runtime's plugin list into the ids that may load, and keeps them on disk with the
 * folders of the plugins the app installs. recordFrom filters the answer into a Record, write
 * stores it and read brings it back. installedRoot goes through read, and weixinPluginRoot through
 * installedRoot, so a lookup opens the file anew and sees the last write; nothing is held in
 * memory.
 */
#include "core/project/plugin_allow_list.h"

#include "core/common/atomic_file.h"
#include "core/common/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QStringList plugin_allow::appInstalled()
{
    return {QStringLiteral("openclaw-weixin")};
}

QStringList plugin_allow::fromPluginList(const Json &answer, const QStringList &installed)
{
    const auto plugins = answer.is_object() ? answer.find("plugins") : answer.end();
    if (!answer.is_object() || plugins == answer.end() || !plugins->is_array() || plugins->empty())
        throw FormatError(QStringLiteral("OpenClaw 的插件列表里没有插件。"));
    QStringList ids;
    for (const Json &plugin : *plugins) {
        if (!plugin.is_object())
            continue;
        const QString id = QString::fromStdString(plugin.value("id", std::string()));
        const bool bundled = plugin.value("origin", std::string()) == "bundled";
        // With openclaw-weixin installed, a list of a (bundled), b (another origin),
        // openclaw-weixin and a again gives a, openclaw-weixin. An entry without an id has an
        // empty one and is dropped here.
        if (!id.isEmpty() && (bundled || installed.contains(id)) && !ids.contains(id))
            ids << id;
    }
    return ids;
}

plugin_allow::Record plugin_allow::recordFrom(const Json &answer, const QString &runtimeVersion)
{
    Record record;
    record.runtimeVersion = runtimeVersion;
    // Must stay ahead of the loop: it throws unless the answer has a non-empty plugins array, and
    // operator[] on a const Json needs the key to exist.
    record.ids = fromPluginList(answer, appInstalled());
    for (const Json &plugin : answer["plugins"]) {
        if (!plugin.is_object())
            continue;
        const QString id = QString::fromStdString(plugin.value("id", std::string()));
        const QString root = QString::fromStdString(plugin.value("rootDir", std::string()));
        if (appInstalled().contains(id) && !root.isEmpty())
            record.installedRoots.insert(id, root);
    }
    return record;
}

std::optional<QString> plugin_allow::installedRoot(const ProjectPaths &paths, const QString &id)
{
    const std::optional<Record> record = read(paths);
    if (!record)
        return std::nullopt;
    const QString root = record->installedRoots.value(id);
    // The record can outlive the folder, so the disk is asked each time. An id without a root
    // takes the same way out, as value() gives an empty string for it.
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return std::nullopt;
    return root;
}

std::optional<QString> plugin_allow::weixinPluginRoot(const ProjectPaths &paths)
{
    if (std::optional<QString> listed = installedRoot(paths, QStringLiteral("openclaw-weixin")))
        return listed;
    // The manifest is asked for, not just the folder: a folder left without it does not count as
    // an installed plugin.
    if (QFileInfo(paths.weixinPluginManifest()).isFile())
        return paths.weixinPluginDir();
    return std::nullopt;
}

std::optional<plugin_allow::Record> plugin_allow::read(const ProjectPaths &paths)
{
    QFile file(paths.pluginAllowList());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        const Json kept = json_util::parse(file.readAll());
        Record record;
        record.runtimeVersion = QString::fromStdString(kept.value("runtime", std::string()));
        for (const Json &id : kept.value("allow", Json::array()))
            if (id.is_string())
                record.ids << QString::fromStdString(id.get<std::string>());
        // A local copy, so that begin() and end() belong to the same object. Anything but an
        // object gives no roots, and the ids still count.
        const Json roots = kept.value("installed", Json::object());
        for (auto it = roots.begin(); roots.is_object() && it != roots.end(); ++it)
            if (it.value().is_string() && !it.value().get<std::string>().empty())
                record.installedRoots.insert(QString::fromStdString(it.key()),
                                             QDir::cleanPath(QDir(paths.rootDir())
                                                                 .absoluteFilePath(QString::fromStdString(
                                                                     it.value().get<std::string>()))));
        // Readers never get a Record without ids: an empty list counts as no record, even when
        // roots were kept.
        if (record.ids.isEmpty())
            return std::nullopt;
        return record;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void plugin_allow::write(const ProjectPaths &paths, const Record &record)
{
    Json kept = Json::object();
    kept["runtime"] = record.runtimeVersion.toStdString();
    kept["allow"] = Json::array();
    for (const QString &id : record.ids)
        kept["allow"].push_back(id.toStdString());
    kept["installed"] = Json::object();
    // The runtime may name the folder as it is on disk (links resolved): either form counts as inside.
    QStringList folders{QDir::cleanPath(QDir(paths.rootDir()).absolutePath())};
    if (const QString canonical = QFileInfo(paths.rootDir()).canonicalFilePath();
        !canonical.isEmpty() && !folders.contains(canonical))
        folders << canonical;
    for (auto it = record.installedRoots.cbegin(); it != record.installedRoots.cend(); ++it) {
        QString root = QDir::cleanPath(it.value());
        // The added slash keeps /data/app2 from passing as inside /data/app. With the folder
        // /data/app, /data/app/config/x is kept as config/x; a root outside both forms stays
        // absolute, and read leaves it so.
        for (const QString &folder : folders)
            if (root.startsWith(folder + QLatin1Char('/'))) {
                root = QDir(folder).relativeFilePath(root);
                break;
            }
        kept["installed"][it.key().toStdString()] = root.toStdString();
    }
    writeFileAtomically(paths.pluginAllowList(), json_util::dumpFile(kept), FileAccess::OwnerOnly);
}
