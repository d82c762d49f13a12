// Menu and page commands, links and the error page. Page commands run in a real headless page
// whose Vantry object records every call made on it.
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/document/VTDocumentCommands.h"
#include "app/document/VTDocumentUniqueID.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTDocumentPageText.h"
#include "app/document/VTProofingSwitches.h"
#include "app/document/VTTextSize.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/preview/VTPageCommands.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Pasteboard.h"
#include "tests/support/TestSupport.h"

using namespace doctest;
using testsupport::scratchDir;
using testsupport::spin;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

using platform::defaults;

// Every property of Vantry is a callable that records "Vantry.a.b(<JSON arguments>)".
const char* kRecordingPage = R"(<!DOCTYPE html><html><head><title>rec</title><script>
window.calls = [];
function rec(path) {
  return new Proxy(function () {}, {
    get: function (t, k) { return typeof k === 'string' ? rec(path + '.' + k) : undefined; },
    apply: function (t, self, args) { window.calls.push(path + JSON.stringify(args)); return 0; }
  });
}
window.Vantry = rec('Vantry');
window.$ = function () { return { length: 0 }; };
</script></head><body><div id="wrapper"><pre id="t">he said "hi" \ there
and 'left'</pre></div></body></html>)";

// Members are built in the order written, so dir must stay ahead of main, whose initializer writes
// into that folder. The constructor then ties the document to the file and the window.
struct Fixture {
    std::shared_ptr<CountingServices> services = installCountingServices();
    QString dir = scratchDir();
    QString main = writeFile(dir + "/main.md", "# Main\n");
    MarkdownDocument doc;
    TestWindow window;
    Fixture() {
        doc.setFileURL(QUrl::fromLocalFile(main));
        doc.setBaseURL(QUrl::fromLocalFile(main));
        doc.setOrigDoc(main);
        doc.setDocumentWindow(&window);
    }
    // The window is declared after doc and so destroyed before it. Detaching it here, while both
    // are alive, keeps doc from holding a pointer to a dead window.
    ~Fixture() { doc.setDocumentWindow(nullptr); }
    bool recordingPage() { return window.show(kRecordingPage, QUrl::fromLocalFile(main)); }
    QStringList calls() { return window.evaluate("window.calls").toStringList(); }
    // Polls because a script reaches the page after the command has returned. The match is on the
    // whole recorded string, so the path, the arguments and their order must all agree.
    bool called(const QString& call) {
        return waitUntil([&] { return calls().contains(call); }, 60s);
    }
};

}  // namespace

TEST(DocumentCommands, PageCommandsSendTheirScripts) {
    Fixture f;
    ASSERT_TRUE(f.recordingPage());
    VTPageCommands::of(f.doc).toggleTOC();
    EXPECT_TRUE(f.called("Vantry.toc.toggle[]"));
    VTPageCommands::of(f.doc).collapseAllSections();
    EXPECT_TRUE(f.called("Vantry.collapsible.collapseAll[true]"));
    // With the setting off, the command shows a tip on the page.
    defaults().setBool(false, "enableMiniMap");
    VTPageCommands::of(f.doc).toggleMiniMap();
    EXPECT_TRUE(
        f.called("Vantry.message.tip[\"Enable Mini Map in Settings to use this command\","
                 "\"clear\",2200,\"minimapdisabled\"]"));
    // An HTML document has no table of contents to toggle.
    f.doc.kind().isHTML = true;
    // Nothing can be waited for when no call is expected. The zoom sent second serves as a marker:
    // once it is recorded, a validateAll sent before it would be in the list too.
    VTPageCommands::of(f.doc).checkAllLinks();
    VTPageCommands::of(f.doc).zoomInWebView();
    EXPECT_TRUE(f.called("Vantry.wordRepetition.zoomIn[]"));
    EXPECT_FALSE(f.calls().contains("Vantry.url.validateAll[]"));
    f.doc.kind().isHTML = false;

    // The document's own switches and the display settings reach the page.
    VTProofingSwitches::of(f.doc).setGrammarShowing(true);
    // The command passes on the state set just before: both recorded arguments are true, and the
    // stored default reads true afterwards.
    VTPageCommands::of(f.doc).toggleGrammar();
    EXPECT_TRUE(f.called("Vantry.spellcheck.toggle[true,true]"));
    EXPECT_TRUE(defaults().boolForKey("shouldCheckGrammar"));
    // No page command follows here or for the two defaults below: changing the value is enough to
    // make the page hear of it.
    VTProofingSwitches::of(f.doc).setDimLinks(true);
    EXPECT_TRUE(f.called("Vantry.document.dimLinks[true]"));
    defaults().setBool(true, "fixWidows");
    EXPECT_TRUE(f.called("Vantry.config.update[]"));
    // The value holds both kinds of quote and a line feed, any of which could end a script literal
    // early if pasted in raw. The page must receive the same characters, which JSON.stringify then
    // escapes again in the record.
    defaults().setObject("it's \"quoted\"\n", "defaultSyntaxStyle");
    EXPECT_TRUE(f.called("Vantry.theme.setSyntaxStyle[\"it's \\\"quoted\\\"\\n\"]"));
}

