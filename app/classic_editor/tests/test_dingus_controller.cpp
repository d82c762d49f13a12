/*
 * Drives the Markdown test bench through its keys, menus and calls, with a processor and a
 * prompter that record what they were asked. Text put on the bench is processed on another thread
 * and the result comes back to the panes later, so the tests wait for a condition before they
 * compare. Settings go through the shared user defaults, which outlive a bench: this is how a
 * second bench is seen to remember a mode, and why the mode tests remove their key at the end.
 */
#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSemaphore>
#include <QTabBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>
#include <gtest/gtest.h>

#include "app/preview/RKSyntaxView.h"
#include "app/classic_editor/VTMarkdownEditorTextView.h"
#include "app/navigation/VTHelpButton.h"
#include "DingusTestSupport.h"
#include "platform/core/UserDefaults.h"

using namespace std::chrono_literals;
using testsupport::waitUntil;

TEST(VTDingusController, SetProcessorAcceptsTheKnownNamesInAnyCase) {
    // The given name and the title it must select. Besides differing in case, a name may be an
    // alias, such as "UNIFIED" for "Ostrel (beta)".
    struct Case { const char* name; const char* selected; };
    const Case cases[] = {{"UNIFIED", "Ostrel (beta)"},       {"ostrel-BETA", "Ostrel (beta)"},
                          {"commonmark", "CommonMark (GFM)"}, {"CommonMark (GFM)", "CommonMark (GFM)"},
                          {"Discount (GFM)", "Discount"},     {"kramdown", "Kramdown"},
                          {"MultiMarkdown", "MultiMarkdown"}};
    for (const Case& c : cases) {
        // A new bench for each name, so that a selection left by the previous case cannot pass for
        // this one's.
        Bench bench;
        bench.dingus->setProcessor(c.name);
        EXPECT_EQ(bench.dingus->currentProcessor(), c.selected) << c.name;
        EXPECT_EQ(bench.dingus->processorPopUp()->currentText(), c.selected) << c.name;
    }
    Bench bench;
    // A known choice is made first, so that an ignored name can be told from one that falls back
    // to some default.
    bench.dingus->setProcessor("kramdown");
    for (const char* ignored : {"My Processor", "/usr/bin/pandoc", ""}) {
        bench.dingus->setProcessor(ignored);
        EXPECT_EQ(bench.dingus->currentProcessor(), "Kramdown") << ignored;
    }
}

TEST(VTDingusController, TitlesFollowTheFileAndEdits) {
    Bench bench(true);
    EXPECT_EQ(bench.dingus->windowTitle(), "Vantry Dingus - Markdown Processor Tester");
    // The bullet in the title marks unsaved changes. Its place differs: behind the bench's name
    // while there is no file, behind the file name once there is one.
    QTest::keyClick(bench.editor(), Qt::Key_X);
    EXPECT_EQ(bench.dingus->windowTitle(), "Vantry Dingus • - Markdown Processor Tester");
    EXPECT_TRUE(bench.dingus->hasUnsavedChanges());

    const QString path = testsupport::scratchDir() + "/notes.md";
    bench.dingus->openWithContentsOfURL(QUrl::fromLocalFile(path), QString("# Notes"));
    EXPECT_EQ(bench.dingus->windowTitle(), "notes.md — Dingus");
    EXPECT_FALSE(bench.dingus->hasUnsavedChanges());
    // The title changes at once, but the text may reach the editor later, hence the wait before
    // the title is checked again.
    ASSERT_TRUE(waitUntil([&] { return bench.editor()->toPlainText() == "# Notes"; }));
    // Putting the text on the bench is no edit.
    EXPECT_EQ(bench.dingus->windowTitle(), "notes.md — Dingus");
    QTest::keyClick(bench.editor(), Qt::Key_Y);
    EXPECT_EQ(bench.dingus->windowTitle(), "notes.md • — Dingus");

    // An empty URL without contents drops the file name from the title. The reset that follows
    // brings back the sample text and leaves no file URL.
    bench.dingus->openWithContentsOfURL(QUrl(), std::nullopt);
    EXPECT_EQ(bench.dingus->windowTitle(), "Vantry Dingus - Markdown Processor Tester");
    bench.dingus->resetToNewDocument();
    EXPECT_EQ(bench.editor()->toPlainText(), VTDingusController::sampleMarkdown());
    EXPECT_FALSE(bench.dingus->fileURL().has_value());
}

