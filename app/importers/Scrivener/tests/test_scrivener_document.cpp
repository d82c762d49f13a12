// A Scrivener project, an RTF file and a Duver project opened as live documents, with the
// render queue and the window faked: the filter selection and its debounce, superseded
// compiles, the converted file's place and the Duver texts.
#include <QRegularExpression>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "app/document/VTScrivenerPreviewState.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/importers/Duver/VTDuverDocument.h"
#include "app/importers/Scrivener/VTImportDocumentHooks.h"
#include "app/importers/Scrivener/VTScrivenerDocument.h"
#include "app/importers/Scrivener/tests/ScrivenerTestSupport.h"
#include "app/document/VTLongImport.h"
#include "app/importers/Scrivener/ScrivenerFilterPanelController.h"
#include "app/shell/AppController.h"
#include "app/shell/VTShellDocuments.h"
#include "platform/core/Dispatch.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace std::chrono_literals;
using doctest::LogCapture;
using namespace scrivtest;

namespace {

// Puts counters in place of the window and the render queue, so a test can tell how often a step
// ran. Since nothing is really rendered, a reload that waits for its render stays open until the
// test ends.
struct FakeHooks : VTImportDocumentHooks {
    int refreshes = 0, scrollStores = 0, compiledReloads = 0, progress = 0;
    std::function<void(MarkdownDocument&)> onFirstProgress;
    void refreshPreview(MarkdownDocument&) override { ++refreshes; }
    void queueProcessorReloadFromCompiledText(MarkdownDocument&) override { ++compiledReloads; }
    void cancelPendingLoadFromBaseURL(MarkdownDocument&) override {}
    bool setupAndStartStream(MarkdownDocument&) override { return true; }
    void setProgress(MarkdownDocument& d, const QVariantMap&) override {
        // The count goes up before the callback runs. A compile started inside the callback
        // reports progress too, but finds the count already past 1 and so does not start yet
        // another.
        if (++progress == 1 && onFirstProgress) onFirstProgress(d);
    }
    void showHTMLNotification(MarkdownDocument&, const QString&, const QString&) override {}
    void clearHTMLNotification(MarkdownDocument&) override {}
    void storeScrollPoint(MarkdownDocument&) override { ++scrollStores; }
    void refreshWindowTitle(MarkdownDocument&) override {}
    void showImportErrorAlert(MarkdownDocument&, const QString&) override {}
    QWidget* window = nullptr;
    QWidget* windowForFilterPanel(MarkdownDocument&) override { return window; }
    QString pdfSource;
    int pdfConversions = 0;
    QString pdfImportSourcePath(MarkdownDocument&) override { return pdfSource; }
    bool pdfImportConversionInProgress(MarkdownDocument&) override { return false; }
    QUrl pdfConvertedFileURL(MarkdownDocument&) override { return QUrl::fromLocalFile(pdfSource + ".md"); }
    // Stands for the start of a conversion: it counts the call and sets a text, but reports no
    // completion.
    void renderPDFDocumentToURL(MarkdownDocument& d, const QUrl&) override {
        ++pdfConversions;
        d.setText(QStringLiteral("converted"));
    }
};

// Opens one document per test against the fake hooks. A test writes its project, calls open(), and
// then drives the document through VTScrivenerDocument or VTDuverDocument; TearDown closes and
// destroys the document.
struct ImportDocumentTest : ::testing::Test {
    std::shared_ptr<FakeHooks> hooks = std::make_shared<FakeHooks>();
    std::unique_ptr<MarkdownDocument> doc;

