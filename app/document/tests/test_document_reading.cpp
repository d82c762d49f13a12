/*
 * Checks what a MarkdownDocument concludes from the file or folder it is given, and what it passes
 * on to its window. Most of the tests write a small file or package into a scratch folder, read it
 * with readFromURL and compare the resulting flags, names and messages; others hand the name and
 * type straight to setKindFlags and need no file. PlainWindow records the window calls, and
 * VoodooPadBridge plays the scripted application. A window must be detached before it goes out of
 * scope, and the shared bridge is taken out again after use.
 */
#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/document/DocumentFileTypes.h"
#include "app/document/DocumentNames.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTDocumentController.h"
#include "app/document/VTOtherAppSources.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/pipeline/MarsEditVoodooPadSources.h"
#include "app/document/VTTextBundle.h"
#include "tests/support/TestSupport.h"

using namespace doctest;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// A window without a page, for what reading tells the window.
class PlainWindow : public VTDocumentWindow {
  public:
    QWidget widget;
    // Every call is kept, not just the latest, so a message shown twice fails the size checks.
    QStringList messages, colors;
    QList<bool> exportStates;
    int htmlHidden = 0;
    // A window may have no page at all, so the document has to do its status and export calls
    // without one.
    platform::WebView* previewWebView() override { return nullptr; }
    QWidget* windowWidget() override { return &widget; }
    // Short note and longer text are joined as "note|text", which lets one string comparison cover
    // both and their order.
    void showStatusMessage(const QString& m, const QString& v) override { messages << m + "|" + v; }
    void colorStatusMessage(const QString& c) override { colors << c; }
    void setExportEnabled(bool e) override { exportStates << e; }
    void hideHTMLInterfaceElements() override { ++htmlHidden; }
};

QString makeFolder(const QString& path) {
    QDir().mkpath(path);
    return path;
}

// VoodooPad running, with one page open.
class VoodooPadBridge : public VTAppScriptingBridge {
  public:
    QString pageName = "Home";
    QString pageText;
    // Only this one bundle identifier counts as running; for any other the list is empty.
    QList<VTRunningApplication> runningApplicationsWithBundleIdentifier(
        const QString& id) override {
        if (id == "com.flyingmeat.VoodooPad5") return {VTRunningApplication{"VoodooPad", 42, true}};
        return {};
    }
    VTScriptResult runAppleScript(const QString& source) override {
        VTScriptResult r;
        r.hasResult = true;
        // Scripts are told apart by their wording: one that asks for the current page name gets
        // pageName, and every other gets pageText. Rewording that query in the document code would
        // make the page text come back as the name.
        r.stringValue = source.contains("current page name of document 1") ? pageName : pageText;
        return r;
    }
};

}  // namespace

TEST(DocumentReading, KindsTitlesAndQuickLookByFile) {
    const QString dir = scratchDir();
    const QString verbose =
        "This document is not a recognized format and has been opened as a "
        "Quick Look preview.";
    const QString docVerbose = "DOC files are not compatible with Vantry";
    // The name decides, not the content: "notes.xyz" holds plain text and still becomes a Quick
    // Look preview, while "notes" without an extension opens normally. "notes.MD" shows that the
    // case of the extension does not matter.
    const struct {
        QString path;
        bool quickLook;
        QString message;  // what the status shows ("" for nothing)
        QString note;     // the one-line note before it
    } cases[] = {
        {writeFile(dir + "/notes.MD", "# x"), false, "", ""},
        {writeFile(dir + "/notes", "plain"), false, "", ""},
        {writeFile(dir + "/pic.svg", "<svg/>"), false, "", ""},
        {writeFile(dir + "/notes.xyz", "hello, text inside"), true, verbose,
         "Not a Markdown File - Preview only, cannot export"},
        {writeFile(dir + "/report.doc", "\xd0\xcf\x11\xe0"), true, docVerbose,
         "To open this file in Vantry, please re-save it as a DOCX file"},
        {writeFile(dir + "/scan.pdf", "%PDF-1.4"), false, "", ""},
    };
    for (const auto& c : cases) {
        MarkdownDocument doc;
        ASSERT_TRUE(doc.readFromURL(QUrl::fromLocalFile(c.path))) << c.path.toStdString();
        EXPECT_EQ(doc.kind().isQuickLookPreview, c.quickLook) << c.path.toStdString();
        // The window is attached after reading, so the document has to remember its status and
        // deliver it on attachment.
        PlainWindow window;
        doc.setDocumentWindow(&window);
        if (c.quickLook) {
            ASSERT_EQ(window.messages.size(), 1);
            // Only the beginning is compared, so the long text may go on after the expected part.
            EXPECT_TRUE(window.messages[0].startsWith(c.note + "|" + c.message))
                << window.messages[0].toStdString();
            EXPECT_EQ(window.colors, QStringList{"FF0000"});
            EXPECT_EQ(window.exportStates, QList<bool>{false});
        } else {
            EXPECT_TRUE(window.messages.isEmpty()) << c.path.toStdString();
            // Exactly one call, and it enables export: an ordinary document reports its state too
            // rather than staying silent.
            EXPECT_EQ(window.exportStates, QList<bool>{true});
        }
        // The window is declared after the document and so destroyed first; without this call the
        // document would be left pointing at a dead window.
        doc.setDocumentWindow(nullptr);
    }
    // A path with nothing behind it makes reading fail instead of giving an empty document.
    MarkdownDocument missing;
    EXPECT_FALSE(missing.readFromURL(QUrl::fromLocalFile(dir + "/nothing.md")));
}