TEST(VTDingusController, EnvironmentNamesTheProcessor) {
    struct Case { const char* processor; QStringList keys; };
    // The lookup goes by the exact title. "kramdown" in lower case gets only the two common
    // variables, although setProcessor accepts it in any case. Ostrel and MultiMarkdown have no
    // variable of their own.
    const Case cases[] = {{"Kramdown", {"KRAMDOWN", "LANGUAGE", "VANTRY_PHASE"}},
                          {"Ostrel (beta)", {"LANGUAGE", "VANTRY_PHASE"}},
                          {"CommonMark (GFM)", {"COMMONMARK", "LANGUAGE", "VANTRY_PHASE"}},
                          {"Discount", {"DISCOUNT", "LANGUAGE", "VANTRY_PHASE"}},
                          {"MultiMarkdown", {"LANGUAGE", "VANTRY_PHASE"}},
                          {"kramdown", {"LANGUAGE", "VANTRY_PHASE"}}};
    for (const Case& c : cases) {
        const auto env = VTDingusController::environmentForProcessor(c.processor);
        EXPECT_EQ(env.keys(), c.keys) << c.processor;
        EXPECT_EQ(env.value("VANTRY_PHASE"), "DINGUS");
        EXPECT_EQ(env.value("LANGUAGE"), "en");
        for (const char* key : {"KRAMDOWN", "COMMONMARK", "DISCOUNT"}) {
            // The key lists above settle which variables are present; this checks the value of
            // those that are.
            if (env.contains(key)) {
                EXPECT_EQ(env.value(key), "TRUE");
            }
        }
    }
    // The chosen processor's run gets it.
    Bench bench;
    bench.dingus->setProcessor("Kramdown");
    ASSERT_TRUE(bench.waitForIdle());
    ASSERT_GE(bench.processor.count(), 1);
    EXPECT_EQ(bench.processor.last().environment.value("KRAMDOWN"), "TRUE");
}

TEST(VTDingusController, EachUpdateProcessesOnceOffTheUIThread) {
    Bench bench;
    bench.putText("hello");
    ASSERT_TRUE(bench.waitForIdle());
    // The source pane is waited for separately, because the run being over does not yet mean that
    // its result is on screen.
    ASSERT_TRUE(waitUntil([&] { return bench.dingus->sourceTextView()->toPlainText() == "<p>hello</p>"; }));
    // Exactly one run for one change of text: a second, redundant update would show up here as 2.
    EXPECT_EQ(bench.processor.count(), 1);
    EXPECT_FALSE(bench.processor.last().onMainThread);
    EXPECT_EQ(bench.dingus->lastHTML(), "<p>hello</p>");
}

TEST(VTDingusController, EmptyTextShowsTheErrorCommentAndKeepsThePreview) {
    Bench bench;
    bench.putText("kept");
    ASSERT_TRUE(waitUntil([&] { return bench.dingus->lastHTML() == "<p>kept</p>"; }));
    // Taken after the first result has arrived, so that a run started by the empty text would
    // raise the count.
    const qsizetype runs = bench.processor.count();
    bench.putText("");
    // No wait is needed here, as the error comment is set directly when the text is empty. In the
    // second half a run does take place, and the comment appears only after it.
    EXPECT_EQ(bench.dingus->sourceTextView()->toPlainText(), "<!-- Error processing markdown -->");
    EXPECT_EQ(bench.dingus->lastHTML(), "<p>kept</p>");
    EXPECT_EQ(bench.processor.count(), runs);  // an empty text is never processed

    // A processor that gives nothing is treated the same way.
    bench.processor.answer = [](const QString&) { return QString(); };
    bench.putText("lost");
    ASSERT_TRUE(bench.waitForIdle());
    ASSERT_TRUE(waitUntil([&] {
        return bench.dingus->sourceTextView()->toPlainText() == "<!-- Error processing markdown -->";
    }));
    EXPECT_EQ(bench.dingus->lastHTML(), "<p>kept</p>");
}

