// URL commands that cannot do their job: each answers as a failure with its reason, does not go
// back to the caller's "x-success", and changes nothing it was not asked to.
#include "app/publishing/VTPublishMenuController.h"
#include "app/shell/tests/PreviewTestSupport.h"
#include "platform/core/UserDefaults.h"

using namespace shelltest;

namespace {

// Runs URL commands through one controller whose outward services are replaced by recorders:
// addresses handed to the workspace land in opened, and what the user would see lands in shown. A
// test compares these with the reply to tell a command that worked from one that only said so.
class URLFailures : public PreviewTest {
  protected:
    void SetUp() override {
        // The clipboard belongs to the whole process, so text left by another test would make the
        // paste and clipboard rows succeed; it is emptied here and again in TearDown.
        PreviewTest::SetUp();
        VTPublishMenuController::resetForTesting();
        setClipboardText(QString());
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override {
        QGuiApplication::clipboard()->clear();
        PreviewTest::TearDown();
    }
    // The recorders are assigned after VTInstallURLCommandServices, so they are what these slots
    // hold when the controller is made.
    AppController& controllerWith() {
        AppServices services;
        VTInstallURLCommandServices(services);
        services.workspaceOpenURL = [this](const QUrl& url) {
            opened << url.toString(QUrl::FullyEncoded);
            return true;
        };
        services.openHelpToPage = [this](const QString& page) { shown << "help:" + page; };
        services.presentSettingsSection = [this](const QString& page) { shown << "pref:" + page; };
        services.showScrivenerFilterPanel = [this](QObject* document) {
            // False leaves shown untouched, which is how the command learns that this document has
            // no panel and answers with a reason.
            if (!previews->scrivener.contains(document)) return false;
            shown << "filter:" + QFileInfo(previews->fileURL(document).toLocalFile()).fileName();
            return true;
        };
        // A fixed answer keeps the result apart from the mail program set up on the machine.
        services.defaultApplicationForScheme = [](const QString&) {
            return platform::ApplicationInfo{"org.example.Mail.desktop", "Mail", "mail"};
        };
        services.handleLoginURLText = [this](const QString&) { shown << "login"; };
        // Files named "locked…" are there but cannot be read (the tests run as any user).
        services.isReadablePath = [](const QString& path) { return !QFileInfo(path).fileName().startsWith("locked"); };
        return makeController(std::move(services));
    }
    QObject* openNow(const QString& path) {
        QObject* document = nullptr;
        // Answering at once is needed because the callback writes to a local of this method; the
        // switch goes back to false afterwards, so opens that commands start are not answered
        // inside the call.
        previews->answerAtOnce = true;
        previews->openDocument(QUrl::fromLocalFile(path), true,
                               [&](const VTShellDocuments::OpenResult& r) { document = r.document; });
        previews->answerAtOnce = false;
        return document;
    }
    VTURLEventReply handle(const QString& url, VTURLOrigin origin = VTURLOrigin::Outside) {
        return controller->handleGetURLEvent(url, origin);
    }
    DefaultsSnapshot settings;
    QStringList opened, shown;
};

TEST_F(URLFailures, CommandsThatCannotDoTheirJobAnswerWithTheReason) {
    AppController& c = controllerWith();
    platform::UserDefaults& d = platform::defaults();
    // Each start value differs from what a row below asks for, so a change or a refusal can be
    // seen: processor=cmark must replace "MultiMarkdown", "wide" must leave 640, and
    // showWordCount=no must turn true to false.
    d.setObject("MultiMarkdown", "defaultProcessor");
    d.setObject(640, "limitTextWidthPixels");
    d.setBool(true, "showWordCount");
    const QString plain = file("plain.md");
    const QString project = file("project.md");
    // Nothing is open yet: a style for every document styled none.
    const VTURLEventReply none = handle("x-vantry-3://style?css=Ink&file=all", VTURLOrigin::Automation);
    EXPECT_EQ(none.reply, AppController::Reply::Failure);
    EXPECT_EQ(none.reason, "style: no document is open");
    // The same URL succeeds once one document is open, so the failure before came from the empty
    // list and not from the style.
    openNow(plain);
    EXPECT_EQ(handle("x-vantry-3://style?css=Ink&file=all", VTURLOrigin::Automation).reply,
              AppController::Reply::Success);
    const QString locked = file("locked.md");
    const QString lockedCSS = file("locked.css", "body { color: red }");
    // The rows run in order on one controller and one set of defaults, and nothing but shown is
    // reset between them, so a row may build on the settings an earlier one left.
    struct Case {
        QString url;
        VTURLOrigin origin;
        QString reason;  // empty: it succeeds
        QString shown;   // what the user sees, when something shows
    } cases[] = {
        {"x-vantry-3://help?page=index", VTURLOrigin::Outside, "", "help:index"},
        {"x-vantry-3://help?page=Exporting%23top", VTURLOrigin::Outside, "", "help:Exporting#top"},
        {"x-vantry-3://help?page=No_Such_Page", VTURLOrigin::Outside,
         "help: there is no help page \u201cNo_Such_Page\u201d", "help:No_Such_Page"},
        {"x-vantry-3://help/..%2Fsecret", VTURLOrigin::PreviewPage, "help: there is no help page \u201c../secret\u201d",
         "help:../secret"},
        {"x-vantry-3://scrivenerfilter", VTURLOrigin::Outside, "scrivenerfilter: no open Scrivener project", ""},
        {"x-vantry-3://scrivenerfilter?file=" + plain, VTURLOrigin::Automation,
         "scrivenerfilter: no open Scrivener project", ""},
        {"x-vantry-3://login?api_token=T&device_key=D&api_base=https%3A%2F%2Fapi.share.example", VTURLOrigin::Outside,
         "login: the link was not requested (choose Connect Account\u2026 first)", "login"},
        {"x-vantry-3://pref?page=Export", VTURLOrigin::Outside, "", "pref:Export"},
        {"x-vantry-3://pref?page=Nowhere", VTURLOrigin::Outside, "pref: there is no settings page \u201cNowhere\u201d",
         "pref:Nowhere"},
        {"x-vantry-3://paste", VTURLOrigin::Outside, "paste: the clipboard holds no text", ""},
        {"x-vantry-3://clipboard", VTURLOrigin::Automation, "clipboard: the clipboard holds no text", ""},
        {"x-vantry-3://defaults?processor=cmark&raise=1&x-success=https%3A%2F%2Fok.example", VTURLOrigin::Automation,
         "", ""},
        {"x-vantry-3://defaults?processor=fancy&refresh=false", VTURLOrigin::Automation,
         "defaults: not changed: processor (no processor \u201cfancy\u201d)", ""},
        {"x-vantry-3://defaults?customMarkdownProcessor=%2Fbin%2Fsh&showWordCount=no&refresh=false",
         VTURLOrigin::Automation, "defaults: not changed: customMarkdownProcessor", ""},
        {"x-vantry-3://defaults?limitTextWidthPixels=wide&refresh=false", VTURLOrigin::Automation,
         "defaults: not changed: limitTextWidthPixels (not a number)", ""},
        {"x-vantry-3://defaults?neverStored=1&refresh=false", VTURLOrigin::Automation,
         "defaults: not changed: neverStored", ""},
        {"x-vantry-3://open", VTURLOrigin::Outside, "open: no file named", ""},
        {"x-vantry-3://open?file=&raise=1", VTURLOrigin::Automation, "open: no file named", ""},
        {"x-vantry-3://open?file=" + locked, VTURLOrigin::Automation, "open: cannot read: " + locked, ""},
        {"vantry:/" + locked, VTURLOrigin::Automation, "cannot read: " + locked, ""},
        {"x-vantry-3://addstyle?file=" + lockedCSS, VTURLOrigin::Automation, "addstyle: the CSS file cannot be read",
         ""},
    };
    for (const Case& k : cases) {
        shown.clear();
        const VTURLEventReply reply = handle(k.url, k.origin);
        EXPECT_EQ(reply.reply == AppController::Reply::Success, k.reason.isEmpty()) << k.url.toStdString();
        EXPECT_EQ(reply.reason.toStdString(), k.reason.toStdString()) << k.url.toStdString();
        // A row can both show something and fail: an unknown page still goes to its service, so
        // page=Nowhere gives "pref:Nowhere" together with a reason.
        EXPECT_EQ(shown.join(u' ').toStdString(), k.shown.toStdString()) << k.url.toStdString();
        EXPECT_FALSE(c.isProcessingURLEvent());
    }
    // What could not be done changed nothing; what could, changed.
    EXPECT_EQ(d.stringForKey("defaultProcessor"), "CommonMark (GFM)");
    EXPECT_EQ(d.integerForKey("limitTextWidthPixels"), 640);
    // The row with showWordCount=no answered as a failure because of customMarkdownProcessor, yet
    // its allowed half took effect: a refused key does not undo the others.
    EXPECT_FALSE(d.boolForKey("showWordCount"));
    EXPECT_FALSE(d.objectForKey("neverStored").isValid());
    EXPECT_FALSE(d.objectForKey("customMarkdownProcessor").toString() == "/bin/sh");
    for (const VTStyleEntry& entry : VTStyleManager::sharedManager().customEntries())
        EXPECT_NE(entry.path(), lockedCSS);

    // With a Scrivener project open, the filter command shows its panel; the link the project's
    // page shows for it works from there.
    previews->scrivener << openNow(project);
    // The first URL names plain.md, which is open but not in the scrivener list, and the panel
    // still comes up for project.md. QString is spelled out in the second pair so that both pairs
    // have one type, as the initializer list needs.
    for (const auto& [url, origin] : {std::pair{"x-vantry-3://scrivenerfilter?file=" + plain, VTURLOrigin::Outside},
                                      std::pair{QString("x-vantry://scrivenerfilter"), VTURLOrigin::PreviewPage}}) {
        shown.clear();
        const VTURLEventReply reply = handle(url, origin);
        EXPECT_EQ(reply.reply, AppController::Reply::Success) << reply.reason.toStdString();
        EXPECT_EQ(shown, QStringList{"filter:project.md"}) << url.toStdString();
    }
}

// Control goes back to the caller's "x-success" only after a command that did its job.
TEST_F(URLFailures, OnlyACommandThatDidItsJobGoesBackToTheCaller) {
    // handle() uses the fixture's controller, so this call matters for making it; the reference
    // itself is not needed.
    AppController& c = controllerWith();
    (void)c;
    // Both callbacks are percent-encoded, so the "://" and "/" inside them stay part of the
    // parameter values.
    const QString callbacks = "x-success=https%3A%2F%2Fcaller.example%2Fok&x-error=https%3A%2F%2Fcaller.example%2Ferr";
    const struct {
        QString url;
        VTURLOrigin origin;
        bool succeeds;
    } cases[] = {
        {"x-vantry-3://help?page=Nope&" + callbacks, VTURLOrigin::Automation, false},
        {"x-vantry-3://scrivenerfilter?" + callbacks, VTURLOrigin::Outside, false},
        {"x-vantry-3://style?" + callbacks, VTURLOrigin::Outside, false},
        {"x-vantry-3://help?page=index&" + callbacks, VTURLOrigin::Outside, true},
    };
    for (const auto& k : cases) {
        opened.clear();
        const VTURLEventReply reply = handle(k.url, k.origin);
        EXPECT_EQ(reply.reply == AppController::Reply::Success, k.succeeds) << k.url.toStdString();
        // A failed command must leave opened empty, so the x-error address is not opened either; a
        // successful one opens the decoded x-success address and nothing more.
        EXPECT_EQ(opened, k.succeeds ? QStringList{"https://caller.example/ok"} : QStringList()) << k.url.toStdString();
    }
}

}  // namespace
