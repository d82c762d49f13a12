/*
 * Follows an open request through the document controller, from the URL asked for to the answer
 * its completion handler gets. Some tests look at one stage, such as the rewriting of a path or
 * the Trash check; others make whole requests that end in a new document, one already open, an
 * error, or a handover to the application. Scripted doubles take the place of volumes, the
 * application, the preferences import and the prompter. They sit in shared slots, so a test that
 * sets volumes, an application or an importer puts null back at its end.
 */
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTApplicationController.h"
#include "app/document/VTDocumentController.h"
#include "app/document/VTDocumentViews.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "platform/core/VolumeLookup.h"
#include "tests/support/TestSupport.h"

using namespace doctest;
using testsupport::scratchDir;
using testsupport::spin;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// Documents, recent files and the window factory belong to this one shared object. The exact
// counts asserted below hold only if it starts out with no documents and no recent files.
VTDocumentController& controller() {
    return VTDocumentController::shared();
}

// Answers volume questions from values the test sets, so results do not depend on the disks of the
// machine.
class NamedVolumes : public platform::VolumeLookup {
  public:
    QString root;
    QHash<QString, QString> mounts;
    QString rootVolumeName() const override { return root; }
    QString mountPointForVolumeName(const QString& name) const override {
        // A hash lookup would be case-sensitive, so the keys are scanned instead: the key backup
        // answers for Backup. Two keys that differ only in case would make the result depend on
        // hash order.
        for (auto it = mounts.begin(); it != mounts.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value();
        // A null string means that no volume of this name is mounted.
        return QString();
    }
};

// An application controller whose answers the test sets; it records what it was asked.
class FakeAppController : public VTApplicationController {
  public:
    // Plain switches that a test may flip between two requests to send the next one down another
    // route.
    bool batch = false, restoring = false, tabs = false, openingAsTab = false;
    bool suppressRestoration = false, suppressDialog = false;
    // A real widget, so a QApplication must exist before this class is constructed.
    QWidget window;
    QStringList calls;

    qint64 activeDocumentOpenRequests() override { return 0; }
    bool vt_shouldBatchRuntimeOpenForURL(const QUrl&, bool) override { return batch; }
    void vt_scheduleRuntimeOpenFromCurrentEventIncludingPath(const QString& path,
                                                             const QString& source) override {
        // Records the request and opens nothing, so in the batch case no document comes of it.
        calls << "schedule:" + path + ":" + source;
    }
    void vt_bringDocumentToFront(MarkdownDocument*) override { calls << "front"; }
    bool vt_isPerformingBatchDocumentOpen() override { return false; }
    bool isOpeningDocumentAsTab() override { return openingAsTab; }
    bool shouldOpenInTabs() override { return tabs; }
    // Without tabs there is no window to attach one to, hence null.
    QWidget* foregroundMarkdownWindow() override { return tabs ? &window : nullptr; }
    void openDocumentAsTab(const QUrl& url, QWidget*, OpenCompletion completion) override {
        calls << "tab";
        // The call below goes back into the controller while shouldOpenInTabs still answers true.
        // This flag tells it that a tab open is under way; without it the request could be sent
        // here again and again. The same completion is passed on, so the inner open is what
        // answers the caller.
        openingAsTab = true;
        VTDocumentController::shared().openDocumentWithContentsOfURL(url, true, completion);
        openingAsTab = false;
    }
    void closeAnyOpenPanel() override { calls << "closePanels"; }
    bool shouldSuppressDocumentRestoration() override { return suppressRestoration; }
    void setShouldSuppressDocumentRestoration(bool s) override { suppressRestoration = s; }
    bool isRestoringFromCrash() override { return restoring; }
    bool suppressOpenDialog() override { return suppressDialog; }
    void setSuppressOpenDialog(bool s) override { suppressDialog = s; }
    QString rsPathToNativeHomeDirectory() override { return "/home/real"; }
    QHash<QString, QString> baseURLs() override { return {}; }
};

// Keeps the URLs in order and imports nothing, so a test can see that a file was handed over.
class RecordingImport : public VTPreferencesImport {
  public:
    QList<QUrl> imported;
    void importPreferencesFromExternalURL(const QUrl& url) override { imported << url; }
};

// Catches one answer of the controller. The called flag is needed because a null document with no
// error is a valid answer and would otherwise look the same as none yet.
struct Opened {
    bool called = false;
    MarkdownDocument* document = nullptr;
    bool alreadyOpen = false;
    VTError error;
    VTDocumentController::CompletionHandler handler() {
        // The lambda writes through this, so the object must stay in place and alive until the
        // answer has come, which for some requests is in a later turn of the event loop.
        return [this](MarkdownDocument* d, bool already, const VTError& e) {
            called = true;
            document = d;
            alreadyOpen = already;
            error = e;
        };
    }
};

}  // namespace