TEST(VTDingusController, ASlowProcessorNeverHoldsUpTypingAndStaleResultsAreDropped) {
    Bench bench(true);
    // started tells the test that the worker is inside the run, and release holds the worker
    // there. The lambda refers to both, so the run must be let go and finished before they leave
    // scope.
    QSemaphore started, release;
    bench.processor.answer = [&](const QString& text) {
        // Only the exact text "slow" blocks. The later run for "slower" passes straight through.
        if (text == "slow") {
            started.release();
            release.acquire();
        }
        return QStringLiteral("<p>%1</p>").arg(text);
    };
    bench.putText("slow");
    // Typing before the worker has entered the run would prove nothing about a run in progress.
    ASSERT_TRUE(waitUntil([&] { return started.available() > 0; }));
    // The run is still going: keys are handled now, not after it.
    bench.editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(bench.editor(), "er");
    EXPECT_EQ(bench.editor()->toPlainText(), "slower");
    EXPECT_TRUE(bench.dingus->isProcessing());
    bench.dingus->updateAllPanes();  // the newer run supersedes the slow one
    // Let go only after the newer run has been asked for, so the old result is already out of date
    // when it arrives.
    release.release();
    ASSERT_TRUE(bench.waitForIdle());
    ASSERT_TRUE(waitUntil([&] { return bench.dingus->sourceTextView()->toPlainText() == "<p>slower</p>"; }));
    // A late result can only be ruled out by giving it time: the event loop runs on for a while,
    // and the panes must still show the newer text.
    testsupport::spin(300ms);
    EXPECT_EQ(bench.dingus->sourceTextView()->toPlainText(), "<p>slower</p>");
    EXPECT_EQ(bench.dingus->lastHTML(), "<p>slower</p>");
}

TEST(VTDingusController, KeyEquivalentsBeforeTheMenus) {
    Bench bench(true);
    auto* popup = bench.dingus->stylePopUp();
    // The focus has to be outside the editor, because with the editor focused the bench leaves
    // these keys to it, as the check further down shows.
    popup->setFocus();
    ASSERT_TRUE(waitUntil([&] { return popup->hasFocus(); }));
    const int segment = bench.dingus->outputSegmentedControl()->currentIndex();
    // Ctrl+U switches the output to another segment. With Shift or Alt added, or with no modifier
    // at all, the key is not taken.
    auto cmdU = keyEvent(Qt::Key_U, Qt::ControlModifier, "u");
    EXPECT_TRUE(bench.dingus->handleKeyEquivalentBeforeAppMenu(cmdU));
    EXPECT_NE(bench.dingus->outputSegmentedControl()->currentIndex(), segment);
    for (auto modifiers : {Qt::ControlModifier | Qt::ShiftModifier, Qt::ControlModifier | Qt::AltModifier}) {
        auto event = keyEvent(Qt::Key_U, modifiers);
        EXPECT_FALSE(bench.dingus->handleKeyEquivalentBeforeAppMenu(event));
    }
    auto plainU = keyEvent(Qt::Key_U, Qt::NoModifier, "u");
    EXPECT_FALSE(bench.dingus->handleKeyEquivalentBeforeAppMenu(plainU));

    // Command-K in the find field goes to the editor, which then does not take it.
    bench.dingus->editorTextViewShowFindBar(bench.editor());
    ASSERT_TRUE(waitUntil([&] { return bench.dingus->findSearchField()->hasFocus(); }));
    auto cmdK = keyEvent(Qt::Key_K, Qt::ControlModifier, "k");
    // False although something happened: the focus moves to the editor, but the key itself is left
    // for others to handle.
    EXPECT_FALSE(bench.dingus->handleKeyEquivalentBeforeAppMenu(cmdK));
    EXPECT_TRUE(waitUntil([&] { return bench.editor()->hasFocus(); }));
    // With the editor focused the editor decides.
    EXPECT_FALSE(bench.dingus->handleKeyEquivalentBeforeAppMenu(cmdU));

    // Through the window: Command-S typed in the find field saves (here: asks for a file).
    bench.dingus->editorTextViewShowFindBar(bench.editor());
    ASSERT_TRUE(waitUntil([&] { return bench.dingus->findSearchField()->hasFocus(); }));
    QTest::keyClick(bench.dingus->findSearchField(), Qt::Key_S, Qt::ControlModifier);
    // The list holds one name, so the save went through once. The bench has no file yet, which is
    // why a name is asked for.
    EXPECT_EQ(bench.prompter->savePanelNames, QStringList{"Untitled.md"});
}

