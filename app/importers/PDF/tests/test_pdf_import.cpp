/*
 * Checks how VTPDFImport turns a PDF into the text of a document, with a fake host for the
 * document and usually a fake converter. A test sets up the host, calls readForRender or
 * renderPDFDocumentToURL, and lets the event loop run until conversionFinished, because the result
 * comes back after the call has returned. It then compares what the host recorded with the files
 * under the cache folder, whose name is a hash of the PDF's content. The Skim notes source is
 * shared by the process, so a test that installs one relies on the fixture to take it out again.
 */
#include "app/document/FileContentsHash.h"
#include "app/importers/PDF/VTPDFImport.h"
#include "app/importers/PDF/VTSkimNotesSource.h"
#include "tests/support/TimeBounds.h"

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Creates the folders above the file first, so callers can name a path in a folder that doesn't
// exist yet. The ASSERT only leaves this helper: after a failed open the calling test runs on.
void writeText(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// The document side, recording what the import asks of it.
struct FakeHost : VTPDFImportHost {
    QString source, watcher, title = QStringLiteral("report"), docText, assetPath;
    QUrl base, oldBase;
    bool watching = false, shouldReload = false, refreshing = false;
    // `answer` is what askSkimNotesMode returns: the tests use 1 for comments only and 2 for the
    // PDF with its comments. `asks` counts the questions, so a test can prove that the choice was
    // made only once.
    int reloads = 0, asks = 0, answer = 3, streamSetups = 0;
    // Alerts are stored flat, message then informative text, so one alert fills entries 0 and 1.
    QStringList alerts, errorPage, stamps, statuses;
    QStringList foldersInUse;

    bool isPDFImportDocument() const override { return true; }
    QString originalFileLocation() const override { return source; }
    QString origDoc() const override { return {}; }
    QString watcherFolder() const override { return watcher; }
    QString noteTitle() const override { return title; }
    QString text() const override { return docText; }
    void setText(const QString& t) override { docText = t; }
    QUrl baseURL() const override { return base; }
    void setBaseURL(const QUrl& u) override { base = u; }
    void setOldBaseURL(const QUrl& u) override { oldBase = u; }
    void setDocxAssetPath(const QString& p) override { assetPath = p; }
    void setShouldReload(bool r) override { shouldReload = r; }
    bool isWatching() const override { return watching; }
    bool setupAndStartStream() override { ++streamSetups; return watching = true; }
    bool scrivenerCoalescedReloadRefreshing() const override { return refreshing; }
    void setScrivenerCoalescedReloadRefreshing(bool r) override { refreshing = r; }
    void resetBlankPreviewAttempts() override {}
    void queueProcessorReloadFromCompiledText() override { ++reloads; }
    void updateTimestampForPath(const QString& p) override { stamps << p; }
    void showStatusMessage(const QString& m) override { statuses << m; }
    void clearStatusMessage() override { statuses << QString(); }
    void stopSpinner() override {}
    void showErrorPage(const QString& t, const QString& h, const QString& s1, const QString& s2,
                       const QString& s, const QString& s3) override {
        errorPage = {t, h, s1, s2, s, s3};
    }
    void showWarningAlert(const QString& m, const QString& i) override { alerts << m << i; }
    int askSkimNotesMode() override { ++asks; return answer; }
    bool cacheFolderInUseByAnotherDocument(const QString& f) const override { return foldersInUse.contains(f); }
};

// Notes for every PDF: `notes` as given; their Markdown is the default rendering.
struct FakeNotes : VTSkimNotesSource {
    QList<VTSkimNoteData> notes;
    QList<VTSkimNoteData> notesFromPDFAtPath(const QString&) override { return notes; }
};

struct PDFImportTest : ::testing::Test {
    QTemporaryDir dir;
    FakeHost host;
    int conversions = 0;

    void SetUp() override {
        host.watcher = dir.filePath(QStringLiteral("watch"));
        host.source = dir.filePath(QStringLiteral("report.pdf"));
        writeText(host.source, QStringLiteral("%PDF-1.4 first content"));
    }
    void TearDown() override { VTSkimNotesSource::setShared(nullptr); }

    // A converter that writes `markdown` (none: fails with `error`).
    VTPDFImport::Converter fake(std::optional<QString> markdown, QString error = {}) {
        // The closure holds `this` to count its calls, so the fixture has to outlive each
        // conversion started with it. `markdown` and `error` are copied in because the closure
        // runs after fake has returned.
        return [this, markdown, error](const QString&, const QString& destination, QString* assets, QString* err)
                   -> std::optional<QString> {
            ++conversions;
            if (!markdown) {
                if (err) *err = error;
                return std::nullopt;
            }
            writeText(destination, *markdown);
            const QString folder = QFileInfo(destination).absolutePath() + QStringLiteral("/assets");
            QDir().mkpath(folder);
            if (assets) *assets = folder;
            return markdown;
        };
    }

    // wait counts only signals that arrive while it runs, so this must be called right after the
    // conversion is started and before anything else runs the event loop. Otherwise the signal may
    // already have passed and the wait times out.
    bool waitForConversion(VTPDFImport& import) {
        QSignalSpy spy(&import, &VTPDFImport::conversionFinished);
        return spy.wait(testsupport::kEndsWithinMillis);
    }
};

}  // namespace

