// The chapter rewrite: markup made well-formed, styles collected, images copied and fetched.
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

#include "app/epub_docx/tests/EPUBTestSupport.h"
#include "platform/core/HTTPFetch.h"
#include "tests/support/AttackHarness.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace epubtest;

namespace {

// What a rewrite leaves behind. The options are kept because the call changes them: the collected
// styles come back in customCSS.
struct Chapter {
    QString body;
    QString full;
    QVariantMap options;
    QString images;
};

// Runs one page through the generator in its own work folder. The folder is inserted after the
// caller's options, so it replaces any tempDir among them. A refused page records a failure and
// goes on with empty text.
Chapter rewrite(const QString& html, QVariantMap extra = {}) {
    Chapter c;
    c.options = extra;
    c.options.insert(QStringLiteral("tempDir"), testsupport::scratchDir("work"));
    const auto chapter = VTEPUBGenerator::processHTMLContent(html, c.options);
    EXPECT_TRUE(chapter.has_value());
    c.full = chapter.value_or(QString());
    c.body = chapterBody(c.full);
    c.images = c.options.value("tempDir").toString() + "/OEBPS/images";
    return c;
}

QString savePicture(const QString& path, Qt::GlobalColor colour) {
    // Creates the parent folders first, because QImage::save does not, and the tests save into
    // subfolders such as a/ and b/.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage pic(3, 3, QImage::Format_RGB32);
    pic.fill(colour);
    EXPECT_TRUE(pic.save(path, "PNG"));
    return path;
}

// A small HTTP server on 127.0.0.1 on its own thread: "/ok/<name>" answers a PNG, "/gone"
// answers 404, "/slow" never answers.
class ImageServer {
  public:
    // On 127.0.0.1 unless the test names another loopback address (::1) and port.
    explicit ImageServer(const QHostAddress& at = QHostAddress::LocalHost, quint16 port = 0) {
        // The server and its sockets are created inside the thread, since Qt objects must be used
        // on the thread whose events they handle. The constructor returns only after m_ready is
        // set, so url() has a valid port from the start.
        m_thread = QThread::create([this, at, port] {
            QTcpServer server;
            server.listen(at, port);
            // Port 0 lets the system pick a free port, so the real number has to be read back
            // after listening.
            m_port = server.serverPort();
            QImage pic(2, 2, QImage::Format_RGB32);
            pic.fill(Qt::yellow);
            QByteArray png;
            {
                // The inner block ends the buffer's life before the bytes are used.
                QBuffer b(&png);
                b.open(QIODevice::WriteOnly);
                pic.save(&b, "PNG");
            }
            QObject::connect(&server, &QTcpServer::newConnection, [&] {
                // One signal may stand for several waiting connections, so they are taken until
                // none is left.
                while (QTcpSocket* s = server.nextPendingConnection()) {
                    // The socket is also the context object, so the handler goes away with it.
                    QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, png] {
                        const QByteArray request = s->readAll();
                        // Counted before the path is looked at, so requests that get a 404 or no
                        // answer count too.
                        ++m_requests;
                        // In "GET /ok/a/pic.png HTTP/1.1" the second word is the path. For a line
                        // without spaces value(1) is empty, which leads to the 404 answer.
                        const QByteArray path = request.split(' ').value(1);
                        // Neither answers nor closes, so the client has to end the wait by its own
                        // time limit.
                        if (path.startsWith("/slow")) return;
                        if (path.startsWith("/ok/"))
                            s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png.size()) +
                                     "\r\nConnection: close\r\n\r\n" + png);
                        else
                            s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                        // Closes only after the written bytes have gone out, so the answer is not
                        // cut short.
                        s->disconnectFromHost();
                    });
                }
            });
            m_ready = true;
            QEventLoop loop;
            QObject::connect(QThread::currentThread(), &QThread::finished, &loop, &QEventLoop::quit);
            // Events are handled in short turns instead of one exec(), so that a stop request from
            // the other thread is noticed between them.
            while (!m_stop) {
                loop.processEvents(QEventLoop::AllEvents, 20);
            }
        });
        m_thread->start();
        while (!m_ready) QThread::msleep(5);
    }
    ~ImageServer() {
        // The order matters: the thread uses this object's members, so it must have ended before
        // they are destroyed, and a QThread must not be deleted while it runs.
        m_stop = true;
        m_thread->wait();
        delete m_thread;
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    int requests() const { return m_requests; }

  private:
    QThread* m_thread = nullptr;
    // Atomic because the server's thread and the test's thread both use them. The port is stored
    // before m_ready, so whoever sees the flag also sees the port.
    std::atomic<bool> m_ready{false}, m_stop{false};
    std::atomic<int> m_port{0};
    std::atomic<int> m_requests{0};
};

}  // namespace

