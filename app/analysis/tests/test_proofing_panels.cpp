// The word repetition panel offscreen, and the proofing script in a real page calling the
// checks over the real bridge.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLocale>
#include <QTableWidget>
#include <QTest>

#include "app/analysis/VTDocumentProofing.h"
#include "app/analysis/WordRepetitionPanelController.h"
#include "app/document/MarkdownDocument.h"
#include "app/preview/VTPageBridge.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/KeyFocus.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace std::chrono_literals;

namespace {

// Rigs a controller whose target callbacks each append one string to calls, so a test can compare
// what was called and in which order. The callbacks capture this, so a Panel has to stay where it
// was built and must not be copied or moved.
struct Panel {
    WordRepetitionPanelController controller;
    QStringList calls;
    Panel() {
        WordRepetitionPanelController::Target t;
        // The outer lambda makes one logger per callback name. It keeps only the pointer to the
        // name, which holds because each name passed is a string literal.
        auto record = [this](const char* name) {
            return [this, name](const QString& w) { calls << QString(name) + ":" + w; };
        };
        t.addTemporaryIgnoreWord = record("addTemporary");
        t.removeTemporaryIgnoreWord = record("removeTemporary");
        t.addIgnoreWord = record("addIgnore");
        t.removeIgnoreWord = record("removeIgnore");
        t.startSpinner = [this] { calls << "spinner"; };
        t.setFirstLoad = [this] { calls << "firstLoad"; };
        t.updateWordRepetitionPanelData = [this] { calls << "update"; };
        t.refreshPreview = [this] { calls << "refresh"; };
        t.runScript = [this](const QString& s) { calls << "js:" + s; };
        controller.setTarget(t);
        // Two active words and one global word make four rows: cat at 0, l'amour at 1, the header
        // at 2 and foo at 3. The row numbers in the tests rest on this layout.
        controller.setRepeatedWordItems({{"cat", 4, false}, {"l'amour", 3, false}}, {{"foo", 0, true}});
    }
};

TEST(WordRepetitionPanel, RowsHeaderAndCheckboxes) {
    Panel p;
    EXPECT_EQ(p.controller.panel()->windowTitle(), "Word Repetition");
    EXPECT_EQ(p.controller.panel()->size(), QSize(260, 420));
    EXPECT_EQ(p.controller.numberOfRows(), 4);
    EXPECT_TRUE(p.controller.isHeaderRow(2));
    QTableWidget* table = p.controller.tableView();
    EXPECT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(0, 2)->text(), "4");
    // A global word carries the count 0, and its cell stays blank instead of showing "0".
    EXPECT_EQ(table->item(3, 2)->text(), "");
    EXPECT_TRUE(table->cellWidget(2, 0)->objectName() == "headerCell");
    // Unticking an active word asks for a temporary ignore, and ticking it again takes that back.
    // The row stays in place in between, so both calls can use row 0.
    p.controller.handleCheckbox(0, false);
    p.controller.handleCheckbox(0, true);
    p.controller.handleCheckbox(2, true);  // the header: nothing
    p.controller.handleCheckbox(3, false);  // unticking a global word: nothing
    p.controller.handleCheckbox(3, true);
    EXPECT_EQ(p.calls, (QStringList{"addTemporary:cat", "removeTemporary:cat", "removeIgnore:foo"}));
}

TEST(WordRepetitionPanel, IgnoreGloballySelectionAndMinimum) {
    Panel p;
    p.controller.ignoreGlobally(2);  // header row
    p.controller.ignoreGlobally(3);  // a global row
    EXPECT_TRUE(p.calls.isEmpty());
    p.controller.ignoreGlobally(0);
    // Ignoring cat shortens the active list to one word, so l'amour moves up to row 0 and the
    // header from row 2 to row 1. The selectRow calls below use these new positions.
    EXPECT_EQ(p.calls, QStringList{"addIgnore:cat"});
    ASSERT_EQ(p.controller.activeItems().size(), 1);
    // The moved word is appended after foo with its count reset from 4 to 0 and its global flag
    // set.
    EXPECT_EQ(p.controller.globalItems().last(), (VTRepeatedWordItem{"cat", 0, true}));
    p.calls.clear();
    p.controller.selectRow(0);
    p.controller.selectRow(1);  // the header now
    p.controller.selectRow(-1);
    // The word is passed inside a double-quoted script string, so the apostrophe of l'amour needs
    // no escape. The header row and the row -1, meaning no selection, both end in deselect.
    EXPECT_EQ(p.calls, (QStringList{"js:Vantry.wordRepetition.highlightWord(\"l'amour\")",
                                    "js:Vantry.wordRepetition.deselect()",
                                    "js:Vantry.wordRepetition.deselect()"}));
    p.calls.clear();
    p.controller.handleMinimumRepeatsChanged("9");
    // This check sees only calls made at once. The full list compared at the end of the test also
    // shows that "9" led to no later calls, since it holds a single spinner.
    EXPECT_TRUE(p.calls.isEmpty());
    p.controller.handleMinimumRepeatsChanged("4");
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().integerForKey("minimumRepeats"), 4);
    // The refresh is the last of the four steps, so once it is logged the whole list can be
    // compared for order.
    EXPECT_TRUE(testsupport::waitUntil([&] { return p.calls.contains("refresh"); }, 60s));
    EXPECT_EQ(p.calls, (QStringList{"spinner", "firstLoad", "update", "refresh"}));
}

