/*
 * Derives the places of the app's files and folders from one root, so that the layout is spelled
 * out here and callers hold no path pieces of their own. Getters build their string anew at each
 * call, mostly through join, so copies of the object are cheap and nothing in them can go stale.
 */
#pragma once

#include "core/platform/platform.h"

#include <QString>
#include <optional>

// The portable project folder and every path derived from it. No getter touches the disk except
// nodeExecutable().
class ProjectPaths
{
public:
    ProjectPaths() = default;
    // The root is kept as given, neither cleaned nor made absolute here; ProjectContextService
    // passes an absolute one.
    explicit ProjectPaths(QString rootDir) : m_rootDir(std::move(rootDir)) {}

    const QString &rootDir() const { return m_rootDir; }
    // Puts exactly one slash between the two, so the relative part must not begin with one:
    // /data/app and config give /data/app/config.
    QString join(const QString &relative) const;

    QString configDir() const { return join(QStringLiteral("config")); }
    QString stateDir() const { return join(QStringLiteral("config/state")); }
    QString credentialsDir() const { return join(QStringLiteral("config/state/credentials")); }
    QString workspaceDir() const { return join(QStringLiteral("config/state/workspace")); }
    QString logsDir() const { return join(QStringLiteral("logs")); }
    QString openClawLog() const { return join(QStringLiteral("logs/openclaw.log")); }
    QString openClawDir() const { return join(QStringLiteral("openclaw")); }
    QString openClawEntry() const { return join(QStringLiteral("openclaw/openclaw.mjs")); }
    QString openClawPackageJson() const { return join(QStringLiteral("openclaw/package.json")); }
    // ConfigValidator keys its results by the content of this file.
    QString openClawJson5() const { return join(QStringLiteral("config/openclaw.json")); }
    QString appSettings() const { return join(QStringLiteral("config/app.json")); }
    QString modelConfig() const { return join(QStringLiteral("config/model.json")); }
    QString telegramConfig() const { return join(QStringLiteral("config/telegram.json")); }
    QString weixinConfig() const { return join(QStringLiteral("config/weixin.json")); }
    QString feishuConfig() const { return join(QStringLiteral("config/feishu.json")); }
    // The plugins the runtime may load (openclaw.json's plugins.allow), as last read from the runtime.
    QString pluginAllowList() const { return join(QStringLiteral("config/plugins.allow.json")); }
    QString nodeWindowsExecutable() const { return join(QStringLiteral("node_windows/node.exe")); }
    QString nodeMacExecutable() const { return join(QStringLiteral("node_mac/bin/node")); }
    QString nodeLinuxExecutable() const { return join(QStringLiteral("node_linux/bin/node")); }
    // Only the early releases' place. Code that needs the plugin where it lies now asks
    // plugin_allow::weixinPluginRoot, which falls back to this.
    QString weixinPluginDir() const
    {
        return join(QStringLiteral("config/state/extensions/openclaw-weixin"));
    }
    QString weixinPluginManifest() const
    {
        return weixinPluginDir() + QStringLiteral("/openclaw.plugin.json");
    }
    QString portableNpmBinDir() const { return join(QStringLiteral("node_windows/node_modules/npm/bin")); }

    // The portable Node of the running platform, looked up on disk at every call.
    std::optional<QString> nodeExecutable() const { return nodeExecutableFor(Platform::hostOs()); }
    // Candidates are tried in order and the first that is a file wins; none gives nullopt, which
    // ConfigValidator turns into an unknown result.
    std::optional<QString> nodeExecutableFor(HostOs os) const;

    // Compares the root's text, so /a and /a/ differ although they name one folder.
    bool operator==(const ProjectPaths &other) const = default;

private:
    QString m_rootDir;
};
