// Folder watching on real folders (inotify with the stream's 1 s latency).
#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTFolderWatchDisplay.h"
#include "app/document/VTStreamingPasteboard.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "platform/core/FolderEventStream.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/AttackHarness.h"
#include "tests/support/TestSupport.h"

using namespace doctest;
using testsupport::scratchDir;
using testsupport::spin;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// The folder defaults start-up registers.
void registerFolderDefaults() {
    // The extension list decides which files of a folder count as previewable, so it has to be
    // registered before a document scans one. The fixture's constructor sees to that.
    platform::UserDefaults::standardUserDefaults().registerDefaults(
        {{"previewHTMLFilesOnly", true},
         {"folderPreviewExtensionsArray",
          QVariantList{"md", "markdown", "txt", "mdown", "opml", "docx", "textbundle", "biked",
                       "textpack", "scriv", "itmz", "fvmd", "mindnode", "fountain", "highland"}}});
}

// Backdates a file's access and modification times, so that tests can fix which file is newest
// without sleeping between writes. A larger value means an older file. With flags 0 a symbolic
// link is followed and its target is changed.
void setAge(const QString& path, int secondsAgo) {
    const struct timespec when = {time(nullptr) - secondsAgo, 0};
    const struct timespec times[2] = {when, when};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// Holds a watched folder and at most one document on it. Defaults and counting services are
// installed in the constructor, before any document exists. The fixture owns doc through a raw
// pointer; the destructor's body deletes it while services is still alive, and deleting null is
// harmless for tests that never open one.
struct Fixture {
    std::shared_ptr<CountingServices> services;
    QString root = scratchDir() + "/Notes";
    MarkdownDocument* doc = nullptr;
    Fixture() {
        registerFolderDefaults();
        services = installCountingServices();
        QDir().mkpath(root);
    }
    ~Fixture() { delete doc; }
    // Write and age the starting files before calling this, because the first scan happens here.
    // It overwrites doc, so a second call needs the earlier document deleted first. A failed
    // ASSERT leaves only this function, not the calling test.
    void open() {
        doc = new MarkdownDocument;
        ASSERT_TRUE(doc->readFromURL(QUrl::fromLocalFile(root)));
        doc->loadFromBaseURL();  // the window's first render: the folder watch begins
    }
    // The base URL starts as the folder and moves to the file chosen for display, so it tells
    // which file is on show.
    QString shown() const { return doc->baseURL().toLocalFile(); }
};

}  // namespace

TEST(FolderWatch, ShowsTheNewestFileAndFollowsNewOnes) {
    Fixture f;
    const QString old = writeFile(f.root + "/old.md", "old");
    setAge(old, 600);
    const QString newer = writeFile(f.root + "/sub/newer.txt", "newer");
    // At 60 seconds old this file beats old.md at 600, although it lies in a subfolder: the scan
    // descends and compares ages across the whole tree.
    setAge(newer, 60);
    f.open();
    EXPECT_EQ(f.shown(), newer);
    EXPECT_EQ(f.doc->fakeBaseURL(), newer);
    EXPECT_EQ(f.services->renders, 1);
    EXPECT_TRUE(f.doc->watch().watching());

    // A file the filter leaves out changes nothing shown.
    writeFile(f.root + "/picture.png", "png");
    // Longer than the stream's latency of 1 s, so an event for the picture has had time to arrive
    // before the check that nothing moved.
    spin(1500ms);
    EXPECT_EQ(f.shown(), newer);

    // Taken before the write, so that the comparison below proves exactly one extra render for the
    // new file.
    const int before = f.services->renders;
    const QString fresh = writeFile(f.root + "/fresh.md", "fresh");
    EXPECT_TRUE(waitUntil([&] { return f.shown() == fresh; }, testsupport::kEndsWithin));
    EXPECT_EQ(f.services->renders, before + 1);
}

TEST(FolderWatch, APinnedFileStaysUntilAnotherFileChanges) {
    Fixture f;
    const QString a = writeFile(f.root + "/a.md", "a");
    setAge(a, 300);
    const QString b = writeFile(f.root + "/b.md", "b");
    setAge(b, 200);
    f.open();
    ASSERT_EQ(f.shown(), b);
    // The user navigates to a.md inside the folder.
    f.doc->setBaseURL(QUrl::fromLocalFile(a));
    VTFolderWatchDisplay::of(*f.doc).setFolderWatchPinnedPreviewPath(a);
    // Brings the stored timestamp for a.md up to date before the count is taken, so that the edit
    // below is the change that gets measured.
    f.doc->watch().updateTimestampForPath(a);
    const int before = f.services->renders;

    // Editing the pinned file renders it again and keeps the pin.
    writeFile(a, "a, edited");
    ASSERT_TRUE(waitUntil([&] { return f.services->renders == before + 1; }, testsupport::kEndsWithin));
    EXPECT_EQ(f.shown(), a);
    EXPECT_EQ(VTFolderWatchDisplay::of(*f.doc).folderWatchPinnedPreviewPath(), a);

    // A change to any other previewable file, here b.md, takes over the display and clears the
    // pin.
    writeFile(b, "b, edited");
    ASSERT_TRUE(waitUntil([&] { return f.shown() == b; }, testsupport::kEndsWithin));
    EXPECT_TRUE(VTFolderWatchDisplay::of(*f.doc).folderWatchPinnedPreviewPath().isEmpty());
}