TEST(DocumentReading, KindFlagsReadEachOtherInTableOrder) {
    const QString dir = scratchDir();
    MarkdownDocument highland;
    // The content is one letter and no archive, so all the flags below follow from the name. One
    // extension sets several: text pack, text bundle and Fountain.
    ASSERT_TRUE(highland.readFromURL(QUrl::fromLocalFile(writeFile(dir + "/Play.highland", "z"))));
    EXPECT_TRUE(highland.kind().isHighlandDocument && highland.kind().isTextPack && highland.kind().isTextBundle &&
                highland.isFountainDocument());
    EXPECT_FALSE(highland.isPDFImportDocument() || highland.kind().isQuickLookPreview);

    MarkdownDocument mindNode;
    // The arguments are extension, file name, path and type identifier. Nothing is on disk here,
    // as the flags are worked out from these strings alone.
    mindNode.setKindFlags("mindnode", "Map.mindnode", dir + "/Map.mindnode", QString());
    EXPECT_TRUE(mindNode.kind().isTextBundle);
    // The text bundle flag is wider than this test: a mind map carries the flag without being a
    // text bundle package.
    EXPECT_FALSE(VTTextBundle::of(mindNode).vt_isPackageTextBundle());

    MarkdownDocument pdf;
    // No type identifier is given, so the extension is enough to make this a PDF import.
    pdf.setKindFlags("pdf", "a.pdf", dir + "/a.pdf", QString());
    EXPECT_TRUE(pdf.isPDFImportDocument());
    MarkdownDocument word;  // a Word file whose type says PDF is still Word
    word.setKindFlags("docx", "a.docx", dir + "/a.docx", "com.adobe.pdf");
    EXPECT_TRUE(word.kind().isDOCXDocument);
    EXPECT_FALSE(word.isPDFImportDocument());

    MarkdownDocument bear;
    // The extension is ordinary Markdown; it is the BearTemp folder in the path that marks the
    // note.
    bear.setKindFlags("md", "x.md", "/tmp/BearTemp.abc/x.md", QString());
    EXPECT_TRUE(bear.kind().isBearNote);
    // Neither this file nor the .txt one exists, so the type has to come from the extension.
    EXPECT_EQ(vtdocument::typeIdentifierForURL(QUrl::fromLocalFile(dir + "/a.opml")),
              "org.opml.opml");
    EXPECT_TRUE(vtdocument::typeConformsToPlainText(
        vtdocument::typeIdentifierForURL(QUrl::fromLocalFile(dir + "/a.txt"))));
}

