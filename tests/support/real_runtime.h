#pragma once

#include "core/platform/process_tree.h"
#include "core/runtime/runtime_process.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

#include <QCryptographicHash>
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

    // Puts the runtime in place of a harness's stand-in OpenClaw and Node; false when they were not there.
    bool replaceStandIn(const TempProject &project) const
    {
        if (!QDir(project.path(QStringLiteral("openclaw"))).removeRecursively() ||
            !QFile::remove(project.path(QStringLiteral("node_linux/bin/node"))))
            return false;
        linkInto(project);
        return true;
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

// The WeChat plugin's package tarball (PELIDOR_WEIXIN_PLUGIN_TGZ), or the test skips.
#define REQUIRE_WEIXIN_PACKAGE(var)                                                                          \
    const QString var = qEnvironmentVariable("PELIDOR_WEIXIN_PLUGIN_TGZ");                                   \
    if (var.isEmpty())                                                                                       \
        QSKIP("set PELIDOR_WEIXIN_PLUGIN_TGZ to the @tencent-weixin/openclaw-weixin package tarball");

// The npm registry as the runtime's installs ask it, on this machine, serving the package tarballs it is
// given (and nothing else: any other name is 404, as is everything the runtime's own plugin hub is asked
// when OPENCLAW_CLAWHUB_URL names hubUrl(), which makes the runtime fall back to the registry).
class NpmRegistryStandIn
{
public:
    void serve(const QString &tarball)
    {
        QFile file(tarball);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(tarball));
        const QByteArray bytes = file.readAll();
        QProcess tar;
        tar.start(QStringLiteral("tar"),
                  {QStringLiteral("-xzOf"), tarball, QStringLiteral("package/package.json")});
        QVERIFY(tar.waitForFinished(30000) && tar.exitCode() == 0);
        Json manifest = json_util::parse(tar.readAllStandardOutput());
        const std::string name = manifest.value("name", std::string());
        const std::string version = manifest.value("version", std::string());
        const QString served = QStringLiteral("/-/%1").arg(QFileInfo(tarball).fileName());
        manifest["dist"] =
            Json{{"tarball", server.url(served).toStdString()},
                 {"integrity",
                  "sha512-" +
                      QCryptographicHash::hash(bytes, QCryptographicHash::Sha512).toBase64().toStdString()},
                 {"shasum", QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toStdString()}};
        Json &document = m_documents[name];
        if (document.is_null())
            document = Json{{"name", name}, {"dist-tags", Json::object()}, {"versions", Json::object()}};
        document["versions"][version] = manifest;
        document["dist-tags"]["latest"] = version;
        server.script(served, {LocalHttpServer::answer(200, bytes)});
        const QString plain = QString::fromStdString(name);
        const QByteArray body = QByteArray::fromStdString(document.dump());
        // A scoped name is asked with its slash escaped.
        for (QString asked : {plain, QString(plain).replace(QLatin1Char('/'), QStringLiteral("%2f")),
                              QString(plain).replace(QLatin1Char('/'), QStringLiteral("%2F"))})
            server.script(QLatin1Char('/') + asked, {LocalHttpServer::answer(200, body)});
    }
    QString registryUrl() const { return server.baseUrl() + QLatin1Char('/'); }
    QString hubUrl() const { return server.url(QStringLiteral("/hub")); }
    int tarballsServed() const
    {
        int served = 0;
        for (const LocalHttpServer::Request &request : server.requests)
            served += request.path.startsWith(QLatin1String("/-/")) ? 1 : 0;
        return served;
    }

    LocalHttpServer server;

private:
    std::map<std::string, Json> m_documents;
};

// A streamed chat completion, as an OpenAI-compatible service sends it: 5 tokens in, 2 out.
inline LocalHttpServer::Reply streamedAnswer(const QString &text)
{
    QByteArray body;
    for (const QString &piece : {text.left(1), text.mid(1)})
        body += "data: {\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"created\":1,\"model\":\"qwen\","
                "\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"" +
                piece.toUtf8() + "\"},\"finish_reason\":null}]}\n\n";
    body +=
        "data: "
        "{\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"created\":1,\"model\":\"qwen\",\"choices\":"
        "[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}],\"usage\":{\"prompt_tokens\":5,"
        "\"completion_tokens\":2,\"total_tokens\":7}}\n\ndata: [DONE]\n\n";
    LocalHttpServer::Reply reply = LocalHttpServer::answer(200, body);
    reply.headers << std::pair<QByteArray, QByteArray>("Content-Type", "text/event-stream");
    return reply;
}