TEST(FolderWatch, EmptyOrUnreadableFoldersShowAnErrorPage) {
    Fixture f;
    TestWindow window;
    // Built by hand instead of through open(), because the window must be attached before the load
    // that produces the error page.
    f.doc = new MarkdownDocument;
    f.doc->setDocumentWindow(&window);
    ASSERT_TRUE(f.doc->readFromURL(QUrl::fromLocalFile(f.root)));
    f.doc->loadFromBaseURL();
    ASSERT_TRUE(waitUntil([&] { return window.view->title() == "Failed to open file"; }, 60s));
    EXPECT_EQ(window.evaluate("document.querySelector('h1').textContent").toString(),
              "No Readable File Found");
    EXPECT_EQ(f.services->renders, 0);
    // The window is declared after f and is therefore destroyed before f deletes the document.
    // Detaching it here keeps the document from holding a pointer to a dead window.
    f.doc->setDocumentWindow(nullptr);

    // Only the 22 newest are tried: older readable files are never reached.
    Fixture g;
    // Ages run from 100 s for n0.md to 122 s for n22.md, which makes n22.md the 23rd newest, one
    // past the limit.
    for (int i = 0; i < 23; ++i)
        setAge(writeFile(g.root + QString("/n%1.md").arg(i), "x"), 100 + i);
    // Every file but the oldest is unreadable. Had the scan gone one file further, it would have
    // found text and a render would have been counted.
    g.services->reader = [&](const QUrl& url) -> std::optional<QString> {
        if (url.fileName() == "n22.md") return QString("oldest, readable");
        return std::nullopt;
    };
    LogCapture log;
    g.open();
    EXPECT_TRUE(log.contains("Loading failed"));
    EXPECT_EQ(g.services->renders, 0);
    EXPECT_TRUE(g.doc->flags().showingError());
}

TEST(FolderWatch, LinkLoopsAndVanishingFilesEndTheScan) {
    Fixture f;
    const QString note = writeFile(f.root + "/deep/note.md", "note");
    // This link points back at the root, so a scan that followed it blindly would descend without
    // end. The next one names a target that does not exist and has no age to compare.
    ASSERT_TRUE(QFile::link(f.root, f.root + "/deep/loop"));
    ASSERT_TRUE(QFile::link(f.root + "/gone.md", f.root + "/dangling.md"));
    f.open();
    EXPECT_EQ(f.shown(), note);
    EXPECT_EQ(VTFolderWatchDisplay::of(*f.doc).folderWatchMostRecentPreviewFilePath(), note);
}

// A watched folder (a download unpacked, say) holds a link to the user's key as its newest
// file: the scan passes it over and shows the newest file that lies inside; a link to another
// file of the folder is shown.
TEST(FolderWatch, ALinkThatLeadsOutOfTheFolderIsNeverShown) {
    testsupport::FakeHome home;
    Fixture f;
    const QString inside = writeFile(f.root + "/inside.md", "inside text");
    setAge(inside, 600);
    // Five seconds against 600: judged by age alone, the linked file would win.
    setAge(home.secretPath(), 5);
    ASSERT_TRUE(QFile::link(home.secretPath(), f.root + "/newest.md"));
    f.open();
    EXPECT_EQ(f.shown(), inside);
    EXPECT_FALSE(f.doc->text().contains(QString::fromLatin1(testsupport::FakeHome::secret())));
    // open() would overwrite the pointer. It is also set to null, so that an ASSERT failing before
    // the next open() does not make the destructor delete the document twice.
    delete f.doc;
    f.doc = nullptr;

    QFile::remove(f.root + "/newest.md");
    const QString real = writeFile(f.root + "/sub/real.md", "real text");
    setAge(real, 5);
    ASSERT_TRUE(QFile::link(real, f.root + "/alias.md"));
    f.open();
    // The alias and its target share one age, so either path may be chosen. The text is compared
    // because it is the same for both.
    EXPECT_TRUE(f.doc->text().contains(QStringLiteral("real text"))) << f.doc->text().toStdString();
}

TEST(FolderWatch, PathsUnderTheRoot) {
    const QString root = scratchDir();
    QDir().mkpath(root + "/a");
    // Being under the root is a question of whole path components: a sibling folder whose name
    // merely begins with the root's name is outside. The root counts as under itself, and a
    // trailing slash on it makes no difference.
    const struct {
        QString path;
        QString root;
        bool under;
    } cases[] = {{root + "/a/x.md", root, true},
                 {root, root, true},
                 {root + "x/y.md", root, false},
                 {"", root, false},
                 {root + "/a/x.md", root + "/", true}};
    for (const auto& c : cases)
        EXPECT_EQ(VTFolderWatchDisplay::folderWatchPath(c.path, c.root), c.under)
            << c.path.toStdString();
    EXPECT_TRUE(VTFolderWatchDisplay::folderWatchIsWatchablePreviewFile("x/Notes.MultiMarkdown"));
    // docx is refused although registerFolderDefaults lists it, so presence on that list does not
    // by itself make a file watchable.
    EXPECT_FALSE(VTFolderWatchDisplay::folderWatchIsWatchablePreviewFile("x/Notes.docx"));
}

TEST(FolderWatch, PasteboardPollRunsOnce) {
    auto services = installCountingServices();
    MarkdownDocument doc;
    VTStreamingPasteboard::of(doc).startCheckingPasteboard();
    VTStreamingPasteboard::of(doc).startCheckingPasteboard();
    EXPECT_TRUE(VTStreamingPasteboard::of(doc).isCheckingPasteboard());
    // The second start must not add a second timer; the poll is the document's only QTimer child.
    EXPECT_EQ(doc.findChildren<QTimer*>().size(), 1);
    VTStreamingPasteboard::of(doc).stopCheckingPasteboard();
    EXPECT_FALSE(VTStreamingPasteboard::of(doc).isCheckingPasteboard());
    // Stopping the poll leaves the clipboard watching state on: the two are separate flags.
    EXPECT_TRUE(VTStreamingPasteboard::of(doc).isWatchingClipboard());
}