TEST(EPUBChapter, MarkupBecomesWellFormed) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Each pair goes through the whole rewrite. Named entities become characters, while a numeric
    // one such as &#169; stays; the non-breaking space is turned into the character in both
    // spellings. An unknown name like &bogus; is kept as text by escaping its ampersand. In the
    // table, the open colgroup must be closed before tbody begins.
    const Case cases[] = {
        {"<p>a<br>b<BR>c<br />d</p>", "<p>a<br/>b<br/>c<br/>d</p>"},
        {"<BR class=\"x\">", "<br class=\"x\"/>"},
        {"<input type=\"checkbox\" checked disabled>", "<input type=\"checkbox\" checked=\"checked\" disabled/>"},
        {"<hr><img src=\"data:image/png;base64,AAAA\">", "<hr/><img src=\"data:image/png;base64,AAAA\"/>"},
        {"<p>A &mdash; B&hellip; &copy; &bogus; &amp; &#169;</p>", "<p>A \u2014 B\u2026 \u00a9 &amp;bogus; &amp; &#169;</p>"},
        {"<p>a&nbsp;b&#160;c</p>", "<p>a\u00a0b\u00a0c</p>"},
        {"<p>Tom & Jerry</p>", "<p>Tom &amp; Jerry</p>"},
        {"<a title=\"a<b\">x</a>", "<a title=\"a&lt;b\">x</a>"},
        {"<p onclick=\"evil()\" class=\"k\">x</p><script>alert(1)</script><script src=\"a.js\"/>", "<p class=\"k\">x</p>"},
        {"<div class=\"vtpagebreak\">x</div>", "<div class=\"page-break\"></div>"},
        {"<section id=\"vtsection-1\"><p>s</p></section>", "<p>s</p>"},
        {"<table><colgroup><col span=\"2\"><tbody><tr><td>x</td></tr></tbody></table>",
         "<table><colgroup><col span=\"2\"/></colgroup>\n<tbody><tr><td>x</td></tr></tbody></table>"},
        {"<p>a</p>\n\n   \n<p>b</p>", "<p>a</p>\n<p>b</p>"},
    };
    for (const Case& c : cases) {
        const Chapter chapter = rewrite(QStringLiteral("<html><body>%1</body></html>").arg(QString::fromUtf8(c.in)));
        EXPECT_EQ(chapter.body, QString::fromUtf8(c.out)) << c.in;
        // Bare attributes other than "checked" stay bare (the XHTML check reports them).
        if (!chapter.body.contains(" disabled")) {
            // The full page is checked, since a fragment without its frame is not a document. An
            // empty list means no complaints.
            EXPECT_TRUE(VTEPUBGenerator::validateXHTML(chapter.full, nullptr).isEmpty()) << c.in;
        }
    }
}

TEST(EPUBChapter, FrameAndStylesMoveToTheStyleSheet) {
    const QString base = testsupport::scratchDir("doc");
    // Found through baseDir, because the link in the page is relative.
    testsupport::writeFile(base + "/linked.css", "p { color: red; }");
    const Chapter chapter = rewrite(
        "<html><head><style>one {}</style><style>two {}</style><link href=\"linked.css\" rel=\"stylesheet\">"
        "<link href=\"https://example.invalid/x.css\" rel=\"stylesheet\"></head><body><p>x</p></body></html>",
        {{"baseDir", base}, {"customCSS", "own {}"}});
    // Pins the order, which decides between rules of equal weight in CSS: the caller's own styles,
    // the marker, the style elements from last to first, then the linked file. The remote sheet
    // adds nothing.
    EXPECT_EQ(chapter.options.value("customCSS").toString(),
              QStringLiteral("own {}\n/* Extracted styles */\ntwo {}\none {}\np { color: red; }\n"));
    EXPECT_TRUE(chapter.full.startsWith(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"en\" lang=\"en\">\n"
        "<head>\n  <meta charset=\"UTF-8\"/>\n  <title>Content</title>\n"));
    EXPECT_TRUE(chapter.full.endsWith("<p>x</p>  </div>\n</body>\n</html>"));
    // Neither link may remain, the remote one included.
    EXPECT_FALSE(chapter.full.contains("<link href"));
}