TEST(DocumentCommands, FindWithSelectionHandsOverTheExactText) {
    Fixture f;
    ASSERT_TRUE(f.recordingPage());
    // Selects the whole text of the pre element, which spans two lines and contains a backslash
    // and both kinds of quote. The closing 1 gives the script a plain value to return.
    f.window.evaluate(
        "var r = document.createRange(); r.selectNodeContents(document.getElementById('t'));"
        "getSelection().removeAllRanges(); getSelection().addRange(r); 1");
    const QString selected = "he said \"hi\" \\ there\nand 'left'";
    VTPageCommands::of(f.doc).findWithSelection();
    // The selection has to come back from the page first, so the find pasteboard is polled. It
    // must hold the raw text, while the call below carries the same text as a JSON string.
    ASSERT_TRUE(waitUntil([&] { return platform::FindPasteboard::string() == selected; }, 60s))
        << platform::FindPasteboard::string().toStdString();
    EXPECT_TRUE(f.called("Vantry.find.setString[\"he said \\\"hi\\\" \\\\ there\\nand 'left'\"]"))
        << f.calls().join(" | ").toStdString();
}

TEST(DocumentCommands, TextZoomKeepsToItsBounds) {
    Fixture f;
    VTTextSize::of(f.doc).setTextSizeMultiplier(3.0);
    // Clears the titles left by the setter, so that a title seen below must come from zoomIn. Even
    // at the upper bound, where the value does not move, the title is sent again.
    f.window.titles.clear();
    VTPageCommands::of(f.doc).zoomIn();
    EXPECT_NEAR(VTTextSize::of(f.doc).textSizeMultiplier(), 3.0, 1e-6);
    EXPECT_NEAR(defaults().doubleForKey("textZoom"), 3.0, 1e-6);
    EXPECT_TRUE(waitUntil([&] { return !f.window.titles.isEmpty(); }, 60s));
    EXPECT_TRUE(f.window.titles.last().endsWith("(300%)")) << f.window.titles.last().toStdString();

    // Zooming out stops once the value is no longer above 0.2, and the last step may pass that
    // mark: from 0.45 the multiplier comes to rest at 0.15, not at 0.2.
    VTTextSize::of(f.doc).setTextSizeMultiplier(0.45);
    for (int i = 0; i < 5; ++i) VTPageCommands::of(f.doc).zoomOut();
    // The first value not above 0.2.
    EXPECT_NEAR(VTTextSize::of(f.doc).textSizeMultiplier(), 0.15, 1e-3);
    VTPageCommands::of(f.doc).zoomReset();
    EXPECT_NEAR(VTTextSize::of(f.doc).textSizeMultiplier(), 1.0, 1e-6);
}

