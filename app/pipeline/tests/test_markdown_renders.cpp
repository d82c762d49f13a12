// Whole renders of what writers' documents hold, through the passes around the processor:
// pictures written "![alt](<path with spaces>)" (as PDF imports write every picture), hashtags
// beside code spans, and a PDF with pictures opened, converted and previewed.
#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QUrl>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/pipeline/tests/include_fixture.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using doctest::LogCapture;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace markdownrenders {

struct WholeRender {
    QString dir = scratchDir("renders");
    std::shared_ptr<VTDocumentServices> services = std::make_shared<VTDocumentServices>();
    std::unique_ptr<MarkdownDocument> doc;

    explicit WholeRender(const QString& processor) {
        MarkdownDocument::setServices(services);
        MultiMarkdown::VTInstallProcessorServices();
        platform::defaults().setObject(processor, QStringLiteral("defaultProcessor"));
    }
    ~WholeRender() {
        if (!doc) return;
        doc->close();
        QPointer<MarkdownDocument> watched(doc.release());
        watched->deleteLater();
        waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return watched.isNull();
            },
            testsupport::kEndsWithin);
    }
    bool open(const QString& path) {
        doc = std::make_unique<MarkdownDocument>();
        return doc->readFromURL(QUrl::fromLocalFile(path));
    }
    // Renders and waits until the page holds `text`.
    bool renderShows(const QString& text) {
        doc->loadFromBaseURL();
        return waitUntil([&] { return doc->renderTexts().html().contains(text); },
                         testsupport::kEndsWithin);
    }
};

}  // namespace markdownrenders

using namespace markdownrenders;

// The include pass rewrites the path inside the brackets and keeps them: the picture of an
// included file still shows from the document's folder.
TEST(MarkdownRenders, AngledPicturePathsOfIncludedTextKeepTheirBrackets) {
    IncludeFixture f;
    f.write("sub/img/pic one.png", "png");
    const QString part = f.write("sub/part.md",
                                 "![a](<img/pic one.png>)\n"
                                 "![b](<img/pic one.png> \"Title\")\n"
                                 "[r]: <img/pic one.png>\n");
    f.open("main.md", "<<[sub/part.md]");
    EXPECT_EQ(f.markdownPass(f.facts.text), included(part,
                                                     "![a](<sub/img/pic%20one.png>)\n"
                                                     "![b](<sub/img/pic%20one.png> \"Title\")\n"
                                                     "[r]: <sub/img/pic%20one.png>"));
    EXPECT_TRUE(f.doc.includedFiles().contains(f.path("sub/img/pic one.png")));
}

TEST(MarkdownRenders, AngledPicturePathsShowInThePreview) {
    for (const char* processor : {"MultiMarkdown", "CommonMark (GFM)"}) {
        WholeRender r{QString::fromUtf8(processor)};
        writeFile(r.dir + "/sub/pic one.jpg", "jpg");
        writeFile(r.dir + "/sub/part.md", "![inner](<pic one.jpg>)\n");
        const QString main =
            writeFile(r.dir + "/doc.md", "![alt](<sub/pic one.jpg>)\n\n<<[sub/part.md]\n");
        ASSERT_TRUE(r.open(main));
        ASSERT_TRUE(r.renderShows("<img")) << processor;
        const QString html = r.doc->renderTexts().html();
        EXPECT_EQ(html.count("src=\"sub/pic%20one.jpg"), 2) << processor << html.toStdString();
        EXPECT_FALSE(html.contains("%3C")) << processor << html.toStdString();
    }
}

TEST(MarkdownRenders, HashtagsBesideCodeSpansThroughTheRender) {
    platform::defaults().setBool(true, QStringLiteral("hashTextIsTag"));
    for (const char* processor : {"MultiMarkdown", "CommonMark (GFM)"}) {
        WholeRender r{QString::fromUtf8(processor)};
        const QString main =
            writeFile(r.dir + "/tags.md", "#tag and #another-tag but not `#code`\n");
        ASSERT_TRUE(r.open(main));
        ASSERT_TRUE(r.renderShows("<code>")) << processor;
        const QString html = r.doc->renderTexts().html();
        EXPECT_TRUE(html.contains("<code>#code</code>")) << processor << html.toStdString();
        EXPECT_TRUE(html.contains("<span class=\"vthashtag\">#another-tag</span>"))
            << processor << html.toStdString();
        EXPECT_FALSE(html.contains("&lt;/span&gt;")) << processor << html.toStdString();
    }
    platform::defaults().setBool(false, QStringLiteral("hashTextIsTag"));
}

