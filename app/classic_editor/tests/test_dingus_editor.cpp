/*
 * Builds a Dingus Markdown editor on its own and checks its theme looks, undo history, paper
 * column, shortcuts and feature switches. Each test makes fresh editors and calls
 * configureForDingus before it touches text or theme, so the later steps start from the configured
 * default look. Shortcuts leave the editor by two routes: find keys go to a delegate set on the
 * editor, while save, open, load and toggle go to the window that holds it. Two small recorders
 * log what arrives on each route, and the tests compare those logs with the expected names.
 */
#include <QMainWindow>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>
#include <QFontMetrics>
#include <gtest/gtest.h>

#include "MarkdownEditing/MarkdownEditingConfiguration.h"
#include "app/classic_editor/VTDingusMarkdownEditor.h"
#include "app/classic_editor/VTMarkdownEditorFindDelegate.h"
#include "tests/support/TestSupport.h"

using MarkdownEditing::MarkdownEditingFeature;

namespace {

// Each override logs a tag and then returns true through the comma operator, so the editor takes
// the request as handled.
struct Recorder : VTMarkdownEditorFindDelegate {
    QStringList calls;
    bool editorTextViewShowFindBar(QTextEdit*) override { return calls << "showFind", true; }
    bool editorTextViewFindNext(QTextEdit*) override { return calls << "findNext", true; }
    bool editorTextViewFindPrevious(QTextEdit*) override { return calls << "findPrevious", true; }
};

// Nothing registers this window with the editor: making the editor its central widget is the only
// link the tests set up, so the editor has to reach these actions through the widget tree.
struct BenchWindow : QMainWindow, VTDingusBenchActions {
    QStringList calls;
    bool dingusSave(QTextEdit*) override { return calls << "save", true; }
    bool dingusOpenInVantry(QTextEdit*) override { return calls << "open", true; }
    bool dingusLoad(QTextEdit*) override { return calls << "load", true; }
    bool toggleOutputPane() override { return calls << "toggle", true; }
};

// Reads the first block only, and as the raw number in its format; the line height type that gives
// the number its unit is not checked.
double blockLineHeight(const VTDingusMarkdownEditor& editor) {
    return editor.document()->firstBlock().blockFormat().lineHeight();
}

}  // namespace

TEST(VTDingusMarkdownEditor, ThemeNamesChooseTheLook) {
    struct Case { const char* name; const char* look; double lineHeight; QColor background; };
    // Theme names match by exact case: "Paper" and the empty name both end up as "vantry", and
    // themeName() reports the look in use, not the name passed in.
    const Case cases[] = {{"paper", "paper", 162, QColor(247, 247, 247)},
                          {"Paper", "vantry", 100, QColor(49, 58, 58)},
                          {"", "vantry", 100, QColor(49, 58, 58)},
                          {"vantry", "vantry", 100, QColor(49, 58, 58)}};
    for (const Case& c : cases) {
        VTDingusMarkdownEditor editor;
        editor.configureForDingus();
        // The text goes in before the theme, so the look has to reach blocks that already exist.
        editor.setPlainText("one\ntwo");
        editor.setThemeName(c.name);
        EXPECT_EQ(editor.themeName(), c.look) << c.name;
        EXPECT_EQ(blockLineHeight(editor), c.lineHeight) << c.name;
        EXPECT_EQ(editor.palette().color(QPalette::Base), c.background) << c.name;
    }
}