TEST(EPUBChapter, LocalImagesGetUniqueNames) {
    const QString base = testsupport::scratchDir("doc");
    // Same file name but different folders and colours, so a mix-up of the two shows in the
    // pixels.
    savePicture(base + "/a/figure.png", Qt::red);
    savePicture(base + "/b/figure.png", Qt::blue);
    const Chapter chapter = rewrite(
        QStringLiteral("<body><img src=\"a/figure.png\"><img src='file://%1/b/figure.png'><img src=\"a/figure.png\">"
                       "<img src=\"missing.png\"></body>")
            .arg(base),
        {{"baseDir", base}});
    // A picture that is not there leaves its description (here none): a book that names a file
    // it does not hold fails its check.
    EXPECT_EQ(chapter.body, QStringLiteral("<img src=\"images/figure.png\"/><img src=\"images/figure-2.png\"/>"
                                           "<img src=\"images/figure.png\"/>"));
    // Three usable tags leave two files: the repeated source reuses its first copy, and only the
    // second, different picture gets a number.
    EXPECT_EQ(QDir(chapter.images).entryList(QDir::Files), QStringList({"figure-2.png", "figure.png"}));
    // The picture met first keeps the plain name.
    EXPECT_EQ(QImage(chapter.images + "/figure.png").pixelColor(0, 0), QColor(Qt::red));
}

TEST(EPUBChapter, RemoteImagesAreFetchedOrLeaveTheirAltText) {
    ImageServer server;
    // Short, so that the address that never answers costs the test 400 ms and no more.
    VTEPUBGenerator::setRemoteTimeoutMs(400);
    const QString html = QStringLiteral(
                             "<body><img src=\"%1\" alt=\"one\"><img src=\"%2\" alt=\"two\"><img src=\"%3\" alt=\"gone\">"
                             "<img src=\"%4\" alt=\"slow\"><img src=\"%5\" alt=\"dots\"></body>")
                             .arg(server.url("/ok/a/pic.png"), server.url("/ok/b/pic.png?x=1"), server.url("/gone.png"),
                                  server.url("/slow.png"), server.url("/ok/a%2Fb"));
    std::optional<Chapter> result;
    // The rewrite blocks until its downloads are over. On a thread of its own it can be watched
    // against a time limit. It writes into result by reference, so result may be read only once
    // the thread has finished.
    QThread* worker = QThread::create([&] { result = rewrite(html, {{"downloadRemoteImages", true}}); });
    worker->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return worker->isFinished(); }, testsupport::kEndsWithin));
    delete worker;
    ASSERT_TRUE(result);
    // Both answers are the same picture, so they share one file; "a%2Fb" decodes to a name
    // with a separator, which is replaced.
    EXPECT_EQ(result->body, QStringLiteral("<img src=\"images/pic.png\" alt=\"one\"/><img src=\"images/pic.png\" alt=\"two\"/>"
                                           "goneslow<img src=\"images/a_b.jpg\" alt=\"dots\"/>"));
    const QStringList files = QDir(result->images).entryList(QDir::Files);
    // Three successful downloads, two files: pic.png is shared.
    EXPECT_EQ(files.size(), 2);
    EXPECT_TRUE(files.contains("pic.png"));

    // Without downloading, remote pictures leave their descriptions.
    const Chapter offline = rewrite(QStringLiteral("<body><img src=\"%1\" alt=\"a &lt;b&gt;\"></body>").arg(server.url("/ok/x.png")));
    // The description moves from an attribute into running text and must still be escaped there,
    // or <b> would open an element.
    EXPECT_EQ(offline.body, QStringLiteral("a &lt;b&gt;"));
}

