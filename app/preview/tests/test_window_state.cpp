// The per-document state of a window: built, saved synchronously, read back in the restore
// order, with wrong types counting as missing and alternate views kept apart. Real state
// files in the test's support folder.
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/document/DocumentStateManager.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/preview/VTPreviewOutline.h"
#include "app/document/MarkdownDocument.h"
#include "app/pipeline/VTRenderCompletion.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentViews.h"
#include "app/document/VTDocumentWindowState.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/processing/FrontEndServices.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

QVariantMap entry(const QString& id, const QString& resource) {
    return {{"identifier", id}, {"name", resource}, {"bundleResource", resource},
            {"isBuiltin", true}, {"enabled", true}};
}

// The list is public and mutable, so a test can reorder the styles after a state has been saved. A
// style's index is its position in this list, while its identifier moves with it.
class TestStyles : public processing::StyleManager {
  public:
    QVariantList entries{entry("b-alpine", "alpine"), entry("b-ink", "ink"),
                         entry("b-meadow", "meadow"), entry("b-github", "github")};
    QVariantList orderedEntries() override { return entries; }
};

// Replaces the process-wide front end and document services, so each test calls it first and gets
// a fresh list in the order above. The caller shares the installed object, so changes to its
// entries are seen by the code under test.
std::shared_ptr<TestStyles> installStyles() {
    auto styles = std::make_shared<TestStyles>();
    processing::FrontEndServices services;
    services.styleManager = styles;
    processing::setFrontEndServices(services);
    // Renders are not needed here.
    class NoRender : public VTDocumentServices {
        void startRender(MarkdownDocument& d) override {
            // Reports success at once, so that a document that asks for a render is not left with
            // one outstanding.
            VTRenderCompletion::of(d).vtProcessorOperationDidFinish(true);
        }
    };
    MarkdownDocument::setServices(std::make_shared<NoRender>());
    return styles;
}

// Supplies a real widget for the geometry and no web view. The tests declare it after the
// document, so it is destroyed first; they therefore detach it with setDocumentWindow(nullptr)
// before it goes out of scope.
class FakeWindow : public VTDocumentWindow {
  public:
    QWidget widget;
    platform::WebView* previewWebView() override { return nullptr; }
    QWidget* windowWidget() override { return &widget; }
};

// Asks the manager that installStyles put in place, so that call has to come first.
QString builtin(const QString& name) {
    return processing::frontEndServices()->styleManager->builtinStylesheetPath(name);
}

// Two calls with one path give two independent documents on the same file, which the tests of
// alternate views and snapshots rely on.
std::unique_ptr<MarkdownDocument> documentAt(const QString& path) {
    auto doc = std::make_unique<MarkdownDocument>();
    doc->setFileURL(QUrl::fromLocalFile(path));
    doc->setBaseURL(QUrl::fromLocalFile(path));
    doc->setOrigDoc(path);
    return doc;
}

DocumentStateManager& store() {
    return DocumentStateManager::sharedManager();
}