TEST(VTDingusMarkdownEditor, LooksSetFontsColoursAndInsets) {
    VTDingusMarkdownEditor editor;
    editor.configureForDingus();
    EXPECT_EQ(editor.font().family(), "DejaVu Sans Mono");
    EXPECT_EQ(editor.font().pixelSize(), 21);
    EXPECT_LE(QFontMetrics(editor.font()).height(), 26);  // a 21-pixel face, not 21 points (28 pixels)
    EXPECT_EQ(editor.palette().color(QPalette::Text), QColor(232, 232, 232));
    EXPECT_EQ(editor.palette().color(QPalette::Highlight), QColor(255, 224, 138));
    EXPECT_EQ(editor.insertionPointColor(), QColor::fromRgbF(1.0, 0.4, 0.7));
    EXPECT_EQ(editor.textContainerInset(), QSizeF(15, 30));
    EXPECT_EQ(editor.markdownController().syntaxColors().table, QColor("#06D6A0"));
    EXPECT_TRUE(editor.isTableEditingEnabled());
    EXPECT_TRUE(editor.configuration()->isEnabled(MarkdownEditingFeature::syntaxHighlighting));

    editor.setThemeName("paper");
    EXPECT_EQ(editor.font().family(), "DejaVu Serif");
    EXPECT_EQ(editor.font().pixelSize(), 17);
    EXPECT_EQ(editor.palette().color(QPalette::HighlightedText), QColor(31, 36, 42));
    EXPECT_EQ(editor.markdownController().syntaxColors().link, QColor("#C97B74"));
    // Keys the paper theme leaves out keep the module's colours.
    EXPECT_EQ(editor.markdownController().syntaxColors().table,
              MarkdownEditing::MarkdownSyntaxColors::defaultColors().table);
}

TEST(VTDingusMarkdownEditor, LooksOnAFreshTextAddNoUndoStepAndKeepTheHistory) {
    VTDingusMarkdownEditor editor;
    editor.configureForDingus();
    editor.setPlainText("one\ntwo");
    editor.setThemeName("paper");
    // A second pass over the same look must not leave an undo step either, which is why the count
    // is read only after it.
    editor.refreshMarkdownPresentation();
    EXPECT_EQ(editor.document()->availableUndoSteps(), 0);
    EXPECT_EQ(blockLineHeight(editor), 162);

    editor.show();
    editor.setFocus();
    // Typing starts after "two", which gives the "one\ntwoabc" expected further down.
    editor.moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor, "abc");
    ASSERT_TRUE(editor.document()->isUndoAvailable());
    // Re-applying the same look writes nothing.
    const int steps = editor.document()->availableUndoSteps();
    editor.refreshMarkdownPresentation();
    EXPECT_EQ(editor.document()->availableUndoSteps(), steps);
    // Switching looks keeps the text and its history.
    editor.setThemeName("vantry");
    EXPECT_EQ(editor.toPlainText(), "one\ntwoabc");
    // Qt may merge the three keystrokes into fewer undo steps, so the loop allows up to one undo
    // per letter and stops as soon as the text is back.
    for (int i = 0; i < 3 && editor.toPlainText() != "one\ntwo"; ++i) editor.undo();
    EXPECT_EQ(editor.toPlainText(), "one\ntwo");
}

TEST(VTDingusMarkdownEditor, PaperColumnFollowsTheWidth) {
    struct Case { int width; QSizeF inset; };
    // The wide cases leave a 680-pixel column with the rest split between the sides: (1000 - 680)
    // / 2 = 160 and (1400 - 680) / 2 = 360. At 700 the same sum gives only 10, and the expected
    // side inset is 64 instead.
    const Case cases[] = {{1000, {160, 48}}, {700, {64, 48}}, {1400, {360, 48}}};
    for (const Case& c : cases) {
        VTDingusMarkdownEditor editor;
        editor.configureForDingus();
        editor.setThemeName("paper");
        editor.resize(c.width, 500);
        editor.show();
        // A shown window may get its size later than the resize call, and the inset depends on the
        // width, so the checks wait for the real one.
        ASSERT_TRUE(testsupport::waitUntil([&] { return editor.width() == c.width; }));
        EXPECT_EQ(editor.textContainerInset(), c.inset) << c.width;
        EXPECT_EQ(editor.lastPaperMeasureWidth(), c.width);
    }
    // Leaving the paper look must clear the measured width to 0 and bring back the fixed inset;
    // otherwise the paper margins would stay on in the other look.
    VTDingusMarkdownEditor editor;
    editor.configureForDingus();
    editor.setThemeName("paper");
    editor.setThemeName("vantry");
    EXPECT_EQ(editor.lastPaperMeasureWidth(), 0);
    EXPECT_EQ(editor.textContainerInset(), QSizeF(15, 30));
}