TEST(DocumentController, ClassicColonPathsByVolume) {
    auto volumes = std::make_shared<NamedVolumes>();
    platform::setVolumeLookup(volumes);
    auto normalized = [](const QString& last) {
        return VTDocumentController::normalizedDocumentOpenURL(
                   QUrl::fromLocalFile("/home/me/" + last))
            .toLocalFile();
    };
    // A first part equal to the root volume's name, whatever its case, becomes the root folder; so
    // does an empty first part, and any name when the root's name is unknown. Other names are
    // looked up among the mounts, with /Volumes as the fallback. For example, with root Data,
    // Backup:notes:a.md becomes /media/me/Backup/notes/a.md. A name with nothing after its colon
    // stays a file name.
    const struct {
        QString root;
        QString last;
        QString expected;
    } cases[] = {
        {"Macintosh HD", "Macintosh HD:Users:me:notes.md", "/Users/me/notes.md"},
        {"macintosh hd", "Macintosh HD:Users:me:notes.md", "/Users/me/notes.md"},
        {"", "Macintosh HD:Users:me:notes.md", "/Users/me/notes.md"},
        {"Data", "Macintosh HD:Users:me:notes.md", "/Volumes/Macintosh HD/Users/me/notes.md"},
        {"Data", ":Users:me:notes.md", "/Users/me/notes.md"},
        {"Data", "Disk:", "/home/me/Disk:"},
        {"Data", "Backup:notes:a.md", "/media/me/Backup/notes/a.md"},
    };
    // The key differs in case from the Backup asked for, and the mount point ends in a slash,
    // which must not be doubled when the rest of the path is joined on.
    volumes->mounts.insert("backup", "/media/me/Backup/");
    for (const auto& c : cases) {
        volumes->root = c.root;
        EXPECT_EQ(normalized(c.last), c.expected)
            << c.last.toStdString() << " on " << c.root.toStdString();
    }
    platform::setVolumeLookup(nullptr);
}

TEST(DocumentController, AFileNamedWithAColonIsThatFile) {
    // A name that would also read as a classic volume path opens the file that bears it.
    auto volumes = std::make_shared<NamedVolumes>();
    volumes->root = "Data";
    volumes->mounts.insert("backup", "/media/me/Backup/");
    platform::setVolumeLookup(volumes);
    const QString folder = scratchDir();
    // The third name is the telling one: with this mount it would read as
    // /media/me/Backup/notes/a.md, but a file of that name exists in the folder and wins. The last
    // name adds spaces, quotes and a number sign, which must survive the way through a URL.
    for (const char* name : {"Meeting 10:30.md", "a:b.md", "Backup:notes:a.md", ":lead.md", "--x \"q\" #1:2.md"}) {
        // The file must be on disk before the URL is normalized, since its existence decides how
        // the name is read.
        const QString path = writeFile(folder + "/" + name, "x");
        EXPECT_EQ(VTDocumentController::normalizedDocumentOpenURL(QUrl::fromLocalFile(path)).toLocalFile(), path)
            << name;
    }
    // No such file: still read as the volume path it names.
    EXPECT_EQ(VTDocumentController::normalizedDocumentOpenURL(QUrl::fromLocalFile(folder + "/Backup:n:b.md")).toLocalFile(),
              "/media/me/Backup/n/b.md");
    platform::setVolumeLookup(nullptr);
}