// The path test has to work on whole components. A name that merely begins with the folder's name
// is outside: for a folder 123, both 1231 and 123-old share the prefix and are refused, while
// assets/../report.md is accepted because it resolves to a file inside.
TEST_F(PDFImportTest, CacheFolderIsNamedByContentAndRecognisedByComponent) {
    VTPDFImport import(host);
    const QString expected = host.watcher + QStringLiteral("/PDF/") + QString::number(VTNSString::hashedContents(host.source));
    EXPECT_EQ(import.pdfImportCacheDirectory(), expected);
    EXPECT_TRUE(import.isPDFImportCachePath(expected));
    EXPECT_TRUE(import.isPDFImportCachePath(expected + QStringLiteral("/report.md")));
    EXPECT_TRUE(import.isPDFImportCachePath(expected + QStringLiteral("/assets/../report.md")));
    EXPECT_FALSE(import.isPDFImportCachePath(expected + QStringLiteral("1")));
    EXPECT_FALSE(import.isPDFImportCachePath(expected + QStringLiteral("-old/report.md")));
    EXPECT_FALSE(import.isPDFImportCachePath(QString()));
    EXPECT_FALSE(import.isPDFImportCachePath(host.source));

    // An unreadable source hashes to 0, which names the folder 1.
    host.source = dir.filePath(QStringLiteral("missing.pdf"));
    EXPECT_EQ(import.pdfImportCacheDirectory(), host.watcher + QStringLiteral("/PDF/1"));
}

TEST_F(PDFImportTest, FirstReadShowsPlaceholderThenConvertedText) {
    VTPDFImport import(host);
    import.setConverter(fake(QStringLiteral("# Report\n\nBody")));
    QSignalSpy spy(&import, &VTPDFImport::conversionFinished);
    // The first read doesn't wait for the converter: it returns the placeholder at once, and the
    // reload counted below brings the converted text in later.
    EXPECT_EQ(import.readForRender(), QString::fromLatin1(VTPDFImport::kPlaceholder));
    EXPECT_EQ(import.skimNotesMode(), VTPDFImport::PDFOnly);
    EXPECT_EQ(host.asks, 0);
    EXPECT_TRUE(import.pdfImportConversionInProgress());
    EXPECT_EQ(host.base.toLocalFile(), import.convertedFilePath());
    EXPECT_EQ(host.streamSetups, 1);
    ASSERT_TRUE(spy.wait(testsupport::kEndsWithinMillis));
    EXPECT_FALSE(import.pdfImportConversionInProgress());
    EXPECT_EQ(host.docText, QStringLiteral("# Report\n\nBody"));
    EXPECT_EQ(host.reloads, 1);
    EXPECT_EQ(host.assetPath, import.pdfImportCacheDirectory() + QStringLiteral("/assets"));
    EXPECT_EQ(host.stamps, QStringList{host.source});
    EXPECT_EQ(host.statuses.first(), QStringLiteral("Converting"));
    EXPECT_TRUE(host.alerts.isEmpty());

    // A render still working on the placeholder writes its own text after the conversion
    // ended; the render the conversion queued reads the converted text again.
    host.docText = QString::fromLatin1(VTPDFImport::kPlaceholder);
    EXPECT_EQ(import.readForRender(), QStringLiteral("# Report\n\nBody"));
    // In this mode only text equal to the placeholder is replaced by the converted text. Other
    // text in the document is returned as it stands, so a later read doesn't undo an edit.
    host.docText = QStringLiteral("edited by a later pass");
    EXPECT_EQ(import.readForRender(), QStringLiteral("edited by a later pass"));
}

