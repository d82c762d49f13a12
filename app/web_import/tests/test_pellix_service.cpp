/*
 * Drives the web page import from fetch to Markdown against a local HTTP server, and feeds its
 * HTML, footnote and measuring steps directly with strings. An import returns a map with title,
 * sourceURL and markdown, and a failed one adds a reason under error. Which path the service took
 * inside shows only in its diagnostic lines, so the tests install a collector before they call it.
 * A run token ties a cancel to the calls that were given that token.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>

#include <thread>

#include "app/web_import/VTPellixService.h"
#include "platform/core/HTTPFetch.h"
#include "platform/core/tests/LoopbackHTTPServer.h"

namespace {

// Collects the service's diagnostic lines for one test.
class DiagnosticLines {
  public:
    // The sink holds a bare pointer to this object, so the collector has to outlive the service
    // calls made while it is installed. The tests declare it before the work starts.
    DiagnosticLines() {
        VTPellixService::setDiagnosticSink([this](const QString& line) {
            QMutexLocker lock(&m_mutex);
            m_lines << line;
        });
    }
    // Replaces the sink with an empty one before the members are destroyed; otherwise a later
    // diagnostic line would be written into a dead object.
    ~DiagnosticLines() { VTPellixService::setDiagnosticSink({}); }
    bool contains(const QString& line) const {
        QMutexLocker lock(&m_mutex);
        return m_lines.contains(line);
    }
    // For lines whose end varies or is not pinned, such as one that carries a size or an address;
    // contains needs the whole line to match.
    bool containsPrefix(const QString& prefix) const {
        QMutexLocker lock(&m_mutex);
        for (const QString& l : m_lines)
            if (l.startsWith(prefix)) return true;
        return false;
    }

  private:
    // Service calls on several threads may report lines at the same moment. It is mutable so that
    // the const lookups can lock it.
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// The index makes the paragraphs of one call differ from each other. Later tests search the
// Markdown for pieces of this sentence, such as "keepers wrote down", so a change of wording here
// must be made there too.
QString paragraphs(int count, const QString& word = QStringLiteral("harbour")) {
    QString html;
    for (int i = 0; i < count; ++i)
        html += QStringLiteral("<p>The %1 lights were seen from the old pier on night %2, and the keepers "
                               "wrote down every ship that passed, with its flag and its cargo.</p>\n")
                    .arg(word)
                    .arg(i);
    return html;
}

// The Home link stands outside the article, so its absence from the Markdown shows that navigation
// was dropped. There is no h1, only the h2 "Chapter", which several tests replace with content of
// their own. The three values go in with one arg call, so a percent mark in the title is not taken
// for a place to fill.
QString articlePage(const QString& title, const QString& extraHead = QString()) {
    return QStringLiteral("<html><head><title>%1</title>%2</head><body><div class=\"site-nav\"><a href=\"/\">Home</a>"
                          "</div><article><h2>Chapter</h2>%3</article></body></html>")
        .arg(title, extraHead, paragraphs(8));
}

// An absent key also yields a null QVariant, so this alone cannot tell a missing entry from a null
// one.
bool isNull(const QVariant& v) {
    return v.isNull();
}

}  // namespace

TEST(PellixService, EntriesRefuseOtherSchemesAndReportFetchFailures) {
    DiagnosticLines lines;
    // A failure is the empty result with its reason.
    const auto failure = [](const QString& reason) {
        // Starting from the service's own empty result lets a test compare the whole map, so a
        // failure that also carried a title or some text would not match.
        QVariantMap r = VTPellixService::emptyResult();
        r.insert(QStringLiteral("error"), reason);
        return r;
    };
    testsupport::LoopbackHTTPServer server;
    server.page("/missing", 404, "text/html", "<html><body><p>Sorry, not here.</p></body></html>");
    // The request itself is plain HTTP and passes the scheme check; only the redirect leads to a
    // file address, so the refusal has to come during the fetch.
    server.redirect("/to-file", "file:///etc/passwd");

    const QVariantMap ftp = VTPellixService::extractFromURL(QStringLiteral("ftp://a.b/"), {});
    // Title, sourceURL, markdown and error: the first two are present but null, and the markdown
    // is an empty string.
    EXPECT_EQ(ftp.size(), 4);
    EXPECT_TRUE(isNull(ftp.value(QStringLiteral("title"))));
    EXPECT_TRUE(isNull(ftp.value(QStringLiteral("sourceURL"))));
    EXPECT_EQ(ftp.value(QStringLiteral("markdown")).toString(), QString());
    EXPECT_EQ(ftp.value(QStringLiteral("error")).toString(), QStringLiteral("Invalid URL format"));
    // The caller gets a short reason while the diagnostic line names the accepted schemes, so the
    // two texts are checked separately.
    EXPECT_TRUE(lines.contains(QStringLiteral("Error: URL must start with http:// or https://")));

    const QVariantMap blank = VTPellixService::processURL(QStringLiteral("about:blank"), {});
    EXPECT_EQ(blank, failure(QStringLiteral("Invalid URL")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Error: Invalid URL")));

    const QVariantMap missing = VTPellixService::extractFromURL(server.url(QStringLiteral("/missing")), {});
    EXPECT_EQ(missing, failure(QStringLiteral("Could not load page: HTTP status 404")));
    // Here the returned reason is the more exact one: it names status 404, and the diagnostic line
    // says only that the request failed.
    EXPECT_TRUE(lines.contains(QStringLiteral("Error: Could not load page: HTTP request failed")));

    const QVariantMap toFile = VTPellixService::processURL(server.url(QStringLiteral("/to-file")), {});
    EXPECT_EQ(toFile.value(QStringLiteral("markdown")).toString(), QString());
    // Only the start of the message is compared, which leaves its ending free to change.
    EXPECT_TRUE(toFile.value(QStringLiteral("error")).toString().startsWith(
        QStringLiteral("Could not load page: A redirect to a file address")));
    EXPECT_TRUE(lines.containsPrefix(QStringLiteral("Error: Could not load page: A redirect to a file address")));
}

TEST(PellixService, PagesAreFetchedInAnyLetterCaseWithoutTrackingParametersAndDecoded) {
    DiagnosticLines lines;
    testsupport::LoopbackHTTPServer server;
    // In Latin-1 the accented letter is the single byte E9, which is not valid UTF-8 at this
    // place. The word comes out right only if the charset from the header is used.
    QByteArray latin1 = articlePage(QStringLiteral("Caf\u00E9 notes")).toLatin1();
    // The heading gets the same raw byte, so the decoding can be checked in the Markdown body as
    // well as in the title.
    latin1.replace("<h2>Chapter</h2>", "<h2>Caf\xE9</h2>");
    server.page("/latin1", 200, "text/html; charset=ISO-8859-1", latin1);
    server.page("/page", 200, "text/html", articlePage(QStringLiteral("Harbour")).toUtf8());

    // URL schemes ignore letter case, so this address has to pass the check that refuses ftp and
    // then reach the server.
    const QString upper = server.url(QStringLiteral("/latin1")).replace(QStringLiteral("http://"), QStringLiteral("HTTP://"));
    const QVariantMap r = VTPellixService::extractFromURL(upper, {});
    EXPECT_FALSE(r.contains(QStringLiteral("error")));
    EXPECT_TRUE(r.value(QStringLiteral("markdown")).toString().contains(QString::fromUtf8("Café")))
        << r.value(QStringLiteral("markdown")).toString().left(400).toStdString();

    const QVariantMap tracked =
        VTPellixService::processURL(server.url(QStringLiteral("/page?utm_source=x&id=5&utm_medium=y#top")), {});
    // Both utm parameters are gone and id=5 is left. The fragment is not part of an HTTP request,
    // so the server does not see it, yet the reported source address below keeps #top.
    EXPECT_EQ(server.lastTarget("/page"), QByteArray("/page?id=5"));
    EXPECT_EQ(tracked.value(QStringLiteral("sourceURL")).toString(), server.url(QStringLiteral("/page?id=5#top")));
}

// A charset that cannot be the page's (named in bytes that read as ASCII markup, where the charset
// would read them as other characters) is wrong: the page is read as UTF-8, as it is written.
TEST(PellixService, APageWhoseCharsetContradictsItsBytesIsReadAsWritten) {
    DiagnosticLines lines;
    testsupport::LoopbackHTTPServer server;
    const QByteArray page = articlePage(QString::fromUtf8("Caf\u00E9 log")).toUtf8();
    // Changes a copy, so each case starts from the same page.
    const auto withHead = [&](const QByteArray& head) {
        QByteArray p = page;
        p.replace("<head>", "<head>" + head);
        return p;
    };
    struct Case {
        const char* name;
        QByteArray contentType, body;
    };
    // The first two cases name the wrong charset in the HTTP header. The other two send a header
    // without a charset and name it in a meta element inside the page.
    const QList<Case> cases = {
        {"a header naming UTF-32", "text/html; charset=utf-32", page},
        {"a header naming UCS-2", "text/html; charset=ucs-2", page},
        {"a meta naming UTF-32", "text/html", withHead("<meta charset=\"utf-32\">")},
        {"a meta naming an EBCDIC page", "text/html", withHead("<meta charset=\"ebcdic-cp-us\">")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name gives each page its own path, for example /a-header-naming-UTF-32.
        const QByteArray path = "/" + QByteArray(c.name).replace(' ', '-');
        server.page(path, 200, c.contentType, c.body);
        const QVariantMap r = VTPellixService::extractFromURL(server.url(QString::fromLatin1(path)), {});
        EXPECT_FALSE(r.contains(QStringLiteral("error"))) << r.value(QStringLiteral("error")).toString().toStdString();
        const QString markdown = r.value(QStringLiteral("markdown")).toString();
        EXPECT_TRUE(markdown.contains(QStringLiteral("The harbour lights were seen"))) << markdown.left(300).toStdString();
        // The ASCII prose above would also survive a reading as Latin-1. The accented letter would
        // not: its two UTF-8 bytes would turn into two characters, so this line is what pins
        // UTF-8.
        EXPECT_EQ(r.value(QStringLiteral("title")).toString(), QString::fromUtf8("Caf\u00E9 log"));
    }
}

// A stranger's page may name pictures on the user's machine or network (a router's reset
// address); the import would have the preview load them. From a public page they are left out,
// their descriptions kept; a page on the private network keeps its own.
TEST(PellixService, PicturesOfAPublicPageNeverLeadIntoThePrivateNetwork) {
    DiagnosticLines lines;
    testsupport::LoopbackHTTPServer server;
    // Covers an IPv4 loopback address, a private range, an IPv6 loopback address and a host name,
    // then a relative address and a public one. The localhost picture is the one without a
    // description.
    const QString pictures = QStringLiteral(
        "<p><img src=\"http://127.0.0.1:9/secret.png\" alt=\"Loopback picture\">"
        "<img src=\"http://192.168.1.1/reset.png\" alt=\"Router picture\">"
        "<img src=\"http://[::1]:9/six.png\" alt=\"Six picture\"><img src=\"http://localhost:9/name.png\">"
        "<img src=\"/own.png\" alt=\"Own picture\"><img src=\"https://images.example/far.png\" alt=\"Far picture\"></p>");
    QString page = articlePage(QStringLiteral("Pictures"));
    page.replace(QStringLiteral("<h2>Chapter</h2>"), QStringLiteral("<h2>Chapter</h2>") + pictures);
    server.page("/page", 200, "text/html", page.toUtf8());
    const QString own = server.url(QStringLiteral("/own.png"));
    const QStringList privatePictures = {"127.0.0.1:9", "192.168.1.1", "[::1]", "localhost:9"};

    // The test's server stands for a public web site.
    platform::setHostsTreatedAsPublic({QUrl(server.url(QStringLiteral("/"))).host() + ':' +
                                       QString::number(QUrl(server.url(QStringLiteral("/"))).port())});
    const QString fromPublic = VTPellixService::extractFromURL(server.url(QStringLiteral("/page")), {})
                                   .value(QStringLiteral("markdown")).toString();
    // The setting lies outside the service call and would carry over, so it is cleared before the
    // second fetch, which must see the same server as private.
    platform::setHostsTreatedAsPublic({});
    for (const QString& address : privatePictures) EXPECT_FALSE(fromPublic.contains(address)) << fromPublic.toStdString();
    // Descriptions of the dropped pictures must remain as text. The localhost picture has none, so
    // there is nothing of it to look for here.
    for (const char* kept : {"Loopback picture", "Router picture", "Six picture", "Far picture", "images.example/far.png"})
        EXPECT_TRUE(fromPublic.contains(QLatin1String(kept))) << kept << "\n" << fromPublic.toStdString();
    // The relative /own.png resolves to the server's own host and port, the pair that was declared
    // public. Port 9 on a loopback address is not covered by that pair and is still left out.
    EXPECT_TRUE(fromPublic.contains(own)) << fromPublic.toStdString();

    const QString fromPrivate = VTPellixService::extractFromURL(server.url(QStringLiteral("/page")), {})
                                    .value(QStringLiteral("markdown")).toString();
    // The page and its address are unchanged; only the standing of its host differs, and now all
    // four private addresses stay.
    for (const QString& address : privatePictures) EXPECT_TRUE(fromPrivate.contains(address)) << fromPrivate.toStdString();
}

// A question page whose question is pictures alone gives the article extractor no text, so the
// whole page is converted without it: its pictures are judged all the same.
TEST(PellixService, PicturesOfAPageTheExtractorCannotReadNeverLeadIntoThePrivateNetwork) {
    DiagnosticLines lines;
    testsupport::LoopbackHTTPServer server;
    // The question body holds nothing but images, which is what leaves the article extractor
    // without text and sends the page to the fallback conversion.
    const QString page = QStringLiteral(
        "<html><head><title>Pictures</title></head><body class=\"question-page\"><div class=\"inner-content\">"
        "<div id=\"question-header\"><h1><a class=\"question-hyperlink\" href=\"/q\">Pictures</a></h1></div>"
        "<div id=\"question\"><div class=\"js-post-body\">"
        "<img src=\"http://127.0.0.1:9/secret.png\" alt=\"Loopback picture\">"
        "<img src=\"http://192.168.1.1/reset.png\" alt=\"Router picture\">"
        "<img src=\"http://[::1]:9/six.png\" alt=\"Six picture\"><img src=\"http://localhost:9/name.png\">"
        "<img src=\"https://images.example/far.png\" alt=\"Far picture\">"
        "</div></div></div></body></html>");
    server.page("/page", 200, "text/html", page.toUtf8());
    // This conversion writes the addresses inline, brackets escaped.
    const QStringList privatePictures = {"127.0.0.1:9", "192.168.1.1", "::1", "localhost:9"};
    const QUrl root(server.url(QStringLiteral("/")));

    // Host and port are joined as one entry, so other ports of the same machine do not become
    // public.
    platform::setHostsTreatedAsPublic({root.host() + ':' + QString::number(root.port())});
    const QString fromPublic = VTPellixService::extractFromURL(server.url(QStringLiteral("/page")), {})
                                   .value(QStringLiteral("markdown")).toString();
    platform::setHostsTreatedAsPublic({});
    // Proves that the fallback ran. Without this the checks below could pass on the extractor's
    // path, which the previous test already covers.
    ASSERT_TRUE(lines.contains(QStringLiteral("[VTPellixService] Attempting fallback Textifier conversion...")));
    for (const QString& address : privatePictures) EXPECT_FALSE(fromPublic.contains(address)) << fromPublic.toStdString();
    for (const char* kept : {"Loopback picture", "Router picture", "Six picture", "images.example/far.png"})
        EXPECT_TRUE(fromPublic.contains(QLatin1String(kept))) << kept << "\n" << fromPublic.toStdString();

    const QString fromPrivate = VTPellixService::extractFromURL(server.url(QStringLiteral("/page")), {})
                                    .value(QStringLiteral("markdown")).toString();
    // Shows that the addresses were missing above because of the judgement and not because this
    // conversion drops them anyway.
    for (const QString& address : privatePictures) EXPECT_TRUE(fromPrivate.contains(address)) << fromPrivate.toStdString();
}

TEST(PellixService, CancellingARunStopsItsOwnFetchesOnly) {
    DiagnosticLines lines;
    testsupport::LoopbackHTTPServer server;
    server.trickle("/slow", "<p>more</p>", 100, false);
    server.page("/page", 200, "text/html", articlePage(QStringLiteral("Harbour")).toUtf8());

    // Both runs exist before either is used, so the cancel below has to pick out the first by its
    // token and not by being the latest or the only one.
    const PellixRun first = VTPellixService::beginCancellableOperation();
    const PellixRun second = VTPellixService::beginCancellableOperation();
    QVariantMap firstResult, secondResult;
    // The worker thread writes this and the result maps, and the test reads them only after join,
    // so they need no lock.
    qint64 returnedAfter = -1;
    QElapsedTimer clock;
    clock.start();
    std::thread a([&] {
        firstResult = VTPellixService::processURL(server.url(QStringLiteral("/slow")), first);
        returnedAfter = clock.elapsed();
    });
    // Gives the slow fetch time to get under way, so that the cancel meets a request in progress
    // and not one still to be made.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    VTPellixService::cancelCurrentOperation(first);
    // Starts after the cancel, so a cancel that reached beyond its own token would stop this
    // import too and leave its markdown empty.
    std::thread b([&] { secondResult = VTPellixService::processURL(server.url(QStringLiteral("/page")), second); });
    a.join();
    b.join();
    // A cancelled run returns the bare empty result, with no reason added as there would be for a
    // failed fetch.
    EXPECT_EQ(firstResult, VTPellixService::emptyResult());
    // The trickle never ends, so without the cancel the fetch would run to its own time limit;
    // a loaded machine may take seconds to return, never half that long.
    EXPECT_LT(returnedAfter, platform::HTTPFetchLimits{}.totalMs / 2);
    EXPECT_TRUE(lines.contains(QStringLiteral("[VTPellixService] URL processing cancelled")));
    EXPECT_FALSE(secondResult.value(QStringLiteral("markdown")).toString().isEmpty());
    EXPECT_FALSE(VTPellixService::isCurrentOperationCancelled(second));

    // The cancelled run makes no further request; it stays cancelled.
    const int before = server.requestCount("/page");
    EXPECT_EQ(VTPellixService::processURL(server.url(QStringLiteral("/page")), first), VTPellixService::emptyResult());
    // Converting a string needs no request, but a cancelled run is refused here as well.
    EXPECT_EQ(VTPellixService::processHTML(QStringLiteral("<p>x</p>"), std::nullopt, QString(), first),
              VTPellixService::emptyResult());
    // An unchanged count shows that the run was stopped before the request went out and not that
    // an answer was thrown away.
    EXPECT_EQ(server.requestCount("/page"), before);

    // A flag kept elsewhere (the shell's run) cancels as well.
    auto flag = std::make_shared<std::atomic<bool>>(true);
    const PellixRun linked = VTPellixService::beginCancellableOperation();
    // This run is not passed to cancelCurrentOperation; the linked flag, already true, is enough
    // to make it count as cancelled.
    linked->linkFlag(flag);
    EXPECT_TRUE(VTPellixService::isCurrentOperationCancelled(linked));
}

TEST(PellixService, ConversionPutsTheSourceAndAnEscapedTitleInFront) {
    DiagnosticLines lines;
    const QString html = articlePage(QStringLiteral("Harbour [Lights]"));
    // The second argument is the base for relative addresses and the third is the page's own
    // address; here they are equal.
    const QVariantMap r = VTPellixService::processHTML(html, QStringLiteral("http://x.test/a"), QStringLiteral("http://x.test/a"));
    const QString markdown = r.value(QStringLiteral("markdown")).toString();
    // The source line comes first, then the title as a heading, each followed by a blank line. The
    // brackets are escaped so that Markdown cannot read them as a link.
    EXPECT_TRUE(markdown.startsWith(QStringLiteral("[source](http://x.test/a)\n\n# Harbour \\[Lights\\]\n\n")))
        << markdown.left(300).toStdString();
    EXPECT_TRUE(markdown.contains(QStringLiteral("keepers wrote down")));
    EXPECT_FALSE(markdown.contains(QStringLiteral("Home")));
    // Escaping belongs to the Markdown only; the title in the map stays as the page wrote it.
    EXPECT_EQ(r.value(QStringLiteral("title")).toString(), QStringLiteral("Harbour [Lights]"));

    // A page with its own h1 gets no second heading; a relative canonical is made absolute.
    const QString withH1 = QStringLiteral("<html><head><title>T</title><link rel=\"canonical\" href=\"/canon/page\"></head>"
                                          "<body><article><h1>Harbour</h1>%1</article></body></html>")
                               .arg(paragraphs(8));
    const QVariantMap r2 = VTPellixService::processHTML(withH1, QStringLiteral("http://x.test/a/b"), QString());
    // The canonical address begins with a slash, so it replaces the whole path of the base: /a/b
    // becomes /canon/page on the same host.
    EXPECT_EQ(r2.value(QStringLiteral("sourceURL")).toString(), QStringLiteral("http://x.test/canon/page"));
    // The (?m) lets the caret match at each line start, and the space after the hash keeps deeper
    // headings such as "## Chapter" out of the count.
    EXPECT_EQ(r2.value(QStringLiteral("markdown")).toString().count(QRegularExpression(QStringLiteral("(?m)^# "))), 1);

    // No base and no URL: no source line, and "sourceURL" is null.
    const QVariantMap r3 = VTPellixService::processHTML(html, std::nullopt, QString());
    EXPECT_TRUE(isNull(r3.value(QStringLiteral("sourceURL"))));
    EXPECT_FALSE(r3.value(QStringLiteral("markdown")).toString().startsWith(QStringLiteral("[source]")));
}

TEST(PellixService, LargePagesSkipTheArticleExtractor) {
    DiagnosticLines lines;
    const QString head = QStringLiteral("<html><head><title>Big | Site</title></head><body><article>") + paragraphs(20) +
                         QStringLiteral("</article><!--");
    const QString tail = QStringLiteral("--></body></html>");
    // The filler sits inside an HTML comment, so it brings the page to exactly 500000 characters
    // without adding to the text of the article.
    QString big = head + QString(500000 - head.size() - tail.size(), u'x') + tail;
    // The size must be exact, since both halves of the test lean on the limit; a change to head or
    // tail that upset the sum would stop here.
    ASSERT_EQ(big.size(), 500000);
    const QVariantMap r = VTPellixService::processHTML(big, QStringLiteral("https://big.test/"), QString());
    EXPECT_TRUE(lines.contains(
        QStringLiteral("[VTPellixService] Large HTML (500000 chars); skipping Gleaner, using direct extraction")));
    // The title loses the site name behind the bar on this path too.
    EXPECT_EQ(r.value(QStringLiteral("title")).toString(), QStringLiteral("Big"));
    EXPECT_TRUE(r.value(QStringLiteral("markdown")).toString().contains(QStringLiteral("keepers wrote down")));

    // A fresh collector holds none of the lines from the first run, so the check below speaks for
    // the second run alone.
    DiagnosticLines smaller;
    // Taking one filler character away leaves 499999, which must go through the extractor; 500000
    // is thus the smallest size that skips it.
    big.remove(head.size(), 1);
    VTPellixService::processHTML(big, QStringLiteral("https://big.test/"), QString());
    EXPECT_FALSE(smaller.containsPrefix(QStringLiteral("[VTPellixService] Large HTML")));
}

TEST(PellixService, FootnoteReferencesComeBackAsLinksAndTheSectionPassesTheWhitelist) {
    // The first link points into the page and is a footnote reference. The second also ends in
    // #fn3 but belongs to another site, so it must stay an ordinary link.
    const QString html = QStringLiteral(
        "<html><head><title>Notes</title></head><body><article>%1<p>A claim<a href=\"#fn1\">1</a> and another "
        "<a href=\"https://other.test/page#fn3\">elsewhere</a>.</p></article></body></html>")
                             .arg(paragraphs(6));
    const QVariantMap r = VTPellixService::processHTML(html, QStringLiteral("https://notes.test/a"), QStringLiteral("https://notes.test/a"));
    const QString markdown = r.value(QStringLiteral("markdown")).toString();
    EXPECT_TRUE(markdown.contains(QStringLiteral("<sup><a href=\"#fn1\">1</a></sup>"))) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains(QStringLiteral("https://other.test/page#fn3")));

    const QString cleaned = VTPellixService::cleanFootnotesSection(QStringLiteral(
        "<div class=\"footnotes\"><ol><li id=\"fn1\" onclick=\"steal()\">Source <a href=\"javascript:alert(1)\">x</a>"
        "<a href=\"#fnref1\">back</a> <a href=\"/rel\">r</a> <a href=\"https://a.test/\">w</a>"
        "<script>evil()</script><img src=\"http://t.test/p.gif\"><em>e</em></li></ol></div>"));
    // The outer div is dropped and its content kept. The item loses onclick but keeps its id,
    // which a reference to #fn1 needs as its target.
    EXPECT_TRUE(cleaned.startsWith(QStringLiteral("<ol><li id=\"fn1\">"))) << cleaned.toStdString();
    // Links within the page and absolute https links keep their addresses, and plain emphasis
    // passes.
    for (const char* kept : {"href=\"#fnref1\"", "href=\"https://a.test/\"", "<em>e</em>"})
        EXPECT_TRUE(cleaned.contains(QLatin1String(kept))) << kept;
    // The text evil() is listed beside the script element because dropping only the tags would
    // leave the code behind as words. The relative address /rel is removed as well.
    for (const char* bad : {"onclick", "javascript:", "<script", "evil()", "<img", "<div", "/rel"})
        EXPECT_FALSE(cleaned.contains(QLatin1String(bad))) << bad;
}

TEST(PellixService, TheMeasuringTextKeepsOnlyTheProseOfEveryScript) {
    const struct {
        const char* markdown;
        const char* cleaned;
    } cases[] = {
        {"[source](http://x)\n\nHello, world!", "Hello world"},
        {"---\ntitle: x\n---\nBody text here", "Body text here"},
        {"---\nno closing line", "no closing line"},
        {"Title: X\nAuthor: Y\n\nThe body", "The body"},
        {"Title: X\nno blank line", ""},
        {"# Heading\n\nSee [the docs](https://a.test/x) and ![](data:image/png;base64,AAAA)", "See and"},
        {"[1]: https://a.test\nПривет, мир — 東京 ٣", "Привет мир 東京 ٣"},
        {"", ""},
    };
    // Front matter counts only when it is closed: with no second line of dashes its text is kept.
    // A block of "Title:" lines ends at a blank line, so without one everything is taken as
    // metadata and nothing is left. Links vanish together with their text, which turns the
    // sentence about the docs into "See and".
    for (const auto& c : cases)
        EXPECT_EQ(VTPellixService::validateAndCleanMarkdownContent(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.cleaned))
            << c.markdown;
    const QString text199 = QString(199, u'a');
    EXPECT_TRUE(VTPellixService::isMarkdownTooShort(text199, 200));
    // The limit itself is long enough: 199 characters are too short for 200, and 200 are not.
    EXPECT_FALSE(VTPellixService::isMarkdownTooShort(text199 + u'a', 200));
    // With a limit of 0 even an empty text passes, since 0 is not less than 0.
    EXPECT_FALSE(VTPellixService::isMarkdownTooShort(QString(), 0));
}

TEST(PellixService, AnArticleBesideAPostContentBlockGivesEveryParagraphOnce) {
    // Ten paragraphs in the article, ten others in a sibling block, each part long and well
    // made enough to count as high-quality content: the article extractor's content holds both,
    // and neither container may add its paragraphs a second time.
    // The two parts share few words, so that each is only half of the joined text's words.
    auto part = [](const QString& heading, const QString& sentence) {
        // The heading is filled in first and the paragraphs are added afterwards, each with its
        // own number, so the two uses of the place marker do not meet.
        QString html = QStringLiteral("<h2>%1</h2><h3>Kept nightly</h3>").arg(heading);
        for (int i = 0; i < 10; ++i) html += QStringLiteral("<p>") + sentence.arg(i) + QStringLiteral("</p>\n");
        return html;
    };
    const QString harbour = part(QStringLiteral("The harbour log"),
                                 QStringLiteral("The harbour lights were seen from the old pier on night %1, and the "
                                                "keepers wrote down every ship that passed, with its flag, its cargo, "
                                                "the wind it sailed in and the hour it rounded the point into the bay."));
    const QString beacon = part(QStringLiteral("Upland farms"),
                                QStringLiteral("Beacon fires burned above distant cliffs during winter storm %1; "
                                               "meanwhile shepherds counted grazing sheep near quiet villages, "
                                               "mending old stone walls before heavy snowfall reached the higher meadows."));
    // The two containers are siblings inside one wrapper, so neither holds the other and a repeat
    // can only come from adding a container to content that already has it.
    const QString html = QStringLiteral("<html><head><title>Harbour</title></head><body><div class=\"site-nav\">"
                                        "<a href=\"/\">Home</a></div><div class=\"wrap\"><article>%1</article>"
                                        "<div class=\"post-content\">%2</div></div></body></html>")
                             .arg(harbour, beacon);
    DiagnosticLines lines;
    const QVariantMap r = VTPellixService::processHTML(html, QStringLiteral("http://x.test/a"), QString());
    // Makes sure the step that combines content was reached; on another path the counts below
    // would say nothing about it.
    ASSERT_TRUE(lines.containsPrefix(QStringLiteral("[VTPellixService] Seeded combined content")));
    const QString markdown = r.value(QStringLiteral("markdown")).toString();
    // Looks for twenty phrases, ten from each container. A count of 2 means a container was added
    // again, and 0 means that one of them was lost.
    for (int i = 0; i < 10; ++i)
        for (const QString& line : {QStringLiteral("old pier on night %1,").arg(i),
                                    QStringLiteral("during winter storm %1;").arg(i)})
            EXPECT_EQ(markdown.count(line), 1) << line.toStdString() << "\n" << markdown.toStdString();
}
