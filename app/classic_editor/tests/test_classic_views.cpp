// The classic views on screen (offscreen): key routing, the gutter, the painted marks.
#include <QAction>
#include <QElapsedTimer>
#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "app/classic_editor/KBLinedCSSTextView.h"
#include "app/classic_editor/KBLinedJSONView.h"
#include "app/classic_editor/VTInvisiblesLayoutManager.h"
#include "app/classic_editor/VTMarkdownEditorFindDelegate.h"
#include "app/classic_editor/VTMarkdownEditorTextView.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace std::chrono_literals;
using VTClassicEditing::Range;

namespace {

// Each override appends to the list and then yields true through the comma operator. The one that
// answers whether a next match exists returns false and records nothing, so a test can tell
// performing a command from validating it.
struct FindRecorder : VTMarkdownEditorFindDelegate {
    QStringList calls;
    bool editorTextViewShowFindBar(QTextEdit*) override { return calls << "show", true; }
    bool editorTextViewFindNext(QTextEdit*) override { return calls << "next", true; }
    bool editorTextViewCanPerformFindNext(QTextEdit*) override { return false; }
};

// Stands in for the test bench window. Each action only notes its name and reports success, so the
// list shows which keys reached the bench and in what order.
struct Bench : QMainWindow, VTDingusBenchActions {
    QStringList calls;
    bool dingusSave(QTextEdit*) override { return calls << "save", true; }
    bool dingusOpenInVantry(QTextEdit*) override { return calls << "open", true; }
    bool dingusLoad(QTextEdit*) override { return calls << "load", true; }
    bool toggleOutputPane() override { return calls << "toggle", true; }
};

// Text colour the layout shows at a position of a plain text edit's document.
QColor shownForeground(QTextDocument* document, int position) {
    // These are the layout's additional formats, which are not part of the document's own
    // character formats. Their ranges count from the start of the block, so the document position
    // has to be reduced by block.position(). In the CSS test position 11 lies in the block that
    // starts at 4, giving offset 7, the "r" of "red;".
    const QTextBlock block = document->findBlock(position);
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (position - block.position() >= r.start && position - block.position() < r.start + r.length &&
            r.format.hasProperty(QTextFormat::ForegroundBrush))
            return r.format.foreground().color();
    // An invalid colour means that no range covering the position sets a foreground; callers test
    // for that with isValid().
    return {};
}

// Qt sends ShortcutOverride before it looks for a matching shortcut, and a widget that accepts it
// gets the key as an ordinary key press instead. Clearing the flag first means a true result comes
// from the handler's own accept. No key press follows, so asking leaves the text as it is.
bool sendOverride(QWidget* target, int key, Qt::KeyboardModifiers mods) {
    QKeyEvent event(QEvent::ShortcutOverride, key, mods);
    event.ignore();
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

}  // namespace

// Ranges here are {location, length}. Qt on macOS reports Command as ControlModifier and Control
// as MetaModifier, which is why the messages speak of Command while the code passes Control.
TEST(VTMarkdownEditorTextView, KeysRouteToTheEditsAsOneUndoStep) {
    VTMarkdownEditorTextView view;
    view.show();
    view.setPlainText("I like apple");
    view.setSelection({7, 5});
    ASSERT_TRUE(sendOverride(&view, Qt::Key_B, Qt::ControlModifier)) << "Command-B is claimed before window shortcuts";
    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(view.text(), "I like **apple**");
    EXPECT_EQ(view.selection(), (Range{9, 5}));
    view.document()->undo();
    EXPECT_EQ(view.text(), "I like apple");

    view.setSelection({7, 5});
    QTest::keyClick(&view, Qt::Key_F6);
    EXPECT_EQ(view.text(), "I like [apple][1]\n\n[1]: ");
    // The caret is left behind "[1]: " at the end of the text, ready for the address to be typed.
    EXPECT_EQ(view.selection(), (Range{view.text().size(), 0}));
    view.document()->undo();
    EXPECT_EQ(view.text(), "I like apple") << "use and definition are one edit";

    view.setPlainText("A\nB");
    // Position 3 is the end of "A\nB", on the line B. That line has no line break of its own, so
    // moving it above A has to supply one, and the text ends in a newline afterwards. The caret
    // travels with the line: the Down key below moves B back without a new selection.
    view.setSelection({3, 0});
    QTest::keyClick(&view, Qt::Key_Up, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(view.text(), "B\nA\n");
    QTest::keyClick(&view, Qt::Key_Down, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(view.text(), "A\nB\n");

    // Command-Option arrows: the end of the paragraph, then the selection ladder.
    view.setPlainText("abc def\nx");
    // From inside "abc", the plain key jumps to 7, the end of the first paragraph. With Shift the
    // start stays at 1 and the selection runs to the same end, 7 - 1 = 6 characters.
    view.setSelection({1, 0});
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(view.selection(), (Range{7, 0}));
    view.setSelection({1, 0});
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.selection(), (Range{1, 6}));
    view.setSelection({1, 0});
    QTest::keyClick(&view, Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(view.selection(), (Range{0, 3}));
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(view.selection(), (Range{0, 7})) << "extends by the next word";
    QTest::keyClick(&view, Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
    // The link key is used as a probe: with nothing selected it inserts an empty link at the
    // caret. The brackets landing after the "a" show that the caret is back at position 1, where
    // the selection ladder was entered.
    QTest::keyClick(&view, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(view.text(), "a[]()bc def\nx") << "shrinking from the word put the caret back where it started";

    // Typing, Tab and Return go through the rules too.
    view.setPlainText("- item");
    view.setSelection({6, 0});
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClicks(&view, "(");
    EXPECT_EQ(view.text(), "- item\n- ()");
    // "- item" takes positions 0 to 5 and its line break 6, so 7 is the start of the second item.
    // Tab there puts a tab in front of the item's marker.
    view.setSelection({7, 0});
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(view.text(), "- item\n\t- ()");

    // A read-only view refuses every edit; F6 is still taken.
    view.setPlainText("I like apple");
    view.setReadOnly(true);
    view.setSelection({7, 5});
    // The result says whether the key was taken, not whether the text changed. The emphasis and
    // paragraph commands are called directly as well, so the read-only check has to hold without
    // the key handling in front of it.
    EXPECT_TRUE(view.handleMagicReferenceLinkKey());
    view.toggleEmphasis(true);
    view.moveParagraphDown();
    EXPECT_EQ(view.text(), "I like apple");

    // Command-S belongs to the test bench only.
    EXPECT_FALSE(sendOverride(&view, Qt::Key_S, Qt::ControlModifier));
    Bench bench;
    // The window owns the view as its child and central widget, so the view is not deleted by
    // hand.
    auto* inBench = new VTMarkdownEditorTextView(&bench);
    bench.setCentralWidget(inBench);
    EXPECT_TRUE(sendOverride(inBench, Qt::Key_S, Qt::ControlModifier));
    QTest::keyClick(inBench, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(inBench, Qt::Key_O, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(bench.calls, (QStringList{"save", "load"}));
}

// Undoing an edit of the rules leaves the writer where they were in a long text: the caret
// comes back to its place and the view stays there (both went to the top of the text).
TEST(VTMarkdownEditorTextView, UndoKeepsTheWritersPlace) {
    // One row for each key that edits through the rules, with a name for the failure messages.
    struct Key {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key keys[] = {{"bold", Qt::Key_B, Qt::ControlModifier},
                        {"italic", Qt::Key_I, Qt::ControlModifier},
                        {"link", Qt::Key_K, Qt::ControlModifier},
                        {"pair", Qt::Key_ParenLeft, Qt::NoModifier}};
    QString text;
    for (int i = 0; i < 400; ++i) text += QStringLiteral("Paragraph %1 has some words.\n\n").arg(i);
    // Paragraph 200 of 400 is far from both ends of the text, so a caret or view thrown to the top
    // or the bottom cannot pass for the right place. The 3 puts the caret inside the word, behind
    // "Par".
    const qsizetype caret = text.indexOf(QStringLiteral("Paragraph 200 ")) + 3;
    VTMarkdownEditorTextView view;
    view.resize(500, 300);
    view.show();
    for (const Key& k : keys) {
        // Setting the text anew clears the undo history, so the single Ctrl+Z below can only meet
        // the edit made in this round.
        view.setPlainText(text);
        view.setSelection({caret, 0});
        view.ensureCursorVisible();
        const int scrolled = view.verticalScrollBar()->value();
        // Were the view at 0 here, a jump to the top after Undo would go unnoticed.
        ASSERT_GT(scrolled, 0);
        if (k.key == Qt::Key_ParenLeft) QTest::keyClick(&view, '(');
        else QTest::keyClick(&view, Qt::Key(k.key), k.modifiers);
        // Without a real edit the comparisons after Undo would pass for nothing.
        ASSERT_NE(view.text(), text) << k.name;
        QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(view.text(), text) << k.name;
        EXPECT_EQ(view.selection(), (Range{caret, 0})) << k.name;
        EXPECT_EQ(view.verticalScrollBar()->value(), scrolled) << k.name;
    }
}

TEST(VTMarkdownEditorTextView, FindDelegateAndPanelTags) {
    VTMarkdownEditorTextView view;
    FindRecorder recorder;
    // With no delegate set the view leaves Ctrl+F to others; once one is set, the same key ends up
    // as its "show" call.
    EXPECT_FALSE(sendOverride(&view, Qt::Key_F, Qt::ControlModifier));
    view.setFindDelegate(&recorder);
    QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
    QAction next;
    next.setData(VTMarkdownEditorTextView::kFindNextTag);
    // Performing hands the command to the delegate, while validating asks the delegate whether it
    // can be done. That is why the same action is performed and yet reported as unavailable.
    EXPECT_TRUE(view.performFindPanelAction(&next));
    EXPECT_FALSE(view.validateFindPanelAction(&next));
    QAction show;
    show.setData(VTMarkdownEditorTextView::kShowFindBarTag);
    EXPECT_TRUE(view.validateFindPanelAction(&show));
    // "show" comes from the Ctrl+F key press, since the show action is validated but never
    // performed. Validation adds no entry.
    EXPECT_EQ(recorder.calls, (QStringList{"show", "next"}));
    // Locals are destroyed in reverse order, so the recorder goes before the view. Detaching it
    // keeps the view from holding a pointer to a dead object.
    view.setFindDelegate(nullptr);
}

TEST(VTMarkdownEditorTextView, RenumbersAfterTheLastKey) {
    VTMarkdownEditorTextView view;
    view.show();
    // The items between the fences repeat 1 as well and must keep their numbers, because they are
    // code. The text ends in a line break, so the typing below starts a new last line.
    view.setPlainText("```\n1. x\n1. y\n```\n1. a\n1. b\n");
    view.setSelection({view.text().size(), 0});
    QTest::keyClicks(&view, "1. c");
    // Renumbering waits for a pause in the typing: right after the last key the text still holds
    // the repeated numbers, and the change arrives later through the event loop.
    EXPECT_TRUE(view.isRenumberPending());
    EXPECT_TRUE(view.text().endsWith("1. b\n1. c"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.text().endsWith("3. c"); }, 60s));
    EXPECT_EQ(view.text(), "```\n1. x\n1. y\n```\n1. a\n2. b\n3. c");
    // Every replaced number has one digit, so the text keeps its length and the caret must still
    // be at its end.
    EXPECT_EQ(view.selection(), (Range{view.text().size(), 0}));
}

TEST(VTMarkdownEditorTextView, GutterAndMarkdownPasses) {
    VTMarkdownEditorTextView view;
    view.resize(400, 300);
    view.show();
    // Taken before the gutter is switched on, to check at the end that switching it off restores
    // this very inset.
    const double original = view.originalLeftInset();
    EXPECT_GT(original, 0);
    view.setShowsLineNumbers(true);
    EXPECT_EQ(view.leftInset(), VTMarkdownEditorTextView::kGutterInset);
    view.setPlainText("one\n\nthree f(a) \"q\"\n\tcode\u200B");
    view.setHighlightsGremlins(true);
    view.highlight();
    // Grabbing paints the widget, and the gutter labels read below are those of the last paint.
    view.grab();
    QStringList numbers;
    for (const auto& label : view.lastGutterLabels()) {
        numbers << QString::number(label.number);
        EXPECT_EQ(label.rect.left(), 5);
        EXPECT_EQ(label.rect.width(), 30);
    }
    EXPECT_EQ(numbers, (QStringList{"1", "3", "4"})) << "an empty line gets no number but is counted";
    EXPECT_LT(view.lastGutterLabels()[0].rect.top(), view.lastGutterLabels()[1].rect.top());

    const QString text = view.text();
    const int bracket = int(text.indexOf(u'('));
    EXPECT_EQ(view.formatAt(bracket).foreground().color(), QColor::fromRgbF(0.184f, 0.482f, 0.741f));
    // The position after the first quote mark is the "q" between the quotes.
    EXPECT_EQ(view.formatAt(text.indexOf(u'"') + 1).foreground().color(), QColor::fromRgbF(0.467f, 0.8f, 0.467f));
    EXPECT_EQ(view.codeLines().size(), 1u);
    EXPECT_EQ(view.formatAt(text.indexOf(QChar(0x200B))).background().color(), QColor::fromRgbF(0.9f, 0.4f, 0.4f));

    // A user edit restyles its window: a new pair on the first line is coloured.
    view.setSelection({3, 0});
    QTest::keyClicks(&view, " [x]");
    EXPECT_EQ(view.formatAt(4).foreground().color(), QColor::fromRgbF(0.184f, 0.482f, 0.741f));

    view.setShowsLineNumbers(false);
    EXPECT_EQ(view.leftInset(), original);

    // A scheme's selection colours apply; values of the wrong kind fall back.
    view.setScheme({{"colors", QVariantMap{{"selectionBG", "00FF00"}, {"selectionFG", 42}}}});
    EXPECT_EQ(view.palette().color(QPalette::Highlight), QColor(0, 255, 0));
    EXPECT_EQ(view.palette().color(QPalette::HighlightedText), QColor::fromRgbF(0.145f, 0.145f, 0.145f));
}

TEST(VTMarkdownEditorTextView, HugeUnbalancedLinesStayResponsive) {
    VTMarkdownEditorTextView view;
    view.resize(400, 300);
    view.show();
    view.setHighlightsGremlins(true);
    // Unwrapped, so that the time is the passes' and not the wrapping of one huge line.
    view.setLineWrapMode(QTextEdit::NoWrap);
    QElapsedTimer timer;
    // Started before the text is set, so that the limit covers loading, the typed keys and the
    // paint together.
    timer.start();
    // 100000 opening brackets without a partner and a quote that is never closed are followed by
    // 1048576 letters on the same line. A search that ran on from each bracket to the end of the
    // line would take over 10^11 steps.
    view.setPlainText(QString(100000, u'(') + "\"" + QString(1 << 20, u'a') + "\n- a");
    view.setSelection({view.text().size(), 0});
    QTest::keyClicks(&view, "b (");
    view.grab();
    EXPECT_TRUE(view.text().endsWith("- ab ()"));
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}

TEST(KBLinedCSSTextView, MarksKeysAndTheLineLimit) {
    using Kind = KBLinedCSSTextView::Mark::Kind;
    struct Case {
        const char* line;
        std::vector<std::pair<Kind, QString>> marks;
    };
    // A line ending in an opening brace is a band as a whole, even with a colon in it; without the
    // brace the same text splits at the colon. The space behind the colon belongs to neither part,
    // while the semicolon stays with the value. A second colon, as in url(x:y), makes the whole
    // line invalid.
    const Case cases[] = {
        {"color: red;", {{Kind::property, "color"}, {Kind::value, "red;"}}},
        {"a:hover {", {{Kind::band, "a:hover {"}}},
        {"a:hover", {{Kind::property, "a"}, {Kind::value, "hover"}}},
        {"margin", {{Kind::invalid, "margin"}}},
        {"background: url(x:y)", {{Kind::invalid, "background: url(x:y)"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<Kind, QString>> got;
        const QString line = c.line;
        for (const auto& m : KBLinedCSSTextView::cssLineMarks(line)) got.emplace_back(m.kind, line.mid(m.start, m.length));
        EXPECT_EQ(got, c.marks) << c.line;
    }
    // The last line has no line break, so 999 repeats make 1000 lines, which are still marked, and
    // 1000 repeats make 1001, which get no marks at all.
    EXPECT_FALSE(KBLinedCSSTextView::cssMarks(QString("a: b\n").repeated(999) + "c: d").empty());
    EXPECT_TRUE(KBLinedCSSTextView::cssMarks(QString("a: b\n").repeated(1000) + "c: d").empty());

    QWidget popover(nullptr, Qt::Popup);
    auto* view = new KBLinedCSSTextView(&popover);
    view->setParentPopover(&popover);
    view->resize(300, 200);
    popover.resize(300, 200);
    popover.show();
    view->setPlainText("p {\ncolor: red;\n}");
    view->grab();
    // "p {" and its line break take positions 0 to 3, so 4 is the start of "color".
    EXPECT_EQ(shownForeground(view->document(), 4), KBLinedCSSTextView::colorOf(Kind::property));
    EXPECT_EQ(shownForeground(view->document(), 11), KBLinedCSSTextView::colorOf(Kind::value));
    // The bands are the lines "p {" and "}"; the declaration between them keeps the two apart.
    ASSERT_EQ(view->lastBands().size(), 2);
    EXPECT_LT(view->lastBands()[0].bottom(), view->lastBands()[1].top());
    view->setPlainText(QString("a: b\n").repeated(1000) + "p {");
    view->grab();
    // One line over the limit turns off the colours and the bands, although the last line would be
    // a band in a shorter text.
    EXPECT_FALSE(shownForeground(view->document(), 0).isValid());
    EXPECT_TRUE(view->lastBands().isEmpty());

    view->clear();
    view->setFocus();
    // Tab is text here and does not move the focus on; Escape closes the popover that was handed
    // to the view.
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(view->toPlainText(), "\t");
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible());
}

TEST(KBLinedJSONView, ColoursValidTextOnly) {
    struct Case {
        const char* line;
        std::vector<std::pair<QString, QColor>> marks;
    };
    const QColor blue = KBLinedJSONView::keyColor(), amber = KBLinedJSONView::braceColor(),
                 green = KBLinedJSONView::valueColor();
    // The comparison includes the order of the marks. String values share the colour of the keys,
    // and only the number is green. In the nested case the opening brace is marked twice, once as
    // a brace and once as the value of "o", and the inner pair gets no marks of its own.
    const Case cases[] = {
        {R"(  "name": "x",)", {{R"("name")", blue}, {R"("x")", blue}}},
        {R"("n": 12)", {{R"("n")", blue}, {"12", green}}},
        {R"("o": {"a": 1})", {{"{", amber}, {"}", amber}, {R"("o")", blue}, {"{", amber}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<QString, QColor>> got;
        const QString line = c.line;
        for (const auto& m : KBLinedJSONView::jsonLineMarks(line)) got.emplace_back(line.mid(m.start, m.length), m.color);
        EXPECT_EQ(got, c.marks) << c.line;
    }
    KBLinedJSONView view;
    view.show();
    view.setPlainText(R"("n": 12)");
    view.grab();
    // Position 5 is the first digit of 12. A bare pair without braces around it thus passes the
    // validity check.
    EXPECT_EQ(shownForeground(view.document(), 5), green);
    view.setPlainText(R"("n": "unclosed)");
    view.grab();
    EXPECT_FALSE(shownForeground(view.document(), 0).isValid()) << "text that fails the check is not coloured";
}

TEST(VTInvisiblesLayoutManager, MarksTabsLineEndsAndSpaces) {
    QTextEdit edit;
    edit.resize(400, 200);
    auto* marks = new VTInvisiblesLayoutManager(&edit);
    edit.show();
    edit.setPlainText("a\tb  c\r\nd");
    edit.grab();
    EXPECT_TRUE(marks->lastMarks().empty()) << "nothing is drawn while the flag is off";
    marks->setShowsInvisibles(true);
    // Asks for a repaint, because the marks are recorded while painting.
    edit.viewport()->update();
    edit.grab();
    std::vector<VTInvisiblesLayoutManager::Kind> kinds;
    for (const auto& m : marks->lastMarks()) kinds.push_back(m.kind);
    using K = VTInvisiblesLayoutManager::Kind;
    EXPECT_EQ(kinds, (std::vector<K>{K::tab, K::space, K::space, K::lineFeed})) << "a CR LF ending shows one return sign";
    const auto& tab = marks->lastMarks()[0];
    EXPECT_EQ(tab.drawn.left(), tab.box.left()) << "the arrow sits at the tab's left edge";
    // Marks 1 and 2 are the two spaces between "b" and "c". Each gets a dot of 3 by 3, centred
    // across the width of its own character box.
    for (int i : {1, 2}) {
        const auto& dot = marks->lastMarks()[std::size_t(i)];
        EXPECT_EQ(dot.drawn.size(), QSizeF(3, 3));
        EXPECT_NEAR(dot.drawn.center().x(), dot.box.center().x(), 0.01);
    }
    EXPECT_LT(marks->lastMarks()[1].box.left(), marks->lastMarks()[2].box.left());
    // Three marks for four invisible characters: the CR LF pair counts once, then the space and
    // the tab.
    EXPECT_EQ(VTInvisiblesLayoutManager::invisibleCharacters("a\r\n \t").size(), 3u);
}
