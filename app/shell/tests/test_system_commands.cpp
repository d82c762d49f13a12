// System-wide commands posted over a private session bus, background document commands, and
// raising a window above the others for a while.
#include "app/shell/tests/PreviewTestSupport.h"
#include "platform/services/SessionBusCommands.h"
#include "platform/services/tests/PrivateSessionBus.h"

using namespace shelltest;

namespace {
// Checks commands that reach the controller by name, either posted over a private D-Bus session
// bus or handed straight to its handler, and the timed raising of windows. openNow gives a test an
// open document in a single call by making the recording documents answer immediately, then
// returns them to delayed answers. The tests rely on that difference: a background command that
// opens a document stays in progress, with its flags set, until the open is answered.
QObject* openNow(PreviewDocuments& docs, const QString& path, bool display = true) {
    QObject* opened = nullptr;
    docs.answerAtOnce = true;
    // The callback writes to a local variable by reference, so it has to run before this function
    // returns; answerAtOnce ensures that.
    docs.openDocument(QUrl::fromLocalFile(path), display,
                      [&](const VTShellDocuments::OpenResult& r) { opened = r.document; });
    docs.answerAtOnce = false;
    return opened;
}
}  // namespace

TEST_F(PreviewTest, PostedRefreshRefreshesEveryPreviewAndOtherNamesDoNothing) {
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    AppController& c = makeController();
    c.vt_registerDarwinNotifications(bus.address());
    ASSERT_TRUE(c.isListeningForDarwinNotifications());
    // A second registration must add no second listener; otherwise one posted refresh would give
    // four actions for the two previews and not two.
    c.vt_registerDarwinNotifications(bus.address());  // once per run
    QObject* a = openNow(*previews, file("a.md"));
    QObject* b = openNow(*previews, file("b.md"));

    const QString address = bus.address();
    // Wrong case, another command, an overlong name and a missing prefix come before the one valid
    // name. Posting succeeds for all five, so the unwanted ones are dropped on the receiving side.
    for (const QString& name :
         {QStringLiteral("com.quenfield.vantry.REFRESH"), QStringLiteral("com.quenfield.vantry.open"),
          QStringLiteral("com.quenfield.vantry.refresh") + QString(300, u'x'), QStringLiteral("refresh"),
          QStringLiteral("com.quenfield.vantry.refresh")})
        ASSERT_TRUE(platform::SessionBusCommands::post(name, address)) << name.toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return previews->actions.size() >= 2; }));
    // The wait above ends at two actions. This short extra spin gives a surplus one time to show
    // up before the exact count.
    testsupport::spin(std::chrono::milliseconds(50));
    ASSERT_EQ(previews->actions.size(), 2u);
    EXPECT_EQ(previews->actions[0], std::make_pair(a, QStringLiteral("refreshPreview:")));
    EXPECT_EQ(previews->actions[1], std::make_pair(b, QStringLiteral("refreshPreview:")));
}

TEST_F(PreviewTest, WithoutASessionBusLaunchGoesOnWithoutTheCommands) {
    AppController& c = makeController();
    // Nothing listens at this path, so connecting fails. The registered flag still turns true: it
    // says that registration was gone through, and isListeningForDarwinNotifications says whether
    // it worked.
    c.vt_registerDarwinNotifications("unix:path=" + testsupport::scratchDir("nobus") + "/none");
    EXPECT_TRUE(c.vt_darwinNotifyRegistered());
    EXPECT_FALSE(c.isListeningForDarwinNotifications());
    c.vt_handleDarwinNotificationNamed("com.quenfield.vantry.refresh");  // still runs by name
}

TEST_F(PreviewTest, NestedBackgroundCommandsRestoreTheOutermostFlags) {
    AppController& c = makeController();
    c.setSuppressOpenDialog(false);
    c.setProcessingURLEvent(false);
    c.vt_beginBackgroundDocumentCommand();
    // By now both flags are true. If this nested call saved them over the values from the first,
    // the last finish would restore true and not the original false.
    c.vt_beginBackgroundDocumentCommand();
    EXPECT_TRUE(c.suppressOpenDialog());
    // Ends only the inner command. Background mode and both flags last until the second finish
    // balances the first begin.
    c.vt_finishBackgroundDocument(nullptr);
    EXPECT_TRUE(c.vt_backgroundAutomation());
    EXPECT_TRUE(c.suppressOpenDialog());
    EXPECT_TRUE(c.isProcessingURLEvent());
    c.vt_finishBackgroundDocument(nullptr);
    EXPECT_FALSE(c.vt_backgroundAutomation());
    EXPECT_FALSE(c.suppressOpenDialog());
    EXPECT_FALSE(c.isProcessingURLEvent());
    c.vt_finishBackgroundDocument(nullptr);  // unbalanced: nothing changes
    EXPECT_FALSE(c.suppressOpenDialog());
}

