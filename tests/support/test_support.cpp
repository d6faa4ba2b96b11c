/*
 * Supplies what the tests stand on: temporary project folders, a process runner that records
 * commands instead of running them, a platform that counts the test process's ports as the
 * project's, and options that keep an app scope on this machine. Fixtures and the machine's node
 * are found through buildLocation, which reads one file of the build tree and caches it. Ports
 * reported through test_ports are what the platform from platformOwningTestPorts consults when the
 * system names no owner.
 */
#include "support/test_support.h"

#include "core/common/cancellation.h"
#include "core/common/errors.h"
#include "core/common/json_util.h"
#include "core/common/signal_latch.h"
#include "core/platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QTcpServer>
#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#ifdef _WIN32
#include <windows.h>
#endif

// m_root is initialised from m_dir, so the class has to declare m_dir first.
TempProject::TempProject() : m_root(m_dir.path())
{
    m_dir.setAutoRemove(true);
}

TempProject::TempProject(const QString &folderName) : m_root(m_dir.path() + QLatin1Char('/') + folderName)
{
    m_dir.setAutoRemove(true);
    // QTemporaryDir makes only its own folder; the named one inside it has to be made here.
    QDir().mkpath(m_root);
}

void TempProject::write(const QString &relative, const QByteArray &bytes) const
{
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(target));
    // The file is flushed and closed as it goes out of scope, so its content is on disk for other
    // processes once the call returns.
    file.write(bytes);
}

QByteArray TempProject::read(const QString &relative) const
{
    QFile file(path(relative));
    // A missing file and an empty one both give an empty array; exists() tells them apart.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void TempProject::mkdir(const QString &relative) const
{
    QDir().mkpath(path(relative));
}

bool TempProject::exists(const QString &relative) const
{
    return QFileInfo::exists(path(relative));
}

void TempProject::installStandInOpenClaw(const QString &version) const
{
    mkdir(QStringLiteral("openclaw"));
    // QFile::copy does not overwrite, so an earlier copy has to go first for a second install to
    // take effect.
    QFile::remove(path(QStringLiteral("openclaw/openclaw.mjs")));
    QFile::copy(fixturePath(QStringLiteral("openclaw/openclaw.mjs")),
                path(QStringLiteral("openclaw/openclaw.mjs")));
    write(QStringLiteral("openclaw/package.json"),
          QStringLiteral("{\"name\": \"openclaw\", \"version\": \"%1\"}\n").arg(version).toUtf8());
}

void TempProject::installPortableNode() const
{
#ifdef _WIN32
    // Where the app looks on Windows; a hard link, as a link of the Windows kind is a shortcut file.
    mkdir(QStringLiteral("node_windows"));
    const QString node = path(QStringLiteral("node_windows/node.exe"));
    // A hard link cannot span two volumes; a copy takes its place when the link fails.
    if (!CreateHardLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(node).utf16()),
                         reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(machineNode()).utf16()),
                         nullptr))
        QFile::copy(machineNode(), node);
#else
    mkdir(QStringLiteral("node_linux/bin"));
    QFile::link(machineNode(), path(QStringLiteral("node_linux/bin/node")));
#endif
}

namespace {
// Guards testPorts: the three functions below take it for every access, so they may be called from
// different threads.
QMutex testPortsLock;
QSet<int> testPorts;
} // namespace

void test_ports::opened(int port)
{
    QMutexLocker lock(&testPortsLock);
    testPorts.insert(port);
}

void test_ports::closed(int port)
{
    QMutexLocker lock(&testPortsLock);
    testPorts.remove(port);
}

bool test_ports::servedHere(int port)
{
    QMutexLocker lock(&testPortsLock);
    return testPorts.contains(port);
}