    // Services and hooks have to be in place before open() creates the document.
    void SetUp() override {
        MarkdownDocument::setServices(std::make_shared<VTDocumentServices>());
        VTImportDocumentHooks::install(hooks);
    }
    void TearDown() override {
        // Turned off even if the test never used it, so that the next test does not inherit a
        // stopped clock.
        platform::setTestClockEnabled(false);
        // Taken out before the document closes. By now a window that the test put into the hooks
        // was a local of its body and is gone.
        VTImportDocumentHooks::install(nullptr);
        if (!doc) return;
        doc->close();
        // release() gives up ownership, because deleteLater will delete the object and the
        // unique_ptr must not do so again. The QPointer becomes null when that has happened, which
        // is what the wait looks for.
        QPointer<MarkdownDocument> watched(doc.release());
        watched->deleteLater();
        testsupport::waitUntil(
            [&] {
                // Deferred deletes are normally handled when control returns to an event loop, and
                // the test has none running. Sending them explicitly lets the deletion happen
                // inside this wait.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return watched.isNull();
            },
            testsupport::kEndsWithin);
    }
    void open(const QString& path) {
        doc = std::make_unique<MarkdownDocument>();
        ASSERT_TRUE(doc->readFromURL(QUrl::fromLocalFile(path)));
    }
    // A project with two sections, Alpha in A and Beta in B, so that a text shows which selection
    // it was compiled from. Passing an empty identifier tests the saved selection's key without
    // one.
    Project novel(const QString& identifier = QStringLiteral("NOVEL-1")) {
        Project p = project("Novel", folder("DRAFT", "DraftFolder", "Draft", text("A", "A") + text("B", "B")),
                            QStringLiteral("2.0"), identifier);
        p.content("A", "Alpha body");
        p.content("B", "Beta body");
        return p;
    }
    QUrl placeholder() const { return QUrl::fromLocalFile(platform::cacheFolder() + "/Watchers/Novel.md"); }
};

// The application's documents with the test's document in front.
struct FrontDocument : VTDocumentControllerDocuments {
    // Not owned. A test that puts a local document here has to clear it before that document goes
    // away.
    QObject* front = nullptr;
    QObject* currentDocument() const override { return front; }
};

}  // namespace

