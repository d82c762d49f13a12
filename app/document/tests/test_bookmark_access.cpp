/*
 * Checks how access to a folder is obtained and given back. The manager reduces the path it is
 * asked for to a folder, looks for a bookmark stored under that folder in the user defaults, and
 * otherwise may show an open panel, at most once per folder. If that brings no grant it tries the
 * plain folder. Each successful start is counted per URL and has to be matched by a call to
 * stopAccessForURL. Two fakes count the starts and stops and script the panel, and the fixture
 * installs them globally before each test and removes them afterwards.
 */
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/document/BookmarkAccessManager.h"
#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTAccessPrompter.h"
#include "platform/core/Dispatch.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// Path bookmarks that count access starts and stops and can report chosen bookmarks stale.
class CountingBookmarks : public VASandboxBookmarkProvider {
  public:
    // Does the real work of turning paths into bookmark data and back; this class adds the
    // counting, the refusals and the stale flag on top.
    std::shared_ptr<VASandboxBookmarkProvider> paths = VASandboxBookmarkProvider::pathBookmarks();
    // Guards the sets and counters, since access can be requested from a thread other than the
    // test's own.
    std::mutex mutex;
    QSet<QString> stalePaths;   // resolving a bookmark of these reports stale (once each)
    QSet<QString> refuseStart;  // access cannot be started on these
    // Counts successful starts; a refused one returns before the counter moves.
    int starts = 0;
    int stops = 0;

    VTResult<QByteArray> createBookmarkData(const QUrl& url, bool scoped) override {
        return paths->createBookmarkData(url, scoped);
    }
    // The data is read as a UTF-8 path. remove() answers true just when the path was in the set,
    // so a bookmark is reported stale on its first resolve and fresh on the next, which lets a
    // renewal come to an end.
    Resolution resolveBookmarkData(const QByteArray& data) override {
        Resolution r = paths->resolveBookmarkData(data);
        std::lock_guard lock(mutex);
        r.stale = stalePaths.remove(QString::fromUtf8(data));
        return r;
    }
    bool startAccessingSecurityScopedResource(const QUrl& url) override {
        std::lock_guard lock(mutex);
        if (refuseStart.contains(url.toLocalFile())) return false;
        ++starts;
        return true;
    }
    void stopAccessingSecurityScopedResource(const QUrl&) override {
        std::lock_guard lock(mutex);
        ++stops;
    }
};

// Answers open panels from a list and keeps window levels in a map, so both the question put to
// the user and the handling of windows around it can be checked without a screen.
class ScriptedPrompter : public VTAccessPrompter {
  public:
    QList<VTOpenPanelRequest> panels;
    QList<QUrl> answers;  // one per panel; an empty URL cancels
    // Once a panel has run off the main thread this stays false, even if later ones run on it.
    bool onMainThread = true;
    // Window levels: id -> level; keep-on-top document windows.
    QMap<quintptr, int> levels;
    QSet<quintptr> keepOnTop;
    // A copy taken while the panel is up; the levels map itself has been restored by the time a
    // test can look at it.
    QMap<quintptr, int> levelsDuringPanel;
    QList<quintptr> cancelledRestores;

    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest& request) override {
        onMainThread = onMainThread && platform::isMainThread();
        panels << request;
        levelsDuringPanel = levels;
        // Running out of answers counts as a cancel too, so tests that leave the list empty see
        // each panel cancelled.
        const QUrl answer = answers.isEmpty() ? QUrl() : answers.takeFirst();
        if (answer.isEmpty()) return {};
        return {true, {answer}};
    }
    int runAlert(const VTAlertRequest&, QWidget*) override { return kAlertFirstButtonReturn; }
    // Windows at level 0 are left out, so code that lowers the raised windows does not touch
    // ordinary ones.
    QList<RaisedWindow> raisedWindows() override {
        QList<RaisedWindow> out;
        for (auto it = levels.begin(); it != levels.end(); ++it)
            if (it.value() > 0) out.append({it.key(), it.value()});
        return out;
    }
    void setWindowLevel(quintptr window, int level) override { levels[window] = level; }
    void cancelPendingLevelRestores(quintptr window) override { cancelledRestores << window; }
    bool isKeepOnTopDocumentWindow(quintptr window) override { return keepOnTop.contains(window); }
};

class FolderAccess : public ::testing::Test {
  protected:
    void SetUp() override {
        bookmarks = std::make_shared<CountingBookmarks>();
        prompter = std::make_shared<ScriptedPrompter>();
        VASandboxFileAccess::setBookmarkProvider(bookmarks);
        VTSetSharedAccessPrompter(prompter);
        // An empty shell has no full disk access check, no script check and no log. Tests that
        // need one of them fill in that slot, in this order.
        VTSetAccessShell({});
        // The canonical form takes links out of the root, so the string comparisons below hold
        // whether or not a path was resolved on the way.
        root = QFileInfo(scratchDir("root")).canonicalFilePath();
    }
    void TearDown() override {
        VASandboxFileAccess::setBookmarkProvider(nullptr);
        VTSetSharedAccessPrompter(nullptr);
        VTSetAccessShell({});
    }
    // Reads the defaults directly under the "bookmark:" key, independently of the manager under
    // test.
    static QByteArray stored(const QString& folder) {
        return platform::UserDefaults::standardUserDefaults().dataForKey("bookmark:" + folder);
    }