bool underWine()
{
#ifdef _WIN32
    // Wine says so through an export of its ntdll.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // GetModuleHandleW adds no reference to the module, so there is nothing to release.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

// One bit for group or others is enough: mode 0640 gives true through the group's read bit, 0600
// gives false. Where the platform has no such bits the answer is false.
bool openToOthers(const QString &path)
{
    if (!posixModeBits)
        return false;
    return QFile::permissions(path) &
           (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

void killProcess(qint64 pid)
{
#ifdef _WIN32
    // A process that is already gone usually cannot be opened, and the call then does nothing.
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
#else
    ::kill(pid_t(pid), SIGKILL);
#endif
}

void terminateProcess(qint64 pid)
{
#ifdef _WIN32
    // Windows has no SIGTERM, so the process ends at once here and gets no chance to clean up.
    killProcess(pid);
#else
    ::kill(pid_t(pid), SIGTERM);
#endif
}

bool replaceByRename(const QString &from, const QString &to)
{
#ifdef _WIN32
    // Without the flag the move fails when the target exists, whereas rename on POSIX replaces it.
    // The converted paths are temporaries that live until the call returns, so their pointers hold
    // that long.
    return MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

// A command passes through fixed steps: it is recorded, shown to onRun, then either run for real
// or answered from the results queue, its output passed on line by line, and at last held until
// cancelled if the test wants that.
QCoro::Task<ProcessResult> RecordingProcessRunner::run(ProcessSpec command)
{
    // Copied field by field before the command can be moved into the real runner below. The fourth
    // field is false here and true for a detached start.
    Call call{command.program, command.arguments,   command.workingDirectory,
              false,           command.environment, command.nativeArguments};
    calls << call;
    if (onRun)
        onRun(call);
    // A command run for real returns here and takes nothing from results, so the queue lists
    // answers for the other commands only.
    if (runsForReal && runsForReal(call)) {
        QtProcessRunner real;
        co_return co_await real.run(std::move(command));
    }
    // With the queue empty a command succeeds: exit code 0 and no output.
    ProcessResult result;
    result.exitCode = 0;
    if (!results.isEmpty())
        result = results.takeFirst();
    // All lines of standard output come before those of standard error, and empty lines are
    // dropped: "a\n\nb\n" is passed on as "a" and "b".
    if (command.onOutputLine)
        for (const QByteArray &stream : {result.standardOutput, result.standardError})
            for (const QByteArray &line : stream.split('\n'))
                if (!line.isEmpty())
                    command.onOutputLine(QString::fromUtf8(line));
    // A command without a cancel object could never be released, so it returns its result at once.
    // By this point the output lines have been delivered and the queued result is used up.
    if (runsUntilCancelled && runsUntilCancelled(call) && command.cancel) {
        SignalLatch cancelled;
        QObject::connect(command.cancel, &Cancellation::cancelled, &cancelled, &SignalLatch::fire);
        // A cancellation made before the connection sends no further signal, so the state is
        // checked after connecting; otherwise the wait would not end.
        if (command.cancel->isCancelled())
            cancelled.fire();
        co_await cancelled.wait();
        throw CancelledError(QStringLiteral("已取消。"));
    }
    co_return result;
}

void RecordingProcessRunner::startDetached(ProcessSpec command)
{
    // Recorded before the failure is thrown, so a test also sees the start that failed.
    calls << Call{command.program,     command.arguments,      command.workingDirectory, true,
                  command.environment, command.nativeArguments};
    if (failDetached)
        throw ProcessError(command.program + QStringLiteral(": No such file or directory"));
}

int freeLocalPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // The server closes on return, so the number is a port that was free a moment ago, not a
    // reservation.
    return server.serverPort();
}

QString buildLocation(const QString &name)
{
    // The paths of this build tree live in a file beside the build, not in the compiled code, so that the
    // objects of two checkouts in different folders are the same and a compiler cache serves both.
    static const QHash<QString, QString> locations = [] {
        QHash<QString, QString> read;
        // Needs the QCoreApplication to exist. The table is filled once, so a first call made too
        // early would leave its result in place for the whole process.
        QDir dir(QCoreApplication::applicationDirPath());
        // Climbs from the executable's folder towards the root and stops at the nearest file that
        // opens.
        do {
            QFile file(dir.filePath(QStringLiteral("test_locations.ini")));
            if (file.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : file.readAll().split('\n')) {
                    // Splits at the first '=' only, so "node=/a=b" gives the name "node" and the
                    // value "/a=b". Lines with no '=' or no name are passed over.
                    const int eq = line.indexOf('=');
                    if (eq > 0)
                        read.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
                }
                break;
            }
        } while (dir.cdUp());
        return read;
    }();
    const QString value = locations.value(name);
    if (value.isEmpty())
        qFatal("test_locations.ini names no %s: run the test from its build tree", qPrintable(name));
    return value;
}

QString fixturePath(const QString &relative)
{
    return buildLocation(QStringLiteral("fixtures")) + QLatin1Char('/') + relative;
}

QString machineNode()
{
    return buildLocation(QStringLiteral("node"));
}

// The kind of an entry follows from its fields, in this order: a link target makes a symbolic
// link, a name ending in '/' a folder, anything else a file with the given content.
void writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    archive *zip = archive_write_new();
    archive_write_set_format_zip(zip);
    archive_write_open_filename(zip, QFile::encodeName(path).constData());
    for (const ZipEntry &item : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, item.name.toUtf8().constData());
        if (!item.linkTarget.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink_utf8(entry, item.linkTarget.toUtf8().constData());
            archive_entry_set_perm(entry, 0777);
            archive_write_header(zip, entry);
        } else if (item.name.endsWith(QLatin1Char('/'))) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            archive_write_header(zip, entry);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The size has to be set before the header is written, as libarchive takes no more
            // data for the entry than it announced.
            archive_entry_set_size(entry, item.content.size());
            archive_write_header(zip, entry);
            archive_write_data(zip, item.content.constData(), size_t(item.content.size()));
        }
        archive_entry_free(entry);
    }
    // Closing finishes the archive by writing the zip's central directory, which readers use to
    // find the entries.
    archive_write_close(zip);
    archive_write_free(zip);
}

