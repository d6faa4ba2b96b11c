#pragma once

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

#include "core/common/errors.h"
#include "core/config/services/runtime_config_builder.h"
#include "core/platform/platform.h"
#include "core/platform/process_runner.h"
#include "core/project/project_paths.h"
#include "core/state/app_scope.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <exception>
#include <optional>

// Runs a coroutine to its end inside the test (with a time limit) and rethrows what it raised.
template <typename T> T drive(QCoro::Task<T> task, int limitMs = 60000)
{
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    // An event loop of its own that sleeps until something happens (a timed processEvents() never waits for
    // events: it would keep a core busy while the test waits on a child process).
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    runner();
    if (!done) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(limitMs);
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("coroutine did not finish in time");
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

inline void drive(QCoro::Task<> task, int limitMs = 60000)
{
    drive(
        [](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        }(std::move(task)),
        limitMs);
}

// Waits, with events running, until the condition holds or the time is up.
template <typename F> bool waitUntil(F condition, int limitMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

// Caps the size of files this process may write, the way a full disk would: writes past the cap fail with
// EFBIG (SIGXFSZ is ignored). The previous cap comes back at the end of the scope.
#ifndef _WIN32
class FileSizeLimit
{
public:
    static constexpr bool available = true;
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit capped = m_previous;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_previous); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_previous{};
};
#else
// Windows has no such cap: the tests that stand in a full disk with it are skipped there.
class FileSizeLimit
{
public:
    static constexpr bool available = false;
    explicit FileSizeLimit(qint64) {}
};
#endif

// Sets an environment variable for a scope; the previous value comes back at its end, also when a check
// in between fails and returns early.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// The message of what the task raised, "" when it succeeded.
template <typename T> QString failureOf(QCoro::Task<T> task, int limitMs = 60000)
{
    try {
        drive(std::move(task), limitMs);
    } catch (const AppError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The builder fed with settings files' contents, read into their records as the app reads them: a member of
// the wrong type fails the task and nothing is written.
QCoro::Task<> writeRuntimeFilesFromRaw(const OpenClawRuntimeConfigBuilder &builder, Json feishu,
                                       ModelConfig models, ProjectPaths paths, Json telegram,
                                       bool weixinPluginInstalled, Json weixin);

// A temporary portable folder with helpers to lay out its files.
class TempProject
{
public:
    TempProject();
    // The project folder is a folder of this name inside the temporary one (blanks, quotes, Chinese).
    explicit TempProject(const QString &folderName);
    QString root() const { return m_root; }
    ProjectPaths paths() const { return ProjectPaths(root()); }
    QString path(const QString &relative) const { return root() + QLatin1Char('/') + relative; }
    void write(const QString &relative, const QByteArray &bytes) const;
    QByteArray read(const QString &relative) const;
    void mkdir(const QString &relative) const;
    bool exists(const QString &relative) const;
    // openclaw/ with the stand-in entry script and a package.json of that version.
    void installStandInOpenClaw(const QString &version = QStringLiteral("2026.3.24")) const;
    // node_linux/bin/node pointing at the machine's node.
    void installPortableNode() const;

private:
    QTemporaryDir m_dir;
    QString m_root;
};

// Records every command and answers with scripted results; what the Windows procedures are checked with.
class RecordingProcessRunner : public ProcessRunner
{
public:
    struct Call
    {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        bool detached = false;
        std::optional<QProcessEnvironment> environment = std::nullopt;
        QString nativeArguments = {};
        QString commandLine() const
        {
            QStringList words = QStringList{program} + arguments;
            if (!nativeArguments.isEmpty())
                words << nativeArguments;
            return words.join(QLatin1Char(' '));
        }
    };
    QCoro::Task<ProcessResult> run(ProcessSpec command) override;
    void startDetached(ProcessSpec command) override;

    QList<Call> calls;
    QList<ProcessResult> results; // answered in order; exit code 0 and no output once used up
    bool failDetached = false;
    std::function<void(const Call &)> onRun; // side effects of a command (a folder it would create)
    // Commands that, once their output lines are handed on, run until they are cancelled.
    std::function<bool(const Call &)> runsUntilCancelled;
    // Commands that really run (recorded all the same).
    std::function<bool(const Call &)> runsForReal;
};

// A TCP port on 127.0.0.1 that nothing listens on now.
int freeLocalPort();

// A path of the build tree (fixtures, node, gateway_starter, save_loop, app, app_next), read from the
// test_locations.ini that the build writes at its top.
QString buildLocation(const QString &name);
QString fixturePath(const QString &relative);
QString machineNode();

// Where a portable folder keeps its Node on this system, from the folder.
#ifdef _WIN32
inline const QString portableNode = QStringLiteral("node_windows/node.exe");
#else
inline const QString portableNode = QStringLiteral("node_linux/bin/node");
#endif

// The platform the tests run on, as the app picks it for this system.
#ifdef _WIN32
using HostPlatform = WindowsPlatform;
#else
using HostPlatform = PosixPlatform;
#endif

// Whether anyone but the owner may read, write or enter a file or folder, by its POSIX mode bits. Windows has
// no such bits (a file there has the access its folder gives, and the app sets none): false there.
#ifdef _WIN32
inline constexpr bool posixModeBits = false;
#else
inline constexpr bool posixModeBits = true;
#endif
bool openToOthers(const QString &path);
// Windows programs run by Wine (the Windows test run on Linux): what Wine's file system cannot do (junctions,
// symbolic links) is skipped there, not on Windows itself. False on every other system.
bool underWine();
// A path as the app shows it to the user: with the platform's separators.
inline QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The ports this test process serves itself (the stand-in gateway): where the system cannot name a port's
// owner (Wine lists no sockets), the platform of platformOwningTestPorts() still knows these as its own.
namespace test_ports {
void opened(int port);
void closed(int port);
bool servedHere(int port);
} // namespace test_ports

// What the app adds to "no reason in the log" for a process killProcess() ended: its signal; Windows has
// none to name.
#ifdef _WIN32
inline const QString killedBySignal = QString();
#else
inline const QString killedBySignal = QStringLiteral("（信号 9）");
#endif

// Ends a process at once, with no clean-up of any kind (SIGKILL; TerminateProcess on Windows).
void killProcess(qint64 pid);
// Asks a process to end (SIGTERM). Windows has no such request for a program without a window: it is ended
// at once there.
void terminateProcess(qint64 pid);
// Puts `from` in the place of `to` in one step, as a program that writes a file by rename does.
bool replaceByRename(const QString &from, const QString &to);

// The commands the stand-in OpenClaw ran in the folder, in order (openclaw/invocations.jsonl), each as its
// first `words` arguments (all of them when negative) joined by `separator`.
QStringList standInCommands(const TempProject &project, qsizetype words = -1,
                            QChar separator = QLatin1Char(' '));

// A zip archive for tests: files by name and content, and symbolic links by name and target.
struct ZipEntry
{
    QString name;
    QByteArray content;
    QString linkTarget; // a symbolic link when set
};
void writeZip(const QString &path, const QList<ZipEntry> &entries);

// This machine's platform, except that a port this test program listens on counts as the folder's own
// gateway: for a stand-in gateway run inside the test.
std::shared_ptr<Platform> platformOwningTestPorts();

// Scope options for tests: the given folder, platform and port, and every outside address (downloads, the
// WeChat iLink API) a closed port on 127.0.0.1, so that no test ever reaches beyond this machine.
AppScopeOptions localScopeOptions(std::optional<QString> root, std::shared_ptr<Platform> platform, int port);
