#pragma once

#include "core/platform/process_tree.h"
#include "core/runtime/runtime_process.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

// The real OpenClaw runtime named by PELIDOR_OPENCLAW_RUNTIME (a portable folder with openclaw/ and a
// portable Node), or nothing: the integration tests skip themselves without it.
struct RealRuntime
{
    QString root;
    QString node() const { return root + QStringLiteral("/node_linux/bin/node"); }
    QString openclaw() const { return root + QStringLiteral("/openclaw"); }

    static std::optional<RealRuntime> fromEnvironment()
    {
        const QString root = qEnvironmentVariable("PELIDOR_OPENCLAW_RUNTIME");
        if (root.isEmpty())
            return std::nullopt;
        RealRuntime runtime{QDir(root).absolutePath()};
        if (!QFileInfo(runtime.openclaw() + QStringLiteral("/openclaw.mjs")).isFile() ||
            !QFileInfo(runtime.node()).isFile())
            return std::nullopt;
        return runtime;
    }

    // Gives a temporary project the runtime's package and Node as links, so nothing is copied.
    void linkInto(const TempProject &project) const
    {
        QFile::link(openclaw(), project.path(QStringLiteral("openclaw")));
        project.mkdir(QStringLiteral("node_linux/bin"));
        QFile::link(node(), project.path(QStringLiteral("node_linux/bin/node")));
    }
};

// Runs an OpenClaw command in the project as the app does (the runtime's environment, in openclaw/); its
// standard output, or nothing when it did not end in time.
inline QByteArray runOpenClaw(const TempProject &project, const RealRuntime &runtime,
                              const QStringList &arguments, int limitMs = 300000)
{
    QProcess command;
    command.setProcessEnvironment(buildRuntimeProcessEnvironment(project.paths()));
    command.setWorkingDirectory(project.path(QStringLiteral("openclaw")));
    command.start(runtime.node(), QStringList{project.paths().openClawEntry()} + arguments);
    if (!command.waitForFinished(limitMs))
        return {};
    return command.readAllStandardOutput();
}

// The WeChat plugin installed by the runtime itself from its package tarball; its exit code and output.
inline std::pair<int, QByteArray> installWeixinPackage(const TempProject &project, const RealRuntime &runtime,
                                                       const QString &tarball)
{
    QProcess install;
    install.setProcessEnvironment(buildRuntimeProcessEnvironment(project.paths()));
    install.setWorkingDirectory(project.root());
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(runtime.node(),
                  {project.paths().openClawEntry(), QStringLiteral("plugins"), QStringLiteral("install"),
                   tarball, QStringLiteral("--force"), QStringLiteral("--accept-capabilities")});
    if (!install.waitForFinished(300000))
        return {-1, install.readAll()};
    return {install.exitCode(), install.readAll()};
}

// Whatever way a test ends (a failed check returns early), no gateway on its port is left behind to load the
// tests after it.
[[nodiscard]] inline auto leaveNoGatewayOn(int port)
{
    return qScopeGuard([port] {
        const QList<qint64> left = process_tree::listeningProcessIds(port);
        if (!left.isEmpty())
            drive(process_tree::terminateTrees(left));
    });
}

#define REQUIRE_REAL_RUNTIME(var)                                                                            \
    const auto var##Optional = RealRuntime::fromEnvironment();                                               \
    if (!var##Optional)                                                                                      \
        QSKIP("set PELIDOR_OPENCLAW_RUNTIME to a portable folder with openclaw/ and node_linux/bin/node");   \
    const RealRuntime &var = *var##Optional;