TEST(VTDingusMarkdownEditor, ShortcutsReachTheirReceivers) {
    struct Case { int key; Qt::KeyboardModifiers modifiers; const char* call; };
    // Qt reports the Command key as ControlModifier on macOS, and the physical Control key as
    // MetaModifier.
    const Qt::KeyboardModifiers cmd = Qt::ControlModifier;
    // An empty call means the editor must decline the key. Modifiers are judged key by key: Alt is
    // accepted with F but not with G, and O needs it.
    const Case cases[] = {
        {Qt::Key_F, cmd, "showFind"},
        {Qt::Key_F, cmd | Qt::AltModifier, "showFind"},
        {Qt::Key_G, cmd, "findNext"},
        {Qt::Key_G, cmd | Qt::ShiftModifier, "findPrevious"},
        {Qt::Key_S, cmd, "save"},
        {Qt::Key_S, cmd | Qt::ShiftModifier, "save"},
        {Qt::Key_P, cmd, "open"},
        {Qt::Key_U, cmd, "toggle"},
        {Qt::Key_O, cmd | Qt::AltModifier, "load"},
        {Qt::Key_P, cmd | Qt::ShiftModifier, ""},
        {Qt::Key_G, cmd | Qt::AltModifier, ""},
        {Qt::Key_F, cmd | Qt::MetaModifier, ""},
        {Qt::Key_O, cmd, ""},
        {Qt::Key_S, Qt::NoModifier, ""},
    };
    for (const Case& c : cases) {
        BenchWindow window;
        Recorder finder;
        auto* editor = new VTDingusMarkdownEditor;
        editor->configureForDingus();
        editor->setFindDelegate(&finder);
        // The window takes ownership of the editor here, so the test never deletes it.
        window.setCentralWidget(editor);
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        // The handler is called directly with a hand-made event, so this table needs neither focus
        // nor a shown window.
        const bool handled = editor->vt_handleEditorShortcut(event);
        // Joining both logs checks the receiver and the count at once: a key that reached both
        // would give something like "showFind,save" and match no case.
        const QStringList calls = finder.calls + window.calls;
        EXPECT_EQ(handled, QString(c.call) != "") << c.key << " " << int(c.modifiers);
        EXPECT_EQ(calls.join(","), QString(c.call)) << c.key << " " << int(c.modifiers);
    }
}

TEST(VTDingusMarkdownEditor, FindShortcutsNeedADelegateAndBeatWindowShortcuts) {
    BenchWindow window;
    auto* editor = new VTDingusMarkdownEditor;
    editor->configureForDingus();
    window.setCentralWidget(editor);
    QKeyEvent find(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
    // No delegate is set, so the find key is reported as unhandled even though the window offers
    // the bench actions.
    EXPECT_FALSE(editor->vt_handleEditorShortcut(find));

    // A window shortcut on Command-S does not see the key while the editor has the focus.
    int windowShortcut = 0;
    auto* action = window.addAction("Save");
    action->setShortcut(QKeySequence("Ctrl+S"));
    QObject::connect(action, &QAction::triggered, [&] { ++windowShortcut; });
    window.show();
    editor->setFocus();
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor->hasFocus(); }));
    // Qt offers a key to the focused widget before it matches window shortcuts, so the focus wait
    // above has to succeed first. The log must then hold exactly one save.
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(window.calls, QStringList{"save"});
    EXPECT_EQ(windowShortcut, 0);
}

TEST(VTDingusMarkdownEditor, SwitchesSetTheirFeatures) {
    VTDingusMarkdownEditor editor;
    editor.configureForDingus();
    // Fetched once, before the switches are used, so the later checks pass only if the setters
    // change this same configuration object.
    auto config = editor.configuration();
    EXPECT_FALSE(config->isEnabled(MarkdownEditingFeature::lineNumbers));
    editor.setShowsLineNumbers(true);
    editor.setShowsInvisibles(true);
    editor.setHighlightsGremlins(true);
    // Switched the other way from the rest, because table editing is on after configureForDingus.
    editor.setTableEditingEnabled(false);
    EXPECT_TRUE(config->isEnabled(MarkdownEditingFeature::lineNumbers));
    EXPECT_TRUE(config->isEnabled(MarkdownEditingFeature::showInvisibles));
    EXPECT_TRUE(config->isEnabled(MarkdownEditingFeature::highlightGremlins));
    EXPECT_FALSE(editor.isTableEditingEnabled());
}