TEST(VTDingusController, ClosingWithUnsavedChangesAsks) {
    struct Case { int answer; bool closes; int savePanels; };
    // The answer is an index into the buttons Save, Don't Save and Cancel. 1 closes without a save
    // panel, 2 keeps the window open, and 0 asks once for a file name and does not close in this
    // setup.
    const Case cases[] = {{1, true, 0}, {2, false, 0}, {0, false, 1}};
    for (const Case& c : cases) {
        Bench bench(true);
        // With nothing edited the window may close without a question; the count of exactly one
        // alert below covers this call too.
        EXPECT_TRUE(bench.dingus->windowShouldClose());
        QTest::keyClick(bench.editor(), Qt::Key_A);
        bench.prompter->alertAnswers = {c.answer};
        EXPECT_EQ(bench.dingus->windowShouldClose(), c.closes) << c.answer;
        ASSERT_EQ(bench.prompter->alerts.size(), 1);
        EXPECT_EQ(bench.prompter->alerts[0].message, "You have unsaved changes in the Dingus.");
        EXPECT_EQ(bench.prompter->alerts[0].buttons, (QStringList{"Save", "Don't Save", "Cancel"}));
        EXPECT_EQ(bench.prompter->savePanelNames.size(), c.savePanels);
    }
    // Closing (Ctrl+W, as in every window) only hides: the bench keeps its text for the next showing.
    Bench bench(true);
    bench.putText("kept text");
    // A window shortcut is only matched in the active window, so the test waits for activation
    // before it sends Ctrl+W.
    bench.dingus->window()->activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == bench.dingus->window(); }));
    QTest::keyClick(bench.editor(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(bench.dingus->window()->isVisible());
    bench.dingus->showWindow();
    EXPECT_EQ(bench.editor()->toPlainText(), "kept text");
    // Showing the bench again leaves the whole text selected.
    EXPECT_EQ(bench.editor()->textCursor().selectedText(), "kept text");
}

TEST(VTDingusController, DefaultsAreRegisteredAndSwitchesRead) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Stored before the bench exists, to show that registering the defaults does not overrule a
    // value that is already set.
    defaults.setObject(true, VTDingusController::kInvisiblesKey);
    Bench bench;
    // Neither this key nor the table editing key is set in this test, so both values come from the
    // registered defaults.
    EXPECT_EQ(defaults.stringForKey(VTDingusController::kThemeKey), "vantry");
    EXPECT_TRUE(defaults.boolForKey(VTDingusController::kTableEditingKey));
    EXPECT_TRUE(bench.dingus->showInvisibles());
    EXPECT_FALSE(bench.dingus->showLineNumbers());
    // One toggle must reach three places: the stored default, the editor's configuration and the
    // tick in the options menu.
    bench.dingus->toggleLineNumbers();
    EXPECT_TRUE(defaults.boolForKey(VTDingusController::kLineNumbersKey));
    EXPECT_TRUE(bench.editor()->configuration()->isEnabled(MarkdownEditing::MarkdownEditingFeature::lineNumbers));
    const auto actions = bench.dingus->editorOptionsMenu()->actions();
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_TRUE(actions[1]->isChecked());
    EXPECT_FALSE(actions[2]->isChecked());
}

