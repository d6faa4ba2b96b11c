#include "core/config/app_settings.h"
#include "core/config/services/config_repository.h"
#include "core/net/proxy_check.h"
#include "core/net/proxy_settings.h"
#include "core/runtime/runtime_process.h"
#include "core/state/app_scope.h"
#include "core/updates/update_server.h"
#include "support/local_http_server.h"
#include "support/local_proxy.h"
#include "support/test_support.h"

#include <QFileInfo>

using Outcome = ProxyCheckResult::Outcome;
Q_DECLARE_METATYPE(ProxySettings)

namespace {
ProxySettings manual(const QString &address, const QString &username = QString(),
                     const QString &password = QString())
{
    return ProxySettings{ProxyMode::Manual, address, username, password};
}

QProcessEnvironment environmentOf(const QStringList &variables)
{
    QProcessEnvironment environment;
    for (const QString &variable : variables)
        environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    return environment;
}
} // namespace

// The proxy: the address as typed, the runtime's environment and openclaw.json, the app's downloads, and the
// check, against a recording proxy on 127.0.0.1 that alone knows the ".test" names.
class TestProxy : public QObject
{
    Q_OBJECT
private slots:
    void typedAddressesAreJudged_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("problem"); // a part of it; "" when usable
        QTest::newRow("http with port") << "http://127.0.0.1:7890" << QString();
        QTest::newRow("socks5, trailing slash") << " socks5://proxy.lan:1080/ " << QString();
        QTest::newRow("empty") << "" << QStringLiteral("请填写代理地址");
        QTest::newRow("no scheme") << "127.0.0.1:7890" << QStringLiteral("开头");
        QTest::newRow("another scheme") << "ftp://127.0.0.1:21" << QStringLiteral("开头");
        QTest::newRow("no port") << "http://127.0.0.1" << QStringLiteral("端口");
        QTest::newRow("credentials in it")
            << "http://me:secret@127.0.0.1:7890" << QStringLiteral("用户名和密码");
        QTest::newRow("a path") << "http://127.0.0.1:7890/pac" << QStringLiteral("只要协议、主机和端口");
    }
    void typedAddressesAreJudged()
    {
        QFETCH(QString, address);
        QFETCH(QString, problem);
        const QString said = proxy_settings::addressProblem(address);
        QVERIFY2(problem.isEmpty() ? said.isEmpty() : said.contains(problem), qPrintable(said));
    }

    void theRuntimesEnvironmentFollowsTheChoice_data()
    {
        QTest::addColumn<ProxySettings>("settings");
        QTest::addColumn<QStringList>("shell");    // the environment the app was started with
        QTest::addColumn<QStringList>("expected"); // "NAME=value"; "NAME=" for a variable that must be absent
        const QString loopback = QStringLiteral("127.0.0.1,localhost,::1");
        QTest::newRow("off: the shell's proxy goes")
            << ProxySettings{ProxyMode::Off, {}, {}, {}}
            << QStringList{"HTTPS_PROXY=http://corp:3128", "http_proxy=http://corp:3128",
                           "OPENCLAW_PROXY_URL=http://corp:3128"}
            << QStringList{"HTTPS_PROXY=", "http_proxy=", "OPENCLAW_PROXY_URL=", "NO_PROXY="};
        const QString withCredentials = QStringLiteral("http://me:p%40ss%3Aw%2Frd@127.0.0.1:7890");
        QTest::newRow("manual http: every spelling, credentials encoded, loopback direct")
            << manual("http://127.0.0.1:7890", "me", "p@ss:w/rd")
            << QStringList{"https_proxy=http://corp:3128", "NO_PROXY=corp.example"}
            << QStringList{"HTTPS_PROXY=" + withCredentials,    "https_proxy=" + withCredentials,
                           "HTTP_PROXY=" + withCredentials,     "all_proxy=" + withCredentials,
                           "NO_PROXY=corp.example," + loopback, "no_proxy=corp.example," + loopback};
        QTest::newRow("manual socks5: only where SOCKS is understood")
            << manual("socks5://127.0.0.1:7891") << QStringList{"HTTP_PROXY=http://corp:3128"}
            << QStringList{"ALL_PROXY=socks5://127.0.0.1:7891", "all_proxy=socks5://127.0.0.1:7891",
                           "HTTP_PROXY=", "HTTPS_PROXY=", "NO_PROXY=" + loopback};
        // Windows' environment names ignore case: there the two spellings are one variable.
#ifdef _WIN32
        const QString otherSpelling = QStringLiteral("HTTPS_PROXY=http://corp:3128");
#else
        const QString otherSpelling = QStringLiteral("HTTPS_PROXY=");
#endif
        QTest::newRow("the system's: the shell's proxy stays")
            << ProxySettings{} << QStringList{"https_proxy=http://corp:3128"}
            << QStringList{"https_proxy=http://corp:3128", otherSpelling, "NO_PROXY=" + loopback};
        QTest::newRow("the system's without one: nothing added")
            << ProxySettings{} << QStringList{} << QStringList{"HTTPS_PROXY=", "NO_PROXY="};
    }
    void theRuntimesEnvironmentFollowsTheChoice()
    {
        QFETCH(ProxySettings, settings);
        QFETCH(QStringList, shell);
        QFETCH(QStringList, expected);
        QProcessEnvironment environment = environmentOf(shell);
        proxy_settings::applyTo(environment, settings);
        for (const QString &variable : expected) {
            const QString name = variable.section(QLatin1Char('='), 0, 0);
            const QString value = variable.section(QLatin1Char('='), 1);
            if (value.isEmpty())
                QVERIFY2(!environment.contains(name), qPrintable(name + "=" + environment.value(name)));
            else
                QCOMPARE(name + "=" + environment.value(name), variable);
        }
    }

    // Saved in app.json (the owner's alone), the proxy reaches every OpenClaw command and, typed in,
    // Telegram's entry of openclaw.json; switched off it leaves both. A proxy the user wrote there by hand
    // stays.
    void theChoiceReachesEveryOpenClawCommandAndTelegram()
    {
        TempProject project;
        project.installStandInOpenClaw();
        project.installPortableNode();
        AppScope scope(localScopeOptions(project.root(), {}, freeLocalPort()));
        ConfigRepository &repository = scope.configRepositoryProvider();
        TelegramConfig telegram;
        telegram.enabled = true;
        telegram.botToken = QStringLiteral("123:abc");
        telegram.adminId = QStringLiteral("42");
        drive(repository.saveTelegramConfig(telegram));
        const auto telegramProxy = [&] {
            const Json written = json_util::parse(project.read(QStringLiteral("config/openclaw.json")));
            return QString::fromStdString(written["channels"]["telegram"].value("proxy", std::string()));
        };
        QCOMPARE(telegramProxy(), QString());

        scope.updateAppSettings(
            [](AppSettings &s) { s.proxy = manual("http://127.0.0.1:7890", "me", "pw"); });
        QVERIFY(!posixModeBits || QFileInfo(project.paths().appSettings()).permissions() ==
                                      (QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ReadUser | QFileDevice::WriteUser));
        drive(repository.syncRuntimeFiles());
        QCOMPARE(telegramProxy(), QStringLiteral("http://me:pw@127.0.0.1:7890"));
        const std::optional<ProcessSpec> command =
            openClawCommand(project.paths(), {QStringLiteral("status")}, Platform::hostOs());
        QVERIFY(command && command->environment);
        QCOMPARE(command->environment->value(QStringLiteral("HTTPS_PROXY")),
                 QStringLiteral("http://me:pw@127.0.0.1:7890"));
        QVERIFY(!command->arguments.join(' ').contains(QLatin1String("pw")));

        scope.updateAppSettings([](AppSettings &s) { s.proxy.mode = ProxyMode::Off; });
        drive(repository.syncRuntimeFiles());
        QCOMPARE(telegramProxy(), QString());
        QVERIFY(!buildRuntimeProcessEnvironment(project.paths()).contains(QStringLiteral("HTTPS_PROXY")));

        // The user's own entry, under the system's proxy: kept through a save.
        Json written = json_util::parse(project.read(QStringLiteral("config/openclaw.json")));
        written["channels"]["telegram"]["proxy"] = "socks5://10.0.0.2:1080";
        project.write(QStringLiteral("config/openclaw.json"), json_util::dumpFile(written));
        scope.updateAppSettings([](AppSettings &s) { s.proxy.mode = ProxyMode::System; });
        drive(repository.syncRuntimeFiles());
        QCOMPARE(telegramProxy(), QStringLiteral("socks5://10.0.0.2:1080"));
    }

    void theCheckTellsWhetherTheProxyAnswers_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("words");
        QTest::newRow("answers") << "answers" << int(Outcome::Works)
                                 << QStringLiteral("代理可用：经代理连上了 downloads.test");
        QTest::newRow("asks for credentials")
            << "credentials" << int(Outcome::ProxyFailed) << QStringLiteral("407");
        QTest::newRow("takes the credentials")
            << "authorised" << int(Outcome::Works) << QStringLiteral("代理可用");
        QTest::newRow("nobody at the address")
            << "refused" << int(Outcome::ProxyFailed) << QStringLiteral("连接被拒绝");
        QTest::newRow("the way on fails") << "beyond" << int(Outcome::TargetFailed)
                                          << QStringLiteral("代理连上了，但经它到达 downloads.test 失败");
        QTest::newRow("an address that cannot be used")
            << "bad" << int(Outcome::BadAddress) << QStringLiteral("端口");
    }
    void theCheckTellsWhetherTheProxyAnswers()
    {
        QFETCH(QString, row);
        QFETCH(int, outcome);
        QFETCH(QString, words);
        LocalHttpServer target(LocalHttpServer::Scheme::Https);
        target.script(QStringLiteral("/"), {LocalHttpServer::answer(302)});
        LocalProxy proxy;
        ProxySettings settings = manual(proxy.url());
        if (row == QLatin1String("credentials") || row == QLatin1String("authorised"))
            proxy.requireCredentials(QStringLiteral("me"), QStringLiteral("s3cret-pw"));
        if (row == QLatin1String("authorised")) {
            settings.username = QStringLiteral("me");
            settings.password = QStringLiteral("s3cret-pw");
        }
        if (row == QLatin1String("refused"))
            settings.address = QStringLiteral("http://127.0.0.1:%1").arg(freeLocalPort());
        if (row == QLatin1String("bad"))
            settings.address = QStringLiteral("http://127.0.0.1");
        const int port = row == QLatin1String("beyond") ? freeLocalPort() : QUrl(target.baseUrl()).port();
        const ProxyCheckResult result = drive(proxy_check::check(
            settings, QStringLiteral("https://downloads.test:%1/").arg(port), LocalHttpServer::testTls()));
        QVERIFY2(result.message.contains(words), qPrintable(result.message));
        QCOMPARE(int(result.outcome), outcome);
        QVERIFY(!result.message.contains(QLatin1String("s3cret")));
        if (result.works())
            QCOMPARE(proxy.passagesTo(QStringLiteral("downloads.test")), 1);
    }

    // The app's own downloads go out through the chosen proxy ("downloads.test" exists only there).
    void updatesAreFetchedThroughTheProxy()
    {
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        server.script(QStringLiteral("/manifest.json"),
                      {LocalHttpServer::answer(200, R"({"runtime": {"version": "2026.9.6"}})")});
        LocalProxy proxy;
        UpdateServer updates(QStringLiteral("https://downloads.test:%1").arg(QUrl(server.baseUrl()).port()),
                             LocalHttpServer::testTls());
        ProxySettings settings = manual(proxy.url());
        updates.setProxySource([&settings] { return settings; });
        QCOMPARE(drive(updates.checkForUpdates()).runtime.version, QStringLiteral("2026.9.6"));
        QCOMPARE(proxy.passagesTo(QStringLiteral("downloads.test")), 1);
        QCOMPARE(proxy.passages.first().method, QByteArray("CONNECT"));
    }
};

QTEST_GUILESS_MAIN(TestProxy)
#include "test_proxy.moc"
