/*
 * Checks how picture sources in HTML turn into data URLs or rich-text attachments, and which
 * sources are refused. Local files, a loopback HTTP server and a redirecting site feed
 * VTImageEmbedding and VTRemoteFetch. A source that cannot be loaded keeps its tag and address,
 * while one refused as not belonging to the document loses its tag and leaves its description.
 * Download options and the list of hosts treated as public are process-wide, so the tests that
 * change them reset them at the end.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTextDocument>

#include "app/document/MarkdownDocument.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/export/VTImageEmbedding.h"
#include "app/epub_docx/VTRemoteFetch.h"
#include "ExportTestSupport.h"
#include "platform/core/HTTPFetch.h"
#include "tests/support/AttackHarness.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

using testsupport::scratchDir;
using testsupport::writeFile;

TEST(ImageEmbedding, LocalImagesOnceAndOnlyEmbeddableKinds) {
    const QString dir = scratchDir("local");
    writeFile(dir + "/photo.png", exporttest::pngBytes());
    writeFile(dir + "/vector.svg", "<svg/>");
    writeFile(dir + "/doc.md", "text");
    MarkdownDocument document;
    document.setFileURL(QUrl::fromLocalFile(dir + "/doc.md"));
    document.setBaseURL(QUrl::fromLocalFile(dir + "/doc.md"));
    const QString html =
        "<img src=\"photo.png?size=2\"><img alt=\"x\" src='photo.png'><img src=\"vector.svg\">"
        "<img src=\"data:image/png;base64,AAAA\"><img\nsrc=\"photo.png\">";
    const QString out = VTImageEmbedding::encodeImagesInString(document, html);
    // Built from the file's own bytes, so a match also shows that the picture was embedded as it
    // was, not encoded anew.
    const QString dataURL = "data:image/png;base64," + QString::fromLatin1(exporttest::pngBytes().toBase64());
    // Three tags name photo.png but two are embedded: the ?size=2 query is dropped to find the
    // file, single quotes work too, and the tag broken over two lines stays as it is.
    EXPECT_EQ(out.count(dataURL), 2) << out.left(200).toStdString();
    EXPECT_TRUE(out.contains("src=\"vector.svg\""));
    EXPECT_TRUE(out.contains("data:image/png;base64,AAAA"));
    EXPECT_TRUE(out.contains("<img\nsrc=\"photo.png\">"));  // a line break after the name: not an image tag here
}

TEST(ImageEmbedding, RemoteImagesFromALoopbackServer) {
    exporttest::LoopbackServer server;
    VTRemoteFetch::Options options;
    options.timeoutMs = 1500;  // the slow image must not hold the test for 20 s
    VTImageEmbedding::setDownloadOptions(options);
    MarkdownDocument document;
    const QString html = QStringLiteral(
                             "<img src=\"%1\"><img src=\"%1\"><img src=\"%2\"><img src=\"%3\">"
                             "<img src=\"%4\"><img src=\"%5\"><img src=\"%6\">")
                             .arg(server.url("/ok.png"), server.url("/missing.png"), server.url("/noext"),
                                  server.url("/slow.png"), server.url("/big.png"), server.url("/ok2.png?v=3"));
    QElapsedTimer clock;
    clock.start();
    const QString out = VTImageEmbedding::encodeImagesInString(document, html);
    EXPECT_LT(clock.elapsed(), testsupport::kEndsWithinMillis);
    const QString dataURL = "data:image/png;base64," + QString::fromLatin1(exporttest::pngBytes().toBase64());
    EXPECT_EQ(out.count(dataURL), 3);  // ok.png twice, ok2.png once
    EXPECT_TRUE(out.contains(server.url("/missing.png")));
    EXPECT_TRUE(out.contains(server.url("/noext")));
    EXPECT_TRUE(out.contains(server.url("/slow.png")));
    EXPECT_TRUE(out.contains(server.url("/big.png")));
    EXPECT_EQ(server.count("/ok.png"), 1);
    // Without an extension in its path the address is turned down before any request, whereas
    // missing.png is asked for once and not tried again.
    EXPECT_EQ(server.count("/noext"), 0);
    EXPECT_EQ(server.count("/missing.png"), 1);
    EXPECT_TRUE(VTImageEmbedding::VTEncodedRemoteImages({}).isEmpty());
    EXPECT_FALSE(VTImageEmbedding::downloadAndEncodeRemoteImage("").has_value());
    VTImageEmbedding::setDownloadOptions({});
}

// An error page is a failed download, not data: its body must never stand for the file.
TEST(ImageEmbedding, ErrorStatusesAreFailedDownloads) {
    exporttest::LoopbackServer server;
    // Results are keyed by the address as requested, and one failed download leaves the other in
    // the batch intact.
    const auto results =
        VTRemoteFetch::fetch({server.url("/missing.png"), server.url("/ok.png")}, {});
    const VTRemoteFetch::Result missing = results.value(server.url("/missing.png"));
    EXPECT_FALSE(missing.ok());
    // The status is still reported for a failed download; only the body is withheld.
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.data.isEmpty());
    const VTRemoteFetch::Result ok = results.value(server.url("/ok.png"));
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.data, exporttest::pngBytes());
}

TEST(ImageEmbedding, ARemotePictureNeverComesFromThisMachineThroughARedirect) {
    // A web site (its 127.0.0.1 counts as public through the test seam) whose picture
    // redirects to a service on this machine.
    testsupport::LoopbackListener inside;
    QTcpServer site;
    ASSERT_TRUE(site.listen(QHostAddress::LocalHost));
    QObject::connect(&site, &QTcpServer::newConnection, [&] {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // drained.
        while (QTcpSocket* socket = site.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &inside] {
                socket->readAll();
                socket->write("HTTP/1.1 302 Found\r\nLocation: " + inside.url("/camera.png").toEncoded() +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        }
    });
    const QString picture = QString("http://127.0.0.1:%1/picture.png").arg(site.serverPort());
    // The exception covers this host and port alone. The listener on another port of the same
    // address stays local, so the redirect leads from a public host to this machine.
    platform::setHostsTreatedAsPublic({QString("127.0.0.1:%1").arg(site.serverPort())});
    EXPECT_FALSE(VTRemoteFetch::fetch({picture}, {}).value(picture).ok());
    // Zero connections shows that the redirect was refused before the target was contacted, not
    // after its answer came.
    EXPECT_EQ(inside.connectionCount(), 0);
    platform::setHostsTreatedAsPublic({});
    // With the list empty the site counts as local itself, and the same redirect is followed. This
    // shows that the refusal above came from the crossing from public to local and not from a
    // failure to follow redirects.
    EXPECT_TRUE(VTRemoteFetch::fetch({picture}, {}).value(picture).ok()) << "from this machine, to it";
    EXPECT_EQ(inside.connectionCount(), 1);
}

TEST(ImageEmbedding, PlaceholdersAndAttachments) {
    const QString dir = scratchDir("rich");
    writeFile(dir + "/one.png", exporttest::pngBytes(Qt::red));
    writeFile(dir + "/three.png", exporttest::pngBytes(Qt::blue));
    MarkdownDocument document;
    document.setBaseURL(QUrl::fromLocalFile(dir + "/doc.md"));
    const auto processed = VTImageEmbedding::processImagesInHTMLString(
        document, "<p>a<img src=\"one.png\">b<img src=\"gone.png\">c<IMG SRC='three.png'>d</p>");
    // The missing gone.png gets no placeholder and no number: its tag stays. Numbers run from the
    // end of the page, so three.png is 0 and one.png is 1, and each number is the index of its
    // picture in imageAttachments; the blue pixel at index 0 proves it.
    ASSERT_EQ(processed.imageAttachments.size(), 2);
    EXPECT_EQ(processed.html, "<p>a__IMAGE_PLACEHOLDER_1__b<img src=\"gone.png\">c__IMAGE_PLACEHOLDER_0__d</p>");
    EXPECT_EQ(processed.imageAttachments[0].pixelColor(0, 0), QColor(Qt::blue));

    QTextDocument plain;
    // Placeholder text alone does not count as a picture; an attachment must have been put in.
    plain.setHtml("<p>a__IMAGE_PLACEHOLDER_0__b</p>");
    EXPECT_FALSE(VTImageEmbedding::attributedStringHasImages(plain));
    QTextDocument text;
    text.setHtml(processed.html);
    VTImageEmbedding::addImageAttachmentsToAttributedString(text, processed.imageAttachments);
    EXPECT_TRUE(VTImageEmbedding::attributedStringHasImages(text));
    EXPECT_FALSE(text.toPlainText().contains("PLACEHOLDER"));
}

// HTML with embedded pictures and the rich-text attachments take only the document's own
// pictures: not a link to the user's key, a text file named like a picture, nor a picture in a
// hidden folder. Each refusal is logged by name; the description stays in the page.
TEST(ImageEmbedding, OnlyTheDocumentsOwnPictures) {
    testsupport::FakeHome home;
    const QByteArray secret = testsupport::FakeHome::secret();
    const QString dir = home.path() + "/notes";
    writeFile(dir + "/photo.png", exporttest::pngBytes());
    writeFile(dir + "/table.png", "name,secret\nkey," + secret + "\n");
    // A real picture with the secret appended, so its first bytes give no ground for refusal and
    // the hidden folder has to.
    writeFile(dir + "/.private/shot.png", exporttest::pngBytes() + secret);
    QFile::link(home.secretPath(), dir + "/key.png");
    writeFile(dir + "/doc.md", "text");
    MarkdownDocument document;
    document.setFileURL(QUrl::fromLocalFile(dir + "/doc.md"));
    document.setBaseURL(QUrl::fromLocalFile(dir + "/doc.md"));
    doctest::LogCapture log;
    const QString html = "<img alt=\"Key\" src=\"key.png\"><img alt=\"Table\" src=\"table.png\">"
                         "<img alt=\"Shot\" src=\".private/shot.png\"><img alt=\"Up\" src=\"../.ssh/id_rsa.png\">"
                         "<img alt=\"Photo\" src=\"photo.png\">";
    // The link has to exist before encoding, or ../.ssh/id_rsa.png would count as a missing file
    // rather than a refused one.
    QFile::link(home.secretPath(), home.path() + "/.ssh/id_rsa.png");
    const QString out = VTImageEmbedding::encodeImagesInString(document, html);
    for (const QByteArray& form : {secret, secret.toBase64(), secret.toHex()})
        EXPECT_FALSE(out.toUtf8().contains(form)) << out.toStdString();
    EXPECT_EQ(out.count("data:image/png;base64," + QString::fromLatin1(exporttest::pngBytes().toBase64())), 1)
        << "the document's own picture is embedded";
    // The four refused tags are gone whole; the one left is photo.png.
    EXPECT_EQ(out.count("<img"), 1) << out.toStdString();
    for (const char* alt : {"Key", "Table", "Shot", "Up"}) EXPECT_TRUE(out.contains(alt)) << alt << " keeps its place";
    EXPECT_EQ(log.count("Export left out"), 4);
    // A link is logged by the file it leads to: the colon right after id_rsa rules out the link's
    // own name, id_rsa.png.
    for (const char* name : {"/.ssh/id_rsa:", "table.png:", "shot.png:"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(name))) << "the log names " << name;

    // The pictures of rich text (RTF, DOC, ODT) come through the same door.
    for (const char* source : {"key.png", "table.png", ".private/shot.png"})
        EXPECT_FALSE(VTImageEmbedding::createImageAttachmentFromSource(document, source)) << source;
    EXPECT_TRUE(VTImageEmbedding::createImageAttachmentFromSource(document, "photo.png"));
}
