/*
 * Runs lazy async values, plain observable values, failure texts and the scope that owns them, and
 * compares what each hands out. Coroutines go through drive(), which gives their result to the
 * plain test code, or through failureOf(), which gives the text of their failure. The async tests
 * follow one path: next() fetches a result, invalidate() makes it stale, and value(), isLoading()
 * and the changed signal show the state in between. The scope tests build an AppScope over a
 * temporary project folder and check that a change to its files or environment reaches the
 * providers. The class has no fields, so each test builds the state it needs.
 */
#include "core/common/async_state.h"
#include "core/net/http_fetch.h"
#include "core/state/app_scope.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

#include <QCoroTimer>
#include <QSignalSpy>

class TestAppScope : public QObject
{
    Q_OBJECT
private slots:
    void asyncStateComputesOnFirstReadOnly()
    {
        // Captured by reference and declared before the state, so it counts runs of the coroutine
        // body rather than reads, and outlives the coroutine that writes to it.
        int runs = 0;
        AsyncState<int> state([&runs]() -> QCoro::Task<int> { co_return ++runs; });
        QVERIFY(!state.hasStarted());
        QCOMPARE(runs, 0);
        QCOMPARE(drive(state.next()), 1);
        QCOMPARE(drive(state.next()), 1); // cached
        QCOMPARE(runs, 1);
    }

    void readingTheResultLeavesTheStoredValueIntact()
    {
        // QCoro 0.8 moves from a non-const lvalue handed to co_return; next() must copy.
        AsyncState<QString> state([]() -> QCoro::Task<QString> { co_return QStringLiteral("砚溪"); });
        QCOMPARE(drive(state.next()), QStringLiteral("砚溪"));
        // A moved-out value would not show at the first read, so the read is repeated and the
        // stored value is then looked at directly. The type is QString because moving an int
        // leaves the source unchanged and would hide the mistake.
        QCOMPARE(drive(state.next()), QStringLiteral("砚溪"));
        QCOMPARE(state.value(), QStringLiteral("砚溪"));
    }

    void loadingKeepsPreviousValueAndNextYieldsNewResult()
    {
        int runs = 0;
        AsyncState<int> state([&runs]() -> QCoro::Task<int> {
            // The pause keeps a computation in flight, so the loading state after invalidate() can
            // be seen before the new result arrives.
            co_await QCoro::sleepFor(std::chrono::milliseconds(30));
            co_return ++runs;
        });
        QCOMPARE(drive(state.next()), 1);
        // Attached after the first result, so the signals of the first load are not counted.
        QSignalSpy changed(&state, &AsyncStateBase::changed);
        // Once a value has been computed, invalidate() starts the next run by itself: isLoading()
        // holds on the following line although nobody has called next() again.
        state.invalidate();
        QVERIFY(state.isLoading());
        QCOMPARE(state.value(), 1); // previous value still shown
        QCOMPARE(drive(state.next()), 2);
        QVERIFY(!state.isLoading());
        QCOMPARE(changed.count(), 2); // loading, then data
    }