// A picture's name is looked up once and downloaded only from what it was judged by: a name
// that answers one address (the test's resolver, with the server on ::1) and this computer's
// 127.0.0.1 afterwards never reaches the 127.0.0.1 listener, and the book still has the picture.
TEST(EPUBChapter, ARemotePictureIsDownloadedOnlyFromTheAddressItsNameWasJudgedBy) {
    testsupport::LoopbackListener here;
    // Listens on the same port number as the listener above, but on ::1. One address in the page
    // can thus reach either of them, and the looked-up address alone decides which.
    ImageServer judged(QHostAddress::LocalHostIPv6, here.port());
    std::atomic<int> lookups{0};
    platform::setNameResolverForTests([&lookups](const QString& name) {
        if (name != QLatin1String("localhost")) return QList<QHostAddress>();
        return ++lookups == 1 ? QList<QHostAddress>{QHostAddress::LocalHostIPv6}
                              : QList<QHostAddress>{QHostAddress::LocalHost};
    });
    const QString html = QStringLiteral("<body><img src=\"http://localhost:%1/ok/pic.png\" alt=\"one\"></body>").arg(here.port());
    std::optional<Chapter> result;
    QThread* worker = QThread::create([&] { result = rewrite(html, {{"downloadRemoteImages", true}}); });
    worker->start();
    // Not a fatal check: returning here would leave the thread running with references to locals
    // that are gone, and the test resolver in place.
    EXPECT_TRUE(testsupport::waitUntil([&] { return worker->isFinished(); }, testsupport::kEndsWithin));
    worker->wait();
    delete worker;
    // Removed only after the thread has ended, and before lookups, which the resolver holds by
    // reference, goes out of scope.
    platform::setNameResolverForTests({});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body, QStringLiteral("<img src=\"images/pic.png\" alt=\"one\"/>"));
    // The three counts belong together: one lookup, one request at the judged address and no
    // connection at the other.
    EXPECT_EQ(judged.requests(), 1);
    EXPECT_EQ(lookups.load(), 1);
    EXPECT_EQ(here.connectionCount(), 0) << here.received().toStdString();
}

TEST(EPUBChapter, OversizedPageIsRefused) {
    QVariantMap options{{"tempDir", testsupport::scratchDir("work")}};
    // One character above the limit. The letter takes a single byte in UTF-8, so the characters
    // and bytes are equal in number here.
    EXPECT_FALSE(VTEPUBGenerator::processHTMLContent(QString(VTEPUBGenerator::kMaxHTMLBytes + 1, QLatin1Char('a')), options));
}

// A book keeps a KaTeX formula's MathML and drops its drawing, in linear time however deeply
// the drawing's spans nest.
TEST(EPUBChapter, KaTeXDrawingsGoInLinearTimeHoweverDeep) {
    QVariantMap options{{"tempDir", testsupport::scratchDir("work")}};
    // Builds one formula whose drawing holds the given number of nested spans; page(3) opens and
    // closes three. The last two closing tags end the drawing and the formula.
    const auto page = [](int depth) {
        return QStringLiteral("<body><p>Energy <span class=\"katex\"><span class=\"katex-mathml\"><math><mi>E</mi>"
                              "</math></span><span class=\"katex-html\" aria-hidden=\"true\">") +
               QStringLiteral("<span class=\"base\">").repeated(depth) + QStringLiteral("E") +
               QStringLiteral("</span>").repeated(depth) + QStringLiteral("</span></span> after.</p></body>");
    };
    const auto chapter = VTEPUBGenerator::processHTMLContent(page(3), options);
    ASSERT_TRUE(chapter);
    // Exactly two closing spans may stand between the formula and " after.". One too many or too
    // few would mean that the removal ended at the wrong closing tag.
    EXPECT_TRUE(chapter->contains(QStringLiteral("<math><mi>E</mi></math></span></span> after.")))
        << chapter->toStdString();
    EXPECT_FALSE(chapter->contains(QStringLiteral("katex-html")));
    // A removal that searched the rest of the page again for each nested span would take quadratic
    // time and fail here.
    EXPECT_TRUE(testsupport::growsLinearly([&](int depth) { EXPECT_TRUE(VTEPUBGenerator::processHTMLContent(page(depth), options)); },
                                           2000, 8));
}

TEST(EPUBChapter, RewriteStaysLinear) {
    // Each block gives several steps work at once: entities, an unclosed br, and bare ampersands
    // in both text and an address. A step that rescans the page for every match would show in the
    // timing.
    QString unit;
    for (int i = 0; i < 40; ++i)
        unit += QStringLiteral("<h2 id=\"h%1\">Head &amp; more</h2><p class=\"c\">Some <em>text</em> &mdash; with a<br>break & more "
                               "<a href=\"x?a=1&b=2\" title=\"t\">link</a></p>\n")
                    .arg(i);
    QVariantMap options{{"tempDir", testsupport::scratchDir("work")}};
    // The page grows only by repeating the same unit, so the mix of markup stays the same and the
    // time should follow the length alone.
    EXPECT_TRUE(testsupport::growsLinearly([&](int copies) {
        const QString html = QStringLiteral("<body>") + unit.repeated(copies) + QStringLiteral("</body>");
        EXPECT_TRUE(VTEPUBGenerator::processHTMLContent(html, options));
    }, 50, 8));
}
