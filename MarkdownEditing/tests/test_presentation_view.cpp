// The presentation through the text view, offscreen: what the controller creates and refreshes
// for which features, line numbers, typewriter insets and scrolling, the spelling pause in code.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTextFrame>

#include "MarkdownEditing/LineNumberRulerView.h"
#include "MarkdownEditing/MarkdownSyntaxColors.h"
#include "MarkdownEditing/SystemColors.h"
#include "MarkdownEditing/TypewriterScrolling.h"
#include "PresentationFixture.h"
#include "Printers.h"
#include "tests/support/TimeBounds.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::testing;
using Feature = MarkdownEditingFeature;

namespace {

// These are the features that allOff switches. Focus mode and typewriter mode are not among them,
// as the tests set those on the controller.
const Feature kPresentationFeatures[] = {Feature::syntaxHighlighting, Feature::showInvisibles,
                                         Feature::highlightGremlins, Feature::lineNumbers,
                                         Feature::codeSpellingExclusion};

void allOff(ViewWindow& w) {
    for (Feature f : kPresentationFeatures) w.view->configuration()->setEnabled(f, false);
    // The explicit refresh applies the switches at once, so that the tests can check the result on
    // the next line.
    w.controller().refreshPresentation();
}

QList<int> numbers(const LineNumberRulerView& ruler) {
    QList<int> out;
    // Only labels on screen are listed, so a long document gives a run of numbers from its middle,
    // not all its lines.
    for (const auto& label : ruler.visibleLabels()) out.append(label.number);
    return out;
}

// Counts the spelling check runs; marks nothing.
struct NoMarks : SpellingProvider {
    QList<SpellingMark> check(const QString&, bool) override { return {}; }
};

}  // namespace

TEST(PresentationView, TheFeaturesDecideWhatIsShown) {
    ViewWindow w;
    w.setText(QStringLiteral("# Title\n\tx"));
    // Switching all of them off first makes the test independent of which features a new
    // configuration has on.
    allOff(w);
    EXPECT_EQ(w.controller().presentationLayer(), nullptr);  // nothing needed, nothing made
    EXPECT_EQ(w.controller().lineNumberRuler(), nullptr);

    // Invisibles alone make the layer; highlighting stays off.
    w.enable(Feature::showInvisibles);
    // The pointer is kept to show later that switching the features off leaves this same layer in
    // place instead of replacing it.
    MarkdownPresentationLayer* layer = w.controller().presentationLayer();
    ASSERT_NE(layer, nullptr);
    // A layer can exist without highlighting: here it has markers to show, yet the "#" at position
    // 0 has no colour.
    EXPECT_FALSE(layer->isHighlightingActive());
    EXPECT_FALSE(layer->markers().isEmpty());
    EXPECT_FALSE(formatAt(*w.view->document(), 0).hasProperty(QTextFormat::ForegroundBrush));
    w.enable(Feature::syntaxHighlighting);
    EXPECT_EQ(formatAt(*w.view->document(), 0).foreground().color(),
              w.controller().syntaxColors().heading);
    // Taken while formats are shown. Clearing them must not add an undo step, so the same count is
    // expected at the end.
    const int undoSteps = w.view->document()->availableUndoSteps();

    // All off again: the layer stays and shows nothing.
    allOff(w);
    EXPECT_EQ(w.controller().presentationLayer(), layer);
    EXPECT_TRUE(layer->markers().isEmpty());
    EXPECT_TRUE(w.view->document()->begin().layout()->formats().isEmpty());
    EXPECT_EQ(w.view->document()->availableUndoSteps(), undoSteps);
}