    std::shared_ptr<CountingBookmarks> bookmarks;
    std::shared_ptr<ScriptedPrompter> prompter;
    // New for each test, and with it the record of which folders have already been asked about.
    BookmarkAccessManager manager;
    QString root;
};

}  // namespace

TEST(FolderAccessPromptGuard, ClaimsEachStandardisedFolderOnce) {
    VTFolderAccessPromptGuard guard;
    EXPECT_FALSE(guard.claimPromptForPath(""));
    EXPECT_TRUE(guard.claimPromptForPath("/a/b"));
    // "/a/./b/" cleans up to "/a/b", which is already claimed. "/a/bc" below is a folder of its
    // own even though it begins with the same characters.
    EXPECT_FALSE(guard.claimPromptForPath("/a/./b/"));
    EXPECT_TRUE(guard.claimPromptForPath("/a/bc"));
    EXPECT_EQ(guard.claimedPaths(), (QSet<QString>{"/a/b", "/a/bc"}));
}

TEST_F(FolderAccess, WorksOnTheFolderOfAFileOrOfAMissingFile) {
    const QString folder = root + "/notes";
    writeFile(folder + "/a.md", "x");
    // A grant is stored in advance, so the lookups below succeed without a panel.
    platform::UserDefaults::standardUserDefaults().setObject(folder.toUtf8(), "bookmark:" + folder);

    // The folder, a file in it, a file that does not exist and a trailing slash all lead to the
    // same folder. Each pass starts and stops once, which gives the four starts and four stops
    // below.
    for (const QString& asked : {folder, folder + "/a.md", folder + "/missing.md", folder + "/"}) {
        const QUrl url = manager.URLByEnsuringAccessToDirectoryAtPath(asked, true);
        EXPECT_EQ(url.toLocalFile(), folder) << asked.toStdString();
        manager.stopAccessForURL(url);
    }
    EXPECT_TRUE(prompter->panels.isEmpty());
    EXPECT_EQ(bookmarks->starts, 4);
    EXPECT_EQ(bookmarks->stops, 4);
    EXPECT_TRUE(manager.startedURLs().isEmpty());
    EXPECT_TRUE(manager.URLByEnsuringAccessToDirectoryAtPath("", true).isEmpty());
}

TEST_F(FolderAccess, CancelledPromptIsNotRepeatedAndFallsBackToThePlainFolder) {
    const QString folder = root + "/wiki";
    QDir().mkpath(folder);

    const QUrl first = manager.URLByEnsuringAccessToDirectoryAtPath(folder, true);
    // Asks for a file inside the same folder, so it falls under the prompt already claimed and no
    // second panel appears.
    const QUrl second = manager.URLByEnsuringAccessToDirectoryAtPath(folder + "/page.md", true);
    ASSERT_EQ(prompter->panels.size(), 1);
    const VTOpenPanelRequest& panel = prompter->panels[0];
    EXPECT_EQ(panel.message, "Vantry needs access to this folder to scan wiki links.");
    EXPECT_FALSE(panel.canChooseFiles);
    EXPECT_TRUE(panel.canChooseDirectories);
    EXPECT_FALSE(panel.allowsMultipleSelection);
    EXPECT_EQ(panel.directoryPath, folder);
    EXPECT_TRUE(panel.aboveAllWindows);

    // Readable without a grant: the plain folder, with access recorded so it is given back.
    EXPECT_EQ(first.toLocalFile(), folder);
    EXPECT_EQ(second, first);
    // Both calls started access on the same URL, so it is held twice and needs two stops before it
    // is released.
    EXPECT_EQ(manager.startedURLs().value(first), 2);
    manager.stopAccessForURL(first);
    EXPECT_EQ(manager.startedURLs().value(first), 1);  // the other caller still reads
    manager.stopAccessForURL(first);
    manager.stopAccessForURL(first);  // nothing left to stop
    // Three stops were requested but only two starts were open; the third is not passed on to the
    // provider.
    EXPECT_EQ(bookmarks->stops, 2);

    // The counting provider would otherwise agree to start access even on a folder that does not
    // exist, and the plain fallback would succeed.
    bookmarks->refuseStart = {folder + "/gone"};
    EXPECT_TRUE(manager.URLByEnsuringAccessToDirectoryAtPath(folder + "/gone/y.md", true)
                    .isEmpty());  // not there and not readable
}