TEST_F(PDFImportTest, FailedConversionAlertsAndFallsBackToTheFile) {
    VTPDFImport import(host);
    import.setConverter(fake(std::nullopt, QStringLiteral("This PDF is password-protected.")));
    import.readForRender();
    // readForRender has already put the placeholder into the converted file. The failing converter
    // writes nothing, so that file is still there for the import to read back.
    ASSERT_TRUE(waitForConversion(import));
    EXPECT_EQ(host.alerts, (QStringList{QStringLiteral("Could not read PDF document"),
                                        QStringLiteral("This PDF is password-protected.")}));
    // The placeholder file is what the document shows.
    EXPECT_EQ(host.docText, QString::fromLatin1(VTPDFImport::kPlaceholder));
    EXPECT_TRUE(host.errorPage.isEmpty());
}

// Calling renderPDFDocumentToURL directly skips the placeholder that readForRender leaves, and the
// folder named here doesn't exist. With no converted text and no file to fall back on, the import
// shows the error page and queues no reload.
TEST_F(PDFImportTest, NothingAtAllGivesTheErrorPage) {
    VTPDFImport import(host);
    import.setConverter(fake(std::nullopt));
    import.renderPDFDocumentToURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("nowhere/report.md"))));
    ASSERT_TRUE(waitForConversion(import));
    // The converter gave an empty error, for which the import puts in a text of its own. value(1)
    // returns an empty string when no alert was recorded, so the check fails instead of reading
    // past the end.
    EXPECT_EQ(host.alerts.value(1), QStringLiteral("Unknown error."));
    ASSERT_EQ(host.errorPage.size(), 6);
    EXPECT_EQ(host.errorPage[0], QStringLiteral("PDF Import Failed"));
    EXPECT_TRUE(host.errorPage[5].startsWith(QStringLiteral("• Open the PDF in a PDF viewer and export a smaller section\n")));
    EXPECT_EQ(host.docText, QString());
    EXPECT_EQ(host.reloads, 0);
}

TEST_F(PDFImportTest, CommentsOnlyWithoutTextNotesNeverConverts) {
    auto notes = std::make_shared<FakeNotes>();
    // The note has a type and no text. That is enough for the import to ask which mode to use.
    notes->notes = {VTSkimNoteData{QStringLiteral("Highlight"), {}, {}, 0, {}, 0, 0}};
    // Notes exist, but none has text.
    struct NoText : FakeNotes {
        QString markdownForNotes(const QList<VTSkimNoteData>&) override { return {}; }
    };
    auto noText = std::make_shared<NoText>();
    noText->notes = notes->notes;
    VTSkimNotesSource::setShared(noText);
    host.answer = 1;
    VTPDFImport import(host);
    import.setConverter(fake(QStringLiteral("never")));
    EXPECT_EQ(import.readForRender(), QStringLiteral("## Notes\n\nThis PDF has no Skim notes with text."));
    EXPECT_EQ(host.asks, 1);
    EXPECT_EQ(import.skimNotesMode(), VTPDFImport::CommentsOnly);
    // The message goes into the converted file as well as into the returned text; with no
    // conversion in this mode, the converter can't fill that file.
    EXPECT_EQ(readText(import.convertedFilePath()), QStringLiteral("## Notes\n\nThis PDF has no Skim notes with text."));
    // Decided once per document.
    import.readForRender();
    EXPECT_EQ(host.asks, 1);
    EXPECT_EQ(conversions, 0);
}

TEST_F(PDFImportTest, PDFWithCommentsAppendsNotesOnceAndWritesThem) {
    auto notes = std::make_shared<FakeNotes>();
    // The note's numbers are all 0, yet the heading below reads Page 1: pages count from 0 in the
    // note and from 1 in the text.
    notes->notes = {VTSkimNoteData{QStringLiteral("Text"), QStringLiteral("Check this"), {}, 0, {}, 0, 0}};
    VTSkimNotesSource::setShared(notes);
    host.answer = 2;
    VTPDFImport import(host);
    import.setConverter(fake(QStringLiteral("Converted body")));
    import.readForRender();
    ASSERT_TRUE(waitForConversion(import));
    const QString withNotes = host.docText;
    EXPECT_TRUE(withNotes.startsWith(QStringLiteral("Converted body\n\n")));
    EXPECT_TRUE(withNotes.contains(QStringLiteral("# Notes\n\n## Page 1\n\n**Check this**")));
    EXPECT_EQ(readText(import.convertedFilePath()), withNotes);
    // A later read appends again: the earlier section is replaced, not doubled.
    EXPECT_EQ(import.readForRender(), withNotes);
}