QVariantMap frame(double x, double y, double w, double h) {
    return {{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

}  // namespace

TEST(WindowState, MovedStyleIsFoundByIdentifierAndSmallFramesAreIgnored) {
    auto styles = installStyles();
    const QString path = writeFile(scratchDir() + "/moved.md", "# Moved\n");
    auto doc = documentAt(path);
    // Written straight to the store, so the restore below has to read these values back and cannot
    // find them in the document. The view identifier and the final flag must match those of the
    // document being restored.
    ASSERT_TRUE(store().saveStateUpdatesSynchronously(
        {{"previewStyleTag", 3},
         {"previewStyleIdentifier", "b-github"},
         {"previewStylePath", ""},
         {"windowFrame", frame(10, 20, 300, 500)},
         {"outlineStyleTag", 2}},
        doc->fileURL(), VTDocumentViews::of(*doc).viewInstanceID(), false));
    // The stored tag 3 now leads to ink, while the stored identifier b-github leads to index 1.
    // The two disagree, so the expected index 1 shows that the identifier decides.
    std::swap(styles->entries[1], styles->entries[3]);  // github now at 1
    FakeWindow window;
    // Set before the restore and unlike the stored frame in position and size, so that applying
    // any part of that frame would show.
    window.widget.setGeometry(50, 60, 700, 600);
    doc->setDocumentWindow(&window);
    VTDocumentWindowState::of(*doc).restorePerDocumentUIState();
    EXPECT_EQ(VTPreviewStyleState::of(*doc).activePreviewStyleIndex(), 1);
    EXPECT_EQ(VTPreviewStyleState::of(*doc).cssPath(), builtin("github"));
    EXPECT_EQ(window.widget.geometry(), QRect(50, 60, 700, 600));  // 300 wide: ignored
    // Outline tag 2 stands for the APA mode, as tag 1 does for the decimal one in the tests below.
    EXPECT_TRUE(VTDocumentSettings::of(*doc).outlineModeAPA());
    doc->setDocumentWindow(nullptr);
}

TEST(WindowState, FramesAreKeptInsideTheScreen) {
    installStyles();
    auto doc = documentAt(writeFile(scratchDir() + "/frame.md", "x\n"));
    FakeWindow window;
    doc->setDocumentWindow(&window);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    // The frame starts near the right edge and hangs over it. With an available area 1920 wide
    // from 0, right() is 1919, so the frame would run from 1819 to 2318 and has to move left by at
    // least 399 pixels.
    VTDocumentWindowState::of(*doc).applyPerDocumentUIState(
        {{"windowFrame", frame(area.right() - 100, area.top(), 500, 400)}});
    EXPECT_TRUE(area.contains(window.widget.geometry())) << area.width();
    // The frame is moved and not shrunk, which takes an available area of at least 500 by 400.
    EXPECT_EQ(window.widget.geometry().size(), QSize(500, 400));
    doc->setDocumentWindow(nullptr);
}

TEST(WindowState, WrongTypesCountAsMissing) {
    installStyles();
    // Index 2 is meadow in the fresh list, the style expected once the stored tag and identifier
    // are both rejected.
    platform::UserDefaults::standardUserDefaults().setInteger(2, "defaultPreviewStyle");
    auto doc = documentAt(writeFile(scratchDir() + "/types.md", "x\n"));
    // Strings stand where numbers or booleans belong, and numbers where strings belong. Some, such
    // as "4", would convert cleanly, so the test also demands that a restore looks at the type and
    // does not merely try a conversion.
    ASSERT_TRUE(store().saveStateUpdatesSynchronously(
        {{"previewStyleTag", "three"},
         {"previewStyleIdentifier", 7},
         {"windowFrame", QVariantMap{{"x", "a"}}},
         {"outlineStyleTag", "1"},
         {"deckActive", "yes"},
         {"deckSlideLine", "4"},
         {"deckTheme", 5}},
        doc->fileURL(), VTDocumentViews::of(*doc).viewInstanceID(), false));
    // Switched on before the restore, so that a restore that reset the outline mode would be
    // noticed.
    VTPreviewOutline::of(*doc).setOutlineStyle(1, false);
    VTDocumentWindowState::of(*doc).restorePerDocumentUIState();
    EXPECT_EQ(VTPreviewStyleState::of(*doc).cssPath(),
              builtin("meadow"));  // the default, as for no stored style
    EXPECT_TRUE(VTDocumentSettings::of(*doc).outlineModeDecimal());        // a tag that is not a number changes nothing
    EXPECT_FALSE(VTDocumentWindowState::of(*doc).deckChoiceSaved());
    // The string "4" must yield no line at all, neither 4 nor a fallback of 0.
    EXPECT_FALSE(VTDocumentWindowState::of(*doc).deckSlideLine().has_value());
    EXPECT_TRUE(VTDocumentWindowState::of(*doc).deckThemePick().isEmpty());
}

TEST(WindowState, ClosingWritesItsKeysAndViewsStayApart) {
    installStyles();
    const QString path = writeFile(scratchDir() + "/close.md", "x\n");
    auto doc = documentAt(path);
    // Seeds a key that the saves below do not deal with. It has to survive them, which proves that
    // a save merges into the stored state instead of replacing it.
    ASSERT_TRUE(store().saveStateUpdatesSynchronously(
        {{"webViewStorage", QVariantMap{{"k", "v"}}}}, doc->fileURL(),
        VTDocumentViews::of(*doc).viewInstanceID(), false));
    FakeWindow window;
    window.widget.setGeometry(40, 50, 640, 480);
    doc->setDocumentWindow(&window);
    VTDocumentPreviewStyle::of(*doc).setPreviewStyle(3);
    VTPreviewOutline::of(*doc).setOutlineStyle(1, false);
    // The three saves run one after the other on the same state, so the checks below also show
    // that none of them drops what another wrote.
    VTDocumentWindowState::of(*doc).savePerDocumentUIState();
    VTDocumentWindowState::of(*doc).savePreviewStyleForCurrentDocument();
    VTDocumentWindowState::of(*doc).saveOutlineModeForCurrentDocument();
    doc->setDocumentWindow(nullptr);
    const auto state = store().syncPerDocumentUIStateForDocumentURL(
        doc->fileURL(), VTDocumentViews::of(*doc).viewInstanceID(), false);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->value("webViewStorage").toMap().value("k").toString(), "v");
    EXPECT_EQ(state->value("windowFrame").toMap().value("width").toDouble(), 640);
    EXPECT_EQ(state->value("previewStyleTag").toLongLong(), 3);
    EXPECT_EQ(state->value("previewStyleIdentifier").toString(), "b-github");
    EXPECT_EQ(state->value("outlineStyleTag").toInt(), 1);
    EXPECT_EQ(state->value("deckScrollToEdit").toBool(), false);

    // An alternate view of the same file keeps a state of its own.
    auto alternate = documentAt(path);
    // The flag and the identifier are set before the save, because together they select the state
    // it goes to; the file URL is the same for both views.
    VTDocumentViews::of(*alternate).setIsAlternateView(true);
    VTDocumentViews::of(*alternate).setViewInstanceID("view-2");
    VTDocumentPreviewStyle::of(*alternate).setPreviewStyle(1);
    VTDocumentWindowState::of(*alternate).savePreviewStyleForCurrentDocument();
    const auto own = store().syncPerDocumentUIStateForDocumentURL(alternate->fileURL(), "view-2", true);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->value("previewStyleTag").toLongLong(), 1);
    EXPECT_FALSE(own->contains("webViewStorage"));
    // The main view still has style 3 after the alternate saved style 1, so the separation holds
    // in both directions.
    EXPECT_EQ(store()
                  .syncPerDocumentUIStateForDocumentURL(
                      doc->fileURL(), VTDocumentViews::of(*doc).viewInstanceID(), false)
                  ->value("previewStyleTag")
                  .toLongLong(),
              3);

    // A document without a file keeps nothing and reports it to asynchronous callers.
    MarkdownDocument loose;
    EXPECT_FALSE(VTDocumentWindowState::of(loose).shouldPersistPerDocumentUIState());
    bool answered = false;
    // The callback captures a local by reference and the flag is checked right after the call, so
    // with no file the answer has to come before updateDocumentState returns.
    VTDocumentWindowState::of(loose).updateDocumentState(
        {{"a", 1}}, [&](bool ok, const QString& error) {
            answered = true;
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, "No file URL available");
        });
    EXPECT_TRUE(answered);
}