TEST_F(PreviewTest, BackgroundStreamOpensThePlaceholderHiddenThenShowsItWithoutActivating) {
    AppController& c = makeController();
    c.vt_performDarwinCommand("stream");
    // The open answers later: the command waits for it.
    EXPECT_TRUE(c.vt_backgroundAutomation());
    EXPECT_TRUE(c.vt_backgroundAutomationAwaitingDocument());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !c.vt_backgroundAutomation(); }));
    ASSERT_EQ(previews->opens.size(), 1u);
    // The document is opened without display, and the window is made visible afterwards by the
    // command itself, which the wait below checks.
    EXPECT_FALSE(previews->opens[0].display);
    EXPECT_TRUE(previews->opens[0].path.endsWith("/Watchers/Streaming Preview__vantry.streamingpreview.vttransient"));
    EXPECT_FALSE(c.suppressOpenDialog());
    QWidget* window = c.vt_windowForDocument(previews->documents().value(0));
    ASSERT_TRUE(window);
    EXPECT_TRUE(testsupport::waitUntil([&] { return window->isVisible(); }));

    // Open already: the stream command finds it and makes no second window.
    c.vt_performDarwinCommand("stream");
    EXPECT_FALSE(c.vt_backgroundAutomation());
    EXPECT_EQ(previews->opens.size(), 1u);
}

TEST_F(PreviewTest, WindowCommandsKeepTheOpenDialogFlagAndScrivenerFilterFindsAProject) {
    AppServices services;
    QStringList opened;
    services.openStyleWindow = [&](const QString& w) { opened << w; return true; };
    services.openHelpToPage = [&](const QString& page) { opened << "help:" + page; };
    services.presentSettingsSection = [&](const QString& s) { opened << "pref:" + s; };
    QList<QObject*> filtered;
    services.showScrivenerFilterPanel = [&](QObject* d) { filtered << d; return true; };
    AppController& c = makeController(services);
    QObject* plain = openNow(*previews, file("plain.md"));
    QObject* project = openNow(*previews, file("book.md"));
    (void)plain;
    // Marks only the second document as a Scrivener project. The plain one was opened first, so a
    // filter command that took the first document it found would fail.
    previews->scrivener << project;
    c.setSuppressOpenDialog(false);
    for (const char* word : {"stylemanager", "stylegallery", "steal", "help", "pref", "scrivenerfilter"})
        c.vt_handleDarwinNotificationNamed(QStringLiteral("com.quenfield.vantry.") + word);
    // Some words are translated on the way: "steal" opens the window "stylestealer", "help" goes
    // to the page "index" and "pref" to the section "General".
    EXPECT_EQ(opened, (QStringList{"stylemanager", "stylegallery", "stylestealer", "help:index", "pref:General"}));
    EXPECT_EQ(filtered, (QList<QObject*>{project}));
    EXPECT_FALSE(c.suppressOpenDialog());
}

TEST_F(PreviewTest, RaisedWindowsReturnToTheirLevelAfterTwoSeconds) {
    AppController& c = makeController();
    QWidget panel, plain;
    // Only the panel has a level of its own. The other window has no such property and must come
    // back to 0.
    panel.setProperty("vtWindowLevel", 8);
    c.raiseWindow(&panel);
    c.raiseWindow(&plain);
    EXPECT_EQ(AppController::windowLevel(&panel), 1000);
    EXPECT_EQ(AppController::windowLevel(&plain), 1000);
    // 1900 ms is just short of the two seconds, and 200 more makes 2100, just past them, so the
    // pair of checks brackets the moment of return.
    advance(1900);
    EXPECT_EQ(AppController::windowLevel(&panel), 1000);
    advance(200);
    EXPECT_EQ(AppController::windowLevel(&panel), 8);
    EXPECT_EQ(AppController::windowLevel(&plain), 0);
}
