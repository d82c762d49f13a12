/*
 * Checks a document's reading tools without a web page. A fake script runner records scripts and
 * returns prepared answers, and fake prompts take the place of dialogs, alerts and beeps. A
 * typical test opens a document, builds the tools on it, sets the answers, runs a command and then
 * looks at the scripts, the alerts and the files on disk. Runner and prompts are process-wide, so
 * a test that depends on them installs its own before it acts. The tests cover highlight comments,
 * reading modes, the autosaved sidecar of a text bundle, injection into the document and sharing.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QWheelEvent>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTCurrentElement.h"
#include "app/document/VTDocumentStatus.h"
#include "app/reading/VTHighlightsFile.h"
#include "app/reading/VTReadingTools.h"
#include "platform/ui/Pasteboard.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::spin;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// Records every script the tools run and answers from a table of script prefixes.
struct FakePage {
    QStringList scripts;
    // Runs parallel to scripts: times[i] is when scripts[i] arrived, in milliseconds since this
    // object was made.
    QList<qint64> times;
    QElapsedTimer clock;
    QList<std::pair<QString, QString>> answers;  // prefix -> answer
    FakePage() {
        clock.start();
        // The runner holds this object's address, so a FakePage must stay where it was built until
        // its destructor has taken the runner out.
        VTReadingTools::scriptRunner() = [this](MarkdownDocument&, const QString& script, bool,
                                                std::function<void(const QString&)> done) {
            scripts << script;
            times << clock.elapsed();
            QString answer;
            // The first matching prefix wins, so a more specific prefix has to stand before a
            // shorter one. A script that matches none gets an empty string.
            for (const auto& [prefix, text] : answers)
                if (script.startsWith(prefix)) {
                    answer = text;
                    break;
                }
            // The answer comes within the call and not later as from a real page, so a test can
            // check the outcome as soon as the command returns.
            if (done) done(answer);
        };
    }
    ~FakePage() { VTReadingTools::scriptRunner() = nullptr; }
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& s : scripts) n += s.startsWith(prefix);
        return n;
    }
};

struct Recorded {
    QStringList alerts;
    // The button index handed back for an alert. In the injection tests 0 goes ahead and 1
    // cancels.
    int alertAnswer = 0;
    int beeps = 0;
};

Recorded& installPrompts(std::function<int(QDialog&)> dialog = {}) {
    // Static, so the prompt functions can use it without a capture after this function has
    // returned. Each call resets it, which also clears what a reference from an earlier call
    // shows.
    static Recorded recorded;
    recorded = Recorded();
    VTReadingPrompts p;
    // Without a function of the test's own, a dialog acts as if the user had dismissed it.
    p.runDialog = dialog ? dialog : [](QDialog&) { return int(QDialog::Rejected); };
    p.runAlert = [](QWidget*, const QString& message, const QString& informative, const QStringList&) {
        // Both texts go into one string, so a test can look for words from either.
        recorded.alerts << message + " | " + informative;
        return recorded.alertAnswer;
    };
    p.beep = [] { ++recorded.beeps; };
    VTReadingTools::setPrompts(p);
    return recorded;
}

// The start of the export script. The merge script begins the same way and differs only from
// "getAll" against "importMerge" on, so a shorter prefix would count merges as exports.
const QString kSidecarPrefix = QStringLiteral("(function(){if(!window.Vantry||!Vantry.highlights||!Vantry.highlights.getAll||");

// A document read from `bytes`, its reading tools, and a page holding the highlights `json`,
// as View > Reading Highlights > Write Highlights into Document finds them.
struct InjectionCommand {
    // The order of the members matters. They are destroyed from last to first: the page removes
    // its runner, then the tools go while the document they point to still exists.
    QString file;
    MarkdownDocument doc;
    std::unique_ptr<VTReadingTools> tools;
    FakePage page;
    Recorded& prompts = installPrompts();
    InjectionCommand(const QString& name, const QByteArray& bytes, const QString& json)
        : file(writeFile(scratchDir() + "/" + name, bytes)) {
        // EXPECT and not ASSERT, since a fatal GoogleTest assertion cannot be used in a
        // constructor.
        EXPECT_TRUE(doc.readFromURL(QUrl::fromLocalFile(file)));
        tools = std::make_unique<VTReadingTools>(&doc);
        page.answers = {{"(window.Vantry&&Vantry.highlights&&Vantry.highlights.getAll)?JSON.stringify(Vantry.highlights.getAll())",
                         json}};
    }
    void run() { tools->performCommand("injectHighlightsIntoDocument:"); }
};

}  // namespace

TEST(ReadingHighlights, CommentPromptTextsAndAnswers) {
    EXPECT_EQ(VTReadingTools::commentInformativeText(QString(120, u'a')), QString(120, u'a'));
    // 120 characters pass whole. From 121 on, 117 are kept and three dots added, which makes 120
    // again.
    EXPECT_EQ(VTReadingTools::commentInformativeText(QString(121, u'b')), QString(117, u'b') + "...");
    EXPECT_EQ(VTReadingTools::commentInformativeText(""), "Enter a note for this Reading Mode highlight.");

    MarkdownDocument doc;
    VTReadingTools tools(&doc);
    QString shownMessage, shownInfo;
    // Plays the user: reads the labels by their object names, types nothing but white space and
    // accepts.
    installPrompts([&](QDialog& dialog) {
        shownMessage = dialog.findChild<QLabel*>("message")->text();
        shownInfo = dialog.findChild<QLabel*>("informative")->text();
        dialog.findChild<QPlainTextEdit*>("field")->setPlainText("  \n  ");
        return int(QDialog::Accepted);
    });
    const QJsonValue blank = tools.promptReadingHighlightComment(
        QStringLiteral("{\"text\":\"%1\",\"comment\":\"old\"}").arg(QString(121, u'c')));
    // Accepting a blank field gives an empty string, which lets the user clear the old comment.
    // Null is the answer for a dismissed dialog, so the two must stay distinct.
    EXPECT_TRUE(blank.isString());
    EXPECT_EQ(blank.toString(), "");
    EXPECT_EQ(shownMessage, "Edit highlight comment");
    EXPECT_EQ(shownInfo, QString(117, u'c') + "...");

    installPrompts([](QDialog&) { return int(QDialog::Rejected); });
    EXPECT_TRUE(tools.promptReadingHighlightComment("{\"text\":\"x\"}").isNull());
    bool shown = false;
    // This dialog would accept, so a null answer below cannot come from a dismissal; the flag
    // shows that the dialog was not even opened.
    installPrompts([&](QDialog&) {
        shown = true;
        return int(QDialog::Accepted);
    });
    // Valid JSON, but an array and not a highlight object, so there is nothing to ask about.
    EXPECT_TRUE(tools.promptReadingHighlightComment("[1]").isNull());
    EXPECT_FALSE(shown);
}

TEST(ReadingHighlights, CommandsReachThePageWithTheHighlightsContext) {
    MarkdownDocument doc;
    VTReadingTools tools(&doc);
    FakePage page;
    installPrompts();
    // The quote inside the context has to arrive escaped in the script, or it would end the string
    // there and break the call.
    VTCurrentElement::of(doc).setCurrentElement({{"type", "readingHighlight"}, {"context", "h\"1"}});
    tools.performCommand("deleteCurrentReadingHighlight:");
    ASSERT_EQ(page.scripts.size(), 1);
    EXPECT_EQ(page.scripts.last(),
              "if(window.Vantry&&Vantry.highlights&&Vantry.highlights.remove){Vantry.highlights.remove(\"h\\\"1\");}");
    VTCurrentElement::of(doc).setCurrentElement({{"type", "readingHighlight"}, {"context", 5}});
    tools.performCommand("editCurrentReadingHighlightComment");
    EXPECT_EQ(page.scripts.size(), 1);  // a context that is not text does nothing
}

TEST(ReadingModes, AMissingReadingModeShowsItsRedStatus) {
    MarkdownDocument doc;
    VTReadingTools tools(&doc);
    FakePage page;
    installPrompts();
    // The page reports that reading mode is not active and, when asked to start it, that it is
    // missing.
    page.answers = {{"(function(){try{if(!window.Vantry||!Vantry.readingmode", "missing"},
                    {"(window.Vantry&&Vantry.readingmode&&Vantry.readingmode.active", "false"}};
    tools.performCommand("toggleReadingMode:");
    ASSERT_FALSE(page.scripts.isEmpty());
    EXPECT_EQ(page.scripts.last(),
              "Vantry.message.statusBar(\"Reading Mode is unavailable in this preview\", 2200, 'readingmode', 'red')");
    // The speed read stops before reading mode starts.
    EXPECT_EQ(page.count("(function(){if(window.Vantry&&Vantry.speedread&&Vantry.speedread.active"), 1);
}

TEST(ReadingModes, WheelDeltasAreLinesTimesSixteenOrPixelsNegated) {
    // An angle delta of 120 is one notch of a usual wheel, so one line: 1 times 16, negated, gives
    // -16.
    const QWheelEvent line(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
    const auto [lx, ly] = VTReadingTools::wheelDeltas(line);
    EXPECT_EQ(VTReadingTools::wheelScript(lx, ly, false),
              "(function(){try{if(!window.Vantry||!Vantry.pager||typeof Vantry.pager.noteWheel!=='function'){return "
              "'pass';}return Vantry.pager.noteWheel(0.0000,-16.0000,'move');}catch(e){return 'pass';}})()");
    // Carries both kinds of delta. The pixel delta (3, -4) is used and becomes (-3, 4); from the
    // angle the result would have been -16 again.
    const QWheelEvent precise(QPointF(5, 5), QPointF(5, 5), QPoint(3, -4), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::ScrollBegin, false);
    const auto [px, py] = VTReadingTools::wheelDeltas(precise);
    EXPECT_EQ(px, -3);
    EXPECT_EQ(py, 4);
    // German writes a decimal comma. In the script "-2,5000" would split into two arguments, so
    // the number must not follow the default locale.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_TRUE(VTReadingTools::wheelScript(0, -2.5, true).contains("noteWheel(0.0000,-2.5000,'begin')"));
}

TEST(ReadingModes, StateUpdatesOver4MBAreRefused) {
    const QString file = writeFile(scratchDir() + "/n.md", "text");
    MarkdownDocument doc;
    ASSERT_TRUE(doc.readFromURL(QUrl::fromLocalFile(file)));
    VTReadingTools tools(&doc);
    EXPECT_TRUE(tools.persistReadingModeState("{\"readingMode\":{\"position\":3}}", ""));
    // The padding alone fills 4 MB, and the JSON around it takes the text over the limit.
    const QString huge = "{\"readingMode\":{\"pad\":\"" + QString(4 * 1024 * 1024, u'x') + "\"}}";
    EXPECT_FALSE(tools.persistReadingModeState(huge, ""));
    EXPECT_FALSE(tools.persistReadingModeState("[1]", ""));
    // An object without a bookMode entry is refused, while a null inside the entry is accepted.
    EXPECT_FALSE(tools.persistBookModeState("{\"other\":{}}"));
    EXPECT_TRUE(tools.persistBookModeState("{\"bookMode\":{\"active\":true,\"page\":null}}"));
    EXPECT_TRUE(tools.bookModeConsumesScrollWheel());
    // A state that does not mention "active" counts as not active, so the wheel is given back.
    EXPECT_TRUE(tools.persistBookModeState("{\"bookMode\":{}}"));
    EXPECT_FALSE(tools.bookModeConsumesScrollWheel());
}

TEST(TextBundleHighlights, TwoSchedulesWriteOnceHalfASecondAfterTheSecond) {
    const QString bundle = scratchDir() + "/Essay.textbundle";
    QDir().mkpath(bundle);
    writeFile(bundle + "/text.md", "Some text");
    MarkdownDocument doc;
    ASSERT_TRUE(doc.readFromURL(QUrl::fromLocalFile(bundle)));
    ASSERT_TRUE(doc.kind().isTextBundle);
    VTReadingTools tools(&doc);
    ASSERT_TRUE(tools.sidecarAutosaves());
    FakePage page;
    const QString exported = QStringLiteral("{\"format\":\"vantry.highlights\",\"highlights\":[{\"text\":\"Some\"}]}");
    page.answers = {{kSidecarPrefix, exported}};
    tools.scheduleTextBundleHighlightsAutosave();
    // Short, so that only a long stall of a loaded machine lets the first delay run out before
    // the second schedule; a write still due to the first would come 400 ms after the second.
    spin(100ms);
    // Read before the second schedule, so the time measured from here cannot come out shorter than
    // the delay itself.
    const qint64 second = page.clock.elapsed();
    tools.scheduleTextBundleHighlightsAutosave();
    ASSERT_TRUE(waitUntil([&] { return page.count(kSidecarPrefix) > 0; }, 60s));
    // Longer than the delay, so a second write still to come would show up in the count.
    spin(700ms);
    EXPECT_EQ(page.count(kSidecarPrefix), 1);
    qint64 at = 0;
    for (int i = 0; i < page.scripts.size(); ++i)
        if (page.scripts[i].startsWith(kSidecarPrefix)) at = page.times[i];
    // Half a second less 20 ms of slack for the timer. A write left over from the first schedule
    // would come at about 400 ms and fail.
    EXPECT_GE(at - second, 480);
    EXPECT_EQ(QString::fromUtf8(readFile(bundle + "/highlights.json")), exported);
    // The finished write clears the mark for unsaved changes, so a later flush has nothing to do.
    EXPECT_FALSE(tools.sidecarDirty());
}

TEST(TextBundleHighlights, NoWriteWithoutAChangeOrOverUnmergedText) {
    const QString bundle = scratchDir() + "/Kept.textbundle";
    QDir().mkpath(bundle);
    writeFile(bundle + "/text.md", "Body");
    const QByteArray onDisk = R"({"format":"vantry.highlights","highlights":[{"text":"Body"}]})";
    writeFile(bundle + "/highlights.json", onDisk);
    MarkdownDocument doc;
    ASSERT_TRUE(doc.readFromURL(QUrl::fromLocalFile(bundle)));
    VTReadingTools tools(&doc);
    FakePage page;
    // The page would export an empty file, so a write that got through would wipe the highlight on
    // disk and be noticed.
    page.answers = {{kSidecarPrefix, QString::fromUtf8(VTHighlightsFile::emptyFileText().toUtf8())},
                    {"(window.Vantry&&Vantry.highlights&&typeof", "false"}};
    // Nothing reported: a close writes nothing.
    tools.flushTextBundleHighlightsAutosave();
    EXPECT_EQ(page.count(kSidecarPrefix), 0);
    // The page is not ready for the sidecar yet: its text stays pending and blocks the write.
    tools.mergeTextBundleHighlightsFromDiskIfNeeded();
    EXPECT_FALSE(tools.pendingSidecarText().isEmpty());
    tools.scheduleTextBundleHighlightsAutosave();
    // Outlasts the autosave delay, so the timer gets its chance before the flush tries as well.
    // Neither may run the export while text is pending.
    spin(800ms);
    tools.flushTextBundleHighlightsAutosave();
    EXPECT_EQ(page.count(kSidecarPrefix), 0);
    EXPECT_EQ(readFile(bundle + "/highlights.json"), onDisk);
    // Once merged, a page that cannot export still never empties a sidecar holding highlights.
    page.answers = {{kSidecarPrefix, QString()},
                    {"(window.Vantry&&Vantry.highlights&&typeof", "true"},
                    {"(function(){if(!window.Vantry||!Vantry.highlights||!Vantry.highlights.importMerge)", "{\"added\":1}"}};
    // The page now says it is ready, so the merge goes through and nothing is pending any more.
    tools.mergeTextBundleHighlightsFromDiskIfNeeded();
    EXPECT_TRUE(tools.pendingSidecarText().isEmpty());
    tools.scheduleTextBundleHighlightsAutosave();
    tools.flushTextBundleHighlightsAutosave();
    // This time the export was asked for, once, but its empty answer did not replace the file.
    EXPECT_EQ(page.count(kSidecarPrefix), 1);
    EXPECT_EQ(readFile(bundle + "/highlights.json"), onDisk);
}

// Opening a bundle writes nothing into it: a page that reports no highlights makes no sidecar;
// the first highlight makes it.
TEST(TextBundleHighlights, TheSidecarIsMadeOnlyOnceSomethingIsHighlighted) {
    const QString bundle = scratchDir() + "/Fresh.textbundle";
    QDir().mkpath(bundle);
    writeFile(bundle + "/text.md", "Plain words");
    MarkdownDocument doc;
    ASSERT_TRUE(doc.readFromURL(QUrl::fromLocalFile(bundle)));
    VTReadingTools tools(&doc);
    ASSERT_TRUE(tools.sidecarAutosaves());
    FakePage page;
    const QString none = VTHighlightsFile::emptyFileText();
    const QString one = QStringLiteral("{\"format\":\"vantry.highlights\",\"highlights\":[{\"text\":\"Plain\"}]}");
    // An export without highlights and no export at all are treated alike: no file is made, and
    // the change no longer counts as unsaved.
    for (const QString& answer : {none, QString()}) {
        page.answers = {{kSidecarPrefix, answer}};
        tools.scheduleTextBundleHighlightsAutosave();
        tools.flushTextBundleHighlightsAutosave();
        EXPECT_FALSE(QFileInfo::exists(bundle + "/highlights.json")) << answer.toStdString();
        EXPECT_FALSE(tools.sidecarDirty());
    }
    // Looks at the whole bundle, so a file left behind under another name would be found too.
    EXPECT_EQ(QDir(bundle).entryList(QDir::Files), QStringList{"text.md"});
    page.answers = {{kSidecarPrefix, one}};
    tools.scheduleTextBundleHighlightsAutosave();
    // The flush writes at once, without waiting for the autosave delay.
    tools.flushTextBundleHighlightsAutosave();
    EXPECT_EQ(QString::fromUtf8(readFile(bundle + "/highlights.json")), one);
}

// A bundle from elsewhere whose highlights.json is a link to a file outside the bundle: the
// sidecar is neither taken into the page nor written through the link.
TEST(TextBundleHighlights, ASidecarLinkedOutsideItsBundleIsNeitherReadNorWritten) {
    const QString outside = writeFile(scratchDir() + "/outside.json",
                                      R"({"format":"vantry.highlights","highlights":[{"text":"private"}]})");
    const QByteArray before = readFile(outside);
    const QString bundle = scratchDir() + "/Linked.textbundle";
    QDir().mkpath(bundle);
    writeFile(bundle + "/text.md", "Body private");
    ASSERT_TRUE(QFile::link(outside, bundle + "/highlights.json"));
    MarkdownDocument doc;
    ASSERT_TRUE(doc.readFromURL(QUrl::fromLocalFile(bundle)));
    VTReadingTools tools(&doc);
    FakePage page;
    const char* merge = "(function(){if(!window.Vantry||!Vantry.highlights||!Vantry.highlights.importMerge)";
    // The page is ready, would accept a merge and has a highlight to export, so the link is what
    // is left to stop the reading and the writing.
    page.answers = {{kSidecarPrefix, R"({"format":"vantry.highlights","highlights":[{"text":"Body"}]})"},
                    {"(window.Vantry&&Vantry.highlights&&typeof", "true"},
                    {merge, "{\"added\":1}"}};
    tools.mergeTextBundleHighlightsFromDiskIfNeeded();
    EXPECT_EQ(page.count(merge), 0);
    // The linked text is not kept for a later merge either.
    EXPECT_TRUE(tools.pendingSidecarText().isEmpty());
    tools.scheduleTextBundleHighlightsAutosave();
    tools.flushTextBundleHighlightsAutosave();
    EXPECT_EQ(readFile(outside), before);
    // Checked beside the outside file's bytes, because a write that replaced the link with a plain
    // file would leave those bytes alone too.
    EXPECT_TRUE(QFileInfo(bundle + "/highlights.json").isSymLink());
    EXPECT_EQ(VTDocumentStatus::of(doc).statusMessageVerbose(), "highlights.json leads outside its bundle");
    EXPECT_EQ(VTDocumentStatus::of(doc).statusMessageColor(), "FF0000");
}

TEST(HighlightInjectionCommand, RewritesTheFileAndReportsTheCounts) {
    InjectionCommand c("story.md", "one two three and more\n",
                       R"([{"text":"one two","comment":" a "},{"text":"two three","signature":"Kim"}])");
    const QString& file = c.file;
    FakePage& page = c.page;
    Recorded& prompts = c.prompts;
    prompts.alertAnswer = 1;  // Cancel
    c.run();
    EXPECT_EQ(readFile(file), QByteArray("one two three and more\n"));
    ASSERT_EQ(prompts.alerts.size(), 1);
    // The question counts the highlights found in the page, here 2. That one of them overlaps and
    // is skipped comes out in the status after the second run.
    EXPECT_TRUE(prompts.alerts[0].contains("for 2 highlights in CriticMarkup")) << prompts.alerts[0].toStdString();
    EXPECT_TRUE(prompts.alerts[0].contains("\u201cstory.md\u201d"));
    prompts.alertAnswer = 0;
    c.run();
    // "two three" is marked and the overlapping "one two" is dropped along with its comment. A
    // signature without a comment stands alone in the note.
    EXPECT_EQ(readFile(file), QByteArray("one {==two three==}{>>Kim<<} and more\n"));
    EXPECT_EQ(page.scripts.last(), "Vantry.message.statusBar(\"Injected 1, skipped 1\", 3000, 'highlight-inject')");
    // No highlights: a beep and nothing asked.
    page.answers = {{"(window.Vantry&&Vantry.highlights&&Vantry.highlights.getAll)?JSON", "[]"}};
    c.run();
    EXPECT_EQ(prompts.beeps, 1);
    // Still the two questions from the earlier runs.
    EXPECT_EQ(prompts.alerts.size(), 2);
}

// The question names the file that is about to be rewritten, whatever its name holds: the
// string table's own "%@" and "%lu" inside a file name are part of the name.
TEST(HighlightInjectionCommand, TheQuestionNamesTheFileAsItIs) {
    // The names hold one placeholder, the other, and both in reverse order. If the placeholders
    // were filled one after the other, a name put in first would take the count meant for the
    // sentence.
    for (const char* name : {"50%lu off.md", "%@ draft.md", "a %lu %@ b.md"}) {
        InjectionCommand c(QString::fromUtf8(name), "one two three\n",
                           R"([{"text":"one"},{"text":"three"}])");
        c.prompts.alertAnswer = 1;  // Cancel
        c.run();
        ASSERT_EQ(c.prompts.alerts.size(), 1) << name;
        const QString& asked = c.prompts.alerts[0];
        EXPECT_TRUE(asked.contains(u'\u201c' + QString::fromUtf8(name) + u'\u201d')) << asked.toStdString();
        EXPECT_TRUE(asked.contains("for 2 highlights in CriticMarkup")) << asked.toStdString();
        EXPECT_EQ(readFile(c.file), QByteArray("one two three\n"));
    }
}

// A UTF-8 file with a stray byte is shown as UTF-8 with U+FFFD in the byte's place; written
// back, the byte would be gone, so the injection says why it writes nothing.
TEST(HighlightInjectionCommand, AUTF8FileWithAStrayByteKeepsEveryByte) {
    // The accented letters are valid two-byte sequences; FF cannot occur in UTF-8 at all.
    const QByteArray bytes("Caf\xc3\xa9 na\xc3\xafve r\xc3\xa9sum\xc3\xa9 d\xc3\xa9j\xc3\xa0 \xff one two\n");
    InjectionCommand c("stray.md", bytes, R"([{"text":"one two","comment":"a"}])");
    // The question is answered with yes, so it is the write that has to be refused.
    c.prompts.alertAnswer = 0;
    c.run();
    EXPECT_EQ(readFile(c.file), bytes);
    // The first alert is the question and the second gives the reason for the refusal.
    ASSERT_EQ(c.prompts.alerts.size(), 2);
    EXPECT_TRUE(c.prompts.alerts[1].contains("not UTF-8")) << c.prompts.alerts[1].toStdString();
}

TEST(ReadingHighlights, SharingCopiesOrMailsTheTitledPassageWithoutAShell) {
    const QString file = writeFile(scratchDir() + "/Notes.md", "text");
    MarkdownDocument doc;
    ASSERT_TRUE(doc.readFromURL(QUrl::fromLocalFile(file)));
    VTReadingTools tools(&doc);
    QString program;
    QStringList arguments;
    QString action = "email";
    VTReadingPrompts p;
    // Returns the variable as it stands at the time of the call, so changing action below switches
    // the same prompt from mail to copy.
    p.chooseShareAction = [&](QWidget*) { return action; };
    // The arguments arrive as a list, so quotes and "$(...)" in the passage stay plain text in one
    // argument.
    p.startProgram = [&](const QString& prog, const QStringList& args) {
        program = prog;
        arguments = args;
        return true;
    };
    VTReadingTools::setPrompts(p);
    // An empty title falls back to the document's display name, in the subject and in the body.
    tools.shareReadingHighlight("", "a \"quoted\" $(passage)");
    EXPECT_EQ(program, "xdg-email");
    EXPECT_EQ(arguments, (QStringList{"--subject", doc.displayName(), "--body",
                                      "Title: " + doc.displayName() + "\n\na \"quoted\" $(passage)"}));
    action = "copy";
    tools.shareReadingHighlight("Essay", "line");
    // A given title is used as it is, followed by an empty line and the passage.
    EXPECT_EQ(platform::GeneralPasteboard::shared().string(), "Title: Essay\n\nline");
}