// A one-page PDF at 72 dots an inch (a pixel is a point), drawn by `draw` in `family` at 12
// pixels, the painter's font when it starts.
bool writePDF(const QString& path, const QString& family, const std::function<void(QPainter&, const QFont&)>& draw) {
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont plain(family);
    plain.setPixelSize(12);
    painter.setFont(plain);
    draw(painter, plain);
    return painter.end();
}

// A PDF with a paragraph whose bold word starts a run, and a picture: opened as a document, it
// is converted (PDF to Markdown writes the picture's path in angle brackets) and previewed with
// the paragraph whole and the picture's file found.
TEST(MarkdownRenders, APDFWithPicturesIsImportedAndPreviewed) {
    WholeRender r{QStringLiteral("CommonMark (GFM)")};
    const QString pdf = r.dir + "/My Report.pdf";
    ASSERT_TRUE(writePDF(pdf, QStringLiteral("Liberation Sans"), [](QPainter& painter, const QFont& plain) {
        QFont bold = plain;
        bold.setBold(true);
        painter.drawText(72, 100, QStringLiteral("First paragraph."));
        const QString before = QStringLiteral("Some ");
        painter.drawText(72, 140, before);
        const int x1 = 72 + QFontMetrics(plain).horizontalAdvance(before);
        painter.setFont(bold);
        painter.drawText(x1, 140, QStringLiteral("strong"));
        const int x2 = x1 + QFontMetrics(bold).horizontalAdvance(QStringLiteral("strong "));
        painter.setFont(plain);
        painter.drawText(x2, 140, QStringLiteral("words in a paragraph."));
        QImage picture(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 4, y * 5, 128));
        painter.drawImage(QRect(72, 200, 128, 96), picture);
    }));
    ASSERT_TRUE(r.open(pdf));
    ASSERT_TRUE(r.doc->isPDFImportDocument());
    ASSERT_TRUE(r.renderShows("<img")) << r.doc->renderTexts().html().toStdString();
    const QString html = r.doc->renderTexts().html();
    EXPECT_TRUE(html.contains("Some <strong>strong</strong> words in a paragraph."))
        << html.toStdString();
    EXPECT_FALSE(html.contains("%3C")) << html.toStdString();
    // The picture's address resolves from the converted file's folder to a file that is there.
    const qsizetype at = html.indexOf("<img src=\"");
    ASSERT_GE(at, 0);
    QString src = html.mid(at + 10, html.indexOf('"', at + 10) - at - 10);
    src = src.left(src.indexOf('?') < 0 ? src.size() : src.indexOf('?'));
    const QString folder = QFileInfo(r.doc->baseURL().toLocalFile()).absolutePath();
    const QString path = QUrl::fromPercentEncoding(src.toUtf8());
    const QString file = src.startsWith(QLatin1String("file:")) ? QUrl(src).toLocalFile()
                         : path.startsWith('/')                 ? path
                                                                : folder + '/' + path;
    EXPECT_TRUE(QFileInfo(file).isFile()) << src.toStdString() << " -> " << file.toStdString();
}

// A PDF's words as its page shows them, opened as a document: paragraphs parted by space stay
// paragraphs, a lowered figure stays in its word, and two cells of a row stay two words.
TEST(MarkdownRenders, APDFOpensWithItsParagraphsAndWordsAsThePageShowsThem) {
    WholeRender r{QStringLiteral("CommonMark (GFM)")};
    const QString pdf = r.dir + "/Notes.pdf";
    ASSERT_TRUE(writePDF(pdf, QStringLiteral("Liberation Serif"), [](QPainter& painter, const QFont& plain) {
        QFont small = plain;
        small.setPixelSize(8);
        painter.drawText(72, 100, QStringLiteral("The first paragraph starts here"));
        painter.drawText(72, 114, QStringLiteral("and ends on its second line."));
        const QString water = QStringLiteral("The second is about H");
        painter.drawText(72, 142, water);
        const int x = 72 + QFontMetrics(plain).horizontalAdvance(water);
        painter.setFont(small);
        painter.drawText(x, 145, QStringLiteral("2"));
        painter.setFont(plain);
        painter.drawText(x + QFontMetrics(small).horizontalAdvance(QStringLiteral("2")), 142, QStringLiteral("O."));
        painter.drawText(72, 156, QStringLiteral("It has a second line too."));
        painter.drawText(72, 184, QStringLiteral("Cell"));
        painter.drawText(300, 184, QStringLiteral("Neighbour"));
    }));
    ASSERT_TRUE(r.open(pdf));
    ASSERT_TRUE(r.renderShows("Neighbour")) << r.doc->renderTexts().html().toStdString();
    const QString html = r.doc->renderTexts().html();
    for (const char* shown : {"The first paragraph starts here\nand ends on its second line.</p>",
                              "<p>The second is about H2O.\nIt has a second line too.</p>", "<p>Cell Neighbour</p>"})
        EXPECT_TRUE(html.contains(QLatin1String(shown))) << shown << " in " << html.toStdString();
}