TEST(DocumentCommands, TheMarkdownLinkQuestion) {
    Fixture f;
    auto prompter = installScriptedPrompter();
    // Answers are button positions counted from 0: 3 is Cancel and 1 is This Window. The box is
    // ticked both times, but a cancelled question must not be remembered.
    prompter->answers = {3, 1};
    prompter->suppressions = {true, true};
    EXPECT_EQ(VTDocumentCommands::openInNewWindow(f.doc), 6);  // cancelled, even with the box ticked
    // Zero means that no choice is stored, so the next call asks again.
    EXPECT_EQ(defaults().integerForKey("mdLinkBehavior"), 0);
    EXPECT_EQ(VTDocumentCommands::openInNewWindow(f.doc), 1);  // "This Window", always
    EXPECT_EQ(defaults().integerForKey("mdLinkBehavior"), 1);
    EXPECT_EQ(VTDocumentCommands::openInNewWindow(f.doc), 1);
    // Three calls but two questions: the third is answered from the stored choice.
    EXPECT_EQ(prompter->alerts.size(), 2);
    EXPECT_EQ(prompter->alerts[0].buttons,
              (QStringList{"New Window", "This Window", "Default App", "Cancel"}));
    EXPECT_EQ(prompter->alerts[0].suppressionButtonTitle, "Always use this choice");
    VTSetSharedAccessPrompter(nullptr);
}

TEST(DocumentCommands, LinkedFilesOpenWithTheirApplication) {
    Fixture f;
    auto prompter = installScriptedPrompter();
    const QString sheet = writeFile(f.dir + "/table.ods", "x");
    // This file is made executable just below, whereas the launcher is given no such bit here and
    // must bring up the question all the same.
    const QString script = writeFile(f.dir + "/run.sh", "#!/bin/sh\n");
    ::chmod(QFile::encodeName(script).constData(), 0755);
    const QString launcher = writeFile(f.dir + "/app.desktop", "[Desktop Entry]\n");

    defaults().setBool(true, "neverOpenFileInFinder");
    // With this setting an unforced open does nothing at all, not even ask; passing true as the
    // last argument overrides it.
    VTDocumentCommands::openFileInFinder(f.doc, QUrl::fromLocalFile(sheet), false);
    EXPECT_TRUE(f.services->calls.isEmpty());
    VTDocumentCommands::openFileInFinder(f.doc, QUrl::fromLocalFile(sheet), true);  // forced: no question
    EXPECT_EQ(f.services->calls, QStringList{"open:" + sheet});
    EXPECT_TRUE(prompter->alerts.isEmpty());
    defaults().setBool(false, "neverOpenFileInFinder");

    // Button 0 agrees and button 1 refuses. Agreeing with the box ticked both opens the file and
    // stores the wish not to be asked again.
    prompter->answers = {0};
    prompter->suppressions = {true};
    VTDocumentCommands::openFileInFinder(f.doc, QUrl::fromLocalFile(sheet), false);
    ASSERT_EQ(prompter->alerts.size(), 1);
    EXPECT_EQ(prompter->alerts[0].messageText, "Open table.ods in Viewer?");
    EXPECT_TRUE(defaults().boolForKey("openFileInFinderWithoutAsking"));
    // The forced open from before and this one.
    EXPECT_EQ(f.services->calls.size(), 2);

    // Programs and launchers always ask, naming the whole path, whatever the settings say.
    f.services->calls.clear();
    // Two refusals, then one consent. The setting stored above would now open an ordinary file
    // without asking, and the second call is forced as well, yet all three bring up the question.
    prompter->answers = {1, 1, 0};
    VTDocumentCommands::openFileInFinder(f.doc, QUrl::fromLocalFile(script), false);
    VTDocumentCommands::openFileInFinder(f.doc, QUrl::fromLocalFile(launcher), true);
    EXPECT_TRUE(f.services->calls.isEmpty());
    ASSERT_EQ(prompter->alerts.size(), 3);
    EXPECT_EQ(prompter->alerts[1].messageText, "Open " + script + " in Viewer?");
    // No box is offered here, so consent to a program cannot be stored for later.
    EXPECT_TRUE(prompter->alerts[2].suppressionButtonTitle.isEmpty());
    VTDocumentCommands::openFileInFinder(f.doc, QUrl::fromLocalFile(launcher), false);
    EXPECT_EQ(f.services->calls, QStringList{"open:" + launcher});
    VTSetSharedAccessPrompter(nullptr);
}

