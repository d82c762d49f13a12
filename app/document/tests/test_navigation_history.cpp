/*
 * Checks the document history with its back and forward moves, and the listing of neighbouring
 * documents in a folder. The history tests use made-up paths and follow the entry list together
 * with the current index, which has to stay valid through opens, jumps and removals. The folder
 * tests create real files and install a prompter that declines access requests, so no dialog
 * appears. Both parts meet in AppNavigationHistoryManager, whose sibling functions are compared
 * here with the results of VTSiblingFileList.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "app/document/AppNavigationHistoryManager.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTSiblingFileList.h"
#include "platform/core/Dispatch.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

QUrl doc(const char* name) {
    return QUrl::fromLocalFile(QString("/docs/") + name);
}

// Reduces URLs to file names, so expected lists do not contain the scratch path; the order is
// kept.
QStringList names(const QList<QUrl>& urls) {
    QStringList out;
    for (const QUrl& u : urls) out << QFileInfo(u.toLocalFile()).fileName();
    return out;
}

// Folder prompts are answered with Cancel, so listings use the plain (readable) folder.
class CancellingPrompter : public VTAccessPrompter {
  public:
    // Counts the folder requests so that a test can prove the user is not asked again. It is
    // atomic, so a request from another thread is counted correctly too.
    std::atomic<int> panels{0};
    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest&) override {
        ++panels;
        return {};
    }
    int runAlert(const VTAlertRequest&, QWidget*) override { return kAlertFirstButtonReturn; }
};

// Gives a test an empty folder and a prompter of its own, whose panel count starts at zero.
class Siblings : public ::testing::Test {
  protected:
    void SetUp() override {
        VTSetSharedAccessPrompter(prompter);
        // The canonical path has links resolved, so that it agrees with paths the listing has
        // resolved.
        folder = QFileInfo(scratchDir("folder")).canonicalFilePath();
    }
    // The prompter is shared by the whole process, so it is taken out again before other tests
    // run.
    void TearDown() override { VTSetSharedAccessPrompter(nullptr); }
    QString make(const QString& name) { return writeFile(folder + "/" + name, "x"); }

    std::shared_ptr<CancellingPrompter> prompter = std::make_shared<CancellingPrompter>();
    QString folder;
};

}  // namespace

// After two steps back the index is 0 in A, B, C. Opening D there cuts off B and C and appends D,
// which leaves A, D with index 1.
TEST(NavigationHistory, OpeningFromTheMiddleDropsTheForwardPart) {
    AppNavigationHistoryManager h;
    for (const char* n : {"A", "B", "C"}) h.addToHistory(doc(n));
    EXPECT_EQ(h.goBack(), doc("B"));
    EXPECT_EQ(h.goBack(), doc("A"));
    h.addToHistory(doc("D"));
    EXPECT_EQ(h.historyItems(), (QList<QUrl>{doc("A"), doc("D")}));
    EXPECT_EQ(h.currentHistoryIndex(), 1);
    EXPECT_EQ(h.currentDocumentURL(), doc("D"));
    EXPECT_EQ(h.goBack(), doc("A"));
    EXPECT_TRUE(h.canGoForward());
}

// Opening A, B, C, A leaves B, C, A: the old entry for A is taken out before the new one is
// appended, so a document appears only once.
TEST(NavigationHistory, ReopeningMovesTheEntryToTheEndAndTheCurrentOneChangesNothing) {
    AppNavigationHistoryManager h;
    for (const char* n : {"A", "B", "C", "A"}) h.addToHistory(doc(n));
    EXPECT_EQ(h.historyItems(), (QList<QUrl>{doc("B"), doc("C"), doc("A")}));
    EXPECT_EQ(h.currentHistoryIndex(), 2);
    EXPECT_EQ(h.currentDocumentURL(), doc("A"));

    // The document the history moved to reports its open: the position stays.
    EXPECT_EQ(h.goBack(), doc("C"));
    h.addToHistory(doc("C"));
    // An empty URL is ignored, so neither the list nor the index changes.
    h.addToHistory(QUrl());
    EXPECT_EQ(h.historyItems(), (QList<QUrl>{doc("B"), doc("C"), doc("A")}));
    EXPECT_EQ(h.currentHistoryIndex(), 1);
}

// Moves past either end return an empty URL and leave the index alone. In an empty history the
// index is -1.
TEST(NavigationHistory, EndsAndEmptyHistoryKeepThePosition) {
    AppNavigationHistoryManager h;
    EXPECT_FALSE(h.canGoBack());
    EXPECT_FALSE(h.canGoForward());
    EXPECT_EQ(h.currentHistoryIndex(), -1);
    EXPECT_TRUE(h.goBack().isEmpty());
    EXPECT_TRUE(h.goForward().isEmpty());

    h.addToHistory(doc("A"));
    h.addToHistory(doc("B"));
    EXPECT_TRUE(h.goForward().isEmpty());
    EXPECT_EQ(h.currentHistoryIndex(), 1);
    h.goToHistoryItemAtIndex(0);
    EXPECT_TRUE(h.goBack().isEmpty());
    EXPECT_EQ(h.currentDocumentURL(), doc("A"));
    // Two entries allow the indexes 0 and 1. The value 2 tests the first one past the end, and -1
    // must not be accepted as "no entry".
    for (qint64 bad : {-1, 2, 99}) h.goToHistoryItemAtIndex(bad);
    EXPECT_EQ(h.currentHistoryIndex(), 0);
}

TEST(NavigationHistory, RemovingTheCurrentEntryMakesTheOneAtItsIndexCurrent) {
    AppNavigationHistoryManager h;
    for (const char* n : {"A", "B", "C"}) h.addToHistory(doc(n));
    h.goToHistoryItemAtIndex(1);
    // Taking B out of A, B, C at index 1 moves the index back to 0, so A is current. Taking out A
    // then leaves the index at 0, where C now stands; with the last entry gone it becomes -1.
    h.removeFromHistory(doc("B"));
    EXPECT_EQ(h.currentHistoryIndex(), 0);
    EXPECT_EQ(h.currentDocumentURL(), doc("A"));
    h.removeFromHistory(doc("A"));
    EXPECT_EQ(h.currentDocumentURL(), doc("C"));
    h.removeFromHistory(doc("C"));
    EXPECT_EQ(h.currentHistoryIndex(), -1);
    EXPECT_TRUE(h.currentDocumentURL().isEmpty());

    h.addToHistory(doc("X"));
    h.clearHistory();
    EXPECT_TRUE(h.historyItems().isEmpty());
    EXPECT_EQ(h.currentHistoryIndex(), -1);
}

TEST(NavigationHistory, OpensFromManyThreadsStayConsistentAndRebuildTheMenuOnTheMainThread) {
    AppNavigationHistoryManager h;
    std::atomic<int> rebuilds{0};
    std::atomic<bool> offMain{false};
    h.setHistoryMenuUpdater([&] {
        // The result is stored in a flag and checked at the end, since the callback may run on
        // another thread if the rule is broken.
        if (!platform::isMainThread()) offMain = true;
        ++rebuilds;
    });
    std::vector<std::thread> openers;
    for (int t = 0; t < 4; ++t)
        openers.emplace_back([&h, t] {
            for (int i = 0; i < 25; ++i)
                h.documentDidOpen(QUrl::fromLocalFile(QString("/d/%1-%2.md").arg(t).arg(i % 5)));
        });
    for (auto& t : openers) t.join();
    // Four threads with 25 opens each must give exactly 100 rebuilds, one per open, even for names
    // opened before. Waiting for all of them also keeps the captured counters alive while
    // callbacks are still arriving.
    ASSERT_TRUE(waitUntil([&] { return rebuilds == 100; }, testsupport::kEndsWithin));
    EXPECT_FALSE(offMain);
    const QList<QUrl> items = h.historyItems();
    EXPECT_EQ(QSet<QUrl>(items.begin(), items.end()).size(), items.size());  // no duplicates
    // Whichever open came last was put at the end, so the current entry must be the last one in
    // any interleaving.
    EXPECT_EQ(h.currentHistoryIndex(), items.size() - 1);
    EXPECT_EQ(h.currentDocumentURL(), items.last());
}

// Numbers compare by value, so 2 comes before 10, and case matters only between otherwise equal
// names, where "a.md" precedes "A.md".
TEST(SiblingFileList, NamesSortLikeAFileBrowser) {
    QStringList list{"Chapter 10.md", "chapter 2.md", "Notes.txt", "b.md", "A.md", "a.md"};
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        return VTSiblingFileList::localizedStandardCompare(a, b) < 0;
    });
    EXPECT_EQ(list,
              (QStringList{"a.md", "A.md", "b.md", "chapter 2.md", "Chapter 10.md", "Notes.txt"}));
}

TEST_F(Siblings, NavigableDocumentsOfAFolderInOrder) {
    for (const char* n : {"Chapter 10.md", "chapter 2.md", "Notes.txt", ".hidden.md", "image.png",
                          "Page.WK", "draft.rtf"})
        make(n);
    // A folder named like a document must not be listed.
    QDir().mkpath(folder + "/sub.md");
    // With this default set, "Page.WK" counts as a document, although the value has a leading dot
    // and differs in case.
    platform::UserDefaults::standardUserDefaults().setObject(".wk", "wikiLinkDefaultExtension");

    const QList<QUrl> siblings = AppNavigationHistoryManager::siblingDocumentURLsForURL(
        QUrl::fromLocalFile(folder + "/chapter 2.md"));
    EXPECT_EQ(names(siblings),
              (QStringList{"chapter 2.md", "Chapter 10.md", "Notes.txt", "Page.WK"}));
    // The document's own extension counts even when it is not a text extension.
    EXPECT_EQ(
        names(VTSiblingFileList::documentURLsInDirectoryAtURL(QUrl::fromLocalFile(folder), "rtf")),
        (QStringList{"chapter 2.md", "Chapter 10.md", "draft.rtf", "Notes.txt", "Page.WK"}));
    EXPECT_TRUE(
        VTSiblingFileList::documentURLsInDirectoryAtURL(QUrl::fromLocalFile(folder + "/nope"), "")
            .isEmpty());
}

// Number order gives 1, 2, 10, so the step after "2 body.md" is "10 end.md". Steps beyond either
// end, and a step of 0, return an empty URL without wrapping round.
TEST_F(Siblings, PreviousAndNextStopAtTheEnds) {
    const QString first = make("1 intro.md");
    make("2 body.md");
    const QString last = make("10 end.md");
    // The link lies in another folder under another name, so it can be found in the list only
    // through its target.
    const QString link = scratchDir("alias") + "/first.md";
    ASSERT_TRUE(QFile::link(first, link));

    struct Case {
        QString from;
        qint64 offset;
        QString to;  // "" for none
    };
    const QList<Case> cases{
        {first, 1, "2 body.md"}, {first, -1, ""},         {last, 1, ""},
        {last, -1, "2 body.md"}, {first, 2, "10 end.md"}, {first, 0, ""},
    };
    for (const Case& c : cases) {
        const QUrl got = AppNavigationHistoryManager::siblingDocumentURLForURL(
            QUrl::fromLocalFile(c.from), c.offset);
        EXPECT_EQ(got.isEmpty() ? QString() : QFileInfo(got.toLocalFile()).fileName(), c.to)
            << c.from.toStdString() << " " << c.offset;
    }
    EXPECT_EQ(prompter->panels, 1);  // asked once for the folder, then never again this run
    // A URL reached through a link is found by its target.
    const QList<QUrl> list =
        VTSiblingFileList::documentURLsInDirectoryAtURL(QUrl::fromLocalFile(folder), "md");
    EXPECT_EQ(
        QFileInfo(
            VTSiblingFileList::siblingInURLs(list, QUrl::fromLocalFile(link), 1).toLocalFile())
            .fileName(),
        "2 body.md");
    EXPECT_TRUE(VTSiblingFileList::siblingInURLs({}, QUrl::fromLocalFile(first), 1).isEmpty());
    EXPECT_TRUE(AppNavigationHistoryManager::siblingDocumentURLsForURL(QUrl("https://x.org/a.md"))
                    .isEmpty());
}

// A package is listed as one item if it holds a text file: "pkg.textbundle" qualifies through
// text.md, "empty.textbundle" has only info.json and is left out. The "~$" lock file, the picture
// and the plain folder are skipped.
TEST_F(Siblings, ReviewListsPackagesWithATextMemberAndSkipsLockFiles) {
    for (const char* n :
         {"b.docx", "~$b.docx", "a.opml", "note.md", "pic.jpg", "pkg.textbundle/text.md",
          "pkg.textbundle/assets/x.png", "empty.textbundle/info.json", "outline.biked/Text.bike"})
        make(n);
    QDir().mkpath(folder + "/plain folder");

    EXPECT_EQ(names(VTSiblingFileList::reviewableURLsInDirectoryAtURL(QUrl::fromLocalFile(folder))),
              (QStringList{"a.opml", "b.docx", "note.md", "outline.biked", "pkg.textbundle"}));

    struct Case {
        QString item;
        QString preview;  // "" for none
    };
    // An existing package without text has no preview, while a path that does not exist is
    // returned unchanged, as is an ordinary file.
    const QList<Case> cases{
        {folder + "/pkg.textbundle", folder + "/pkg.textbundle/text.md"},
        {folder + "/empty.textbundle", ""},
        {folder + "/missing.textbundle", folder + "/missing.textbundle"},
        {folder + "/note.md", folder + "/note.md"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTSiblingFileList::previewURLForReviewItemAtURL(QUrl::fromLocalFile(c.item))
                      .toLocalFile(),
                  c.preview)
            << c.item.toStdString();
    // The extension decides, whatever its case.
    EXPECT_TRUE(VTSiblingFileList::isReviewPackageURL(QUrl::fromLocalFile("/x/A.TextBundle")));
    EXPECT_FALSE(VTSiblingFileList::isReviewPackageURL(QUrl::fromLocalFile("/x/a.textpack")));
}