TEST_F(ImportDocumentTest, ThePreviewMenusScrivenerFilterItemShowsAndHidesThePanel) {
    const Project p = novel();
    open(p.path);
    QWidget window;
    // Far enough from the left edge of the screen to leave room for the panel, which is expected
    // beside the window on that side.
    window.setGeometry(600, 300, 400, 300);
    window.show();
    hooks->window = &window;
    auto documents = std::make_shared<FrontDocument>();
    documents->front = doc.get();
    AppController controller(documents);
    QAction* item = controller.mainMenuItemWithAction(QStringLiteral("toggleScrivenerFilterPanel:"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(controller.mainMenuNamed(QStringLiteral("Preview"))->actions().contains(item));
    EXPECT_TRUE(controller.validateMenuItem(item));
    // Each look at the check mark follows a validateMenuItem call, the step that brings the item
    // up to date with the front document.
    EXPECT_FALSE(item->isChecked());

    item->trigger();
    ScrivenerFilterPanelController* panel = VTScrivenerDocument::of(*doc).scrivenerFilterPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    // Beside the document's window, listing the project's binder with the draft chosen.
    EXPECT_LT(panel->panel()->frameGeometry().right(), window.frameGeometry().left());
    // Nothing has been saved for this project, so the panel starts with the default choice: the
    // draft folder and both its items.
    EXPECT_EQ(panel->selectedUUIDs(), (QSet<QString>{"DRAFT", "A", "B"}));
    EXPECT_TRUE(controller.validateMenuItem(item));
    EXPECT_TRUE(item->isChecked());

    item->trigger();
    // Hiding keeps the panel object, so the pointer taken after the first trigger is still good
    // here.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(controller.validateMenuItem(item));
    EXPECT_FALSE(item->isChecked());

    // Another kind of document has no filter: the item is off and disabled.
    const QString plain = testsupport::writeFile(testsupport::scratchDir("plain") + "/a.md", "# A\n");
    MarkdownDocument other;
    ASSERT_TRUE(other.readFromURL(QUrl::fromLocalFile(plain)));
    documents->front = &other;
    EXPECT_FALSE(controller.validateMenuItem(item));
    EXPECT_FALSE(item->isChecked());
    // `other` is destroyed at the end of the test before the controller and `documents`, so the
    // front pointer is cleared while it is still valid.
    documents->front = nullptr;
    other.close();
}

TEST_F(ImportDocumentTest, FirstOpeningCompilesTheDraftAndAnEmptyChoiceShowsTheHint) {
    const Project p = novel();
    open(p.path);
    ASSERT_TRUE(doc->isScrivenerDocument());
    // No selection has been saved or set, and this compiles the whole draft.
    VTScrivenerDocument::of(*doc).renderScrivenerDocumentToURL(placeholder());
    EXPECT_TRUE(doc->text().contains(QStringLiteral("Alpha body")));
    EXPECT_TRUE(doc->text().contains(QStringLiteral("Beta body")));
    EXPECT_EQ(VTScrivenerDocument::of(*doc).scrivenerFilterDefaultsKey(), QStringLiteral("scrivenerFilterSelection_NOVEL-1"));

    // An empty set is a choice of its own, unlike having no choice yet: it must not fall back to
    // the draft that was compiled above.
    VTScrivenerDocument::of(*doc).scrivenerFilterSelectionDidChange(QSet<QString>());
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults()
                    .objectForKey(QStringLiteral("scrivenerFilterSelection_NOVEL-1"))
                    .toList()
                    .isEmpty());
    const int refreshes = hooks->refreshes;
    VTScrivenerDocument::of(*doc).renderScrivenerDocumentToURL(placeholder());
    EXPECT_EQ(doc->text(),
              QStringLiteral("No selection, use the [Filter Panel](x-vantry://scrivenerfilter) to select documents.\n"));
    // The hint takes the place of the compile but still needs one refresh to reach the preview.
    EXPECT_EQ(hooks->refreshes, refreshes + 1);
}

TEST_F(ImportDocumentTest, TenQuickChangesCompileOnceFourTenthsAfterTheLast) {
    const Project p = novel();
    open(p.path);
    // The state is loaded before the clock is replaced, so the changes below are the only thing
    // timed on the test clock.
    VTScrivenerDocument::of(*doc).loadScrivenerFilterStateIfNeeded();
    platform::setTestClockEnabled(true);
    for (int i = 0; i < 10; ++i) {
        // `i` ends at 9, an odd number, so the last choice is A. That is why the text must hold
        // Alpha and not Beta.
        VTScrivenerDocument::of(*doc).scrivenerFilterSelectionDidChange(QSet<QString>{i % 2 ? "A" : "B"});
        platform::advanceTestClock(30);
    }
    // The last change came 30 ms ago.
    platform::advanceTestClock(369);
    EXPECT_EQ(hooks->scrollStores, 0);
    platform::advanceTestClock(1);
    EXPECT_EQ(hooks->scrollStores, 1);
    EXPECT_TRUE(doc->text().contains(QStringLiteral("Alpha body")));
    EXPECT_FALSE(doc->text().contains(QStringLiteral("Beta body")));
    EXPECT_EQ(hooks->compiledReloads, 1);
    // Long enough for a timer left over from one of the nine earlier changes to show itself.
    platform::advanceTestClock(2000);
    EXPECT_EQ(hooks->scrollStores, 1);
    // The saved choice outlives the document.
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults()
                  .arrayForKey(QStringLiteral("scrivenerFilterSelection_NOVEL-1")),
              QVariantList{QStringLiteral("A")});
}

