/*
 * Exercises the store of file and folder grants in VASandboxFileAccess and the Qt dialogs that ask
 * for them. The SandboxAccess fixture installs two fakes through process-wide setters: one wraps
 * path bookmarks and can delay, block or refuse them, the other answers panels from a script, so
 * no dialog appears. What was stored or pruned is then read back from UserDefaults under the two
 * bookmark keys. The last two tests run the real Qt prompter, whose modal calls block, so a timer
 * must be armed before each such call to answer it.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTAccessPrompter.h"
#include "platform/core/Dispatch.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// Path bookmarks whose resolution can be slowed, blocked or made stale, and whose secure
// creation can fail for chosen paths.
class FakeBookmarks : public VASandboxBookmarkProvider {
  public:
    // Does the real work; the fake adds delays, stale flags and refusals around it.
    std::shared_ptr<VASandboxBookmarkProvider> paths = VASandboxBookmarkProvider::pathBookmarks();
    // Guards the block flag only. The sets and the delay are read without it, so a test sets them
    // before it starts threads or lookups that use them.
    std::mutex mutex;
    std::condition_variable released;
    bool block = false;
    int delayMs = 0;
    QSet<QString> stalePaths;
    QSet<QString> failSecureFor;
    QSet<QString> failRegularFor;
    std::atomic<int> running{0};
    // Highest number of resolutions seen running together, the figure the concurrency test checks.
    std::atomic<int> maxRunning{0};

    ~FakeBookmarks() override { release(); }
    // After this call a resolution waits until release(), which lets a test outlast a time limit
    // without guessing at sleeps.
    void hold() {
        std::lock_guard lock(mutex);
        block = true;
    }
    void release() {
        std::lock_guard lock(mutex);
        block = false;
        // More than one resolution may be waiting, so waking a single thread would not be enough.
        released.notify_all();
    }

    VTResult<QByteArray> createBookmarkData(const QUrl& url, bool securityScoped) override {
        // Secure and regular creation fail independently, so a test can refuse the first and watch
        // the fallback to the second.
        const QSet<QString>& failing = securityScoped ? failSecureFor : failRegularFor;
        if (failing.contains(url.toLocalFile()))
            return VTResult<QByteArray>::fail({"FakeBookmarks", 9, "refused"});
        return paths->createBookmarkData(url, securityScoped);
    }
    Resolution resolveBookmarkData(const QByteArray& data) override {
        const int now = ++running;
        int seen = maxRunning;
        // Raises the maximum without a lock. A failed exchange reloads the current maximum into
        // seen, so the loop ends once this thread has stored its count or another has recorded one
        // at least as high. With now at 2 and seen at 1, the 2 is stored.
        while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
        }
        {
            // The wait comes after the counting, so a held resolution still counts as running. The
            // predicate lets it pass at once when nothing is held and copes with spurious
            // wake-ups.
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return !block; });
        }
        if (delayMs) QThread::msleep(delayMs);
        Resolution r = paths->resolveBookmarkData(data);
        // Staleness is decided by the bookmark data read as a UTF-8 path, so tests put plain paths
        // in this set. The resolved URL is kept; only the flag changes.
        r.stale = stalePaths.contains(QString::fromUtf8(data));
        --running;
        return r;
    }
    bool startAccessingSecurityScopedResource(const QUrl& url) override {
        return paths->startAccessingSecurityScopedResource(url);
    }
    void stopAccessingSecurityScopedResource(const QUrl&) override {}
};

// Answers panels from a script and records what was asked, and on which thread.
class FakePrompter : public VTAccessPrompter {
  public:
    QList<VTOpenPanelRequest> panels;
    QList<VTAlertRequest> alerts;
    QList<QUrl> answers;  // one per panel; an empty URL cancels
    int alertAnswer = kAlertFirstButtonReturn;
    // Once a request arrives off the main thread this stays false, whatever follows.
    bool allOnMainThread = true;

    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest& request) override {
        allOnMainThread = allOnMainThread && platform::isMainThread();
        panels << request;
        VTOpenPanelResult r;
        // Each panel uses up one answer, and a panel beyond the script counts as cancelled. A test
        // that expects a cancel therefore needs no setup.
        const QUrl answer = answers.isEmpty() ? QUrl() : answers.takeFirst();
        if (!answer.isEmpty()) r = {true, {answer}};
        return r;
    }
    int runAlert(const VTAlertRequest& request, QWidget*) override {
        allOnMainThread = allOnMainThread && platform::isMainThread();
        alerts << request;
        return alertAnswer;
    }
};

class SandboxAccess : public ::testing::Test {
  protected:
    void SetUp() override {
        // Fresh fakes for each test, so no recorded panel, scripted answer or refusal carries
        // over.
        bookmarks = std::make_shared<FakeBookmarks>();
        prompter = std::make_shared<FakePrompter>();
        VASandboxFileAccess::setBookmarkProvider(bookmarks);
        VTSetSharedAccessPrompter(prompter);
        VTSetAccessShell({});
    }
    void TearDown() override {
        // Comes first so that a resolution still held by a test can finish before the provider is
        // replaced.
        bookmarks->release();
        VASandboxFileAccess::setBookmarkProvider(nullptr);
        // The limit is set through a static call, so a short one chosen by a test would otherwise
        // stay in force for the next.
        VASandboxFileAccess::setResolutionTimeLimitForTesting(std::chrono::milliseconds(0));
        VTSetSharedAccessPrompter(nullptr);
        VTSetAccessShell({});
    }
    // Reads the defaults anew on each call, so a test sees the store as it is now. The keys are
    // paths and the values bookmark data.
    static QVariantMap secureGrants() {
        return platform::UserDefaults::standardUserDefaults().dictionaryForKey(
            VASandboxFileAccess::kSecureBookmarksKey);
    }
    static QVariantMap regularGrants() {
        return platform::UserDefaults::standardUserDefaults().dictionaryForKey(
            VASandboxFileAccess::kRegularBookmarksKey);
    }

    std::shared_ptr<FakeBookmarks> bookmarks;
    std::shared_ptr<FakePrompter> prompter;
};

QString realPath(const QString& path) {
    // Qt gives an empty string for a path that does not exist, so the file or folder must be
    // created before this is called. Comparing canonical forms keeps a scratch folder that lies
    // behind a link from upsetting the expectations.
    return QFileInfo(path).canonicalFilePath();
}

}  // namespace

TEST_F(SandboxAccess, NearestGrantIsTheClosestAncestorButNeverTheRoot) {
    const QStringList keys{"/Users/me/Projects", "/Users/me/Projects/a/b.md", "/"};
    struct Case {
        QString path;
        QString key;
    };
    // The exact key wins over the folder key that also covers the file; "a/c/d.md" has no key of
    // its own and falls back to "Projects".
    const QList<Case> cases{
        {"/Users/me/Projects/a/b.md", "/Users/me/Projects/a/b.md"},
        {"/Users/me/Projects/a/c/d.md", "/Users/me/Projects"},
        {"/Users/me/Projects", "/Users/me/Projects"},
        {"/Users/me/ProjectsOld/x.md", ""},  // a sibling with a longer name is not covered
        {"/etc/passwd", ""},                 // a grant for "/" covers nothing
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VASandboxFileAccess::nearestBookmarkKeyForPath(c.path, keys), c.key)
            << c.path.toStdString();
    EXPECT_EQ(VASandboxFileAccess::nearestBookmarkKeyForPath("/a/b", {}), "");
}

TEST_F(SandboxAccess, FolderGrantCoversFilesBelowItAndBothLinkFormsAreStored) {
    // Canonical, because the grant made through the link is expected under the resolved path as
    // well.
    const QString target = realPath(scratchDir("target"));
    writeFile(target + "/sub/file.md", "x");
    const QString link = scratchDir("links") + "/project";
    ASSERT_TRUE(QFile::link(target, link));

    ASSERT_TRUE(VASandboxFileAccess::addSecurityBookmark(QUrl::fromLocalFile(link)));
    const QVariantMap grants = secureGrants();
    // One grant made through the link leaves two keys, the path as given and its target.
    EXPECT_TRUE(grants.contains(link));
    EXPECT_TRUE(grants.contains(target));

    // Asked through the link or through its target, the folder grant answers.
    for (const QString& asked : {link + "/sub/file.md", target + "/sub/file.md"})
        EXPECT_EQ(VASandboxFileAccess::getSecurityBookmarkForPath(asked).toLocalFile(), link)
            << asked.toStdString();
    // A path outside the granted folder finds nothing.
    EXPECT_TRUE(VASandboxFileAccess::getSecurityBookmarkForPath(realPath(scratchDir()) + "/x.md")
                    .isEmpty());
}

TEST_F(SandboxAccess, PathFormsAreNormalised) {
    struct Case {
        QString in;
        QString out;
    };
    // Surrounding white space goes first, then dots and double slashes. A relative path is made
    // absolute by a leading slash, not by the current folder: "relative/x.md" becomes
    // "/relative/x.md".
    const QList<Case> cases{
        {"", ""},
        {"  \n\t", ""},
        {" /a/./b/../c/ \n", "/a/c"},
        {"relative/x.md", "/relative/x.md"},
        {"/a//b", "/a/b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VASandboxFileAccess::normalizedAbsolutePath(c.in), c.out) << c.in.toStdString();
}

TEST_F(SandboxAccess, TildeGoesToTheRealHomeUnlessTheContainerHasTheFile) {
    const QString container = scratchDir("container");
    // HOME plays the container here. The real home comes from the password database, which the
    // variable does not affect, so the two can be told apart.
    qputenv("HOME", container.toUtf8());
    const QString realHome = QFile::decodeName(::getpwuid(::getuid())->pw_dir);
    ASSERT_NE(container, realHome);

    EXPECT_EQ(VASandboxFileAccess::sandboxExpandTildeInPath("~/Documents/x.md"),
              realHome + "/Documents/x.md");
    // The same input now gives the other answer, because the choice depends on whether the file
    // exists in the container.
    writeFile(container + "/Documents/x.md", "x");
    EXPECT_EQ(VASandboxFileAccess::sandboxExpandTildeInPath("~/Documents/x.md"),
              container + "/Documents/x.md");
    // A tilde inside a path is an ordinary character.
    EXPECT_EQ(VASandboxFileAccess::sandboxExpandTildeInPath("/abs/~x"), "/abs/~x");
}

TEST_F(SandboxAccess, SlowResolutionTimesOutAsStaleAndThePrunedGrantIsGone) {
    VASandboxFileAccess::setResolutionTimeLimitForTesting(std::chrono::milliseconds(150));
    const QString folder = realPath(scratchDir("slow"));
    writeFile(folder + "/a.md", "x");
    // The grant is stored before the provider is held, so that only the lookups below meet the
    // block.
    ASSERT_TRUE(VASandboxFileAccess::addSecurityBookmark(QUrl::fromLocalFile(folder)));
    bookmarks->hold();

    bool stale = false;
    VTError error;
    const QUrl direct = VASandboxFileAccess::resolveBookmarkData(
        folder.toUtf8(), VASandboxFileAccess::kLookupResolutionOptions, &stale, &error);
    EXPECT_TRUE(direct.isEmpty());
    // A timeout is reported as stale together with an error, so a caller that checks either one
    // notices it.
    EXPECT_TRUE(stale);
    EXPECT_EQ(error.domain, "VASandboxFileAccess");
    EXPECT_EQ(error.code, -1001);
    EXPECT_EQ(error.message, "Timed out resolving security-scoped bookmark");

    // A lookup through the store goes further than the direct call above: the grant that timed out
    // is removed as well as left unanswered.
    EXPECT_TRUE(
        VASandboxFileAccess::getSecurityBookmark(QUrl::fromLocalFile(folder + "/a.md")).isEmpty());
    EXPECT_FALSE(secureGrants().contains(folder));
    bookmarks->release();
}

TEST_F(SandboxAccess, AtMostTwoResolutionsRunAtOnce) {
    // Long enough for the six callers to overlap; with instant resolutions they might run one
    // after another and prove nothing about the limit.
    bookmarks->delayMs = 60;
    const QString folder = realPath(scratchDir());
    std::atomic<int> resolvedCount{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 6; ++i)
        callers.emplace_back([&] {
            // Starts as true, so the count below rises only when the call itself writes false.
            bool stale = true;
            VTError error;
            const QUrl url =
                VASandboxFileAccess::resolveBookmarkData(folder.toUtf8(), 0, &stale, &error);
            if (url.toLocalFile() == folder && !stale && !error) ++resolvedCount;
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(resolvedCount, 6);
    // Equality checks both sides: a third resolution never ran alongside, and two really did run
    // together.
    EXPECT_EQ(bookmarks->maxRunning, 2);
}

TEST_F(SandboxAccess, StaleGrantIsRemovedNotRefreshed) {
    const QString folder = realPath(scratchDir());
    ASSERT_TRUE(VASandboxFileAccess::addSecurityBookmark(QUrl::fromLocalFile(folder)));
    // The folder still exists and still resolves; the stale flag alone makes the lookup fail.
    bookmarks->stalePaths.insert(folder);
    EXPECT_TRUE(VASandboxFileAccess::getSecurityBookmark(QUrl::fromLocalFile(folder)).isEmpty());
    EXPECT_FALSE(secureGrants().contains(folder));
}

TEST_F(SandboxAccess, ConcurrentStoresKeepEveryGrant) {
    const QString root = realPath(scratchDir());
    std::vector<std::thread> writers;
    // The eight writers add to one stored dictionary. If reading, changing and writing it back
    // were not done as one step, a late writer could overwrite the key of an earlier one.
    for (int i = 0; i < 8; ++i) {
        QDir().mkpath(root + QString("/f%1").arg(i));
        // The index is captured by value because the loop changes it while the threads run.
        writers.emplace_back([root, i] {
            VASandboxFileAccess::addSecurityBookmark(
                QUrl::fromLocalFile(root + QString("/f%1").arg(i)));
        });
    }
    for (auto& t : writers) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(secureGrants().contains(root + QString("/f%1").arg(i)));
}

TEST_F(SandboxAccess, FileHandleAnswersWithoutPromptWhenNoGrantIsNeeded) {
    const QString file = realPath(writeFile(scratchDir() + "/doc.md", "x"));
    const QString missing = realPath(scratchDir()) + "/missing.md";

    // Three ways past the prompt, checked in turn: a file that does not exist, a request that is
    // not forced, and a shell whose first callback answers true. Each returns the path asked for.
    EXPECT_EQ(VASandboxFileAccess::sandboxFileHandle(missing, true, "denied").toLocalFile(),
              missing);
    EXPECT_EQ(VASandboxFileAccess::sandboxFileHandle(file, false, "denied").toLocalFile(), file);
    VTSetAccessShell({[] { return std::optional<bool>(true); }, {}, {}});
    EXPECT_EQ(VASandboxFileAccess::sandboxFileHandle(file, true, "denied").toLocalFile(), file);
    EXPECT_TRUE(prompter->panels.isEmpty());
    EXPECT_TRUE(prompter->alerts.isEmpty());
}

TEST_F(SandboxAccess, ForcedRequestPromptsOnTheMainThreadAndStoresTheChoice) {
    const QString folder = realPath(scratchDir("tools"));
    const QString tool = writeFile(folder + "/bin/tool", "#!/bin/sh\n");
    // The user picks the folder that holds the tool, not the tool itself.
    prompter->answers = {QUrl::fromLocalFile(folder + "/bin")};

    QUrl answer;
    std::atomic<bool> done{false};
    // The request comes from another thread while the main thread stays in waitUntil. Joining at
    // once would block the main thread, which the prompt needs, and neither would go on.
    std::thread caller([&] {
        answer = VASandboxFileAccess::sandboxFileHandle(tool, true, "No access");
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }, testsupport::kEndsWithin));
    // The answer is an ordinary variable, so it is read only after the join.
    caller.join();

    ASSERT_EQ(prompter->panels.size(), 1);
    EXPECT_TRUE(prompter->allOnMainThread);
    EXPECT_EQ(answer.toLocalFile(), folder + "/bin");  // the folder grant that covers the tool
    EXPECT_TRUE(secureGrants().contains(folder + "/bin"));
    EXPECT_TRUE(secureGrants().contains(tool));  // the requested path is a key as well

    // Granted now: no second prompt.
    EXPECT_EQ(VASandboxFileAccess::sandboxFileHandle(tool, true, "No access").toLocalFile(),
              folder + "/bin");
    // The count has not grown, so the second request was met from the store.
    EXPECT_EQ(prompter->panels.size(), 1);
}

TEST_F(SandboxAccess, PanelAsksForAFolderOrForTheExecutable) {
    const QString folder = realPath(scratchDir("docs"));
    const QString tool = writeFile(folder + "/bin/tool", "x");

    // No answers are scripted, so both panels are cancelled; what matters is how they were set up.
    VASandboxFileAccess::punchHoleInSandboxForPath(folder, QString());
    VASandboxFileAccess::punchHoleInSandboxForPath(tool, QString());
    ASSERT_EQ(prompter->panels.size(), 2);

    // These references point into the prompter's list and hold because no further panel is run in
    // this test.
    const VTOpenPanelRequest& forFolder = prompter->panels[0];
    EXPECT_EQ(forFolder.title,
              "Vantry needs permission to access " + QFileInfo(folder).fileName() + " folder");
    EXPECT_EQ(forFolder.prompt, "Allow Access");
    EXPECT_FALSE(forFolder.canChooseFiles);
    EXPECT_TRUE(forFolder.canChooseDirectories);
    EXPECT_EQ(forFolder.directoryPath, folder);
    EXPECT_TRUE(forFolder.showsHiddenFiles);
    EXPECT_FALSE(forFolder.canCreateDirectories);

    const VTOpenPanelRequest& forTool = prompter->panels[1];
    EXPECT_EQ(forTool.title,
              "Vantry needs permission to access tool. Select the executable, or "
              "the bin folder that contains it.");
    EXPECT_TRUE(forTool.canChooseFiles);
    EXPECT_TRUE(forTool.canChooseDirectories);
    EXPECT_EQ(forTool.directoryPath, folder + "/bin");
    // Calling an empty std::function would throw, so the test stops here if the filter is missing.
    ASSERT_TRUE(forTool.shouldEnableURL);

    const QString sibling = writeFile(folder + "/bin/other", "x");
    const QString elsewhere = writeFile(folder + "/lib/tool", "x");
    struct Case {
        QString path;
        bool enabled;
    };
    // Folders stay enabled so that the user can move about. Among files, the place decides and not
    // the name: "bin/other" is enabled beside the tool, while "lib/tool" is not.
    for (const Case& c :
         QList<Case>{{tool, true}, {sibling, true}, {folder + "/lib", true}, {elsewhere, false}})
        EXPECT_EQ(forTool.shouldEnableURL(QUrl::fromLocalFile(c.path)), c.enabled)
            << c.path.toStdString();
}

TEST_F(SandboxAccess, CancelShowsTheDenyNoticeOnlyWhenThereIsOne) {
    const QString folder = realPath(scratchDir());
    // A null string and an empty one both mean that there is no notice.
    for (const QString& notice : {QString(), QString("")})
        EXPECT_TRUE(VASandboxFileAccess::punchHoleInSandboxForPath(folder, notice).isEmpty());
    EXPECT_TRUE(prompter->alerts.isEmpty());

    EXPECT_TRUE(
        VASandboxFileAccess::punchHoleInSandboxForPath(folder, "Styles stay off").isEmpty());
    ASSERT_EQ(prompter->alerts.size(), 1);
    EXPECT_EQ(prompter->alerts[0].messageText, "Styles stay off");
    EXPECT_EQ(prompter->alerts[0].informativeText, "");
    EXPECT_EQ(prompter->alerts[0].buttons, QStringList{"OK"});
    EXPECT_EQ(prompter->alerts[0].style, VTAlertRequest::Style::Critical);
    // Neither cancelled panel left a grant behind.
    EXPECT_TRUE(secureGrants().isEmpty());
}

TEST_F(SandboxAccess, ExecutableGrantFallsBackToItsFolderThenToARegularRecord) {
    const QString folder = realPath(scratchDir("bin"));
    const QString tool = writeFile(folder + "/tool", "x");
    const QString requested = realPath(scratchDir()) + "/wanted-tool";

    // Refusing the file alone forces the step to its folder.
    bookmarks->failSecureFor = {tool};
    EXPECT_TRUE(VASandboxFileAccess::storeSecurityBookmarkForExecutableGrant(
        QUrl::fromLocalFile(tool), requested, {}));
    // The requested path, which need not exist, becomes a key whose data is that of the folder.
    // With path bookmarks this is the folder's path in bytes.
    EXPECT_EQ(secureGrants().value(requested).toByteArray(), folder.toUtf8());
    EXPECT_TRUE(secureGrants().contains(folder));

    // Nothing secure can be made: the choice is recorded as a regular grant.
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(
        VASandboxFileAccess::kSecureBookmarksKey);
    // With the file and its folder both refused, only a regular bookmark can still be made.
    bookmarks->failSecureFor = {tool, folder};
    prompter->answers = {QUrl::fromLocalFile(tool)};
    EXPECT_EQ(VASandboxFileAccess::punchHoleInSandboxForPath(tool, QString()).toLocalFile(), tool);
    EXPECT_TRUE(secureGrants().isEmpty());
    EXPECT_TRUE(regularGrants().contains(tool));
    // The lookup counts regular grants too, as the secure store is empty at this point.
    EXPECT_TRUE(VASandboxFileAccess::foundBookmarkForPath(tool));
}

TEST_F(SandboxAccess, RegularGrantsArePrunedAndRestoredOnlyWhileTheirPathsExist) {
    const QString kept = realPath(writeFile(scratchDir() + "/kept.md", "x"));
    const QString gone = realPath(writeFile(scratchDir() + "/gone.md", "x"));
    ASSERT_TRUE(VASandboxFileAccess::addRegularBookmark(QUrl::fromLocalFile(kept)));
    ASSERT_TRUE(VASandboxFileAccess::addRegularBookmark(QUrl::fromLocalFile(gone)));
    QFile::remove(gone);

    QVariantMap state;
    VASandboxFileAccess::willEncodeRestorableState(state);
    // A grant whose file has gone is left out of the saved state, and the rest are written as
    // URLs.
    EXPECT_EQ(state.value("sandboxRegularBookmarks").toList(),
              QVariantList{QUrl::fromLocalFile(kept)});

    // Asking for the missing file also drops its record, so one key remains in the store.
    EXPECT_FALSE(VASandboxFileAccess::foundBookmarkForPath(gone));
    EXPECT_EQ(regularGrants().keys(), QStringList{kept});

    QFile::remove(kept);
    QVariantMap empty;
    VASandboxFileAccess::willEncodeRestorableState(empty);
    // With nothing to save the key is absent, not present with an empty list.
    EXPECT_FALSE(empty.contains("sandboxRegularBookmarks"));
}

TEST_F(SandboxAccess, CommonParentFolder) {
    const QString b = realPath(scratchDir("base"));
    for (const char* f : {"/a/bc/x.md", "/a/bd/y.md", "/a/b/c/x.md", "/a/b/d/y.md", "/a/b/1.md",
                          "/a/b/2.md", "/R&D/z.md"})
        writeFile(b + f, "x");
    struct Case {
        QVariantList items;
        QString parent;
    };
    // The expected strings are exact, down to the trailing slash. A lone file gives its folder
    // "/a/b", while two files in that same folder give "/a", one level higher. Paths and URLs may
    // be mixed, and entries that are neither, such as 42, are passed over. "&amp;" and "&#X26;"
    // both decode to "&", so they lead to the folder "R&D".
    const QList<Case> cases{
        {{b + "/a/bc/x.md", b + "/a/bd/y.md"}, b + "/a"},
        {{b + "/a/b/c/x.md", QUrl::fromLocalFile(b + "/a/b/d/y.md")}, b + "/a/b/"},
        {{b + "/a/b/1.md", b + "/a/b/2.md"}, b + "/a"},
        {{b + "/a/b/1.md"}, b + "/a/b"},
        {{b + "/R&amp;D/z.md", 42}, b + "/R&D"},
        {{b + "/R&#X26;D/z.md"}, b + "/R&D"},
        // Missing paths count by their folders; "/a" is no parent of "/ab".
        {{"/vt-missing-a/x.md", "/vt-missing-ab/y.md"}, "/"},
        {{"/vt-missing-a/x.md", "/vt-missing-a/sub/y.md"}, "/vt-missing-a"},
        {{}, QString()},
        {{42, QVariant()}, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VASandboxFileAccess::getParentPath(c.items), c.parent)
            << QVariant(c.items).toStringList().join(", ").toStdString();
}

TEST_F(SandboxAccess, MakeExecutableOnlyAfterOK) {
    const QString script = writeFile(scratchDir() + "/run.sh", "#!/bin/sh\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner);
    // Reads the mode from disk at each call and keeps the permission bits only.
    const auto mode = [&] {
        struct stat st {};
        ::stat(QFile::encodeName(script).constData(), &st);
        return st.st_mode & 0777;
    };

    int completions = 0;
    prompter->alertAnswer = kAlertFirstButtonReturn + 1;  // Cancel
    VASandboxFileAccess::makeFileExecutable(script, nullptr, [&] { ++completions; });
    ASSERT_EQ(prompter->alerts.size(), 1);
    EXPECT_EQ(prompter->alerts[0].messageText, "Make executable?");
    EXPECT_EQ(prompter->alerts[0].informativeText,
              "run.sh has improper permissions set. Click OK to have Vantry set this "
              "automatically.");
    EXPECT_EQ(prompter->alerts[0].buttons, (QStringList{"OK", "Cancel"}));
    // Cancel neither runs the completion nor touches the file.
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(mode(), 0600u);

    prompter->alertAnswer = kAlertFirstButtonReturn;  // OK
    VASandboxFileAccess::makeFileExecutable(script, nullptr, [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    // The mode is set as a whole: adding execute bits to 0600 would have given 0711.
    EXPECT_EQ(mode(), 0755u);
}

TEST(QtAccessPrompter, AlertAnswersByButtonAndThePanelAcceptsAFolderWhileFilesShow) {
    VTQtAccessPrompter prompter;
    // Answers the modal dialog once it is up and active, as a user does: the file dialog's
    // name field then has the focus. A dialog the answer leaves open is closed with a failure
    // instead of holding the program.
    auto answerWhenShown = [](std::function<void(QWidget*)> answer) {
        // On the heap because it must outlive this call, which returns before the dialog opens; it
        // deletes itself after its one answer.
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, answer] {
            QWidget* modal = QApplication::activeModalWidget();
            // The dialog is not ready yet, so the next tick tries again.
            if (!modal || !modal->isActiveWindow()) return;
            // Stopped before answering, since the answer may run events and a second tick would
            // answer twice.
            timer->stop();
            timer->deleteLater();
            answer(modal);
            // The dialog is the timer's context object, so the timer is dropped if the dialog is
            // destroyed first.
            QTimer::singleShot(testsupport::kEndsWithinMillis, modal, [modal] {
                ADD_FAILURE() << "the dialog stayed open after its answer";
                qobject_cast<QDialog*>(modal)->reject();
            });
        });
        timer->start(10);
    };

    answerWhenShown([](QWidget* w) {
        for (QAbstractButton* b : qobject_cast<QMessageBox*>(w)->buttons())
            if (b->text() == "Cancel") b->click();
    });
    VTAlertRequest alert{
        "Make executable?", "x", {"OK", "Cancel"}, VTAlertRequest::Style::Informational};
    // Buttons are numbered in the order given, so Cancel, the second, is one above the first.
    EXPECT_EQ(prompter.runAlert(alert, nullptr), kAlertFirstButtonReturn + 1);

    const QString folder = QFileInfo(scratchDir("panel")).canonicalFilePath();
    writeFile(folder + "/bin/tool", "x");
    answerWhenShown([folder](QWidget* w) {
        // The folder's name typed into the name field, then Open.
        auto* name = w->findChild<QLineEdit*>("fileNameEdit");
        // A failure here leaves the lambda only; the dialog is then closed by the fallback timer
        // above.
        ASSERT_TRUE(name && name->hasFocus());
        name->setText("bin");
        // Called by name through the meta-object, as the dialog is known here as a plain QWidget.
        QMetaObject::invokeMethod(w, "accept");
    });
    VTOpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.directoryPath = folder;
    const VTOpenPanelResult result = prompter.runOpenPanel(request);
    // The typed folder is taken as the choice, not entered to show what it holds.
    EXPECT_TRUE(result.chosen);
    EXPECT_EQ(result.urls, QList<QUrl>{QUrl::fromLocalFile(folder + "/bin")});
}

// Alerts name files and carry errors from outside: text that looks like markup is shown as
// it stands, and a link in it cannot be followed, both in the box that waits for its answer
// and in the one left open.
TEST(QtAccessPrompter, AlertsShowTheirTextAsPlainText) {
    VTQtAccessPrompter prompter;
    const QString hostile = QStringLiteral("<a href=\"file:///etc/passwd\">Details</a> <b>now</b>");
    struct Seen {
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        bool links = true;
    };
    QList<Seen> seen;
    // Notes each label that has text. A link counts as usable if the label opens it by itself or
    // lets the mouse reach it.
    auto read = [&seen](QMessageBox* box) {
        for (QLabel* label : box->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                seen.append({label->text(), label->textFormat(),
                             label->openExternalLinks() ||
                                 (label->textInteractionFlags() & Qt::LinksAccessibleByMouse)});
    };
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        answer.stop();
        read(box);
        // Queued, so this handler returns before the click starts to close the box.
        QMetaObject::invokeMethod(box->buttons().value(0), &QAbstractButton::click, Qt::QueuedConnection);
    });
    answer.start(10);
    const VTAlertRequest alert{hostile, QStringLiteral("Informative ") + hostile, {"OK"},
                               VTAlertRequest::Style::Warning};
    EXPECT_EQ(prompter.runAlert(alert, nullptr), kAlertFirstButtonReturn);

    int answered = -1;
    // This call does not wait for the answer, which arrives through the callback; -1 marks that
    // none has come yet.
    prompter.showAlert(alert, nullptr, [&answered](int button) { answered = button; });
    QMessageBox* open = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The box left open is looked up by object name among the top-level windows, as there is
        // no blocking call to answer.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("VTAlert") && w->isVisible()) open = qobject_cast<QMessageBox*>(w);
        return open != nullptr;
    }));
    // Read before the click, after which the box may no longer exist.
    read(open);
    open->buttons().value(0)->click();
    ASSERT_TRUE(waitUntil([&] { return answered == kAlertFirstButtonReturn; }));

    int shownWhole = 0;
    for (const Seen& label : seen) {
        shownWhole += label.text == hostile || label.text == QStringLiteral("Informative ") + hostile;
        EXPECT_EQ(label.format, Qt::PlainText) << label.text.toStdString();
        EXPECT_FALSE(label.links) << label.text.toStdString();
    }
    // Two texts in each of two boxes make four. Without this count the loop would also pass if no
    // label had been found or the text had been altered.
    EXPECT_EQ(shownWhole, 4);
}