TEST(VTDingusController, TheHelpButtonOpensTheBenchPageOnThePress) {
    QStringList opened;
    QRect besides;
    // The opener is shared by all help buttons and refers to locals of this test, so it is
    // replaced by an empty one before they go out of scope.
    VTHelpButton::setOpener([&](const QString& page, const QRect& frame) {
        opened << page;
        besides = frame;
    });
    Bench bench(true);
    VTHelpButton* help = bench.dingus->helpButton();
    ASSERT_TRUE(waitUntil([&] { return help->isVisible(); }));
    EXPECT_EQ(help->size(), QSize(30, 30));
    EXPECT_EQ(help->imageName(), QStringLiteral("HelpButtonLarge"));
    // It rests at half strength and is drawn at full while the pointer is over it: how much
    // darker than the window its mark is drawn.
    const auto inked = [&] {
        QWidget* top = help->window();
        // The whole window is grabbed and cut down to the button, so the picture has the window's
        // real background behind the half transparent mark.
        const QImage image =
            top->grab().toImage().copy(QRect(help->mapTo(top, QPoint(0, 0)), help->size()));
        const int ground = qGray(image.pixel(0, 0));  // the corner lies outside the round mark
        qint64 ink = 0;
        // Sums how much darker each pixel is than the corner. Lighter pixels count as 0 and cannot
        // cancel out dark ones.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) ink += std::max(0, ground - qGray(image.pixel(x, y)));
        return ink;
    };
    EXPECT_DOUBLE_EQ(help->restingOpacity(), 0.5);
    const qint64 resting = inked();
    EXPECT_GT(resting, 0);
    // The enter event is made by hand, as no real pointer moves over the button here.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), help->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(help, &enter);
    EXPECT_TRUE(waitUntil([&] { return help->restingOpacity() == 1.0; })) << help->restingOpacity();
    // Going from 0.5 to 1.0 should about double the darkness. The factor 1.6 leaves room for
    // rounding and smooth edges, and 1.1 does the same for the way back.
    EXPECT_GT(inked(), resting * 1.6) << inked() << " over " << resting;
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(help, &leave);
    EXPECT_TRUE(waitUntil([&] { return help->restingOpacity() == 0.5; })) << help->restingOpacity();
    EXPECT_LT(inked(), resting * 1.1);
    QTest::mousePress(help, Qt::LeftButton);
    // Checked between press and release: the page must open on the press, once, with the frame of
    // the window to place itself beside.
    EXPECT_EQ(opened, QStringList{QStringLiteral("Markdown_Dingus")});
    EXPECT_EQ(besides, bench.dingus->window()->frameGeometry());
    QTest::mouseRelease(help, Qt::LeftButton);
    VTHelpButton::setOpener({});
}

namespace {
// The foreground the editor's display layer gives a position (none when it sets none).
QColor shownForeground(QTextEdit* edit, qsizetype position) {
    // Block and offset are worked out as the layout wants them. "Second" starts at 17 in the focus
    // test, so position 19 is offset 2 in its block.
    const QTextBlock block = edit->document()->findBlock(int(position));
    const int offset = int(position - block.position());
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (offset >= r.start && offset < r.start + r.length && r.format.hasProperty(QTextFormat::ForegroundBrush))
            return r.format.foreground().color();
    // The invalid colour differs from any dimming colour, so text without a foreground counts as
    // not dimmed.
    return QColor();
}
}  // namespace