TEST(PresentationView, SettersRefreshOnlyWhenTheyChangeSomething) {
    ViewWindow w;
    w.setText(QStringLiteral("# Title"));
    w.enable(Feature::syntaxHighlighting);
    MarkdownPresentationLayer* layer = w.controller().presentationLayer();
    ASSERT_NE(layer, nullptr);
    // The running total is read after the first pass, so any further highlighting would raise it.
    const quint64 passes = layer->highlightedBlockCount();
    // Setting the colours that are already in use must not start another pass over the document.
    w.controller().setSyntaxColors(w.controller().syntaxColors());
    EXPECT_EQ(layer->highlightedBlockCount(), passes);
    MarkdownSyntaxColors colors = w.controller().syntaxColors();
    colors.heading = QColor(1, 2, 3);
    // A real change shows at once; the test calls no refresh of its own.
    w.controller().setSyntaxColors(colors);
    EXPECT_EQ(formatAt(*w.view->document(), 0).foreground().color(), QColor(1, 2, 3));

    // The dim colour waits for focus mode.
    w.controller().setFocusDimColor(QColor(9, 9, 9));
    // Setting the dim colour alone starts no focus. The controller has to keep the value and hand
    // it to the layer once a focus mode is set.
    EXPECT_FALSE(layer->focusRange().has_value());
    w.controller().setFocusMode(MarkdownFocusMode::sentence);
    EXPECT_EQ(layer->settings().dimColor, QColor(9, 9, 9));

    QFont base(QStringLiteral("DejaVu Sans"));
    base.setPointSizeF(13);
    w.controller().setPresentationBaseFont(base);
    // A level one heading is 1.75 times the base size, here 22.75 points. The new base font must
    // reach formats that are already in place.
    EXPECT_DOUBLE_EQ(formatAt(*w.view->document(), 0).fontPointSize(), 13 * 1.75);
}