TEST(DocumentController, PackageTextOpensThePackage) {
    const QString book = scratchDir() + "/Book.textbundle";
    const QString text = writeFile(book + "/text.md", "x");
    // Lies inside the same package but is not its text, so it must keep its own path and not be
    // turned into the folder.
    const QString asset = writeFile(book + "/assets/x.png", "p");
    const QString map = scratchDir() + "/Map.biked";
    const QString bike = writeFile(map + "/text.bike", "x");
    EXPECT_EQ(
        VTDocumentController::normalizedDocumentOpenURL(QUrl::fromLocalFile(text)).toLocalFile(),
        book);
    EXPECT_EQ(
        VTDocumentController::normalizedDocumentOpenURL(QUrl::fromLocalFile(bike)).toLocalFile(),
        map);
    EXPECT_EQ(
        VTDocumentController::normalizedDocumentOpenURL(QUrl::fromLocalFile(asset)).toLocalFile(),
        asset);
    // Not a local file, so it comes back unchanged.
    const QUrl web("https://example.com/a.md");
    EXPECT_EQ(VTDocumentController::normalizedDocumentOpenURL(web), web);
}

TEST(DocumentController, AnOpenFileIsAnsweredNotOpenedTwice) {
    installCountingServices();
    int windows = 0;
    // The factory holds a reference to the local counter, so it has to be removed before this test
    // returns; a later open would otherwise write to a dead variable.
    controller().setWindowFactory([&](MarkdownDocument*) { ++windows; });
    const QString path = writeFile(scratchDir() + "/a.md", "# A");
    Opened first, second;
    controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, first.handler());
    // No event loop runs in between, so an ordinary open has answered by the time the call
    // returns.
    ASSERT_TRUE(first.called && first.document);
    EXPECT_FALSE(first.alreadyOpen);
    EXPECT_TRUE(first.error.isNull());
    controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, second.handler());
    // The second request gets the very same object, and neither the window count nor the document
    // list grows.
    EXPECT_EQ(second.document, first.document);
    EXPECT_TRUE(second.alreadyOpen);
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(controller().documents().size(), 1);
    EXPECT_EQ(controller().recentDocumentURLs(), QList<QUrl>{QUrl::fromLocalFile(path)});

    // Another view of it is a second document.
    controller().openAlternateViewForDocument(first.document);
    ASSERT_EQ(controller().documents().size(), 2);
    MarkdownDocument* view = controller().documents()[1];
    EXPECT_TRUE(VTDocumentViews::of(*view).isAlternateView());
    // The first alternate view already carries number 2.
    EXPECT_EQ(VTDocumentViews::of(*view).viewInstanceID(), "view-2");
    EXPECT_EQ(windows, 2);
    // An alternate view opens a URL that is already open, which the duplicate check would answer
    // with the existing document. The bypass has to be empty again afterwards, or a later ordinary
    // open of this file could yield another copy.
    EXPECT_TRUE(controller().bypassDuplicateOpenForURL().isEmpty());
    controller().setWindowFactory(nullptr);
}

