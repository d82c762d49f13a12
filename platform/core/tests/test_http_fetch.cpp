/*
 * Runs the blocking HTTP fetch against small servers on the loopback interface and checks what
 * each answer, limit, redirect or abort turns into in the result. A typical test sets up routes on
 * a local server, calls fetchBlocking on the test's thread, then compares outcome, body, final
 * address or error text, and often the server's request count, which shows whether a request was
 * sent at all. Some tests change state shared by the whole process: the hosts treated as public,
 * the name resolver and the default TLS configuration. Each of them puts its setting back before
 * it ends, so that later tests start from the usual state.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>

#include <thread>

#include <zlib.h>

#include "platform/core/HTTPFetch.h"
#include "platform/core/tests/LoopbackHTTPServer.h"
#include "tests/support/TimeBounds.h"

using platform::HTTPFetchResult;
using Outcome = platform::HTTPFetchResult::Outcome;

namespace {

// Compresses the data in a single deflate call. The output buffer is sized with deflateBound, the
// upper limit for that stream, so one Z_FINISH has room for the whole result and no loop is
// needed.
QByteArray gzip(const QByteArray& data) {
    // The zeroed struct leaves the allocator fields null, which makes zlib use its default
    // allocators.
    z_stream z{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
    // own, which is what Content-Encoding: gzip calls for. The stream must be initialised before
    // deflateBound can take its settings into account.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // The buffer was allocated for the worst case; total_out is the number of bytes really
    // written, and it must be read before the stream is ended.
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

}  // namespace

TEST(HTTPFetch, AnswersOfAnyStatusComeBackWithTheirBodyAndRedirectsAreFollowed) {
    testsupport::LoopbackHTTPServer server;
    server.page("/page", 200, "text/html; charset=utf-8", "<html><title>T</title></html>");
    server.page("/missing", 404, "text/html", "<h1>Not here</h1>");
    server.redirect("/moved", "/page");

    const HTTPFetchResult ok = platform::fetchBlocking(QUrl(server.url("/page")));
    EXPECT_EQ(ok.outcome, Outcome::Response);
    EXPECT_EQ(ok.httpStatus, 200);
    EXPECT_EQ(ok.body, QByteArray("<html><title>T</title></html>"));
    EXPECT_EQ(ok.contentType, QStringLiteral("text/html; charset=utf-8"));

    // A 404 is still an answer: the outcome stays Response and the error page is handed over.
    // Failed is for fetches that ended without a usable answer.
    const HTTPFetchResult missing = platform::fetchBlocking(QUrl(server.url("/missing")));
    EXPECT_EQ(missing.outcome, Outcome::Response);
    EXPECT_EQ(missing.httpStatus, 404);
    EXPECT_EQ(missing.body, QByteArray("<h1>Not here</h1>"));

    // The result describes the end of the redirect chain, so the status is the 200 of /page, not
    // the redirect's own, and finalUrl names /page.
    const HTTPFetchResult moved = platform::fetchBlocking(QUrl(server.url("/moved")));
    EXPECT_EQ(moved.httpStatus, 200);
    EXPECT_EQ(moved.finalUrl, QUrl(server.url("/page")));
}

// Each route breaks a different limit or rule, and the error text tells which one ended the fetch,
// so a fetch stopped for the wrong reason fails the test too.
TEST(HTTPFetch, LimitsAndRefusedAddressesEndTheFetchWithAReason) {
    testsupport::LoopbackHTTPServer server;
    server.redirect("/to-file", "file:///etc/passwd");
    server.redirect("/loop", "/loop");
    server.trickle("/endless", QByteArray(64 * 1024, 'x'), 1, true);
    server.trickle("/slow", "<p>a little</p>", 100, false);
    testsupport::LoopbackHTTPServer::Route silent;
    silent.kind = testsupport::LoopbackHTTPServer::Route::Kind::Silent;
    server.route("/silent", silent);

    // The first-byte limit is well below the total one, so the two timeouts can be told apart:
    // /silent must end with the first-byte reason, /slow with the total one. The body cap is
    // 524288 bytes, eight times the 64 KiB payload of /endless, so a single copy of that payload
    // would not reach it.
    platform::HTTPFetchLimits limits;
    limits.connectAndFirstByteMs = 400;
    limits.totalMs = 1200;
    limits.maxBodyBytes = 512 * 1024;
    const struct {
        const char* path;
        const char* reason;
    } cases[] = {
        {"/to-file", "redirect to a file address was refused"},
        {"/loop", "Too many redirects"},
        {"/endless", "larger than"},
        {"/silent", "did not answer within"},
        {"/slow", "did not finish loading within"},
    };
    for (const auto& c : cases) {
        QElapsedTimer clock;
        clock.start();
        const HTTPFetchResult r = platform::fetchBlocking(QUrl(server.url(QString::fromLatin1(c.path))), {}, limits);
        EXPECT_EQ(r.outcome, Outcome::Failed) << c.path;
        // A part of the message is enough to match, so the test does not depend on the numbers or
        // addresses around it.
        EXPECT_TRUE(r.errorDescription.contains(QLatin1String(c.reason), Qt::CaseInsensitive))
            << c.path << ": " << r.errorDescription.toStdString();
        EXPECT_LT(clock.elapsed(), testsupport::kEndsWithinMillis) << c.path;
    }
    // The address itself has a scheme other than http or https, so this covers the first request
    // rather than a redirect.
    const HTTPFetchResult ftp = platform::fetchBlocking(QUrl(QStringLiteral("ftp://127.0.0.1/x")));
    EXPECT_EQ(ftp.outcome, Outcome::Failed);
}

TEST(HTTPFetch, ARedirectFromAPublicAddressNeverReachesThisMachineOrTheLocalNetwork) {
    // `site` stands for a web site (the test seam makes its 127.0.0.1 count as public);
    // `inner` is a service on this machine that the site's redirects point at.
    testsupport::LoopbackHTTPServer site, inner;
    inner.page("/private", 200, "text/plain", "inside");
    // The three redirects lead to the same service by different spellings: a plain IPv4 address, a
    // name that has to be resolved, and an IPv4 address mapped into IPv6. A check on the text of
    // the host alone would miss the last two.
    site.redirect("/to-inner", inner.url("/private").toUtf8());
    site.redirect("/to-localhost", QStringLiteral("http://localhost:%1/private").arg(inner.port()).toUtf8());
    site.redirect("/to-mapped", QStringLiteral("http://[::ffff:127.0.0.1]:%1/private").arg(inner.port()).toUtf8());
    site.redirect("/to-site", "/page");
    site.page("/page", 200, "text/plain", "outside");
    platform::setHostsTreatedAsPublic({QStringLiteral("127.0.0.1:%1").arg(site.port())});

    for (const char* path : {"/to-inner", "/to-localhost", "/to-mapped"}) {
        const HTTPFetchResult r = platform::fetchBlocking(QUrl(site.url(path)));
        EXPECT_EQ(r.outcome, Outcome::Failed) << path;
        EXPECT_TRUE(r.errorDescription.contains("private network")) << path << " " << r.errorDescription.toStdString();
    }
    // The refusal has to come before the request is sent. Had the fetch merely withheld the
    // answer, the count would be 3 here.
    EXPECT_EQ(inner.requestCount("/private"), 0);
    const HTTPFetchResult same = platform::fetchBlocking(QUrl(site.url("/to-site")));
    EXPECT_EQ(same.body, QByteArray("outside")) << "a public site may still redirect to itself";

    // A fetch that starts on this machine may be redirected on it.
    platform::setHostsTreatedAsPublic({});
    // With site no longer counted as public, the redirect that was refused above is followed. The
    // count of 1 below therefore belongs to this fetch alone.
    const HTTPFetchResult local = platform::fetchBlocking(QUrl(site.url("/to-inner")));
    EXPECT_EQ(local.body, QByteArray("inside"));
    EXPECT_EQ(inner.requestCount("/private"), 1);

    const struct {
        const char* address;
        bool nonPublic;
    } addresses[] = {{"127.0.0.1", true},   {"10.1.2.3", true},    {"172.20.0.1", true},
                     {"192.168.1.1", true}, {"169.254.169.254", true}, {"100.64.0.1", true},
                     {"0.0.0.0", true},     {"::1", true},         {"fe80::1", true},
                     {"fd00::1", true},     {"::ffff:10.0.0.1", true}, {"93.184.216.34", false},
                     {"172.32.0.1", false}, {"2001:db8::1", false}};
    for (const auto& a : addresses)
        EXPECT_EQ(platform::isNonPublicAddress(QHostAddress(QString::fromLatin1(a.address))), a.nonPublic) << a.address;
}

// A name is fetched at the addresses it was found at, in their order: one that takes no
// connection gives way to the next, and a name that leads nowhere is not fetched.
TEST(HTTPFetch, ANameIsFetchedAtItsAddressesInTurn) {
    testsupport::LoopbackHTTPServer server;  // on 127.0.0.1 only; nothing answers on ::1
    server.page("/page", 200, "text/plain", "here");
    // The stub replaces name lookup for the process. It lists ::1 first, so the fetch must get
    // past an address without a listener before it reaches the server; any other name gets an
    // empty list, which stands for a name that was not found.
    platform::setNameResolverForTests([](const QString& name) {
        return name == QLatin1String("localhost") ? QList<QHostAddress>{QHostAddress::LocalHostIPv6, QHostAddress::LocalHost}
                                                  : QList<QHostAddress>();
    });
    const HTTPFetchResult r = platform::fetchBlocking(QUrl(QStringLiteral("http://localhost:%1/page").arg(server.port())));
    const HTTPFetchResult nowhere = platform::fetchBlocking(QUrl(QStringLiteral("http://nowhere.invalid:%1/page").arg(server.port())));
    // Both fetches are done by now, so the stub can go before the checks, and later tests do not
    // inherit it.
    platform::setNameResolverForTests({});
    EXPECT_EQ(r.body, QByteArray("here")) << r.errorDescription.toStdString();
    // The final address keeps the name that was asked for, not the numeric address the connection
    // ended up using.
    EXPECT_EQ(r.finalUrl.host(), QStringLiteral("localhost"));
    EXPECT_EQ(nowhere.outcome, Outcome::Failed);
    EXPECT_TRUE(nowhere.errorDescription.contains("could not be found")) << nowhere.errorDescription.toStdString();
    EXPECT_EQ(server.requestCount("/page"), 1);
}

TEST(HTTPFetch, ACompressedBombStopsAtTheBodyCap) {
    testsupport::LoopbackHTTPServer server;
    // 48 MiB of zeros shrink about a thousandfold, to roughly 50 kB. The Content-Length sent below
    // counts those compressed bytes, so it gives no hint of the real size, and the cap has to be
    // applied to the bytes as they are unpacked.
    const QByteArray bomb = gzip(QByteArray(48 * 1024 * 1024, '\0'));
    testsupport::LoopbackHTTPServer::Route r;
    r.head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\nContent-Length: " +
             QByteArray::number(bomb.size()) + "\r\nConnection: close";
    r.body = bomb;
    server.route("/bomb", r);
    // No limits are passed, so this exercises the default body cap.
    const HTTPFetchResult result = platform::fetchBlocking(QUrl(server.url("/bomb")));
    EXPECT_EQ(result.outcome, Outcome::Failed);
    // What was unpacked before the stop is not handed over as if it were a page.
    EXPECT_TRUE(result.body.isEmpty());
}

TEST(HTTPFetch, AbortFromAnotherThreadReturnsTheWaitingCallerPromptly) {
    testsupport::LoopbackHTTPServer server;
    server.trickle("/slow", "<p>more</p>", 100, false);
    auto handle = std::make_shared<platform::HTTPFetchHandle>();
    // The thread holds its own copy of the shared pointer, so the handle lives until abort
    // returns. The 300 ms pause gives the fetch time to get under way, so that the abort meets a
    // waiting caller.
    std::thread aborter([handle] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        handle->abort();
    });
    QElapsedTimer clock;
    clock.start();
    const HTTPFetchResult r = platform::fetchBlocking(QUrl(server.url("/slow")), handle);
    // Join comes before the checks because destroying a std::thread that is still joinable ends
    // the process.
    aborter.join();
    EXPECT_EQ(r.outcome, Outcome::Aborted);
    EXPECT_LT(clock.elapsed(), testsupport::kEndsWithinMillis);

    // An aborted handle makes no request at all.
    const int before = server.requestCount("/slow");
    EXPECT_EQ(platform::fetchBlocking(QUrl(server.url("/slow")), handle).outcome, Outcome::Aborted);
    EXPECT_EQ(server.requestCount("/slow"), before);
}

TEST(HTTPFetch, PageTextComesFromTheBomTheHeaderOrTheMetaElse8Bit) {
    // The rows cover the order of precedence. The byte E9 is é in ISO-8859-1, but in UTF-8 it
    // opens a three-byte sequence, so "caf\xE9" decodes only when a header or meta names the
    // charset. The bytes FF FE mark UTF-16 little-endian and win over the header's iso-8859-1;
    // that row gives its length of 6 because the data contains zero bytes. An unknown charset
    // fails even for plain ASCII.
    const struct {
        QByteArray bytes;
        const char* contentType;
        bool ok;
        QString text;
    } cases[] = {
        {"caf\xC3\xA9", "text/html", true, QString::fromUtf8("café")},
        {"caf\xE9", "text/html", false, QString()},  // not UTF-8 and nothing says otherwise
        {"caf\xE9", "text/html; charset=ISO-8859-1", true, QString::fromUtf8("café")},
        {"<meta charset=\"windows-1252\">\x93q\x94", "text/html", true,
         QString::fromUtf8("<meta charset=\"windows-1252\">\u201Cq\u201D")},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\xE9", "", true,
         QString::fromUtf8("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">é")},
        {QByteArray("\xFF\xFEh\0i\0", 6), "text/html; charset=iso-8859-1", true, QStringLiteral("hi")},
        {"\xEF\xBB\xBFok", "", true, QStringLiteral("ok")},
        {"x", "text/html; charset=no-such-charset", false, QString()},
    };
    for (const auto& c : cases) {
        QString text;
        const bool ok = platform::decodeWebPageText(c.bytes, QString::fromLatin1(c.contentType), &text);
        EXPECT_EQ(ok, c.ok) << c.bytes.toHex().toStdString();
        // The text is compared only after a successful decode; for the failing rows the return
        // value is what counts.
        if (c.ok) {
            EXPECT_EQ(text, c.text) << c.bytes.toHex().toStdString();
        }
    }
}

// What came encrypted stays so: a redirect from https to http is refused with its reason (and
// its status kept), one from https to https is followed. The https side is a server on
// 127.0.0.1 with a certificate the test made and the fetch trusts for the test's length.
TEST(HTTPFetch, ARedirectFromHttpsToHttpIsRefused) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess openssl;
    // -nodes leaves the key without a passphrase, so it can be loaded below as it is. The
    // subjectAltName entry is needed because the fetch connects to an IP address, and the
    // certificate has to name that address to pass the host check.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", folder.filePath("key.pem"), "-out",
                   folder.filePath("cert.pem"), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1"});
    // A finished process may still have failed; that shows up in the next assertion, where the
    // files cannot be opened.
    ASSERT_TRUE(openssl.waitForFinished(testsupport::kEndsWithinMillis));
    QFile keyFile(folder.filePath("key.pem")), certFile(folder.filePath("cert.pem"));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
    const QSslCertificate certificate(certFile.readAll(), QSsl::Pem);
    const QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);

    // This is the target of the refused redirect, and its request count proves at the end that
    // nothing was sent in plain text.
    testsupport::LoopbackHTTPServer plain;
    plain.page("/page", 200, "text/html", "plain");
    // The https server runs on a thread of its own: the fetch blocks this one.
    QThread thread;
    thread.start();
    // The server has no parent, because an object with a parent cannot be moved to another thread.
    auto* tls = new QSslServer;
    tls->moveToThread(&thread);
    quint16 tlsPort = 0;
    const QByteArray toPlain = plain.url("/page").toUtf8();
    // The setup runs in the server's thread, where its sockets must live. The blocking call makes
    // the captures by reference valid and guarantees that tlsPort is set before the test goes on.
    QMetaObject::invokeMethod(tls, [&] {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(certificate);
        config.setPrivateKey(key);
        // The server asks the client for no certificate. The client's check of the server is not
        // affected by this.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->setSslConfiguration(config);
        // Passing tls as the context object makes the slot run in the server's thread. One signal
        // may stand for several connections, so the loop takes them until none is left.
        QObject::connect(tls, &QSslServer::pendingConnectionAvailable, tls, [tls, toPlain] {
            while (QTcpSocket* socket = tls->nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, toPlain] {
                    const QByteArray head = socket->readAll();
                    // The space after each path matters: without it "GET /to-http" would also
                    // match a request for /to-https. The second redirect has a relative Location,
                    // which resolves against the https address and so stays encrypted.
                    const QByteArray out =
                        head.startsWith("GET /to-http ")
                            ? "HTTP/1.1 302 Found\r\nLocation: " + toPlain + "\r\nContent-Length: 0\r\n"
                            : head.startsWith("GET /to-https ")
                                  ? QByteArray("HTTP/1.1 302 Found\r\nLocation: /secure\r\nContent-Length: 0\r\n")
                                  : QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n");
                    // The blank line added here closes the head. The body "secure" goes out with
                    // the 200 alone and is the 6 bytes its Content-Length promised; the redirects
                    // declare a length of 0.
                    socket->write(out + "Connection: close\r\n\r\n" + (out.startsWith("HTTP/1.1 200") ? "secure" : ""));
                    socket->disconnectFromHost();
                });
            }
        });
        // No port is given, so the system picks a free one, which serverPort then reports.
        tls->listen(QHostAddress::LocalHost);
        tlsPort = tls->serverPort();
    }, Qt::BlockingQueuedConnection);
    ASSERT_NE(tlsPort, 0);
    // The default configuration is shared by the process, so the old one is kept and put back
    // after the loop. The certificate is self-signed and is therefore added as its own authority.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    const struct {
        const char* path;
        bool followed;
    } cases[] = {{"/to-http", false}, {"/to-https", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const HTTPFetchResult r = platform::fetchBlocking(
            QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(tlsPort).arg(QLatin1String(c.path))));
        if (c.followed) {
            EXPECT_EQ(r.outcome, Outcome::Response) << r.errorDescription.toStdString();
            EXPECT_EQ(r.body, QByteArray("secure"));
        } else {
            EXPECT_EQ(r.outcome, Outcome::Failed);
            EXPECT_EQ(r.errorDescription, QStringLiteral("A redirect from https to http was refused"));
            // The status of the refused redirect is kept in a field of its own, so a caller can
            // still see the 302 although the outcome is Failed.
            EXPECT_EQ(r.refusedRedirectStatus, 302);
        }
    }
    QSslConfiguration::setDefaultConfiguration(saved);
    EXPECT_EQ(plain.requestCount("/page"), 0);
    // The server is deleted in the thread it belongs to, while that thread's event loop still
    // runs; after quit a blocking call would have nobody to answer it.
    QMetaObject::invokeMethod(tls, [tls] { delete tls; }, Qt::BlockingQueuedConnection);
    thread.quit();
    // A QThread must have finished before its object is destroyed at the end of the test.
    thread.wait();
}