TEST_F(ImportDocumentTest, ACompileStartedDuringAnotherDropsTheOlderResult) {
    // Without an identifier the key for the saved selection falls back to the project's path.
    const Project p = novel(QString());
    open(p.path);
    EXPECT_EQ(VTScrivenerDocument::of(*doc).scrivenerFilterDefaultsKey(), QStringLiteral("scrivenerFilterSelection_") + p.path);
    VTScrivenerDocument::of(*doc).setScrivenerSelectedUUIDs(QSet<QString>{"A"});
    VTScrivenerDocument::of(*doc).loadScrivenerFilterStateIfNeeded();
    LogCapture log;
    // While the first compile starts, a newer choice compiles to the end.
    hooks->onFirstProgress = [this](MarkdownDocument& d) {
        // Runs inside the outer render, on the same document. The inner compile of B finishes
        // completely before the outer one of A goes on, so A's result arrives last although it is
        // the older request.
        VTScrivenerDocument::of(d).setScrivenerSelectedUUIDs(QSet<QString>{"B"});
        VTScrivenerDocument::of(d).renderScrivenerDocumentToURL(placeholder());
    };
    // Makes A the choice of the outer compile, whatever the load above has left.
    VTScrivenerDocument::of(*doc).setScrivenerSelectedUUIDs(QSet<QString>{"A"});
    VTScrivenerDocument::of(*doc).renderScrivenerDocumentToURL(placeholder());
    EXPECT_TRUE(doc->text().contains(QStringLiteral("Beta body"))) << doc->text().toStdString();
    EXPECT_FALSE(doc->text().contains(QStringLiteral("Alpha body")));
    // Just the outer compile is superseded, so the message appears once. The inner one has nothing
    // newer than itself.
    EXPECT_EQ(log.count(QStringLiteral("Scrivener import superseded by newer filter selection")), 1);
}

TEST_F(ImportDocumentTest, AnRTFSourceConvertsBesideTheWatchersFolderNamedAfterTheFile) {
    const QString dir = testsupport::scratchDir("rtfdoc");
    const QString rtfPath = testsupport::writeFile(dir + "/Chapter.rtf", rtf("Chapter words"));
    open(rtfPath);
    ASSERT_TRUE(doc->isRTFDocument());
    // With an empty note title the name is taken from the file: Chapter.rtf is converted to
    // Watchers/Chapter.md in the cache folder.
    doc->setNoteTitle(QString());
    doc->setBaseURL(QUrl::fromLocalFile(rtfPath));
    EXPECT_EQ(QFileInfo(VTScrivenerDocument::of(*doc).convertedFilePathForExternalDocument()).absoluteFilePath(),
              QFileInfo(platform::cacheFolder() + "/Watchers/Chapter.md").absoluteFilePath());
    VTScrivenerDocument::of(*doc).performWatchReloadForExternalDocument();
    EXPECT_TRUE(doc->text().contains(QStringLiteral("Chapter words")));
    EXPECT_TRUE(QFileInfo(platform::cacheFolder() + "/Watchers/Chapter.md").isFile());
    EXPECT_EQ(hooks->compiledReloads, 1);
    EXPECT_EQ(hooks->scrollStores, 1);
    // Until the render it started ends, ordinary reloads wait.
    EXPECT_TRUE(VTScrivenerPreviewState::of(*doc).scrivenerCoalescedReloadRefreshing());
    // This was the first conversion, so there is no earlier text to compare the new one with.
    EXPECT_EQ(VTScrivenerPreviewState::of(*doc).scrivenerPriorCompileForDiff(), QString());
}

