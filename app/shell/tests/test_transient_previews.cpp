// Transient previews: the file each window name and id names in the cache folder's
// "Watchers", the documents they open or find, and the registry of base URLs.
#include "app/document/VTApplicationController.h"
#include "app/shell/tests/PreviewTestSupport.h"

using namespace shelltest;

// The second call reaches the first document through the file's path: both calls turn "a/b:c\d"
// and "x" into "a-b-c-d__x.vttransient", so the file is rewritten and the open document is
// returned without another open.
TEST_F(PreviewTest, WindowNameAndIdNameOneFileAndTheSecondCallFindsItsDocumentUnraised) {
    AppController& c = makeController();
    // With this set, the open's callback runs before the open returns, so tempFileWithText has a
    // document to give back.
    previews->answerAtOnce = true;
    QObject* first = c.tempFileWithText("# One", "a/b:c\\d", "x", QString(), false);
    ASSERT_TRUE(first);
    EXPECT_EQ(transientFiles(), QStringList{"a-b-c-d__x.vttransient"});
    EXPECT_EQ(testsupport::readFile(watchers() + "/a-b-c-d__x.vttransient"), "# One");
    ASSERT_EQ(previews->opens.size(), 1u);
    EXPECT_TRUE(previews->opens[0].display);

    QObject* second = c.tempFileWithText("# Two", "a/b:c\\d", "x", QString(), true);
    EXPECT_EQ(second, first);
    EXPECT_EQ(previews->opens.size(), 1u);
    EXPECT_EQ(testsupport::readFile(watchers() + "/a-b-c-d__x.vttransient"), "# Two");
    // The last argument asked for a raise, yet a document that was already open keeps its window
    // at level 0.
    EXPECT_EQ(AppController::windowLevel(c.vt_windowForDocument(first)), 0);
}

TEST_F(PreviewTest, IdsThatWouldLeaveTheFolderOrHoldControlCharactersAreRefused) {
    AppController& c = makeController();
    previews->answerAtOnce = true;
    // The NUL is added as a QChar because a NUL written inside a narrow literal would end the text
    // there; this way it stays in the middle of the id.
    for (const QString& id : {QStringLiteral("../x"), QStringLiteral(".."), QStringLiteral("a\nb"),
                              QStringLiteral("a") + QChar(0) + "b", QStringLiteral("../../etc/passwd")})
        EXPECT_EQ(c.tempFileWithText("t", "w", id, QString(), false), nullptr) << id.toStdString();
    EXPECT_TRUE(transientFiles().isEmpty());
    // The parent folder is looked at too, as a file that got out through ".." would not show up in
    // the listing of Watchers.
    EXPECT_TRUE(QDir(watchers() + "/..").entryList({"*.vttransient"}, QDir::Files).isEmpty());
    EXPECT_TRUE(previews->opens.empty());
    // A separator in an id is made safe like one in a window name.
    EXPECT_TRUE(c.tempFileWithText("t", "w", "p/q", QString(), false));
    EXPECT_EQ(transientFiles(), QStringList{"w__p-q.vttransient"});
}

TEST_F(PreviewTest, WithoutAWindowNameEveryCallOpensANewClipboardPreview) {
    AppController& c = makeController();
    previews->answerAtOnce = true;
    QObject* a = c.tempFileWithText("a", QString(), "ignored", QString(), false);
    QObject* b = c.tempFileWithText("b", QString(), QString(), QString(), false);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // Two files, not one rewritten, show that each call took an id of its own; the id "ignored"
    // has no effect when there is no window name.
    const QStringList files = transientFiles();
    ASSERT_EQ(files.size(), 2);
    for (const QString& f : files) {
        EXPECT_TRUE(f.startsWith("Clipboard Preview__")) << f.toStdString();
        EXPECT_TRUE(f.endsWith(".vttransient"));
        EXPECT_FALSE(f.contains("ignored"));
    }
}

TEST_F(PreviewTest, TheFirstBaseForAPathStaysAndOnlyNonEmptyBasesAreApplied) {
    AppController& c = makeController();
    previews->answerAtOnce = true;
    QObject* doc = c.tempFileWithText("t", "Page", "1", "", false);
    const QString path = watchers() + "/Page__1.vttransient";
    // The default "unset" tells a recorded empty base from a missing entry, which would also read
    // as empty without it.
    EXPECT_EQ(c.transientBaseURLs().value(path, "unset"), "");
    EXPECT_TRUE(previews->bases.empty());  // an empty base is recorded, not applied
    c.tempFileWithText("t", "Page", "1", "https://a.example/x", false);
    EXPECT_EQ(c.transientBaseURLs().value(path), "");  // the first entry wins
    ASSERT_EQ(previews->bases.size(), 1u);
    // The registry and the applied bases part here: the path keeps its first entry "", while the
    // new address is still applied to the document that was found.
    EXPECT_EQ(previews->bases[0], std::make_pair(doc, QUrl("https://a.example/x")));

    c.tempFileWithText("t", "Other", "2", "https://b.example/", false);
    EXPECT_EQ(c.transientBaseURLs().value(watchers() + "/Other__2.vttransient"), "https://b.example/");
    ASSERT_EQ(previews->bases.size(), 2u);
    // The document core reads the registry through the application controller.
    auto shared = VTApplicationController::shared();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->baseURLs().value(watchers() + "/Other__2.vttransient"), "https://b.example/");
    // The plain writer opens nothing and takes a fresh id each time.
    const QString written = c.writeTransientPreviewWithContent("w", "Page", "https://c.example/");
    EXPECT_TRUE(QFileInfo(written).fileName().startsWith("Page__"));
    EXPECT_NE(written, path);
    EXPECT_EQ(c.writeTransientPreviewWithContent("", "Page", QString()), "");
    EXPECT_EQ(previews->opens.size(), 2u);
}

TEST_F(PreviewTest, RaiseFloatsANewWindowAndABackgroundCommandOpensItHidden) {
    AppController& c = makeController();
    previews->answerAtOnce = true;
    c.setSuppressOpenDialog(true);
    QObject* raised = c.tempFileWithText("r", "R", "1", QString(), true);
    EXPECT_EQ(AppController::windowLevel(c.vt_windowForDocument(raised)), 1000);
    EXPECT_FALSE(c.suppressOpenDialog());

    c.vt_beginBackgroundDocumentCommand();
    QObject* hidden = c.tempFileWithText("h", "H", "1", QString(), true);
    EXPECT_EQ(c.vt_backgroundAutomationDocument(), hidden);
    EXPECT_FALSE(previews->opens.back().display);
    EXPECT_EQ(AppController::windowLevel(c.vt_windowForDocument(hidden)), 0);
    // The flag read false after the raised open, so it is the background command that has put it
    // up again.
    EXPECT_TRUE(c.suppressOpenDialog());
    c.vt_finishBackgroundDocument(hidden);
    // Finishing is what shows the window that was opened with display off; the wait allows for it
    // appearing after the call has returned.
    EXPECT_TRUE(testsupport::waitUntil([&] { return c.vt_windowForDocument(hidden)->isVisible(); }));
}

TEST_F(PreviewTest, AFailedWriteOpensNothing) {
    AppController& c = makeController();
    QDir().mkpath(watchers());
    // A folder where the file would go: the atomic write cannot replace it.
    QDir().mkpath(watchers() + "/Busy__1.vttransient");
    EXPECT_EQ(c.tempFileWithText("t", "Busy", "1", QString(), false), nullptr);
    // A null result could also come from an open that failed; no recorded open shows that the
    // write stopped the call first.
    EXPECT_TRUE(previews->opens.empty());
}