// An included file is read as the document itself is: in Windows Latin 1, Shift JIS or UTF-8
// with a stray byte, its words show as written (they showed as Mac OS Roman: "CafÈ").
TEST(MarkdownRenders, IncludedFilesInOtherEncodingsShowTheirText) {
    WholeRender r{QStringLiteral("MultiMarkdown")};
    writeFile(r.dir + "/western.md", QByteArray("Caf\xe9 na\xefve r\xe9sum\xe9 in Windows Latin 1.\n"));
    writeFile(r.dir + "/stray.md", QByteArray("Caf\xc3\xa9 na\xc3\xafve r\xc3\xa9sum\xc3\xa9 d\xc3\xa9j\xc3\xa0 \xff stray.\n"));
    writeFile(r.dir + "/japanese.md",
              QByteArray("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67\x82\xc5\x82\xb7\x81\x42"
                         "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd\x82\xc5\x82\xb7\x81\x42\n"));
    const QString path = writeFile(r.dir + "/main.md",
                                   "# Main\n\n<<[western.md]\n\n<<[stray.md]\n\n<<[japanese.md]\n\nEnd words.\n");
    ASSERT_TRUE(r.open(path));
    ASSERT_TRUE(r.renderShows("End words"));
    const QString html = r.doc->renderTexts().html();
    for (const QString& shown : {QString::fromUtf8("<p>Caf\u00e9 na\u00efve r\u00e9sum\u00e9 in Windows Latin 1.</p>"),
                                 QString::fromUtf8("<p>Caf\u00e9 na\u00efve r\u00e9sum\u00e9 d\u00e9j\u00e0 \ufffd stray.</p>"),
                                 QString::fromUtf8("<p>\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3067\u3059\u3002"
                                                   "\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3067\u3059\u3002</p>")})
        EXPECT_TRUE(html.contains(shown)) << shown.toStdString() << " in " << html.toStdString();
}

// The document's language (for its spelling and grammar checks) is its text's after each render,
// also after a save that changes it, though it is found after the page is shown.
TEST(MarkdownRenders, TheDocumentsLanguageFollowsItsText) {
    struct Languages : VTDocumentServices {
        std::optional<QString> detectedLanguage(const QString& text) override {
            if (text.contains(QStringLiteral("German"))) return std::nullopt;
            return text.contains(QString::fromUtf8("\u65e5\u672c")) ? QStringLiteral("ja") : QStringLiteral("en");
        }
    };
    WholeRender r{QStringLiteral("CommonMark (GFM)")};
    MarkdownDocument::setServices(std::make_shared<Languages>());
    const QString path = writeFile(r.dir + "/language.md", "# One\n\nPlain words.\n");
    ASSERT_TRUE(r.open(path));
    const auto rendersWith = [&](const QString& text, const QString& shown, const QString& language, bool nonLatin) {
        writeFile(path, text.toUtf8());
        if (!r.renderShows(shown)) return false;
        const VTDocumentSettings& settings = VTDocumentSettings::of(*r.doc);
        return waitUntil([&] { return settings.primaryLanguage() == language && settings.nonLatin() == nonLatin; },
                         testsupport::kEndsWithin);
    };
    EXPECT_TRUE(rendersWith("# One\n\nPlain words.\n", "Plain words.", "en", false));
    EXPECT_TRUE(rendersWith(QString::fromUtf8("# One\n\n\u65e5\u672c\u8a9e.\n"), QString::fromUtf8("\u65e5\u672c"), "ja", true));
    EXPECT_TRUE(rendersWith("# One\n\nGerman, none found.\n", "German", QLocale().name(), false));
    EXPECT_TRUE(rendersWith("# One\n\nPlain again.\n", "Plain again.", "en", false));
    MarkdownDocument::setServices(r.services);
}