TEST(WindowState, SnapshotRoundTrip) {
    installStyles();
    auto doc = documentAt(writeFile(scratchDir() + "/snap.md", "x\n"));
    VTPreviewOutline::of(*doc).setOutlineStyle(2, false);
    // A value beyond the four installed styles: it is carried as a plain number, not looked up in
    // the list.
    VTDocumentWindowState::of(*doc).setSavedPreviewStyleBeforeFountain(4);
    VTDocumentWindowState::of(*doc).updateScrollPosition(QPointF(3, 250));
    const QVariantMap snapshot = VTDocumentWindowState::of(*doc).buildCurrentState();
    EXPECT_TRUE(snapshot.value("outlineModeAPA").toBool());
    EXPECT_EQ(snapshot.value("scrollPosition").toMap().value("y").toDouble(), 250);
    EXPECT_TRUE(snapshot.value("hasSavedOrigin").toBool());
    // This document has had none of the values set, so the checks below see what applyState
    // brought over from the snapshot, without a save to the store in between.
    auto other = documentAt(doc->fileURL().toLocalFile());
    VTDocumentWindowState::of(*other).applyState(snapshot);
    EXPECT_TRUE(VTDocumentSettings::of(*other).outlineModeAPA());
    EXPECT_EQ(VTDocumentWindowState::of(*other).savedPreviewStyleBeforeFountain(), 4);
    EXPECT_EQ(VTDocumentWindowState::of(*other).savedOrigin(), QPointF(3, 250));
}