// Options > Focus mode dims all but the caret's paragraph (or sentence) in the dimming colour of
// the look, and the bench remembers the choice.
TEST(VTDingusController, FocusModeFromTheOptionsMenuDimsAllButTheCaretsParagraph) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    {
        // The inner scope destroys this bench before the next one is made, so the mode can reach
        // the second bench only through the stored defaults.
        Bench bench(true);
        bench.putText("First one here.\n\nSecond one here.");
        QTextCursor caret = bench.editor()->textCursor();
        caret.setPosition(3);
        // textCursor() returns a copy, so the new position takes effect only when the cursor is
        // set back.
        bench.editor()->setTextCursor(caret);
        QAction* paragraph = nullptr;
        QStringList titles;
        for (QAction* action : bench.dingus->focusModeMenu()->actions()) {
            titles << action->text();
            if (action->text() == "Paragraph") paragraph = action;
        }
        EXPECT_EQ(titles, (QStringList{"Off", "Sentence", "Paragraph"}));
        ASSERT_TRUE(paragraph);
        paragraph->trigger();
        const QColor dim = QColor::fromRgbF(0.55f, 0.55f, 0.55f);
        const qsizetype second = bench.editor()->toPlainText().indexOf("Second");
        // The dimming may arrive after the menu action has returned, hence the wait. The caret at
        // 3 is in the first paragraph, so the second is the one to dim.
        EXPECT_TRUE(waitUntil([&] { return shownForeground(bench.editor(), second + 2) == dim; }))
            << shownForeground(bench.editor(), second + 2).name().toStdString();
        EXPECT_NE(shownForeground(bench.editor(), 3), dim);
        EXPECT_TRUE(paragraph->isChecked());
        EXPECT_EQ(defaults.stringForKey(VTDingusController::kFocusModeKey), "paragraph");
    }
    // A new bench starts in the remembered mode; Off brings every colour back.
    Bench bench(true);
    bench.putText("First one here.\n\nSecond one here.");
    EXPECT_EQ(bench.dingus->focusMode(), MarkdownEditing::MarkdownFocusMode::paragraph);
    // The first action is "Off", as the list of titles above pins down.
    bench.dingus->focusModeMenu()->actions().first()->trigger();
    const qsizetype second = bench.editor()->toPlainText().indexOf("Second");
    EXPECT_TRUE(waitUntil([&] {
        return shownForeground(bench.editor(), second + 2) != QColor::fromRgbF(0.55f, 0.55f, 0.55f);
    }));
    defaults.removeObjectForKey(VTDingusController::kFocusModeKey);
}