// A theme's system colours follow a later switch of the desktop between light and dark; its
// fixed colours stay.
TEST(PresentationView, ThemeSystemColoursFollowALaterAppearanceSwitch) {
    ViewWindow w;
    w.setText(QStringLiteral("# Title\n\n[a](b)"));
    w.enable(Feature::syntaxHighlighting);
    // The result is a variant, so the check below has to come before std::get, which would throw
    // for a theme that was not read. One colour is a system name, the other a fixed value.
    const auto theme = MarkdownSyntaxColors::fromThemeData(R"({"heading": "SystemBlue", "link": "#123456"})");
    ASSERT_TRUE(std::holds_alternative<MarkdownSyntaxColors>(theme));
    w.controller().setSyntaxColors(std::get<MarkdownSyntaxColors>(theme));
    const QTextDocument& doc = *w.view->document();
    // One past the bracket is the "a" of the link's label.
    const qsizetype link = doc.toPlainText().indexOf(u'[') + 1;
    // The palette belongs to the whole application. It is kept so that it can be put back;
    // otherwise later tests in the same process would run with the dark one.
    const QPalette light = QGuiApplication::palette();
    // The first colours expected are the light ones, so the test cannot go on from a dark desktop.
    ASSERT_FALSE(isDarkAppearance());
    EXPECT_EQ(formatAt(doc, 2).foreground().color(), QColor(0, 122, 255));
    EXPECT_EQ(formatAt(doc, link).foreground().color(), QColor(0x12, 0x34, 0x56));

    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QGuiApplication::setPalette(dark);
    // The switch may reach the view only through the event loop, so the test waits for the colour
    // instead of checking it at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return formatAt(doc, 2).foreground().color() == QColor(10, 132, 255); }, testsupport::kEndsWithinMillis))
        << formatAt(doc, 2).foreground().color().name().toStdString();
    // The link's fixed colour is checked after the heading has changed, when the switch is known
    // to have arrived.
    EXPECT_EQ(formatAt(doc, link).foreground().color(), QColor(0x12, 0x34, 0x56));
    QGuiApplication::setPalette(light);
    EXPECT_TRUE(QTest::qWaitFor([&] { return formatAt(doc, 2).foreground().color() == QColor(0, 122, 255); }, testsupport::kEndsWithinMillis));
}

TEST(PresentationView, FocusFollowsClicksButNotSemanticExpansion) {
    ViewWindow w;
    w.setText(QStringLiteral("First one.\n\nSecond one here."), 13);
    w.controller().setFocusMode(MarkdownFocusMode::paragraph);
    MarkdownPresentationLayer* layer = w.controller().presentationLayer();
    ASSERT_NE(layer, nullptr);
    // The last paragraph covers 12 to 28. It has no line break to include, unlike the empty line
    // at 11, whose range is just its break.
    EXPECT_EQ(layer->focusRange(), TextRange(12, 16));
    w.setCaret(11);
    EXPECT_EQ(layer->focusRange(), TextRange(11, 1));
    w.setCaret(3);
    ASSERT_TRUE(w.controller().expandSelection());
    // The range is read after the first expansion. The second one widens the selection further,
    // and the focus must not grow with it.
    const std::optional<TextRange> focus = layer->focusRange();
    ASSERT_TRUE(w.controller().expandSelection());
    EXPECT_EQ(layer->focusRange(), focus);
}

TEST(PresentationView, LineNumbersCountLogicalLinesOnScreen) {
    ViewWindow w;
    w.enable(Feature::lineNumbers);
    LineNumberRulerView* ruler = w.controller().lineNumberRuler();
    ASSERT_NE(ruler, nullptr);
    EXPECT_EQ(ruler->width(), LineNumberRulerView::kThickness);
    EXPECT_TRUE(numbers(*ruler).isEmpty());  // empty text
    // The empty line after a final line break gets no number. As soon as it holds a character, as
    // in the next text, it is numbered 2.
    w.setText(QStringLiteral("a\n"));
    EXPECT_EQ(numbers(*ruler), (QList<int>{1}));
    w.setText(QStringLiteral("a\nb"));
    EXPECT_EQ(numbers(*ruler), (QList<int>{1, 2}));
    w.setText(QStringLiteral("word ").repeated(100) + QStringLiteral("\nend"));
    const auto labels = ruler->visibleLabels();
    ASSERT_EQ(numbers(*ruler), (QList<int>{1, 2}));  // the wrapped line has one number
    // Labels sit at the start of their logical line. A gap of more than three label heights shows
    // that the first line really wrapped, without which the test would prove nothing.
    EXPECT_GT(labels[1].origin.y() - labels[0].origin.y(), 3 * labels[0].size.height());
    // Numbers are aligned to the right, 6 points from the ruler's edge.
    EXPECT_DOUBLE_EQ(labels[0].origin.x(), ruler->width() - labels[0].size.width() - 6);

    // Scrolled to the middle: the first visible line shows its own number.
    QStringList lines;
    for (int i = 1; i <= 300; ++i) lines << QString::number(i * 1000000);
    w.setText(lines.join(u'\n'));
    QScrollBar* bar = w.view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const QList<int> shown = numbers(*ruler);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_GT(shown.first(), 100);
    // The numbers must follow each other without gaps: a run from 140 to 160 would need 21 labels.
    EXPECT_EQ(shown.size(), shown.last() - shown.first() + 1);
    // Blocks are counted from 0 and labels from 1. The block's top may lie above the scroll
    // position, since a line that is only partly visible still has its number.
    const QTextBlock first = w.view->document()->findBlockByNumber(shown.first() - 1);
    EXPECT_LE(w.view->document()->documentLayout()->blockBoundingRect(first).top(), bar->value());
    // A number too wide for the ruler keeps 2 points from its left edge.
    EXPECT_DOUBLE_EQ(ruler->visibleLabels().first().origin.x(),
                     std::max(2.0, ruler->width() - ruler->visibleLabels().first().size.width() - 6));

    // The ruler follows the viewport's height; switched off, the margin goes back.
    w.window.resize(400, 200);
    // The resize is handled by the event loop, so the heights are compared repeatedly until they
    // agree or the time is up.
    QTRY_COMPARE_WITH_TIMEOUT(ruler->height(), w.view->viewport()->height(), testsupport::kEndsWithinMillis);
    // QRect::right() is the last column inside the rectangle. One more is the first column after
    // the ruler, where the viewport has to begin without a gap or overlap.
    EXPECT_EQ(ruler->geometry().right() + 1, w.view->viewport()->geometry().left());
    w.enable(Feature::lineNumbers, false);
    EXPECT_EQ(w.controller().lineNumberRuler(), nullptr);
    // With the ruler gone, the viewport starts at the left edge of the contents again, so no
    // margin stays reserved.
    EXPECT_EQ(w.view->viewport()->geometry().left(), w.view->contentsRect().left());
}

TEST(PresentationView, TypewriterInsetsAndScrolling) {
    ViewWindow w(QSize(400, 600));
    QStringList lines;
    for (int i = 0; i < 200; ++i) lines << QStringLiteral("line %1").arg(i);
    w.setText(lines.join(u'\n'));
    QTextFrame* root = w.view->document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    // Margins of 10 and 4 differ from each other, so a mix-up of height and width would show in
    // the insets expected below.
    format.setTopMargin(10);
    format.setBottomMargin(10);
    format.setLeftMargin(4);
    format.setRightMargin(4);
    root->setFrameFormat(format);
    // Changing the frame format marks the document as modified. The flag is cleared so that the
    // later checks only see what the typewriter mode does.
    w.view->document()->setModified(false);
    const double visible = w.view->viewport()->height();

    w.controller().setTypewriterMode(MarkdownTypewriterMode::middle);
    EXPECT_TRUE(w.controller().hasTypewriterObserver());
    EXPECT_EQ(w.controller().typewriterBaseInset(), QSizeF(4, 10));
    // The inset is half of the visible height instead of the document's own 10 points, which are
    // remembered as the base inset.
    EXPECT_DOUBLE_EQ(TypewriterScrolling::currentInset(w.view).height(), visible * 0.5);
    const auto lineMiddle = [&](int number) {
        const QTextBlock block = w.view->document()->findBlockByNumber(number);
        // The layout gives document coordinates; subtracting the scroll value turns them into a
        // distance from the top of the viewport.
        return w.view->document()->documentLayout()->blockBoundingRect(block).center().y() -
               w.view->verticalScrollBar()->value();
    };
    EXPECT_NEAR(lineMiddle(0), visible * 0.5, 1.0);  // the inset lets the first line reach it

    w.setCaret(w.view->document()->findBlockByNumber(100).position());
    EXPECT_NEAR(lineMiddle(100), visible * 0.5, 1.0);
    // The position before the final paragraph separator is the last one a caret can take. It lies
    // in the line numbered 199, counted from 0.
    w.setCaret(w.view->document()->characterCount() - 1);  // the end: the last line's
    EXPECT_NEAR(lineMiddle(199), visible * 0.5, 1.0);
    EXPECT_LE(w.view->verticalScrollBar()->value(), w.view->verticalScrollBar()->maximum());

    w.controller().setTypewriterMode(MarkdownTypewriterMode::top);
    // In top mode the reported height is the larger share, 80 percent of the view. The exact split
    // between top and bottom is checked in the arithmetic test.
    EXPECT_DOUBLE_EQ(TypewriterScrolling::currentInset(w.view).height(), visible * 0.8);
    w.controller().setTypewriterMode(MarkdownTypewriterMode::off);
    // Switching off restores the document's own margins, and the remembered base and the observer
    // go with it. The document must not count as modified by this round trip.
    EXPECT_EQ(TypewriterScrolling::currentInset(w.view), QSizeF(4, 10));
    EXPECT_FALSE(w.controller().typewriterBaseInset().has_value());
    EXPECT_FALSE(w.controller().hasTypewriterObserver());
    EXPECT_FALSE(w.view->document()->isModified());

    // A resized viewport re-applies the inset on the next turn.
    w.controller().setTypewriterMode(MarkdownTypewriterMode::middle);
    // Only the window is resized here. The mode is not set again, so the observer has to recompute
    // the inset from the new height.
    w.window.resize(400, 400);
    QTRY_COMPARE_WITH_TIMEOUT(TypewriterScrolling::currentInset(w.view).height(),
                              w.view->viewport()->height() * 0.5, 2000);
    // The document itself never changed: its margins, its undo history and its redo step stay.
    EXPECT_EQ(TypewriterScrolling::documentInset(w.view), QSizeF(4, 10));
    // The mode is still on at this point, so its room must be held outside the document's margins,
    // which read 4 and 10 as before.
    EXPECT_FALSE(w.view->document()->isModified());
}

TEST(PresentationView, TypewriterInsetStaysOutOfTheUndoHistory) {
    ViewWindow w(QSize(400, 600));
    QStringList lines;
    for (int i = 0; i < 50; ++i) lines << QStringLiteral("line %1").arg(i);
    w.setText(lines.join(u'\n'));
    QTextDocument* doc = w.view->document();
    QTextCursor cursor = w.view->textCursor();
    cursor.movePosition(QTextCursor::End);
    w.view->setTextCursor(cursor);
    // Real key events give the undo history a step of typing, which the undo below is meant to
    // take back.
    QTest::keyClicks(w.view, QStringLiteral(" typed"));
    // Read after the typing and before the mode is set. Setting the mode, resizing and switching
    // off must all leave the count as it is.
    const int undoSteps = doc->availableUndoSteps();

    w.controller().setTypewriterMode(MarkdownTypewriterMode::middle);
    w.window.resize(400, 420);
    QTRY_COMPARE_WITH_TIMEOUT(TypewriterScrolling::currentInset(w.view).height(),
                              w.view->viewport()->height() * 0.5, 2000);
    w.controller().setTypewriterMode(MarkdownTypewriterMode::off);
    EXPECT_EQ(doc->availableUndoSteps(), undoSteps);
    // The next undo takes back the typing, not a change of margins, and redo brings it back.
    w.view->undo();
    // If changed margins had been recorded, the undo would have taken those back first and the
    // typed word would still be there.
    EXPECT_TRUE(doc->toPlainText().endsWith(QStringLiteral("line 49")));
    w.view->redo();
    EXPECT_TRUE(doc->toPlainText().endsWith(QStringLiteral("line 49 typed")));
    // Typing near the top keeps the room: the scroll position is not cut to the document's top.
    w.controller().setTypewriterMode(MarkdownTypewriterMode::middle);
    w.setCaret(0);
    const int before = w.view->verticalScrollBar()->value();
    // The room above the first line lies at negative scroll positions, with 0 as the top of the
    // document.
    EXPECT_LT(before, 0);
    QTextCursor(doc->findBlockByNumber(40)).insertText(QStringLiteral("x\n"));
    EXPECT_EQ(w.view->verticalScrollBar()->value(), before);
}

TEST(PresentationView, TypewriterArithmetic) {
    using TypewriterScrolling::verticalInset;
    // The inset works as a minimum, not as an addition: half of 600 is 300, which beats a base of
    // 10. A base of 700 would win and stay as it is.
    EXPECT_DOUBLE_EQ(std::max(10.0, verticalInset(MarkdownTypewriterMode::middle, 600)), 300);
    EXPECT_DOUBLE_EQ(std::max(10.0, verticalInset(MarkdownTypewriterMode::top, 600)), 480);
    EXPECT_DOUBLE_EQ(std::max(10.0, verticalInset(MarkdownTypewriterMode::bottom, 600)), 480);
    EXPECT_DOUBLE_EQ(std::max(700.0, verticalInset(MarkdownTypewriterMode::middle, 600)), 700);
    EXPECT_DOUBLE_EQ(verticalInset(MarkdownTypewriterMode::off, 600), 0);
    // A negative height counts as no room, so no negative inset can arise.
    EXPECT_DOUBLE_EQ(verticalInset(MarkdownTypewriterMode::middle, -5), 0);
    // The insets are added to the margins here. Top mode splits a height of 100 into 20 above and
    // 80 below, giving 2 + 20 = 22 and 4 + 80 = 84, while left and right stay unchanged.
    EXPECT_EQ(TypewriterScrolling::edgeInsets(MarkdownTypewriterMode::top, 100, QMarginsF(1, 2, 3, 4)),
              QMarginsF(1, 22, 3, 84));
    EXPECT_EQ(TypewriterScrolling::edgeInsets(MarkdownTypewriterMode::off, 100, QMarginsF(1, 2, 3, 4)),
              QMarginsF(1, 2, 3, 4));
    EXPECT_EQ(typewriterModeFromRawValue(QStringLiteral("bottom")), MarkdownTypewriterMode::bottom);
    // Raw values are compared with their case, so "Bottom" is unknown and gives no mode instead of
    // a default.
    EXPECT_EQ(typewriterModeFromRawValue(QStringLiteral("Bottom")), std::nullopt);
    EXPECT_EQ(focusModeFromRawValue(QStringLiteral("sentence")), MarkdownFocusMode::sentence);
    EXPECT_EQ(title(MarkdownFocusMode::paragraph), QStringLiteral("Paragraph"));
}

TEST(PresentationView, SpellingPausesInsideCode) {
    ViewWindow w;
    w.setText(QStringLiteral("call `printf` now"), 0);
    w.view->configuration()->setEnabled(Feature::codeSpellingExclusion, true);
    // Without a provider there is nothing to pause.
    w.setCaret(7);
    // The caret is inside "printf", and still nothing is suppressed, because no spelling provider
    // has been set.
    EXPECT_FALSE(w.controller().isSpellingSuppressedForCode());
    w.setCaret(0);

    w.view->setSpellingProvider(std::make_shared<NoMarks>());
    w.view->setContinuousSpellCheckingEnabled(true);
    // Grammar checking is off before the pause and spelling is on. The difference shows whether
    // the end of the pause restores both states or just switches everything on.
    w.view->setGrammarCheckingEnabled(false);
    // The caret was moved back to 0 before the provider came, so this is a real move into the code
    // span and starts the pause.
    w.setCaret(7);
    EXPECT_TRUE(w.controller().isSpellingSuppressedForCode());
    EXPECT_FALSE(w.view->isContinuousSpellCheckingEnabled());
    EXPECT_FALSE(w.view->isGrammarCheckingEnabled());
    w.setCaret(15);  // after the span
    EXPECT_FALSE(w.controller().isSpellingSuppressedForCode());
    EXPECT_TRUE(w.view->isContinuousSpellCheckingEnabled());
    // Grammar checking stays off because it was off before the caret entered the code.
    EXPECT_FALSE(w.view->isGrammarCheckingEnabled());
}

// Closing a view lays nothing of its text out again: with tens of megabytes that took minutes.
TEST(PresentationView, ClosingTheViewDoesNotReformatItsText) {
    ViewWindow w;
    QString text;
    for (int i = 0; i < 2000; ++i) text += QStringLiteral("Some *words* and `code`\n");
    w.setText(text);
    w.enable(Feature::syntaxHighlighting);
    ASSERT_NE(w.controller().presentationLayer(), nullptr);
    // The counter is connected after the highlighting is done, so it only sees changes reported
    // while the view is being closed.
    int reformatted = 0;
    // The third argument is the number of characters added or laid out again. The largest value is
    // kept, since one report covering the whole text is what must not happen.
    QObject::connect(w.view->document(), &QTextDocument::contentsChange,
                     [&reformatted](int, int, int added) { reformatted = std::max(reformatted, added); });
    // The view is deleted here, while the counter captured by reference still exists. At the end
    // of the test the counter would be destroyed before w.
    delete w.view;
    w.view = nullptr;
    // The text has 2000 lines of 24 characters, so formatting it again would report about 48000.
    // At most one character is allowed.
    EXPECT_LE(reformatted, 1);
}
