// A PDF opened as a live document: the render shows the placeholder, the conversion's text
// follows, the watch questions are answered by the document's import, and a changed PDF
// converts again into its own cache folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <sys/stat.h>

#include "app/document/VTScrivenerPreviewState.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/importers/PDF/VTDocumentPDFImport.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace std::chrono_literals;
using doctest::LogCapture;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// Opens report.pdf from a scratch folder as a live document, with a converter whose output the
// test chooses and whose runs it counts. The converter captures the fixture, so TearDown has to
// get rid of the document while the fixture still exists.
struct DocumentPDFImportTest : ::testing::Test {
    QString dir = scratchDir("pdfdoc");
    std::shared_ptr<VTDocumentServices> services = std::make_shared<VTDocumentServices>();
    std::unique_ptr<MarkdownDocument> doc;
    QString pdf;
    int conversions = 0;
    QString nextMarkdown = QStringLiteral("# Report\n\nFirst text.\n");

    void SetUp() override {
        MarkdownDocument::setServices(services);
        MultiMarkdown::VTInstallProcessorServices();
        // Fixes the Markdown processor, so the HTML the tests search does not depend on another
        // default.
        platform::UserDefaults::standardUserDefaults().setObject(QStringLiteral("CommonMark (GFM)"),
                                                                 QStringLiteral("defaultProcessor"));
        // These bytes need not form a readable PDF, as the converter below never opens the file.
        // Their content still matters, because its hash names the cache folder.
        pdf = writeFile(dir + "/report.pdf", "%PDF-1.4 first content");
        doc = std::make_unique<MarkdownDocument>();
        ASSERT_TRUE(doc->readFromURL(QUrl::fromLocalFile(pdf)));
        ASSERT_TRUE(doc->isPDFImportDocument());
        // The conversion is ours: it writes what the test says into the converted file.
        VTDocumentPDFImport::forDocument(doc.get())->pdfImport().setConverter(
            [this](const QString&, const QString& destination, QString* assets, QString*) -> std::optional<QString> {
                // Runs on the import's worker thread. The tests read the count only after the
                // converted text has shown up in the HTML.
                ++conversions;
                writeFile(destination, nextMarkdown.toUtf8());
                const QString folder = QFileInfo(destination).absolutePath() + QStringLiteral("/assets");
                QDir().mkpath(folder);
                if (assets) *assets = folder;
                return nextMarkdown;
            });
    }
    void TearDown() override {
        // A test may call TearDown itself; doc is empty after that, and the framework's own call
        // returns here.
        if (!doc) return;
        doc->close();
        // Ownership leaves the unique_ptr because deleteLater will delete the document; the
        // QPointer turns null when that has happened.
        QPointer<MarkdownDocument> watched(doc.release());
        watched->deleteLater();
        waitUntil(
            [&] {
                // Deferred deletions are sent by name, since ordinary event processing outside a
                // running event loop can leave them pending.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return watched.isNull();
            },
            testsupport::kEndsWithin);
    }
    // False when the text has not appeared within 60 seconds, so a test should assert on it before
    // looking at results.
    bool htmlShows(const QString& text) {
        return waitUntil([&] { return doc->renderTexts().html().contains(text); }, 60s);
    }
};

}  // namespace

TEST_F(DocumentPDFImportTest, RendersThePlaceholderThenTheConvertedText) {
    LogCapture log;
    doc->loadFromBaseURL();
    ASSERT_TRUE(htmlShows(QStringLiteral("First text.")));
    // A single conversion must serve the placeholder render and the one that follows it.
    EXPECT_EQ(conversions, 1);
    EXPECT_GE(log.count("Rendering PDF import to URL"), 1);
    EXPECT_TRUE(doc->text().startsWith(QStringLiteral("# Report")));

    // The document renders its converted file, inside the import's cache folder.
    VTDocumentPDFImport* import = VTDocumentPDFImport::forDocument(doc.get(), false);
    // With false as its second argument the lookup can answer null, so the pointer is checked
    // before use.
    ASSERT_TRUE(import);
    const QString converted = doc->baseURL().toLocalFile();
    EXPECT_EQ(QFileInfo(converted).fileName(), QStringLiteral("report.md"));
    EXPECT_EQ(QFileInfo(converted).absolutePath(), import->pdfImport().pdfImportCacheDirectory());
    EXPECT_TRUE(doc->watch().watching());

    // The watch asks the document's import.
    EXPECT_EQ(services->pdfImportSourcePath(*doc), QFileInfo(pdf).absoluteFilePath());
    // The converted file counts as a cache path and the PDF itself does not, though both belong to
    // the same document.
    EXPECT_TRUE(services->isPDFImportCachePath(*doc, converted));
    EXPECT_FALSE(services->isPDFImportCachePath(*doc, pdf));
    EXPECT_FALSE(services->pdfImportConversionInProgress(*doc));
}

TEST_F(DocumentPDFImportTest, AChangedPDFConvertsAgainIntoItsOwnFolder) {
    doc->loadFromBaseURL();
    ASSERT_TRUE(htmlShows(QStringLiteral("First text.")));
    // Noted before the PDF changes, because the base URL moves to the new folder afterwards.
    const QString firstFolder = QFileInfo(doc->baseURL().toLocalFile()).absolutePath();

    // The new content is 23 bytes against 22 before. The import hashes a file again when its size
    // or time changes, so the differing length is enough even if both writes carry the same time.
    writeFile(pdf, "%PDF-1.4 second content");
    nextMarkdown = QStringLiteral("# Report\n\nSecond text.\n");
    services->scheduleWatchReloadForExternalDocument(*doc);
    services->scheduleWatchReloadForExternalDocument(*doc);  // coalesced into one
    ASSERT_TRUE(htmlShows(QStringLiteral("Second text.")));
    // One conversion for the opening and one for the two reload requests together; 3 would mean
    // that each request converted.
    EXPECT_EQ(conversions, 2);
    const QString secondFolder = QFileInfo(doc->baseURL().toLocalFile()).absolutePath();
    EXPECT_NE(secondFolder, firstFolder);
    // The earlier conversion's folder goes once the new one has text.
    EXPECT_FALSE(QFileInfo::exists(firstFolder));
    // The flag must be down again after the reload, whose new text has been shown by now.
    EXPECT_FALSE(VTScrivenerPreviewState::of(*doc).scrivenerCoalescedReloadRefreshing());
}