// Options > Typewriter mode keeps the caret's line at the chosen height of the editor as the
// caret moves down a long text, and the next bench starts in the remembered mode.
TEST(VTDingusController, TypewriterModeFromTheOptionsMenuHoldsTheCaretLine) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    QString text;
    for (int i = 0; i < 200; ++i) text += QStringLiteral("Line %1 of a long draft.\n").arg(i);
    const auto caretHeightShare = [](VTDingusMarkdownEditor* editor) {
        // The caret's height as a share of the visible area: 0 is the top edge, 0.5 the middle, 1
        // the bottom. cursorRect() is in viewport coordinates, so scrolling is already accounted
        // for.
        return double(editor->cursorRect().center().y()) / editor->viewport()->height();
    };
    {
        Bench bench(true);
        // A fixed size keeps the 200 lines much taller than the editor, so there is something to
        // scroll.
        bench.dingus->window()->resize(900, 700);
        bench.putText(text);
        QStringList titles;
        QAction* middle = nullptr;
        for (QAction* action : bench.dingus->typewriterModeMenu()->actions()) {
            titles << action->text();
            if (action->text() == "Middle") middle = action;
        }
        EXPECT_EQ(titles, (QStringList{"Off", "Top", "Middle", "Bottom"}));
        ASSERT_TRUE(middle);
        middle->trigger();
        EXPECT_TRUE(middle->isChecked());
        EXPECT_EQ(defaults.stringForKey(VTDingusController::kTypewriterModeKey), "middle");
        bench.editor()->setFocus();
        for (int i = 0; i < 120; ++i) QTest::keyClick(bench.editor(), Qt::Key_Down);
        // The middle of the caret line may lie between 0.4 and 0.6 of the height. Lines are of
        // whole height and the scrolling may still be settling, so an exact 0.5 is not asked for.
        EXPECT_TRUE(waitUntil([&] { return std::abs(caretHeightShare(bench.editor()) - 0.5) < 0.1; }))
            << caretHeightShare(bench.editor());
    }
    Bench bench(true);
    EXPECT_EQ(bench.dingus->typewriterMode(), MarkdownEditing::MarkdownTypewriterMode::middle);
    bench.dingus->typewriterModeMenu()->actions().first()->trigger();
    // Switched off through the menu and then removed from the defaults, so that a later bench does
    // not start in this mode.
    EXPECT_EQ(bench.dingus->typewriterMode(), MarkdownEditing::MarkdownTypewriterMode::off);
    defaults.removeObjectForKey(VTDingusController::kTypewriterModeKey);
}

// Options > Classic editor shows the bench text in the classic Markdown editor: its keys edit
// the text the bench renders, its bench keys reach the bench, and switching back keeps the text.
TEST(VTDingusController, TheClassicEditorStandsInForTheEditorFromTheOptionsMenu) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    Bench bench(true);
    bench.putText("say word now");
    bench.dingus->classicEditorAction()->trigger();
    auto* classic = bench.dingus->classicEditorTextView();
    ASSERT_TRUE(classic);
    EXPECT_EQ(bench.dingus->editorView(), classic);
    // Both conditions together: the classic view must replace the editor, not appear next to it.
    EXPECT_TRUE(waitUntil([&] { return classic->isVisible() && !bench.editor()->isVisible(); }));
    EXPECT_EQ(classic->toPlainText(), "say word now");
    EXPECT_TRUE(defaults.boolForKey(VTDingusController::kClassicEditorKey));

    classic->setFocus();
    QTextCursor cursor = classic->textCursor();
    // The first call moves the anchor along, the second keeps it, so 4 to 8 selects "word".
    cursor.setPosition(4);
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    classic->setTextCursor(cursor);
    QTest::keyClick(classic, Qt::Key_B, Qt::ControlModifier);  // bold, the classic way
    EXPECT_EQ(classic->toPlainText(), "say **word** now");
    // The bench has to read its text from the classic view now; the lines below check the same
    // edit for the unsaved mark and for the text given to the processor.
    EXPECT_EQ(bench.dingus->currentMarkdown(), "say **word** now");
    EXPECT_TRUE(bench.dingus->hasUnsavedChanges());
    EXPECT_TRUE(bench.waitForIdle());
    EXPECT_EQ(bench.processor.last().text, "say **word** now");
    QTest::keyClick(classic, Qt::Key_S, Qt::ControlModifier);  // the bench's save
    EXPECT_EQ(bench.prompter->savePanelNames, QStringList{"Untitled.md"});

    // The same action switches back. The editor must take over the bold text and not show what it
    // held before the switch.
    bench.dingus->classicEditorAction()->trigger();
    EXPECT_EQ(bench.dingus->editorView(), bench.editor());
    EXPECT_EQ(bench.editor()->toPlainText(), "say **word** now");
    EXPECT_FALSE(defaults.boolForKey(VTDingusController::kClassicEditorKey));
    defaults.removeObjectForKey(VTDingusController::kClassicEditorKey);
}