    // What a page shows of the common failures: Chinese, without class names or addresses.
    void failureTexts_data()
    {
        // In each row, kind picks the exception class in failureTexts(), raw is the message it is
        // built with, and shown is the exact text expected from it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");
        // The host name is taken out of the raw message and put into the Chinese sentence, so the
        // user sees which server was meant.
        QTest::newRow("host not found") << "socket"
                                        << "Host download.yanxi-pelidor.cn not found"
                                        << "找不到服务器 download.yanxi-pelidor.cn，请检查网络连接。";
        QTest::newRow("refused") << "socket"
                                 << "Connection refused"
                                 << "服务器拒绝了连接，请稍后重试。";
        QTest::newRow("socket timeout") << "socket"
                                        << "Socket operation timed out"
                                        << "连接超时，请检查网络后重试。";
        // Another exception class than the row above, yet the same text; the URL in the raw
        // message must not reach the page.
        QTest::newRow("request timed out") << "timeout"
                                           << "Timed out waiting for https://x/manifest.json"
                                           << "连接超时，请检查网络后重试。";
        QTest::newRow("certificate") << "socket"
                                     << "SSL handshake failed: The certificate has expired"
                                     << "无法建立安全连接：服务器的证书无效或不受信任。";
        QTest::newRow("closed") << "socket"
                                << "Connection closed"
                                << "连接被服务器中断，请重试。";
        QTest::newRow("other socket failure") << "socket"
                                              << "Unknown error"
                                              << "网络连接失败，请检查网络后重试。";
        // The status code has to be found in three different phrasings: "HTTP 404" at the end,
        // "HTTP 503: busy" with a reason after it, and "Unexpected status code: 403". The code
        // then chooses the sentence and is repeated in it.
        QTest::newRow("download 404") << "http"
                                      << "Download failed: HTTP 404"
                                      << "服务器上没有找到所需的内容（HTTP 404）。";
        QTest::newRow("status 503") << "http"
                                    << "HTTP 503: busy"
                                    << "服务器暂时出错（HTTP 503），请稍后重试。";
        QTest::newRow("status 403") << "http"
                                    << "Unexpected status code: 403"
                                    << "服务器拒绝了访问（HTTP 403）。";
        // 204 belongs to neither the refused, the missing nor the server-error case, so it gets
        // the general sentence with its number.
        QTest::newRow("status 204") << "http"
                                    << "Unexpected status code: 204"
                                    << "服务器返回了意外的结果（HTTP 204）。";
        // The program is what stands before the first colon. The next row also drops the folder:
        // "/usr/bin/x-terminal-emulator" is shown as "x-terminal-emulator".
        QTest::newRow("no browser") << "process"
                                    << "xdg-open: execv: No such file or directory"
                                    << "无法启动程序 xdg-open：找不到这个程序。";
        QTest::newRow("no terminal rights") << "process"
                                            << "/usr/bin/x-terminal-emulator: Permission denied"
                                            << "无法启动程序 x-terminal-emulator：没有运行它的权限。";
        QTest::newRow("own message kept") << "state"
                                          << "启动前请先填写模型 API Key。"
                                          << "启动前请先填写模型 API Key。";
        // Same class as the "request timed out" row but another outcome, so the class alone cannot
        // decide the text: a message already written for the user passes through unchanged.
        QTest::newRow("stall message kept") << "timeout"
                                            << "下载已停止：60 秒内没有收到数据，请检查网络后重试。"
                                            << "下载已停止：60 秒内没有收到数据，请检查网络后重试。";
    }
    void failureTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, raw);
        QFETCH(QString, shown);
        // make_exception_ptr stores the object under its static type, so each branch names the
        // concrete class; passing a base reference would slice it and lose the kind.
        std::exception_ptr error;
        if (kind == QLatin1String("socket"))
            error = std::make_exception_ptr(SocketError(raw));
        else if (kind == QLatin1String("timeout"))
            error = std::make_exception_ptr(TimeoutError(raw));
        else if (kind == QLatin1String("http"))
            error = std::make_exception_ptr(HttpError(raw, QStringLiteral("https://x/p.zip")));
        else if (kind == QLatin1String("process"))
            error = std::make_exception_ptr(ProcessError(raw));
        else
            error = std::make_exception_ptr(StateError(raw));
        QCOMPARE(errorMessage(error), shown);
        QCOMPARE(errorTextForm(error), shown);
    }

    void errorKeepsPreviousValueAndNextRethrows()
    {
        // Read by reference at each run, so the test can switch the outcome between two
        // invalidate() calls without building a new state.
        bool fail = false;
        AsyncState<int> state([&fail]() -> QCoro::Task<int> {
            if (fail)
                throw StateError(QStringLiteral("坏了"));
            co_return 7;
        });
        QCOMPARE(drive(state.next()), 7);
        fail = true;
        state.invalidate();
        // The failure reaches whoever awaits next(), while value() below still gives the 7 of the
        // earlier run; a page can show the old data and the error together.
        QCOMPARE(failureOf(state.next()), QStringLiteral("坏了"));
        QVERIFY(state.hasError());
        QCOMPARE(state.errorTextForm(), QStringLiteral("坏了"));
        QCOMPARE(state.value(), 7);
        fail = false;
        state.invalidate();
        QCOMPARE(drive(state.next()), 7);
        QVERIFY(!state.hasError());
    }

    void supersededComputationIsDropped()
    {
        int runs = 0;
        AsyncState<int> state([&runs]() -> QCoro::Task<int> {
            // Fixed before the pause: by the time the first run resumes, runs is already 2, and
            // returning it would make the two results indistinguishable.
            const int mine = ++runs;
            // Run 1 sleeps 80 ms and run 2 only 10 ms, so the outdated result arrives last, the
            // order in which it could overwrite the newer one.
            co_await QCoro::sleepFor(std::chrono::milliseconds(mine == 1 ? 80 : 10));
            co_return mine;
        });
        // Starts the computation without waiting for it, which leaves the first run pending when
        // invalidate() comes.
        state.ensure();
        state.invalidate(); // second computation replaces the slow first one
        QCOMPARE(drive(state.next()), 2);
        // 120 ms is longer than the first run's 80 ms, and qWait() keeps the event loop going, so
        // a late 1 has had its chance to replace the 2.
        QTest::qWait(120);
        QCOMPARE(state.value(), 2);
    }

    void valueNotifiesOnlyOnChange()
    {
        Value<int> value(1);
        QSignalSpy changed(&value, &ValueBase::changed);
        // Setting the value it already holds must stay silent; the step from 1 to 2 accounts for
        // the single signal counted below.
        value.set(1);
        value.set(2);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(value.get(), 2);
    }

    void scopeCreatesEachObjectOnceAndLazily()
    {
        TempProject project;
        AppScope scope(localScopeOptions(project.root(), nullptr, 18789));
        // Compares addresses, not contents: two calls must give the same object, or parts of the
        // program would work on separate copies of the state.
        QCOMPARE(&scope.configRepositoryProvider(), &scope.configRepositoryProvider());
        QCOMPARE(&scope.runtimeStatusProvider(), &scope.runtimeStatusProvider());
        QCOMPARE(scope.themeModeProvider().get(), ThemeMode::Dark);
        QCOMPARE(scope.runtimePendingActionProvider().get(), std::nullopt);
        QCOMPARE(scope.projectContextServiceProvider().paths().rootDir(), project.root());
        // The scope and several providers are in use by now, yet the settings have not been read;
        // next() below is what starts that.
        QVERIFY(!scope.configSnapshotProvider().hasStarted());
        const AppConfigSnapshot snapshot = drive(scope.configSnapshotProvider().next());
        QVERIFY(!snapshot.hasModelConfig());
    }

    // A restored backup replaces the settings files behind every shared value: what was read is read again,
    // with no page asking.
    void aRestoredBackupIsReadAgain()
    {
        TempProject project;
        AppScope scope(localScopeOptions(project.root(), nullptr, 18789));
        ConfigRepository &repository = scope.configRepositoryProvider();
        drive(repository.saveTelegramConfig(
            TelegramConfig{true, QStringLiteral("1:token"), QStringLiteral("42")}));
        // Taken between the two saves, so the backup holds the enabled Telegram settings while the
        // files end up with the empty ones.
        drive(scope.settingsBackupsProvider().create());
        drive(repository.saveTelegramConfig(TelegramConfig{}));
        drive(repository.saveWeixinConfig(WeixinConfig{true}));
        // Both values have to be read before the restore. Without an earlier result to go stale, a
        // later read would find the restored files anyway and prove nothing about reading again.
        QCOMPARE(drive(scope.telegramConfigProvider().next()).config, TelegramConfig{});
        QVERIFY(drive(scope.configSnapshotProvider().next()).hasTelegramConfig() == false);

        const QList<BackupEntry> backups = drive(scope.settingsBackupsProvider().list());
        QCOMPARE(backups.size(), 1);
        drive(scope.settingsBackupsProvider().restore(backups.first().path));
        // Polls instead of calling next(), which could itself start the computation. isLoading()
        // is asked first because the previous value stays readable while the new one is computed,
        // and hasValue() guards value().
        QVERIFY(waitUntil([&] {
            const AsyncState<TelegramSettings> &telegram = scope.telegramConfigProvider();
            return !telegram.isLoading() && telegram.hasValue() && telegram.value().config.enabled;
        }));
        QVERIFY(waitUntil([&] {
            const AsyncState<AppConfigSnapshot> &snapshot = scope.configSnapshotProvider();
            return !snapshot.isLoading() && snapshot.hasValue() && snapshot.value().hasTelegramConfig();
        }));
    }

    // The environment names a mirror and its CA; the CA is trusted besides the system's, for downloads and
    // for the WeChat login alike. A bundle without certificates is said and ignored.
    void environmentNamesMirrorsAndTheirCa()
    {
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        server.script(QStringLiteral("/ping"), {LocalHttpServer::answer(200, "pong")});
        {
            // The three variables last until the end of this block, so the lookup at the end of
            // the test sees a bundle but no mirror.
            const ScopedEnv downloads("PELIDOR_DOWNLOAD_BASE_URL", server.baseUrl().toUtf8());
            // Nothing connects to this address; it is compared as text only.
            const ScopedEnv ilink("PELIDOR_ILINK_BASE_URL", "https://127.0.0.1:1/ilink");
            const ScopedEnv bundle("PELIDOR_CA_BUNDLE", LocalHttpServer::testCaFile().toUtf8());
            QStringList warnings;
            const AppScopeOptions options = appScopeOptionsFromEnvironment(&warnings);
            QCOMPARE(warnings, QStringList());
            QCOMPARE(options.downloadBaseUrl, server.baseUrl());
            QVERIFY(options.wechatLogin);
            QCOMPARE(options.wechatLogin->baseUrl, QStringLiteral("https://127.0.0.1:1/ilink"));
            QVERIFY(options.wechatLogin->tls && options.downloadTls);
            HttpGet get;
            get.url = server.url(QStringLiteral("/ping"));
            // The request uses the TLS settings built from the bundle, so the fetch shows that the
            // certificate file was really loaded, not merely that the option is set.
            get.tls = options.downloadTls;
            QCOMPARE(drive(httpGetBytes(get)), QByteArray("pong"));
        }
        // Same server and path without those TLS settings. It has to fail, otherwise the success
        // above would not be due to the bundle.
        HttpGet untrusted;
        untrusted.url = server.url(QStringLiteral("/ping"));
        QVERIFY(!failureOf(httpGetBytes(untrusted)).isEmpty());

        TempProject project;
        project.write(QStringLiteral("empty.pem"), "no certificates here");
        const ScopedEnv bundle("PELIDOR_CA_BUNDLE", project.path(QStringLiteral("empty.pem")).toUtf8());
        QStringList warnings;
        const AppScopeOptions options = appScopeOptionsFromEnvironment(&warnings);
        // A bad bundle gives one warning naming the file and leaves downloadTls empty, so the
        // options remain usable; with no mirror named, the address falls back to the built-in one.
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().contains(QStringLiteral("empty.pem")));
        QVERIFY(!options.downloadTls);
        QCOMPARE(options.downloadBaseUrl, QString::fromUtf8(build_settings::downloadBaseUrl));
    }
};

// Creates a QCoreApplication, whose event loop the timers and sockets above need, without
// requiring a display. The moc include follows because the Q_OBJECT class is declared in this
// source file.
QTEST_GUILESS_MAIN(TestAppScope)
#include "test_app_scope.moc"