namespace {
class TestPortsPlatform : public HostPlatform
{
public:
    using HostPlatform::HostPlatform;
    QCoro::Task<QList<PortOwner>> portOwners(int port, QString projectRoot) override
    {
        QList<PortOwner> owners = co_await HostPlatform::portOwners(port, projectRoot);
        // Steps in only when the system's lookup found nobody and the test has registered the
        // port, so an owner that was really found is kept.
        if (owners.isEmpty() && test_ports::servedHere(port)) {
            const qint64 self = QCoreApplication::applicationPid();
            owners << PortOwner{self, QStringLiteral("test"), true, {self}};
        }
        // An owner with the test's own process id counts as ours even when the lookup did not say
        // so; one already marked stays marked.
        for (PortOwner &owner : owners)
            owner.ours = owner.ours || owner.pid == QCoreApplication::applicationPid();
        co_return owners;
    }
};
} // namespace

std::shared_ptr<Platform> platformOwningTestPorts()
{
    return std::make_shared<TestPortsPlatform>(std::make_shared<QtProcessRunner>());
}

AppScopeOptions localScopeOptions(std::optional<QString> root, std::shared_ptr<Platform> platform, int port)
{
    AppScopeOptions options;
    options.projectRoot = std::move(root);
    options.platform = std::move(platform);
    options.gatewayPort = port;
    // The three addresses set from this one point at this machine, so a test that does not replace
    // them asks nothing of outside services.
    const QString nowhere = QStringLiteral("https://127.0.0.1:9");
    options.downloadBaseUrl = nowhere;
    options.proxyCheckUrl = nowhere + QStringLiteral("/");
    // Starts from the app's own defaults and changes the address alone, so the other login
    // settings stay as in the app.
    WechatLoginOptions login = LocalWechatPluginService::defaultLoginOptions();
    login.baseUrl = nowhere;
    options.wechatLogin = login;
    return options;
}

// Reads the log of calls, one JSON object with "args" per line; no log gives an empty list. With
// words 2 and a space as separator, the arguments plugins, install, x become "plugins install"; a
// negative count keeps them all.
QStringList standInCommands(const TempProject &project, qsizetype words, QChar separator)
{
    QStringList commands;
    for (const QByteArray &line : project.read(QStringLiteral("openclaw/invocations.jsonl")).split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList arguments;
        const Json call = json_util::parse(line);
        for (const Json &argument : call["args"])
            arguments << json_util::str(argument);
        commands << (words < 0 ? arguments : arguments.mid(0, words)).join(separator);
    }
    return commands;
}

// The raw values are taken by value because a coroutine can outlive its caller's temporaries. The
// builder is held by reference and has to live until the task is done.
QCoro::Task<> writeRuntimeFilesFromRaw(const OpenClawRuntimeConfigBuilder &builder, Json feishu,
                                       ModelConfig models, ProjectPaths paths, Json telegram,
                                       bool weixinPluginInstalled, Json weixin)
{
    RuntimeSettings settings;
    settings.models = std::move(models);
    settings.telegram = TelegramConfig::fromRaw(telegram);
    settings.feishu = FeishuConfig::fromRaw(feishu);
    settings.weixin = WeixinConfig::fromRaw(weixin);
    settings.weixinPluginInstalled = weixinPluginInstalled;
    co_await builder.writeRuntimeFiles(settings, paths);
}