TEST_F(DocumentPDFImportTest, APDFRewrittenInPlaceConvertsAgain) {
    doc->loadFromBaseURL();
    ASSERT_TRUE(htmlShows(QStringLiteral("First text.")));
    // This test requests no reload itself, so the second conversion depends on the watch being
    // active.
    ASSERT_TRUE(doc->watch().watching());
    // The PDF's own application saves over the same file (same inode, no rename).
    auto inode = [this] {
        struct stat st {};
        // A failed stat gives 0 instead of an inode number.
        return ::stat(QFile::encodeName(pdf).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t before = inode();
    // Set before the file is written, since the watch may start the conversion as soon as the
    // write is seen.
    nextMarkdown = QStringLiteral("# Report\n\nSecond text.\n");
    writeFile(pdf, "%PDF-1.4 second content, written over the first");
    // Confirms the premise: had the write replaced the file, the test would be about a rename and
    // not a save in place.
    ASSERT_EQ(inode(), before);
    ASSERT_TRUE(htmlShows(QStringLiteral("Second text.")));
    EXPECT_EQ(conversions, 2);
    // The second text must replace the first, not follow it.
    EXPECT_FALSE(doc->renderTexts().html().contains(QStringLiteral("First text.")));
}

TEST_F(DocumentPDFImportTest, TheImportGoesWithItsDocument) {
    // Kept only as a key for the lookup; after TearDown it points to a deleted document.
    MarkdownDocument* raw = doc.get();
    ASSERT_TRUE(VTDocumentPDFImport::forDocument(raw, false));
    // Called early so that the deletion is over before the lookup below; the later call by the
    // framework then has nothing to do.
    TearDown();
    EXPECT_EQ(VTDocumentPDFImport::forDocument(raw, false), nullptr);
}

#ifdef VANTRY_HAVE_PDFScribe
namespace {

// A one-page PDF with one line of text; `startxrefShift` moves where its trailer says the table
// stands, `entryShift` moves every object's entry in it (either sends its reader past the table).
QByteArray onePagePDF(int startxrefShift, int entryShift) {
    // The stream's /Length is computed from this text, so changing the words keeps the object
    // consistent.
    const QByteArray content = "BT /F1 12 Tf 72 720 Td (Words of a damaged file) Tj ET";
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The byte where "N 0 obj" begins, which is what the table must list. The header takes 9
        // bytes, so object 1 stands at 9.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    // An entry is exactly 20 bytes: ten digits, a space, five digits, a space, the letter, and a
    // two-byte line end. With entryShift 5, object 1 is listed at 0000000014 and not at
    // 0000000009.
    for (qsizetype o : offsets) pdf += QByteArray::number(o + entryShift).rightJustified(10, '0') + " 00000 n \n";
    // "xref" and the "0 6" line take 9 bytes together, so a startxrefShift of 9 points at the
    // first entry and not at the keyword.
    pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref + startxrefShift) + "\n%%EOF\n";
    return pdf;
}

}  // namespace

// A PDF whose cross-reference table is wrong still reads, as its reader rebuilds the table;
// the status bar says that the file was damaged and repaired, and says nothing for a sound one.
TEST_F(DocumentPDFImportTest, ADamagedPDFThatStillReadsSaysItWasRepaired) {
    struct Case {
        const char* name;
        int startxrefShift, entryShift;
        bool damaged;
    };
    // Each case changes one shift at most, so a failure tells which kind of damage was missed. No
    // converter is set here: the documents go through the default one, which reads the file.
    for (const Case& c : {Case{"sound", 0, 0, false}, Case{"a trailer that misses its table", 9, 0, true},
                          Case{"entries that miss their objects", 0, 5, true}}) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir + "/" + c.name + ".pdf", onePagePDF(c.startxrefShift, c.entryShift));
        auto opened = std::make_unique<MarkdownDocument>();
        ASSERT_TRUE(opened->readFromURL(QUrl::fromLocalFile(path)));
        opened->loadFromBaseURL();
        // Expected and not asserted, so that a failing case still closes its document and the
        // remaining cases run.
        EXPECT_TRUE(waitUntil([&] { return opened->renderTexts().html().contains("Words of a damaged file"); }, 60s));
        const VTDocumentStatus& status = VTDocumentStatus::of(*opened);
        // The sound file must leave the status empty, which shows that the notice is not given for
        // just any PDF.
        EXPECT_EQ(status.fullStatusMessage().toStdString(), c.damaged ? VTPDFImport::kRepairedHeadline : "");
        EXPECT_EQ(status.statusMessageVerbose().contains("This PDF is damaged"), c.damaged)
            << status.statusMessageVerbose().toStdString();
        // The fixture's TearDown handles only its own doc, so a document opened here is closed and
        // waited for within its case.
        opened->close();
        QPointer<MarkdownDocument> watched(opened.release());
        watched->deleteLater();
        waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return watched.isNull();
            },
            testsupport::kEndsWithin);
    }
}
#endif
