// Files damaged by a NUL byte, opened the way the user opens them: the text after the byte
// comes in whole, with U+FFFD where the byte was (the readers took the byte for the end of the
// file and gave the words before it as the whole import).
#include <gtest/gtest.h>

#include <QUrl>

#include "app/document/MarkdownDocument.h"
#include "app/importers/DOCX/tests/DOCXTestSupport.h"
#include "app/importers/EPUB/EPUBImporter.h"
#include "app/importers/Outlines/VTOutlineDocumentImporters.h"
#include "app/pipeline/PipelineSourceServices.h"
#include "app/pipeline/VTSourceReading.h"
#include "tests/support/TestSupport.h"

namespace {

// Installs the outline importers first, since the OPML, FreeMind and Bike cases are opened through
// here as well. An open that gives no value comes back as "<nothing>", which holds none of the
// expected words, so a refused file fails the checks with a readable message instead of an empty
// one.
QString opened(const QString& path) {
    VTOutlineDocumentImporters::install();
    MarkdownDocument document;
    return VTSourceReading::tryOpenFileAtURL(document, QUrl::fromLocalFile(path)).value_or(QStringLiteral("<nothing>"));
}

QString file(const QString& name, const QByteArray& bytes) {
    return testsupport::writeFile(testsupport::scratchDir(QStringLiteral("damaged")) + QLatin1Char('/') + name, bytes);
}

// The '@' stands in for the byte because a QByteArray built from a C string ends at the first NUL.
// Replacing it afterwards keeps the length: "A@B" becomes three bytes with a zero in the middle.
// Every '@' is replaced, so a fixture can't use one for anything else.
QByteArray withNUL(const char* text) { return QByteArray(text).replace('@', '\0'); }

}  // namespace

TEST(DamagedFiles, ANULByteLosesNoTextAfterIt) {
    using docxtest::document;
    // One replacement character between the letters. A reader that dropped the byte would give
    // "AB", and one that stopped there would give "A"; neither contains this string.
    const QString kept = QStringLiteral("A\uFFFDB");
    // The byte goes in after document() has built the whole part, so the damage sits in the
    // finished XML. The second paragraph follows it and is lost if reading stops there.
    const QByteArray word = document(QStringLiteral("<w:p><w:r><w:t>A@B</w:t></w:r></w:p>"
                                                    "<w:p><w:r><w:t>Third</w:t></w:r></w:p>"))
                                .replace('@', '\0');
    const QByteArray notes = withNUL(
        "<w:footnotes xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:footnote w:id=\"1\">"
        "<w:p><w:r><w:t>A@B</w:t></w:r></w:p></w:footnote><w:footnote w:id=\"2\"><w:p><w:r><w:t>Third</w:t></w:r>"
        "</w:p></w:footnote></w:footnotes>");
    // The body itself is undamaged and refers to both notes, so any missing note text comes from
    // the reading of the footnotes part.
    const QByteArray withNotes = document(QStringLiteral(
        "<w:p><w:r><w:t>Body</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r>"
        "<w:r><w:footnoteReference w:id=\"2\"/></w:r></w:p>"));
    // The packages and files are written while this array is initialised, so they are all on disk
    // before the first one is opened.
    const struct {
        const char* name;
        QString path;
        QStringList words;
    } cases[] = {
        {"Word text", docxtest::writePackage({{QStringLiteral("word/document.xml"), word}}, QStringLiteral("text.docx")),
         {kept, QStringLiteral("Third")}},
        {"Word footnotes",
         docxtest::writePackage({{QStringLiteral("word/document.xml"), withNotes}, {QStringLiteral("word/footnotes.xml"), notes}},
                                QStringLiteral("notes.docx")),
         {kept, QStringLiteral("Third")}},
        {"OPML",
         file(QStringLiteral("list.opml"), withNUL("<?xml version=\"1.0\"?><opml version=\"2.0\"><body><outline text=\"A@B\"/>"
                                                   "<outline text=\"Third\"/></body></opml>")),
         {QStringLiteral("- ") + kept, QStringLiteral("- Third")}},
        {"FreeMind",
         file(QStringLiteral("map.mm"), withNUL("<map><node TEXT=\"Root\"><node TEXT=\"A@B\"/><node TEXT=\"Third\"/></node></map>")),
         {kept, QStringLiteral("Third")}},
        {"Bike",
         file(QStringLiteral("list.bike"), withNUL("<html><body><ul><li><p>A@B</p></li><li><p>Third</p></li></ul></body></html>")),
         {QStringLiteral("- ") + kept, QStringLiteral("- Third")}},
    };
    for (const auto& c : cases) {
        const QString markdown = opened(c.path);
        // A search rather than a comparison of the whole Markdown, so each format may lay out its
        // text in its own way. Where the "- " of a list item matters, it is part of the expected
        // words.
        for (const QString& w : c.words) EXPECT_TRUE(markdown.contains(w)) << c.name << ": " << markdown.toStdString();
    }

    // A book's package document: the chapters listed after the byte are read.
    const auto chapter = [](const char* text) {
        // Starting from a QByteArray makes + join the pieces; two plain character pointers can't
        // be added.
        return QByteArray("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>") + text + "</p></body></html>";
    };
    // The byte stands between the two spine entries. A reader that stopped at it would still give
    // the first chapter, so the check for "Second chapter" is the one that shows the loss.
    const QString book = docxtest::writePackage(
        {{QStringLiteral("mimetype"), QByteArray("application/epub+zip")},
         {QStringLiteral("META-INF/container.xml"),
          QByteArray("<?xml version=\"1.0\"?><container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
                     "<rootfiles><rootfile full-path=\"content.opf\"/></rootfiles></container>")},
         {QStringLiteral("content.opf"),
          withNUL("<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\"><metadata/><manifest>"
                  "<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
                  "<item id=\"c2\" href=\"c2.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
                  "<spine><itemref idref=\"c1\"/>@<itemref idref=\"c2\"/></spine></package>")},
         {QStringLiteral("c1.xhtml"), chapter("First chapter")},
         {QStringLiteral("c2.xhtml"), chapter("Second chapter")}},
        QStringLiteral("book.epub"));
    const VTDocxConversion conversion = epubConversionAtPath(book);
    // Stops the test here on a failed conversion, because the checks below dereference the
    // Markdown.
    ASSERT_TRUE(conversion.markdown) << conversion.error.message.toStdString();
    EXPECT_TRUE(conversion.markdown->contains(QLatin1String("First chapter"))) << conversion.markdown->toStdString();
    EXPECT_TRUE(conversion.markdown->contains(QLatin1String("Second chapter"))) << conversion.markdown->toStdString();
}