// A name that is there but cannot be followed says why, not that nothing is there: a link
// that leads round in a loop, a link to nothing, a name whose bytes are not UTF-8 (as a file
// dialog's list hands it over, each stray byte turned into U+FFFD).
TEST(DocumentController, ALinkThatCannotBeFollowedSaysWhy) {
    auto prompter = installScriptedPrompter();
    const QString dir = scratchDir();
    // The two links point at each other. Their targets are relative and so are resolved in the
    // folder of the link.
    ASSERT_EQ(::symlink("loop-b.md", QFile::encodeName(dir + "/loop-a.md").constData()), 0);
    ASSERT_EQ(::symlink("loop-a.md", QFile::encodeName(dir + "/loop-b.md").constData()), 0);
    ASSERT_EQ(::symlink("nowhere.md", QFile::encodeName(dir + "/dangling.md").constData()), 0);
    // The byte FF never occurs in UTF-8. It is appended to the encoded bytes of the path, as a
    // QString could not carry it.
    const int fd = ::open(QFile::encodeName(dir + "/caf").append("\xFF.md").constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const struct {
        const char* name;
        // The loop case takes its text from strerror at run time, because the wording depends on
        // the system and its language.
        QString reason;
    } cases[] = {{"loop-a.md", QString::fromLocal8Bit(std::strerror(ELOOP))},
                 {"dangling.md", QStringLiteral("it is a link to a file that is not there")},
                 {"caf\xFF.md", QStringLiteral("the name \u201c%1/caf\\xFF.md\u201d is not valid UTF-8, and Vantry cannot open or write a "
                                "file under it; rename the file to open it")
                      .arg(dir)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened opened;
        // Joining c.name to a QString decodes it as UTF-8, so the FF byte arrives as U+FFFD. The
        // expected message still shows \xFF, which means that the real name has to be found in the
        // folder.
        controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(dir + "/" + c.name), true, opened.handler());
        ASSERT_TRUE(waitUntil([&] { return opened.called; }, 60s));
        EXPECT_EQ(opened.document, nullptr);
        EXPECT_EQ(opened.error.message, QStringLiteral("The file cannot be opened: %1.").arg(c.reason));
        // Guards the call to back() below, which is undefined on an empty list.
        ASSERT_FALSE(prompter->alerts.empty());
        EXPECT_EQ(prompter->alerts.back().messageText, "File cannot be opened");
        EXPECT_TRUE(prompter->alerts.back().informativeText.contains(c.reason)) << prompter->alerts.back().informativeText.toStdString();
    }
}

TEST(DocumentController, MissingAndTrashedFilesLeaveRecentFiles) {
    auto prompter = installScriptedPrompter();
    const QString dir = scratchDir();
    const QString keep1 = writeFile(dir + "/k1.md", "1");
    const QString keep2 = writeFile(dir + "/k2.md", "2");
    const QString gone = writeFile(dir + "/gone.md", "x");
    const QString trashed = writeFile(dir + "/.Trash/t.md", "x");
    // The newest entry comes first, so noting k2, gone, k1 gives the order k1, gone, k2.
    for (const QString& p : {keep2, gone, keep1})
        controller().noteNewRecentDocumentURL(QUrl::fromLocalFile(p));
    // Put straight into the platform's list, where it becomes the newest entry, ahead of k1.
    controller().platformNoteNewRecentDocumentURL(QUrl::fromLocalFile(trashed));
    ASSERT_TRUE(QFile::remove(gone));
    // The filtered list leaves out both the deleted and the trashed file. The platform's own list
    // still holds the trashed one, as the check after the first failed open shows.
    EXPECT_EQ(controller().recentDocumentURLs(),
              (QList<QUrl>{QUrl::fromLocalFile(keep1), QUrl::fromLocalFile(keep2)}));

    Opened missing;
    controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(gone), true, missing.handler());
    EXPECT_FALSE(missing.called);  // after the current turn
    ASSERT_TRUE(waitUntil([&] { return missing.called; }, 60s));
    EXPECT_EQ(missing.document, nullptr);
    EXPECT_EQ(missing.error.code, 4);
    EXPECT_EQ(missing.error.message, "The file could not be found.");
    // One question box for one failed request, although the error also goes to the handler.
    ASSERT_EQ(prompter->alerts.size(), 1);
    EXPECT_EQ(prompter->alerts[0].messageText, "File not found");
    EXPECT_TRUE(prompter->alerts[0].informativeText.startsWith("\"gone.md\" could not be found."));
    // The others keep their order.
    EXPECT_EQ(controller().platformRecentDocumentURLs(),
              (QList<QUrl>{QUrl::fromLocalFile(trashed), QUrl::fromLocalFile(keep1),
                           QUrl::fromLocalFile(keep2)}));

    // This file does exist, so it is refused for the folder it lies in and not for being absent.
    Opened inTrash;
    controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(trashed), true,
                                               inTrash.handler());
    ASSERT_TRUE(waitUntil([&] { return inTrash.called; }, 60s));
    EXPECT_EQ(inTrash.error.message, "The file is in the Trash.");
    EXPECT_EQ(prompter->alerts.last().messageText, "File is in the Trash");
    // The entry leaves the platform's list because the open was tried; the failed open of gone.md
    // had not touched it.
    EXPECT_FALSE(controller().platformRecentDocumentURLs().contains(QUrl::fromLocalFile(trashed)));
    EXPECT_TRUE(controller().documents().isEmpty());
    VTSetSharedAccessPrompter(nullptr);
}