TEST(WordRepetitionPanel, EscapeInThePanelClearsTheSelectionAndIsSwallowed) {
    Panel p;
    QWidget window;
    window.setGeometry(400, 200, 600, 400);
    window.show();
    p.controller.presentLeftOfWindow(&window);
    ASSERT_TRUE(p.controller.hasEventMonitor());
    QWidget* panel = p.controller.panel();
    EXPECT_TRUE(panel->isVisible());
    QApplication::setActiveWindow(panel);
    // Activation goes through the window system and may take effect later, so the test waits for
    // it before it clicks.
    ASSERT_TRUE(testsupport::waitUntil([&] { return panel->isActiveWindow(); }, 60s));
    // Showing the panel selects nothing.
    EXPECT_TRUE(p.calls.isEmpty());
    // A click on a word highlights it and gives the list the keys; Escape then clears it.
    QTableWidget* list = p.controller.tableView();
    // Item views take mouse input on their viewport, and visualItemRect gives viewport
    // coordinates, so the click must be sent there and not to the table itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0, list->columnCount() - 1)).center());
    ASSERT_TRUE(testsupport::waitForKeys(list));
    ASSERT_EQ(p.calls.size(), 1);
    EXPECT_TRUE(p.calls[0].startsWith("js:Vantry.wordRepetition.highlight")) << p.calls[0].toStdString();
    // The expected list starts from what the click logged, so the later comparisons show only what
    // each Escape adds.
    QStringList expected = p.calls;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack and the result can be checked without waiting.
    QApplication::sendEvent(list, &escape);
    expected << "js:Vantry.wordRepetition.deselect()";
    EXPECT_EQ(p.calls, expected);
    // Another window's Escape passes.
    QWidget* elsewhere = testsupport::focusForKeys(&window);
    // The next Escape says something about other windows only if it really goes to window, hence
    // the hard stop here.
    ASSERT_EQ(elsewhere, &window);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(elsewhere, &other);
    EXPECT_EQ(p.calls, expected);
    p.controller.dismiss();
    EXPECT_FALSE(p.controller.hasEventMonitor());
    EXPECT_FALSE(panel->isVisible());
}

// A file that can't be opened gives a null string. The page then gets an empty script element and
// still loads, so a wrong resource directory shows up only in the later wait for Vantry.proof.
QString resource(const QString& name) {
    QFile f(QStringLiteral(VANTRY_SOURCE_RESOURCES_DIR) + "/" + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(ProofingScript, MarksMisspelledWordsFromTheNativeChecks) {
    QLocale::setDefault(QLocale("en_US"));
    MarkdownDocument doc;
    // The bridge points to doc and the view is given a pointer to the bridge. Locals are destroyed
    // in reverse order, so this order of declaration keeps each one alive for as long as it is
    // used.
    VTPageBridge bridge(&doc, nullptr);
    platform::WebView view;
    view.resize(600, 400);
    view.setScriptBridge("Cocoa", &bridge, VTPageBridge::pageScriptNames());
    // proof.min.js comes after vantry.min.js because scripts in the head run in document order.
    // The body holds "tset" twice, once in the paragraph and once in a pre block, to tell prose
    // from code.
    const QString page = "<html><head><script>" + resource("vantry.min.js") + "</script><script>" +
                         resource("proof.min.js") + "</script></head><body><div id=\"wrapper\">"
                         "<p>Ths is a <em>tset</em> of the checks.</p><pre>tset</pre></div></body></html>";
    bool loaded = false;
    QObject::connect(&view, &platform::WebView::loadFinished, [&](bool ok) { loaded = ok; });
    view.loadHtml(page, QUrl("file:///"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded; }, 60s));
    // A script that gives no answer within the bound yields an invalid QVariant. That reads as
    // false or as an empty string, so the polls below simply try again.
    auto eval = [&](const QString& script) {
        return platform::runJavaScriptSync(&view, script, 60s).value_or(QVariant());
    };
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return eval("!!(window.Vantry && Vantry.proof && window.Cocoa)").toBool(); }, testsupport::kEndsWithin));
    // The closing 1 makes the result of the script a plain number, whatever toggle returns.
    eval("Vantry.spellcheck.toggle(true,false); 1");
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return eval("document.documentElement.getAttribute('data-vt-proofed')").isValid(); }, testsupport::kEndsWithin));
    // Only one "tset" is expected, so the one inside the pre block must stay unmarked.
    EXPECT_EQ(eval("Array.from(document.querySelectorAll('span.vtspell')).map(e => e.textContent).join(',')").toString(),
              "Ths,tset");
    // The first step lands on error 1 of the 2 marked.
    EXPECT_EQ(eval("Vantry.spellcheck.nextError()").toString(), "1/2");
    EXPECT_EQ(VTDocumentProofing::forDocument(&doc)->spellCacheCount(), 1);
    QLocale::setDefault(QLocale::c());
}

}  // namespace