// A rich-text file as LibreOffice and word processors write one: a font size for each kind of
// paragraph, a table with marks and a line break in its cells, an emoji whose halves stand on
// either side of a change of the fallback count.
TEST_F(ImportDocumentTest, AnRTFFileOpensWithItsBodyAsTextItsHeadingsItsCellsAndItsEmoji) {
    const QString dir = testsupport::scratchDir("rtf-word-processor");
    const QString rtfPath = testsupport::writeFile(
        dir + "/Report.rtf",
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Liberation Serif;}{\\f1\\fswiss Liberation Sans;}"
        "{\\f2\\fmodern Liberation Mono;}}\n"
        "\\pard\\plain\\f1\\fs48\\b Harbour Report\\b0\\par\n"
        "\\pard\\plain\\f0\\fs24 The tide came in at dawn.\\par\n"
        "\\pard\\plain\\f0\\fs36\\b Part\\b0\\par\n"
        "\\pard\\plain\\f0\\fs24 Party \\uc0 \\u55356\\uc1 \\u57225\\'3f tonight.\\par\n"
        "\\pard\\plain\\f2\\fs20 code line\\par\n"
        "\\trowd\\cellx2000\\cellx4000\n"
        "\\pard\\intbl\\plain\\f0\\fs24\\b Name\\b0\\cell\\pard\\intbl\\plain\\f0\\fs24 eta\\line theta\\cell\\row\n"
        "\\pard\\plain\\f0\\fs24 Closing words.\\par\n}\n");
    open(rtfPath);
    ASSERT_TRUE(doc->isRTFDocument());
    VTScrivenerDocument::of(*doc).performWatchReloadForExternalDocument();
    // Empty lines are dropped, so the test fixes the lines and their order but not the spacing
    // between them.
    const QStringList lines = doc->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The body was read as headings (its size measured against the code's), the emoji as two
    // unknown characters, the cell's marks as a rule above the table and its lines as one word.
    EXPECT_EQ(lines, QStringList({"### Harbour Report", "The tide came in at dawn.", "#### Part",
                                  QString::fromUtf8("Party \xF0\x9F\x8E\x89 tonight."), "code line", "|||",
                                  "| --- | --- |", "| **Name** | eta<br>theta |", "Closing words."}))
        << doc->text().toStdString();
}

TEST_F(ImportDocumentTest, DuverProjectsAreRecognisedAndTheirFailuresShown) {
    const QString root = testsupport::scratchDir("duverdoc");
    // Two ways to look like a project: Book has the folder suffix, in capitals, but a foreign
    // format inside; Plain has no suffix but a valid project.json.
    testsupport::writeFile(root + "/Book.DUVER/.duver/project.json", R"({"format":"something else"})");
    testsupport::writeFile(root + "/Plain/.duver/project.json", R"({"format":"duver.project","title":"Plain Book"})");
    open(root + "/Book.DUVER");
    doc->setBaseURL(QUrl::fromLocalFile(root + "/Book.DUVER"));
    doc->updateDuverDocumentFlag();
    // Recognition accepts Book by its outside. That its content is foreign comes out later, when
    // it is rendered.
    EXPECT_TRUE(doc->kind().isDuverDocument);
    doc->setOriginalFileLocation(root + "/Book.DUVER");
    VTDuverDocument::of(*doc).renderDuverDocument();
    EXPECT_EQ(doc->text(), QStringLiteral("This file is not a Duver project."));
    // With no title to read from the project, the note takes the folder's name without the suffix.
    EXPECT_EQ(doc->noteTitle(), QStringLiteral("Book"));
    // The project file is listed among the included files even though rendering it failed.
    EXPECT_TRUE(doc->includedFiles().contains(root + "/Book.DUVER/.duver/project.json"));

    doc->setBaseURL(QUrl::fromLocalFile(root + "/Plain"));
    doc->updateDuverDocumentFlag();
    EXPECT_TRUE(doc->kind().isDuverDocument);
    doc->setOriginalFileLocation(root + "/Plain");
    VTDuverDocument::of(*doc).renderDuverDocument();
    EXPECT_EQ(doc->noteTitle(), QStringLiteral("Plain Book"));
    doc->setBaseURL(QUrl::fromLocalFile(root + "/notes.md"));
    doc->updateDuverDocumentFlag();
    // The flag is worked out afresh from the current base URL, so the same document has to lose it
    // again for an ordinary file.
    EXPECT_FALSE(doc->kind().isDuverDocument);
}