TEST(DocumentController, TrashFoldersOfTheDesktop) {
    // Taken from the environment, which must have it set for the first case to mean anything: left
    // empty, the path would be /Trash/files/a.md at the root.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QString dir = scratchDir();
    // The verdict comes from the path, as none of these files is created. A folder called Trash
    // without the dot counts under the data home but not elsewhere, and after .Trash- a number
    // such as 1000 counts while a word does not.
    const struct {
        QString path;
        bool trashed;
    } cases[] = {
        {dataHome + "/Trash/files/a.md", true}, {dir + "/.Trash-1000/files/a.md", true},
        {dir + "/.Trashes/a.md", true},         {dir + "/.Trash/1000/a.md", true},
        {dir + "/Trash/a.md", false},           {dir + "/.Trash-old/a.md", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTDocumentController::isInTrash(QUrl::fromLocalFile(c.path)), c.trashed)
            << c.path.toStdString();
    // A web address is not in the Trash, even with a matching folder in its path.
    EXPECT_FALSE(VTDocumentController::isInTrash(QUrl("https://x/.Trash/a")));
}

TEST(DocumentController, CrashRestorationOnlyAnswersWithTheError) {
    auto app = std::make_shared<FakeAppController>();
    // During crash restoration the same missing file leads to no message and no change to the
    // recent files, unlike in the test above.
    app->restoring = true;
    VTApplicationController::setShared(app);
    auto prompter = installScriptedPrompter();
    const QString gone = scratchDir() + "/gone.md";
    // Entered beforehand so that the last check can show the entry being kept.
    controller().platformNoteNewRecentDocumentURL(QUrl::fromLocalFile(gone));
    Opened opened;
    controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(gone), true, opened.handler());
    // The handler has run before the call returns, whereas outside restoration a missing file is
    // answered in a later turn.
    EXPECT_TRUE(opened.called);  // at once
    EXPECT_EQ(opened.error.code, 4);
    EXPECT_TRUE(prompter->alerts.isEmpty());
    EXPECT_EQ(controller().platformRecentDocumentURLs(), QList<QUrl>{QUrl::fromLocalFile(gone)});
    VTApplicationController::setShared(nullptr);
    VTSetSharedAccessPrompter(nullptr);
}

TEST(DocumentController, TransientAndPreferencesFilesNeverEnterRecentFiles) {
    installCountingServices();
    auto importer = std::make_shared<RecordingImport>();
    VTPreferencesImport::setShared(importer);
    const QString dir = scratchDir();
    const QString transient = writeFile(dir + "/Clip__x.vttransient", "text");
    const QString prefs = writeFile(dir + "/Mine.VantryPrefs", "{}");
    // Both files exist, so they are turned away because of their kind and not as missing files.
    controller().noteNewRecentDocumentURL(QUrl::fromLocalFile(transient));
    controller().noteNewRecentDocumentURL(QUrl::fromLocalFile(prefs));
    EXPECT_TRUE(controller().platformRecentDocumentURLs().isEmpty());

    Opened a, b;
    // Opening has its own chance to note a recent file, so the list is checked again after it.
    controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(transient), false, a.handler());
    ASSERT_TRUE(a.document);
    EXPECT_TRUE(a.document->isTransient());
    EXPECT_TRUE(controller().recentDocumentURLs().isEmpty());

    controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(prefs), true, b.handler());
    // A preferences file is handed to the importer, and its answer is empty in every part: no
    // document, not already open, no error. A caller must not take a null document for a failure.
    EXPECT_TRUE(b.called && !b.document && !b.alreadyOpen && b.error.isNull());
    EXPECT_EQ(importer->imported, QList<QUrl>{QUrl::fromLocalFile(prefs)});
    // The one document is the transient file; the preferences file adds none.
    EXPECT_EQ(controller().documents().size(), 1);
    VTPreferencesImport::setShared(nullptr);
}