TEST(DocumentCommands, TheErrorPage) {
    Fixture f;
    // The arguments are treated differently. Title and heading are plain text, so their tags must
    // show up literally, while the subhead is markup whose em becomes an element. In the
    // suggestion, the entity 8217 becomes a curly apostrophe.
    VTDocumentCommands::showErrorNib(f.doc, "Broken <title>", "It's <b>bad</b>", "sub &amp; <em>one</em>", "",
                       "Try &#8217;this&#8217;", "");
    ASSERT_TRUE(waitUntil([&] { return f.window.view->title() == "Broken <title>"; }, 60s));
    EXPECT_EQ(f.window.evaluate("document.querySelector('h1.error-title').textContent").toString(),
              "It's <b>bad</b>");
    EXPECT_EQ(f.window.evaluate("document.querySelector('.subhead p em').textContent").toString(),
              "one");
    EXPECT_EQ(
        f.window.evaluate("document.querySelector('p.suggestion-prompt').textContent").toString(),
        "Try \u2019this\u2019");
    EXPECT_EQ(f.window.evaluate("document.documentElement.className").toString(), "no-js");
    // None of the strings passed in contains this label, so it is the page's default.
    EXPECT_EQ(f.window.evaluate("document.querySelector('a.input').textContent").toString(),
              "Vantry Support");
    // The style rules are in the page itself.
    EXPECT_TRUE(
        f.window
            .evaluate("document.querySelector('style').textContent.includes('.error-container')")
            .toBool());
    // Showing the error also marks the document for reloading and leaves its text null, not merely
    // empty.
    EXPECT_TRUE(f.doc.flags().shouldReload());
    EXPECT_TRUE(f.doc.text().isNull());

    // One at a time: a second error changes nothing until a refresh.
    VTDocumentCommands::showErrorNib(f.doc, "Second", "again", "", "", "", "");
    // An ignored call gives no signal to wait for, so events run for half a second before the
    // title is checked.
    spin(500ms);
    EXPECT_EQ(f.window.view->title(), "Broken <title>");
    EXPECT_TRUE(VTDocumentPageText::errorPageHTML("t", "h", "", "", "", "", "", true)
                    .contains("class=\"no-js vt-dark\""));
}

TEST(DocumentCommands, UniqueIdIsTheFileNumberAndName) {
    Fixture f;
    const QString path = writeFile(f.dir + "/My Notes.md", "x");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    f.doc.setOrigDoc(path);
    // The inode number comes first, then the name without its extension and spaces: inode 1234
    // with My Notes.md gives 1234MyNotes. A file that does not exist has no inode, and its ID is
    // empty, without the name alone as a fallback.
    EXPECT_EQ(VTDocumentUniqueID::of(f.doc).getUniqueDocID(), QString::number(st.st_ino) + "MyNotes");
    MarkdownDocument missing;
    missing.setOrigDoc(f.dir + "/gone.md");
    EXPECT_EQ(VTDocumentUniqueID::of(missing).getUniqueDocID(), "");
    // Both kinds of ins marker go, and so do the paragraph holding just a space and the line
    // breaks around it. The text a and b stays.
    EXPECT_EQ(
        VTDocumentPageText::removeDiffPoint("<p>a<ins class=\"diff-marker\" x></ins></p>\n<p> </p>\n"
                                            "<ins id=\"firstdiff\"></ins>b"),
        "<p>a</p>b");
}