TEST_F(ImportDocumentTest, APDFReloadConvertsOnlyWhenTheSourceChangedSinceTheLastConversion) {
    // This text and the later one ending in `two` are both 12 bytes long, so file size alone
    // cannot reveal the change.
    const QString pdf = testsupport::writeFile(testsupport::scratchDir("pdfreload") + "/r.pdf", "%PDF-1.4 one");
    // Set before the document opens, since the fake answers questions about the PDF's path from
    // this field.
    hooks->pdfSource = pdf;
    open(pdf);
    ASSERT_TRUE(doc->isPDFImportDocument());
    // The watch event already ran the document's change test (and recorded the stamp).
    doc->watch().fileIsChanged(pdf);
    VTScrivenerDocument::of(*doc).performWatchReloadForExternalDocument();
    // The first reload has to convert although the watch has already noted the file: what counts
    // is the stamp of the last conversion, and there has been none.
    EXPECT_EQ(hooks->pdfConversions, 1);
    VTScrivenerDocument::of(*doc).performWatchReloadForExternalDocument();
    // The file is untouched since then, so the stamp matches and the count stays at 1.
    EXPECT_EQ(hooks->pdfConversions, 1);
    testsupport::writeFile(pdf, "%PDF-1.4 two");
    VTScrivenerDocument::of(*doc).performWatchReloadForExternalDocument();
    EXPECT_EQ(hooks->pdfConversions, 2);
    // The conversion's completion ends the reload, not this step.
    EXPECT_TRUE(VTScrivenerPreviewState::of(*doc).scrivenerCoalescedReloadRefreshing());
}

// A long compile: the sections done of all are reported while it runs, and a cancel (the
// window's Cancel, Esc or the quit) ends it after the sections under way, with a page that says
// so instead of the compiled text.
TEST_F(ImportDocumentTest, ALongCompileReportsItsSectionsAndACancelEndsIt) {
    // Enough sections for the compile to be still under way when the other thread first looks at
    // it.
    constexpr int kSections = 3000;
    QString binder;
    for (int i = 0; i < kSections; ++i) binder += text(QStringLiteral("S%1").arg(i), QStringLiteral("Section %1").arg(i));
    const Project p = project("Long", folder("DRAFT", "DraftFolder", "Draft", binder), QStringLiteral("2.0"),
                              QStringLiteral("LONG-1"));
    for (int i = 0; i < kSections; ++i) p.content(QStringLiteral("S%1").arg(i), "Body of section " + QByteArray::number(i));
    open(p.path);
    QString progress;
    // Atomic because it is set on the canceller's thread. `progress` needs no guard of its own: it
    // is written there and read here after join(), which puts the two in order.
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        // Off the main thread, which the compile holds: a plain look every millisecond.
        const auto give_up = std::chrono::steady_clock::now() + testsupport::kEndsWithin;
        while (std::chrono::steady_clock::now() < give_up) {
            // The shared_ptr keeps the import object alive through this look, even if the compile
            // ends in the meantime.
            const std::shared_ptr<VTLongImport> running = VTLongImport::runningFor(doc.get());
            // Waits for at least one finished section, so that the cancel falls in the middle of
            // the work and the progress text has a count to show.
            if (running && running->done() >= 1) {
                progress = running->progressText();
                running->cancel();
                cancelled = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    VTScrivenerDocument::of(*doc).renderScrivenerDocumentToURL(QUrl::fromLocalFile(platform::cacheFolder() + "/Watchers/Long.md"));
    // Comes before the first ASSERT below: leaving the test with a thread not yet joined would end
    // the whole process through std::terminate.
    canceller.join();
    ASSERT_TRUE(cancelled);
    // The last digit of the total is left open, which allows for a few binder entries beyond the
    // 3000 sections, such as the draft folder.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Compiling: document [0-9,]+ of 3,00[0-9]$")).match(progress).hasMatch())
        << progress.toStdString();
    EXPECT_TRUE(doc->text().startsWith(QStringLiteral("## Compile Cancelled"))) << doc->text().left(200).toStdString();
    // Sections finished before the cancel are dropped too; no partial text is shown.
    EXPECT_FALSE(doc->text().contains(QStringLiteral("Body of section")));
    // The import is no longer registered for the document once the render has returned.
    EXPECT_FALSE(VTLongImport::runningFor(doc.get()));
}
