/*
 * Loads the about page and its QR image card against a local HTTP server and checks what they
 * request, show and open. The server answers /qun.png from a script, so its hit counts and request
 * times tell how often and when a card asked. A finished image is reused by a later card with the
 * same address, while a failed load is tried afresh, and two tests build a second card to see
 * this. Browser launches go through the harness's recording runner, so the link test reads a
 * command line and opens nothing.
 */
#include "build_settings.h"
#include "features/about/about_community_card.h"
#include "features/about/about_page.h"
#include "features/about/about_qr_image_card.h"
#include "features/about/about_text_block.h"
#include "page_harness.h"
#include "support/local_http_server.h"

#include <QBuffer>

namespace {
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it is filled before it is encoded.
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

class TestAboutPage : public QObject
{
    Q_OBJECT
private slots:
    void imageIsFetchedOncePerRun()
    {
        LocalHttpServer server;
        server.script(QStringLiteral("/qun.png"), {LocalHttpServer::answer(200, pngBytes())});
        // The server's base URL takes the place of the download address, so the page's own card
        // asks this server for /qun.png.
        PageHarness h(server.baseUrl());
        auto *page = h.show<AboutPage>();
        AboutQrImageCard *qr = page->communityCard()->qrCard();
        // The answer can arrive only while the event loop runs, and nothing has run it since
        // show(), so the load is still pending here.
        QCOMPARE(qr->state(), RemoteImageLoad::State::Pending);
        QVERIFY(waitUntil([&] { return qr->state() == RemoteImageLoad::State::Done; }));
        QCOMPARE(server.hits(QStringLiteral("/qun.png")), 1);
        const LocalHttpServer::Request &request = server.requests.first();
        QCOMPARE(request.headers.value("cache-control"), QByteArray("no-cache"));
        QCOMPARE(request.headers.value("accept"), QByteArray("image/png,image/*;q=0.9,*/*;q=0.8"));
        QCOMPARE(request.headers.value("user-agent"), QByteArray("Mozilla/5.0 Pelidor/1.0"));
        // Reopened: shown at once, without a new request.
        AboutQrImageCard again(server.url(QStringLiteral("/qun.png")));
        QCOMPARE(again.state(), RemoteImageLoad::State::Done);
        // A second request would need the event loop to get out. The wait gives it that chance, so
        // that an unchanged count means something.
        QTest::qWait(50);
        QCOMPARE(server.hits(QStringLiteral("/qun.png")), 1);
    }

    void threeAttemptsThenTheAddress()
    {
        LocalHttpServer server;
        // The first three answers fail for different reasons: a bad status, a success status other
        // than 200, and a 200 with an empty body. The fourth is kept for the second card below.
        server.script(QStringLiteral("/qun.png"),
                      {LocalHttpServer::answer(503), LocalHttpServer::answer(204),
                       LocalHttpServer::answer(200), LocalHttpServer::answer(200, pngBytes())});
        const QString url = server.url(QStringLiteral("/qun.png"));
        AboutQrImageCard card(url);
        QVERIFY(waitUntil([&] { return card.state() == RemoteImageLoad::State::Failed; }, 10000));
        QCOMPARE(server.hits(QStringLiteral("/qun.png")), 3);
        // Waits of 450 and 900 ms between the attempts.
        QVERIFY(server.requests[1].atMs - server.requests[0].atMs >= 440);
        // The limits sit 10 ms under the nominal waits, 890 for 900, which leaves room for a timer
        // that fires slightly early.
        QVERIFY(server.requests[2].atMs - server.requests[1].atMs >= 890);
        card.show();
        QCOMPARE(card.shownText(), url);
        // The failed load was forgotten: a card built afresh tries again, and this time succeeds.
        AboutQrImageCard again(url);
        QCOMPARE(again.state(), RemoteImageLoad::State::Pending);
        QVERIFY(waitUntil([&] { return again.state() == RemoteImageLoad::State::Done; }));
        // Three failed attempts and one good one make 4: a success ends the attempts.
        QCOMPARE(server.hits(QStringLiteral("/qun.png")), 4);
    }

    // The first three rows fail on the status, and the 404 row has a body to show that the status
    // is judged first. The two 200 rows get past that and fail on the content.
    void fetchFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::newRow("204") << 204 << QByteArray() << "Unexpected status code: 204";
        QTest::newRow("304") << 304 << QByteArray() << "Unexpected status code: 304";
        QTest::newRow("404") << 404 << QByteArray("missing") << "Unexpected status code: 404";
        QTest::newRow("empty 200") << 200 << QByteArray() << "Remote image is empty";
        QTest::newRow("not an image") << 200 << QByteArray("<html>") << "Remote image could not be decoded";
    }
    void fetchFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        LocalHttpServer server;
        server.script(QStringLiteral("/qun.png"), {LocalHttpServer::answer(status, body)});
        const QString url = server.url(QStringLiteral("/qun.png"));
        // Either step may throw, so both run in one task. The address is a by-value parameter
        // because a coroutine keeps its parameters in its own frame.
        const auto fetchAndDecode = [](QString address) -> QCoro::Task<> {
            const QByteArray bytes = co_await AboutQrImageCard::fetchImageBytes(address);
            AboutQrImageCard::decodeUiImage(bytes);
        };
        QCOMPARE(failureOf(fetchAndDecode(url)), failure);
    }

    void unreachableServer()
    {
        const QString url = QStringLiteral("http://127.0.0.1:%1/qun.png").arg(freeLocalPort());
        // The wording of a refused connection comes from the network layer and the system, so the
        // test asks only that there is some text.
        QVERIFY(!failureOf(AboutQrImageCard::fetchImageBytes(url)).isEmpty());
    }

    void communityCardFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("860") << 860 << true;
        QTest::newRow("859") << 859 << false;
    }
    void communityCardFollowsTheWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, sideBySide);
        LocalHttpServer server;
        AboutCommunityCard card(server.url(QStringLiteral("/qun.png")));
        card.resize(width, 400);
        // A hidden widget gets its pending resize event when it is shown, so the card is laid out
        // for the new width by the next line.
        card.show();
        QCOMPARE(card.isSideBySide(), sideBySide);
    }

    void websiteLinkOpensInTheBrowser()
    {
        LocalHttpServer server;
        PageHarness h(server.baseUrl());
        auto *page = h.show<AboutPage>();
        QLabel *link = named<QLabel>(page->consoleText(), "aboutLink");
        QVERIFY(link->text().contains(QString::fromUtf8(build_settings::websiteLabel)));
        QCOMPARE(link->accessibleName(),
                 QStringLiteral("官网：") + QString::fromUtf8(build_settings::websiteLabel));
        // Emitting the signal stands in for a click, which would need the link's position inside
        // the label.
        emit link->linkActivated(QString::fromUtf8(build_settings::websiteUrl));
        QCOMPARE(h.runner->calls.size(), 1);
        const QString url = QString::fromUtf8(build_settings::websiteUrl);
#ifdef _WIN32
        // The first quoted argument of start is taken as a window title, so an empty one has to
        // come before the URL.
        QCOMPARE(h.runner->calls.first().commandLine(),
                 QStringLiteral("cmd /d /s /c \"start \"\" \"%1\"\"").arg(url));
#else
        QCOMPARE(h.runner->calls.first().commandLine(), QStringLiteral("xdg-open ") + url);
#endif
        QCOMPARE(named<QLabel>(page->consoleText(), "aboutContact")->text(),
                 QStringLiteral("作者微信：") + QString::fromUtf8(build_settings::authorWechat));
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestAboutPage)
#include "test_about_page.moc"