TEST_F(FolderAccess, ChoosingAnotherFolderGrantsBothFolders) {
    const QString requested = root + "/project/docs";
    const QString chosen = root + "/project";
    QDir().mkpath(requested);
    prompter->answers = {QUrl::fromLocalFile(chosen)};

    QUrl answer;
    std::atomic<bool> done{false};
    // Asks from a second thread while the panel has to run on the main one. The main thread waits
    // in waitUntil instead of joining at once, because a plain join would block the very thread
    // the panel needs.
    std::thread caller([&] {
        answer = manager.URLByEnsuringAccessToDirectoryAtPath(requested, true);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }, testsupport::kEndsWithin));
    caller.join();

    EXPECT_TRUE(prompter->onMainThread);
    EXPECT_EQ(answer.toLocalFile(), chosen);
    // The chosen folder's bookmark is stored under both names. A later request for either folder
    // finds it, so the user is not asked again about the one first requested.
    EXPECT_EQ(stored(chosen), chosen.toUtf8());
    EXPECT_EQ(stored(requested), chosen.toUtf8());

    BookmarkAccessManager later;  // a fresh run: nothing claimed yet
    for (const QString& asked : {requested, chosen})
        EXPECT_EQ(later.URLByEnsuringAccessToDirectoryAtPath(asked, true).toLocalFile(), chosen);
    // Still the single panel from the first manager: the new one has claimed nothing and finds
    // both grants in the defaults.
    EXPECT_EQ(prompter->panels.size(), 1);
}

// A stale bookmark still resolves to its folder, so it can be renewed without asking the user.
TEST_F(FolderAccess, StaleGrantIsRenewed) {
    const QString folder = root + "/renew";
    QDir().mkpath(folder);
    platform::UserDefaults::standardUserDefaults().setObject(folder.toUtf8(), "bookmark:" + folder);
    bookmarks->stalePaths = {folder};
    EXPECT_EQ(manager.URLByEnsuringAccessToDirectoryAtPath(folder, true).toLocalFile(), folder);
    EXPECT_TRUE(prompter->panels.isEmpty());
    EXPECT_TRUE(bookmarks->stalePaths.isEmpty());  // resolved once stale, then fresh
}

TEST_F(FolderAccess, NoPromptWhileAScriptCommandRuns) {
    const QString folder = root + "/scripted";
    QDir().mkpath(folder);
    QStringList logged;
    // The second slot says that a script command is running, and the third collects the log.
    VTSetAccessShell({{}, [] { return true; }, [&](const QString& m) { logged << m; }});

    manager.URLByEnsuringAccessToDirectoryAtPath(folder, true);
    EXPECT_TRUE(prompter->panels.isEmpty());
    EXPECT_EQ(
        logged,
        QStringList{"Skipping wiki-link folder access prompt during Apple Event for " + folder});

    logged.clear();
    // The false says that no prompt is wanted. Nothing is skipped, so nothing is logged.
    manager.URLByEnsuringAccessToDirectoryAtPath(folder, false);
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(FolderAccess, FullDiskAccessGivesThePlainFolderWithNothingToStop) {
    const QString folder = root + "/fda";
    QDir().mkpath(folder);
    // A true answer bypasses bookmarks altogether. The folder comes back without a start, and the
    // stop below is ignored because the URL was never recorded.
    VTSetAccessShell({[] { return std::optional<bool>(true); }, {}, {}});
    const QUrl url = manager.URLByEnsuringAccessToDirectoryAtPath(folder, true);
    EXPECT_EQ(url.toLocalFile(), folder);
    EXPECT_TRUE(manager.startedURLs().isEmpty());
    manager.stopAccessForURL(url);
    EXPECT_EQ(bookmarks->starts + bookmarks->stops, 0);
    EXPECT_TRUE(prompter->panels.isEmpty());
}

TEST_F(FolderAccess, FloatingWindowsAreLoweredForThePanelAndComeBackAfterIt) {
    const QString folder = root + "/levels";
    QDir().mkpath(folder);
    const quintptr keepOnTopDoc = 1, raisedDoc = 2, floating = 3, normal = 4;
    // One window of each kind: a keep-on-top document, a document raised for another reason, a
    // floating window and an ordinary one.
    prompter->levels = {{keepOnTopDoc, 1000}, {raisedDoc, 1000}, {floating, 3}, {normal, 0}};
    prompter->keepOnTop = {keepOnTopDoc};

    manager.URLByEnsuringAccessToDirectoryAtPath(folder, true);
    ASSERT_EQ(prompter->panels.size(), 1);
    // The panel is meant to be above all windows, so the three raised ones must be at 0 while it
    // is up.
    for (int level : prompter->levelsDuringPanel) EXPECT_EQ(level, 0);
    EXPECT_EQ(prompter->cancelledRestores.size(), 3);
    // Levels are not simply put back. The keep-on-top document goes from 1000 to 8, the other
    // document at 1000 ends at 0, and the floating window gets its own 3 again.
    EXPECT_EQ(prompter->levels.value(keepOnTopDoc), 8);
    EXPECT_EQ(prompter->levels.value(raisedDoc), 0);
    EXPECT_EQ(prompter->levels.value(floating), 3);
    EXPECT_EQ(prompter->levels.value(normal), 0);
}