TEST(DocumentController, TabsAndCoalescedOpensGoThroughTheApplication) {
    installCountingServices();
    auto app = std::make_shared<FakeAppController>();
    VTApplicationController::setShared(app);
    const QString dir = scratchDir();

    app->batch = true;
    Opened coalesced;
    controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(writeFile(dir + "/c.md", "c")),
                                               true, coalesced.handler());
    // Still unanswered when the call returns; the answer comes in a later turn.
    EXPECT_FALSE(coalesced.called);
    ASSERT_TRUE(waitUntil([&] { return coalesced.called; }, 60s));
    // Here alreadyOpen is true with a null document and no error: the request was merged into a
    // batch. Code that reads alreadyOpen must therefore still check the document before using it.
    EXPECT_TRUE(coalesced.alreadyOpen && !coalesced.document && coalesced.error.isNull());
    EXPECT_EQ(app->calls, QStringList{"schedule:" + dir + "/c.md:VTDocumentController"});
    // Must be off before the next request, or that one would be put into the batch as well.
    app->batch = false;
    app->calls.clear();

    app->tabs = true;
    // Set beforehand so that the check below can see the open clear it.
    app->suppressRestoration = true;
    Opened tab;
    controller().openDocumentWithContentsOfURL(QUrl::fromLocalFile(writeFile(dir + "/t.md", "t")),
                                               true, tab.handler());
    // The tab open hands back the document it opened, at once.
    ASSERT_TRUE(tab.called && tab.document);
    EXPECT_EQ(tab.document->fileURL(), QUrl::fromLocalFile(dir + "/t.md"));
    // The file passes through the controller twice, once from outside and once from the tab call,
    // yet it must not be reported as already open.
    EXPECT_FALSE(tab.alreadyOpen);
    EXPECT_FALSE(app->suppressRestoration);
    // The order counts: the tab is opened, then open panels are closed, then the document comes to
    // the front. Each step appears once despite the nested call.
    EXPECT_EQ(app->calls, (QStringList{"tab", "closePanels", "front"}));
    VTApplicationController::setShared(nullptr);
}

TEST(DocumentController, OpenPanelChoosesFilesAndFolders) {
    installCountingServices();
    auto app = std::make_shared<FakeAppController>();
    VTApplicationController::setShared(app);
    auto prompter = installScriptedPrompter();
    const QString dir = scratchDir();
    // The scripted panel is accepted with two choices, a file and the folder that contains it.
    prompter->panelResult = {
        true, {QUrl::fromLocalFile(writeFile(dir + "/p.md", "p")), QUrl::fromLocalFile(dir)}};
    controller().openDocument();
    ASSERT_EQ(prompter->panels.size(), 1);
    // Refers into the prompter's list, so it stays valid only while no further panel is recorded.
    const VTOpenPanelRequest& panel = prompter->panels[0];
    EXPECT_TRUE(panel.canChooseFiles && panel.canChooseDirectories);
    EXPECT_EQ(panel.message,
              "Open files or folders. Opening a folder watches for the most "
              "recently edited text file inside it.");
    // A name without an extension can be chosen too, so the panel does not insist on known text
    // extensions.
    EXPECT_TRUE(panel.shouldEnableURL(QUrl::fromLocalFile("/etc/hostname")));
    EXPECT_FALSE(app->suppressDialog);  // put back after the panel
    // The folder becomes a document of its own beside the file.
    EXPECT_EQ(controller().documents().size(), 2);
    VTApplicationController::setShared(nullptr);
    VTSetSharedAccessPrompter(nullptr);
}