TEST_F(PDFImportTest, CacheFolderFollowsARewriteOfTheSameSize) {
    VTPDFImport import(host);
    // Both texts are 13 bytes long, so the size can't reveal the rewrite and the modification time
    // has to.
    writeText(host.source, QStringLiteral("%PDF-1.4 aaaa"));
    const QString first = import.pdfImportCacheDirectory();
    EXPECT_EQ(import.pdfImportCacheDirectory(), first);
    // Same size, later modification time: the content is hashed again.
    writeText(host.source, QStringLiteral("%PDF-1.4 bbbb"));
    QFile file(host.source);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Two quick writes can get the same file time, so the time is moved 5 seconds ahead to make
    // the change show. setFileTime needs an open file, and ReadWrite opens it without cutting its
    // content.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    const QString second = import.pdfImportCacheDirectory();
    EXPECT_NE(second, first);
    EXPECT_EQ(second, host.watcher + QStringLiteral("/PDF/") + QString::number(VTNSString::hashedContents(host.source)));
}

TEST_F(PDFImportTest, ChangedPDFReplacesItsEarlierCacheFolder) {
    VTPDFImport import(host);
    import.setConverter(fake(QStringLiteral("first")));
    import.readForRender();
    ASSERT_TRUE(waitForConversion(import));
    const QString first = import.pdfImportCacheDirectory();

    // 23 bytes against the 22 written by SetUp: the size differs, so this test needs no shifted
    // file time. The third content has 22 bytes again and differs from the second in the same way.
    writeText(host.source, QStringLiteral("%PDF-1.4 second content"));
    const QString second = import.pdfImportCacheDirectory();
    ASSERT_NE(first, second);
    import.renderPDFDocumentToURL(QUrl::fromLocalFile(import.convertedFilePath()));
    ASSERT_TRUE(waitForConversion(import));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second + QStringLiteral("/report.md")));

    // A folder another open document previews from stays.
    host.foldersInUse << second;
    writeText(host.source, QStringLiteral("%PDF-1.4 third content"));
    import.renderPDFDocumentToURL(QUrl::fromLocalFile(import.convertedFilePath()));
    ASSERT_TRUE(waitForConversion(import));
    EXPECT_TRUE(QFileInfo::exists(second));
}

TEST_F(PDFImportTest, CoalescedReloadWithSameTextOnlyRecordsTheStamp) {
    VTPDFImport import(host);
    import.setConverter(fake(QStringLiteral("same")));
    // The document already holds what the converter will return, which is the condition for
    // leaving out the reload.
    host.docText = QStringLiteral("same");
    host.refreshing = true;
    import.renderPDFDocumentToURL(QUrl::fromLocalFile(import.convertedFilePath()));
    ASSERT_TRUE(waitForConversion(import));
    EXPECT_EQ(host.reloads, 0);
    // No render follows here to clear the flag, so the import has to do it; left set, the document
    // would still count as refreshing.
    EXPECT_FALSE(host.refreshing);
    EXPECT_EQ(host.stamps, QStringList{host.source});
}

TEST_F(PDFImportTest, DocumentGoneDuringConversionDropsTheResult) {
    auto import = std::make_unique<VTPDFImport>(host);
    import->setConverter(fake(QStringLiteral("late")));
    import->renderPDFDocumentToURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("x/report.md"))));
    import.reset();
    // The sender is destroyed, so there is no conversionFinished to wait for. qWait runs the event
    // loop for 300 ms, in which a result still delivered would reach the host, which outlives the
    // import.
    QTest::qWait(300);
    EXPECT_EQ(host.reloads, 0);
    EXPECT_NE(host.docText, QStringLiteral("late"));
}

#ifdef VANTRY_HAVE_PDFScribe
TEST_F(PDFImportTest, DefaultConverterRunsPDFScribe) {
    // A one-page PDF with one line of text in a standard font.
    const QByteArray content = "BT /F1 12 Tf 72 720 Td (Hello from a PDF) Tj ET";
    // An object's number is its place in the list plus 1, and the references rely on it: `3 0 R`
    // is the third entry. Adding an entry also changes the counts in the xref header and the
    // trailer.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended. The header line has 9 bytes, so
        // object 1 starts at byte 9 and its xref entry reads 0000000009.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Six entries: the free entry 0 and the five objects. Each must be exactly 20 bytes, line end
    // included, which is why there is a space before the newline.
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    for (qsizetype o : offsets) pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    QFile f(host.source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pdf);
    f.close();

    VTPDFImport import(host);
    import.readForRender();
    ASSERT_TRUE(waitForConversion(import));
    EXPECT_EQ(host.docText, QStringLiteral("Hello from a PDF"));
    EXPECT_TRUE(QFileInfo(host.assetPath).isDir());
}
#endif