TEST(DocumentReading, FoldersAreWatchedButPackagesAreNot) {
    const QString dir = scratchDir();
    MarkdownDocument folder;
    ASSERT_TRUE(folder.readFromURL(QUrl::fromLocalFile(makeFolder(dir + "/Notes"))));
    EXPECT_TRUE(folder.isFolder() && folder.origDocIsFolder());
    EXPECT_EQ(folder.watchFolderTitle(), "Notes");
    // Both are real directories on disk, and only their extension keeps them from being treated as
    // folders to watch.
    for (const char* package : {"/Project.scriv", "/Book.textbundle"}) {
        const QString path = makeFolder(dir + package);
        writeFile(path + "/text.md", "x");
        MarkdownDocument doc;
        ASSERT_TRUE(doc.readFromURL(QUrl::fromLocalFile(path)));
        EXPECT_FALSE(doc.isFolder() || doc.origDocIsFolder()) << package;
    }
    // Reads the package that the loop above left on disk, so this part has to come after it.
    MarkdownDocument bundle;
    ASSERT_TRUE(bundle.readFromURL(QUrl::fromLocalFile(dir + "/Book.textbundle")));
    EXPECT_EQ(bundle.displayName(), "Book");
    EXPECT_EQ(VTTextBundle::of(bundle).textBundleTitle(), "Book");
}

TEST(DocumentReading, HtmlDocumentsLoseTheirMarkdownControls) {
    MarkdownDocument doc;
    PlainWindow window;
    // Attached before reading this time, so the controls have to be hidden during the read, and
    // only once.
    doc.setDocumentWindow(&window);
    ASSERT_TRUE(doc.readFromURL(QUrl::fromLocalFile(writeFile(scratchDir() + "/p.php", "<p>"))));
    EXPECT_TRUE(doc.isHTML());
    EXPECT_EQ(window.htmlHidden, 1);
    doc.setDocumentWindow(nullptr);
}

TEST(DocumentReading, TransientPreviewsAreNamedAfterTheirSource) {
    const QString dir = scratchDir();
    // The title is the part before the double underscore, here "Draft"; the rest of the name marks
    // the file as a transient streaming preview.
    const QString streaming = writeFile(dir + "/Draft__vantry.streamingpreview.vttransient", "t");
    MarkdownDocument doc;
    ASSERT_TRUE(doc.readFromURL(QUrl::fromLocalFile(streaming)));
    EXPECT_TRUE(doc.isTransient());
    EXPECT_TRUE(doc.vt_isStreamingPreviewDocument());
    EXPECT_EQ(doc.displayName(), "Draft");
    EXPECT_EQ(doc.noteTitle(), "Draft");
    // Two ways to have no source name: nothing stands before the underscores, or the extension is
    // not the transient one. Both give a null string.
    EXPECT_TRUE(vtdocument::VTTransientDocumentSourceName(dir + "/__x.vttransient").isNull());
    EXPECT_TRUE(vtdocument::VTTransientDocumentSourceName(dir + "/a__b.md").isNull());
}

TEST(DocumentReading, VoodooPadPageImagesPointIntoThePackage) {
    // The spaces in the package name and in "a 1" are deliberate, as they must come out
    // percent-encoded in the links.
    const QString package = makeFolder(scratchDir() + "/Wiki Book.vpdoc");
    writeFile(package + "/pages/a 1/page.plist",
              "<plist><dict><key>n</key><string>photo.png</string></dict></plist>");
    auto bridge = std::make_shared<VoodooPadBridge>();
    // Only photo.png is named in a page.plist of the package; other.png is not, so its link has to
    // stay as written.
    bridge->pageText = "See ![x](photo.png) and ![y](other.png).";
    VTAppScriptingBridge::setShared(bridge);
    MarkdownDocument doc;
    ASSERT_TRUE(doc.readFromURL(QUrl::fromLocalFile(package)));
    const QStringList page = VTOtherAppSources::getVoodooPadPage(doc);
    ASSERT_EQ(page.size(), 2);
    EXPECT_EQ(page[0], "Home");
    // The link leads to the plist's path without its extension, which is where the image data
    // belongs: "pages/a 1/page" for "pages/a 1/page.plist".
    QString expected = package + "/pages/a 1/page";
    expected.replace(" ", "%20");
    EXPECT_EQ(page[1], "See ![x](" + expected + ") and ![y](other.png).");

    // Without a page name the result is a notice, even though the bridge would still return page
    // text.
    bridge->pageName.clear();
    EXPECT_TRUE(VTOtherAppSources::getVoodooPadPage(doc)[1].startsWith("### No content"));
    // With the bridge gone the application counts as not running, and the result still has a
    // second entry that says so.
    VTAppScriptingBridge::setShared(nullptr);
    EXPECT_TRUE(VTOtherAppSources::getVoodooPadPage(doc)[1].startsWith("### VoodooPad is not running"));
}
