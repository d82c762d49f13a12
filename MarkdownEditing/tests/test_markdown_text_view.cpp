// The Markdown text view driven offscreen like a user would: keys through QTest, a real
// clipboard, real drops, the completion popup, window shortcuts and a read-only view.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "MarkdownEditing/MarkdownTextView.h"
#include "MarkdownEditing/QTextEditAdapter.h"
#include "Printers.h"
#include "tests/support/TimeBounds.h"

using namespace MarkdownEditing;
using F = MarkdownEditingFeature;

namespace {

// Counts what reaches QTextEdit's own paste.
class CountingView : public MarkdownTextView {
  public:
    // Stays 0 as long as the view handles pastes by itself; the paste test reads it to tell the
    // two ways apart.
    int platformPastes = 0;

  protected:
    // Counts and then passes the data on, so the platform's paste still happens.
    void platformInsertFromMimeData(const QMimeData* source) override {
        ++platformPastes;
        MarkdownTextView::platformInsertFromMimeData(source);
    }
};

// A shown and active window with the view and a second field in it. The window is a member by
// value and becomes the parent of both widgets through the layout, so they are deleted with it and
// must not be deleted by a test.
struct Window {
    Window() {
        auto* layout = new QVBoxLayout(&window);
        view = new CountingView;
        // Gives Tab somewhere else to send the focus, and gives a shortcut test a widget outside
        // the view.
        other = new QLineEdit;
        layout->addWidget(view);
        layout->addWidget(other);
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowExposed(&window, 60000);
        // A window a former case left open may hold the activation: take it.
        if (!QTest::qWaitForWindowActive(&window, 5000)) QApplication::setActiveWindow(&window);
        // Comes last, because a widget really has the keyboard focus only while its window is
        // active.
        view->setFocus();
    }
    // Reads the text through the adapter because toPlainText() would turn no-break spaces into
    // plain spaces and line separators into line breaks.
    QString text() const { return QTextEditAdapter::documentText(*view->document()); }
    // The start is the smaller end whichever way the selection was made, so the length is never
    // negative.
    TextRange selection() const {
        const QTextCursor c = view->textCursor();
        return TextRange(c.selectionStart(), c.selectionEnd() - c.selectionStart());
    }
    // setPlainText() clears the undo history and puts the caret at the start, so the caret is set
    // afterwards. textCursor() returns a copy, which has an effect only once it is handed back.
    void setText(const QString& text, qsizetype caret) {
        view->setPlainText(text);
        QTextCursor c = view->textCursor();
        c.setPosition(int(caret));
        view->setTextCursor(c);
    }
    void set(F feature, bool on) { view->configuration()->setEnabled(feature, on); }

    QWidget window;
    CountingView* view = nullptr;
    QLineEdit* other = nullptr;
};

// cursorRect() answers in viewport coordinates, which is why the drop events made with this point
// are sent to the viewport and not to the view.
QPoint pointAt(MarkdownTextView* view, int position) {
    QTextCursor c(view->document());
    c.setPosition(position);
    return view->cursorRect(c).center();
}

}  // namespace

// Both characters are one edit, so a single Undo takes them away together and leaves no lone
// bracket.
TEST(MarkdownTextView, TypingAParenthesisPairsItAndUndoesInOneStep) {
    Window w;
    QTest::keyClick(w.view, '(');
    EXPECT_EQ(w.text(), QStringLiteral("()"));
    EXPECT_EQ(w.selection(), TextRange(1, 0));
    QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.text(), QString());
}

// Undoing a command leaves the writer where they were: the caret comes back to its place in a
// long text and the view stays there (it went to the top of the text).
TEST(MarkdownTextView, UndoOfACommandKeepsTheWritersPlace) {
    struct Command {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const Command commands[] = {
        {"bold", Qt::Key_B, Qt::ControlModifier},
        {"comment", Qt::Key_Slash, Qt::ControlModifier},
        {"indent", Qt::Key_BracketRight, Qt::ControlModifier},
        {"heading", Qt::Key_Equal, Qt::ControlModifier | Qt::AltModifier},
        {"task", Qt::Key_T, Qt::ControlModifier | Qt::AltModifier},
        {"move down", Qt::Key_Down, Qt::ControlModifier | Qt::MetaModifier},
    };
    QString text;
    for (int i = 0; i < 400; ++i) text += QStringLiteral("Paragraph %1 has some words.\n\n").arg(i);
    // Three characters into "Paragraph", so that the commands act on a word in the middle of the
    // text, far from either end.
    const int caret = int(text.indexOf(QStringLiteral("Paragraph 200 "))) + 3;
    Window w;
    for (const Command& c : commands) {
        // Every command starts from the same text with an empty history, so the one Undo below can
        // only take back this command.
        w.setText(text, caret);
        w.view->ensureCursorVisible();
        const int scrolled = w.view->verticalScrollBar()->value();
        // If the view were at the top already, a jump to the top could not be noticed.
        ASSERT_GT(scrolled, 0);
        QTest::keyClick(w.view, c.key, c.modifiers);
        // The command must have changed something, or the checks after Undo would hold without
        // proving anything.
        ASSERT_NE(w.text(), text) << c.name;
        QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(w.text(), text) << c.name;
        EXPECT_EQ(w.selection(), TextRange(caret, 0)) << c.name;
        // A moved block may scroll the view by its line; the caret stays in sight.
        EXPECT_LT(std::abs(w.view->verticalScrollBar()->value() - scrolled), w.view->viewport()->height() / 4) << c.name;
        EXPECT_TRUE(w.view->viewport()->rect().contains(w.view->cursorRect().center())) << c.name;
    }
}

// Qt offers a key to the focused widget as a shortcut override before it looks for shortcuts. The
// view has to claim its chords at that moment; otherwise the action of the window would run in its
// place.
TEST(MarkdownTextView, ChordsAreClaimedBeforeWindowShortcuts) {
    Window w;
    int triggered = 0;
    QAction action(&w.window);
    action.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
    w.window.addAction(&action);

    // Caret 6 is inside "word". The whole word is wrapped, and then it is selected at 6, behind
    // "one **".
    w.setText(QStringLiteral("one word two"), 6);
    QTest::keyClick(w.view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(w.text(), QStringLiteral("one **word** two"));
    EXPECT_EQ(w.selection(), TextRange(6, 4));
    EXPECT_EQ(triggered, 0);
    QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.text(), QStringLiteral("one word two"));

    // Keys that are no chord still reach the window.
    action.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    // The same action now has a key the view does not use, which shows that it was able to fire
    // all along.
    QTest::keyClick(w.view, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(triggered, 1);
}

TEST(MarkdownTextView, TabAndShiftTabIndentAndKeepTheFocus) {
    Window w;
    // With soft tabs the result is made of spaces, so it can be written out exactly.
    w.set(F::softTabs, true);
    w.setText(QStringLiteral("word"), 4);
    QTest::keyClick(w.view, Qt::Key_Tab);
    // The caret is at the end of the word, and the spaces go in there instead of at the start of
    // the line.
    EXPECT_EQ(w.text(), QStringLiteral("word    "));
    EXPECT_EQ(QApplication::focusWidget(), w.view);
    w.setText(QStringLiteral("    word"), 8);
    // Shift-Tab removes the indentation at the start of the line although the caret is behind the
    // word.
    QTest::keyClick(w.view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(w.text(), QStringLiteral("word"));
    EXPECT_EQ(QApplication::focusWidget(), w.view);
    QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.text(), QStringLiteral("    word"));

    // A read-only view keeps the focus too.
    w.view->setReadOnly(true);
    QTest::keyClick(w.view, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.view);
}

// The first line has a line separator and a no-break space. If either were dropped or doubled on
// the way to the controller, the later positions would be off. The caret starts at 11, the end of
// the text, and the new line break, bullet and space take it to 14.
TEST(MarkdownTextView, ReturnContinuesAListAndTheRawTextKeepsSpecialSpaces) {
    Window w;
    w.setText(QStringLiteral("x\u2028y\u00A0z\n- a\u00A0b"), 11);
    EXPECT_EQ(w.view->markdownController().editingContext()->text,
              QStringLiteral("x\u2028y\u00A0z\n- a\u00A0b"));
    QTest::keyClick(w.view, Qt::Key_Return);
    EXPECT_EQ(w.text(), QStringLiteral("x\u2028y\u00A0z\n- a\u00A0b\n- "));
    EXPECT_EQ(w.selection(), TextRange(14, 0));
}

TEST(MarkdownTextView, PasteReadsHTMLThenURLThenText) {
    Window w;
    QClipboard* clipboard = QApplication::clipboard();
    // The clipboard takes ownership of the mime data, so it is made with new, never deleted here,
    // and a fresh object is used for each paste.
    auto* html = new QMimeData;
    html->setHtml(QStringLiteral("<h1>A</h1>"));
    html->setText(QStringLiteral("A"));
    clipboard->setMimeData(html);
    w.view->paste();
    EXPECT_EQ(w.text(), QStringLiteral("# A"));
    // The HTML was turned into Markdown by the view itself, and the plain text beside it was not
    // used.
    EXPECT_EQ(w.view->platformPastes, 0);

    w.setText(QStringLiteral("see docs"), 4);
    QTextCursor c = w.view->textCursor();
    // Moving with KeepAnchor from 4 to 8 selects "docs", which becomes the text of the link.
    c.setPosition(8, QTextCursor::KeepAnchor);
    w.view->setTextCursor(c);
    auto* url = new QMimeData;
    url->setUrls({QUrl(QStringLiteral("https://example.com/a"))});
    clipboard->setMimeData(url);
    QTest::keyClick(w.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w.text(), QStringLiteral("see [docs](https://example.com/a)"));

    // Only an image: Qt's own paste.
    auto* image = new QMimeData;
    image->setImageData(QImage(4, 4, QImage::Format_RGB32));
    clipboard->setMimeData(image);
    w.view->paste();
    // The image offers neither HTML, URL nor text, so this is the first paste to reach the
    // platform. The text stays as it was.
    EXPECT_EQ(w.view->platformPastes, 1);
    EXPECT_EQ(w.text(), QStringLiteral("see [docs](https://example.com/a)"));
}

TEST(MarkdownTextView, ADroppedImageBecomesAReferenceAtThePointer) {
    Window w;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The file is created empty, so the reference cannot depend on its contents.
    QFile png(folder.filePath(QStringLiteral("a.png")));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.close();
    // The document lies in the same folder as the image, which is why the reference below is just
    // "a.png" and not a full path.
    w.view->markdownController().setDocumentURL(
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("doc.md"))));
    w.setText(QStringLiteral("Hello world"), 0);

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(png.fileName())});
    ASSERT_TRUE(w.view->acceptsFileDrag(&mime));
    // Position 6 is right before "world", while the caret is at 0, so the result shows that the
    // pointer decides where the image goes.
    const QPoint at = pointAt(w.view, 6);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.view->viewport(), &drop);
    EXPECT_EQ(w.text(), QStringLiteral("Hello ![a](a.png)world"));
    // The caret follows the inserted reference, which starts at 6 and has 11 characters.
    EXPECT_EQ(w.selection(), TextRange(17, 0));

    // A drag of text only, or with the feature off and no host closure, is Qt's.
    QMimeData text;
    text.setText(QStringLiteral("x"));
    EXPECT_FALSE(w.view->acceptsFileDrag(&text));
    // Switching the feature off makes the same drag unacceptable, so what accepts it at the end of
    // the test is the closure alone.
    w.set(F::imageDrop, false);
    EXPECT_FALSE(w.view->acceptsFileDrag(&mime));
    // A host closure takes any file; one answering only blanks falls through.
    w.view->markdownController().setFileDropMarkdown(
        [](const QList<QUrl>&) { return std::optional<QString>(QStringLiteral(" \n")); });
    EXPECT_TRUE(w.view->acceptsFileDrag(&mime));
}

TEST(MarkdownTextView, ManyDroppedFilesAreReadInOnePass) {
    Window w;
    QList<QUrl> urls;
    for (int i = 0; i < 10000; ++i)
        urls.append(QUrl::fromLocalFile(QStringLiteral("/nonexistent/f%1.txt").arg(i)));
    QMimeData mime;
    mime.setUrls(urls);
    // None of these paths exists, and they are listed all the same, so the list is not cut down to
    // files found on disk.
    EXPECT_EQ(w.view->fileURLs(&mime).size(), 10000);
    EXPECT_FALSE(w.view->acceptsFileDrag(&mime));  // no image among them
}

TEST(MarkdownTextView, LinkCompletionOpensAfterTheKey) {
    Window w;
    // The definition stands below and the caret on the empty first line, so the typed reference
    // has exactly one label to offer.
    w.setText(QStringLiteral("\n\n[lab]: /x"), 0);
    QTest::keyClicks(w.view, QStringLiteral("[text]["));
    // Compares just the start, since what may stand behind the caret is not the point here.
    ASSERT_TRUE(w.text().startsWith(QStringLiteral("[text][")));
    QAbstractItemView* popup = w.view->linkCompleter()->popup();
    EXPECT_FALSE(popup->isVisible());  // not during the key itself
    EXPECT_TRUE(w.view->isLinkCompletionPending());
    // The macro runs the event loop while it waits, which gives the postponed opening its turn.
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), testsupport::kEndsWithinMillis);
    EXPECT_EQ(popup->currentIndex().data().toString(), QStringLiteral("lab"));
    EXPECT_FALSE(w.view->isAutocompleting());

    // The final choice inserts the label and closes it.
    w.view->insertCompletion(QStringLiteral("lab"), w.view->rangeForUserCompletion(),
                             CompletionMovement::returnKey, true);
    // Accepting the label also gives it its closing bracket, and the caret goes behind that:
    // "[text][lab]" has 11 characters.
    EXPECT_TRUE(w.text().startsWith(QStringLiteral("[text][lab]")));
    EXPECT_EQ(w.selection(), TextRange(11, 0));
}

TEST(MarkdownTextView, AListLeftBehindByTheLabelClosesAndReturnInsertsALine) {
    Window w;
    const QString start = QStringLiteral("A claim[^alpha].\n\n");
    w.setText(start, start.size());
    QAbstractItemView* popup = w.view->linkCompleter()->popup();
    bool opened = false;
    // Typed as the user does: each key to the widget that has the focus (the list, while open).
    auto type = [&](const QString& keys) {
        // The focus is looked up again for each character, because the list takes it when it opens
        // and gives it back when it closes. The event loop runs between the keys since the list
        // opens on a later turn.
        for (const QChar c : keys) {
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            // Remembers that the list was open at some time, even if a later key closed it.
            opened = opened || popup->isVisible();
        }
    };
    type(QStringLiteral("[^alpha]"));
    // Without this the test would also pass if completion had never started.
    ASSERT_TRUE(opened);
    type(QStringLiteral(": the note"));
    EXPECT_FALSE(popup->isVisible());
    // With the list closed, Return must reach the text as a line break and must not accept an
    // entry.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.text(), start + QStringLiteral("[^alpha]: the note\n"));
    EXPECT_EQ(w.selection(), TextRange(w.text().size(), 0));
}

TEST(MarkdownTextView, AnItemMovedToTheTopOrIndentedIsNumberedForItsNewPlace) {
    Window w;
    // Move Line Up (Control-Command-Up) twice on the last item: it leads the list as 1.
    w.setText(QStringLiteral("1. one\n2. two\n3. three"), 17);
    // Numbers are corrected on a later turn of the event loop, so the loop runs after each move,
    // and the final text is waited for instead of compared at once.
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(w.view, Qt::Key_Up, Qt::ControlModifier | Qt::MetaModifier);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(w.text(), QStringLiteral("1. three\n2. one\n3. two"), testsupport::kEndsWithinMillis);

    // Tab on an item makes it a list of its own under the one above, starting at 1.
    w.setText(QStringLiteral("1. one\n2. two\n3. three"), 14);
    QTest::keyClick(w.view, Qt::Key_Tab);
    // The line is trimmed because the kind and width of the indentation are left open here.
    // value(2) gives an empty string if there is no third line, where an index would be out of
    // range.
    QTRY_VERIFY_WITH_TIMEOUT(w.text().split(u'\n').value(2).trimmed() == QStringLiteral("1. three"),
                             testsupport::kEndsWithinMillis);
    const QStringList lines = w.text().split(u'\n');
    // The items above keep their numbers; only the indented one starts a new count.
    EXPECT_EQ(lines.mid(0, 2), (QStringList{QStringLiteral("1. one"), QStringLiteral("2. two")}));
    EXPECT_TRUE(lines.value(2).startsWith(u' ') || lines.value(2).startsWith(u'\t')) << w.text().toStdString();
}

TEST(MarkdownTextView, BackspaceRightAfterTheKeyPreventsCompletion) {
    Window w;
    w.setText(QStringLiteral("\n\n[lab]: /x"), 0);
    QTest::keyClicks(w.view, QStringLiteral("[text][l"));
    // Comes straight after the last key, while the opening is still pending. Deleting has to
    // cancel it, or a list would appear for text that is already gone.
    QTest::keyClick(w.view, Qt::Key_Backspace);
    EXPECT_FALSE(w.view->isLinkCompletionPending());
    // Gives an opening that was not cancelled the chance to show itself before the popup is
    // checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.view->linkCompleter()->popup()->isVisible());
}

TEST(MarkdownTextView, CompletionNeverOpensWithReferenceCompletionOff) {
    Window w;
    w.set(F::referenceCompletion, false);
    w.setText(QStringLiteral("\n\n[lab]: /x"), 0);
    QTest::keyClicks(w.view, QStringLiteral("[text]["));
    EXPECT_FALSE(w.view->isLinkCompletionPending());
    // Asks for completion directly, which goes past the trigger of the typed key; the switched-off
    // feature has to hold here too.
    w.view->complete();  // no word completion to fall back on
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.view->linkCompleter()->popup()->isVisible());
}

TEST(MarkdownTextView, AReadOnlyViewRefusesEveryBehaviourEdit) {
    Window w;
    w.setText(QStringLiteral("- one word\n1. a\n1. b"), 6);
    // setPlainText() left the history empty. With one step in it, a wrongly undone edit would show
    // in the count as well as an added one.
    QTest::keyClick(w.view, 'x');  // one undo step before the view is locked
    const QString before = w.text();
    const int undoSteps = w.view->document()->availableUndoSteps();
    w.view->setReadOnly(true);

    QTest::keyClick(w.view, '(');
    QTest::keyClick(w.view, Qt::Key_Return);
    QTest::keyClick(w.view, Qt::Key_Tab);
    QTest::keyClick(w.view, Qt::Key_Backspace);
    QTest::keyClick(w.view, Qt::Key_B, Qt::ControlModifier);
    // The actions and the paste below do not come in as keys, so refusing key presses alone would
    // not be enough.
    w.view->markdownToggleItalic();
    w.view->markdownCleanupFull();
    auto* html = new QMimeData;
    html->setHtml(QStringLiteral("<h1>A</h1>"));
    QApplication::clipboard()->setMimeData(html);
    w.view->paste();
    EXPECT_EQ(w.text(), before);
    // The count also catches an edit that leaves the same text behind but still adds a step.
    EXPECT_EQ(w.view->document()->availableUndoSteps(), undoSteps);
}

TEST(MarkdownTextView, ActionsHandTheirSelectorToTheController) {
    Window w;
    w.setText(QStringLiteral("title"), 2);
    EXPECT_TRUE(w.view->markdownIncreaseHeading());
    EXPECT_EQ(w.text(), QStringLiteral("# title"));
    w.set(F::boldItalic, false);
    EXPECT_FALSE(w.view->toggleBoldface());  // never font traits either
    EXPECT_EQ(w.text(), QStringLiteral("# title"));
    // Reports success although the text does not change, because setting the carets is the whole
    // effect.
    EXPECT_TRUE(w.view->markdownSplitSelectionIntoLines());  // one line: a single caret
    EXPECT_FALSE(w.view->markdownController().isActionEnabled(MarkdownAction::toggleBoldface));
}

TEST(MarkdownTextView, FunctionKeyChordsWorkFromAChildWidget) {
    Window w;
    // Without an active window the child could not get the focus, and the checks below would fail
    // for a misleading reason.
    ASSERT_TRUE(w.window.isActiveWindow()) << "the offscreen window did not activate";
    w.setText(QStringLiteral("One. Two. Three."), 0);
    // Its parent is the view, which deletes it; being inside the view is what makes the chord
    // count for it.
    auto* child = new QLineEdit(w.view);  // a widget inside the view has the focus
    child->show();
    child->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), child);
    // The key goes to the child, but the command works on the text of the view, where the caret at
    // 0 touches "One".
    QTest::keyClick(child, Qt::Key_F6);  // magic reference: the word becomes a reference
    const QString referenced = w.text();
    EXPECT_TRUE(referenced.startsWith(QStringLiteral("[One][1]. Two. Three.")));
    // Outside the view F6 is left alone.
    w.other->setFocus();
    QTest::keyClick(w.other, Qt::Key_F6);
    // The text is still the one from before, so the second F6 made no further reference.
    EXPECT_EQ(w.text(), referenced);
}

TEST(MarkdownTextView, SpellingMarksOnCodeAreDropped) {
    Window w;
    w.setText(QStringLiteral("wrod `cdoe` end"), 0);
    w.view->setSpellingState(SpellingMark::spelling, TextRange(0, 4));
    // The range (6, 4) is "cdoe" between the backticks. The mark is dropped as it is set, so just
    // the one on "wrod" remains.
    w.view->setSpellingState(SpellingMark::spelling, TextRange(6, 4));
    EXPECT_EQ(w.view->spellingMarks(), (QList<SpellingMark>{{TextRange(0, 4), 1}}));
    w.set(F::codeSpellingExclusion, false);
    // With the exclusion off the same call is kept, next to the mark from before, which makes two.
    w.view->setSpellingState(SpellingMark::spelling, TextRange(6, 4));
    EXPECT_EQ(w.view->spellingMarks().size(), 2);
    // The range covers all 15 characters, so both marks are removed at once.
    w.view->setSpellingState(SpellingMark::clear, TextRange(0, 15));
    EXPECT_TRUE(w.view->spellingMarks().isEmpty());
}

TEST(MarkdownTextView, VisibleRangesNeedNoScrolling) {
    Window w;
    w.setText(QStringLiteral("short"), 5);
    EXPECT_TRUE(w.view->isRangeAlreadyVisible(TextRange(5, 0)));
    // 500 lines of 5 characters make 2500, so the range checked next is the very end of the text,
    // far below the visible part.
    w.setText(QStringLiteral("line\n").repeated(500), 0);
    EXPECT_FALSE(w.view->isRangeAlreadyVisible(TextRange(2500, 0)));
    // Applying an edit brings its new selection into view; the place that was out of sight before
    // is visible afterwards.
    w.view->markdownController().apply(TextEdit(TextRange(2500, 0), QStringLiteral("x"),
                                                TextRange(2501, 0)));
    EXPECT_TRUE(w.view->isRangeAlreadyVisible(TextRange(2501, 0)));
}

TEST(MarkdownTextView, AnyQTextEditCanCarryAController) {
    QTextEdit edit;
    EXPECT_FALSE(markdownEditingController(&edit));
    const auto controller = markdownEditing(&edit);
    ASSERT_TRUE(controller);
    // A second call returns the controller already attached and does not replace it with a new
    // one, which would lose its state.
    EXPECT_EQ(markdownEditing(&edit), controller);
    edit.setPlainText(QStringLiteral("a "));
    QTextCursor c = edit.textCursor();
    // setPlainText() leaves the caret at the start, and the bracket is meant to go behind the
    // space.
    c.movePosition(QTextCursor::End);
    edit.setTextCursor(c);
    EXPECT_TRUE(controller->handleTyping(QStringLiteral("(")));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("a ()"));
    // Passing null takes the controller off, so the lookup finds nothing again.
    setMarkdownEditingController(&edit, nullptr);
    EXPECT_FALSE(markdownEditingController(&edit));
}

namespace {

// Counts the reports of changed text. It is built without a view and bound to one later through
// setMarkdownEditingController().
class ChangeCounter : public MarkdownEditingController {
  public:
    ChangeCounter() : MarkdownEditingController(nullptr) {}
    int changes = 0;

  protected:
    // Does not call the base version, so nothing done there can change the text and add to the
    // count.
    void textDidChange() override { ++changes; }
};

}  // namespace

TEST(MarkdownTextView, TextChangesReachTheControllerButRehighlightsDoNot) {
    QTextEdit edit;
    auto controller = std::make_shared<ChangeCounter>();
    setMarkdownEditingController(&edit, controller);
    edit.insertPlainText(QStringLiteral("abc"));
    EXPECT_EQ(controller->changes, 0);  // reported on a later turn
    QTRY_COMPARE_WITH_TIMEOUT(controller->changes, 1, testsupport::kEndsWithinMillis);
    // Marking text dirty for a new layout (what a highlighter does) is no text change.
    edit.document()->markContentsDirty(0, 3);
    // Runs the event loop before the count is read, since a wrong report would also arrive on a
    // later turn.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->changes, 1);
    // Undo really changes the text and must be reported like typing, which brings the count to 2.
    edit.undo();
    QTRY_COMPARE_WITH_TIMEOUT(controller->changes, 2, testsupport::kEndsWithinMillis);
}

// Every Return is one Undo and one Redo step, on an empty line too: Qt's own break there was two steps, and
// the first Undo after it changed nothing.
TEST(MarkdownTextView, EachReturnIsOneUndoStep) {
    struct Case {
        const char* text;
        QStringList afterEachUndo;  // the text after three Returns, then after each Undo
    };
    const Case cases[] = {
        {"abc", {"abc\n\n\n", "abc\n\n", "abc\n", "abc"}},
        {"- a", {"- a\n\n\n", "- a\n\n", "- a\n- ", "- a"}},  // continued, cleared, a plain break
    };
    Window w;
    for (const Case& c : cases) {
        // The byte length serves as the caret position because these texts are plain ASCII, one
        // byte for each character.
        w.setText(QString::fromUtf8(c.text), int(qstrlen(c.text)));
        for (int i = 0; i < 3; ++i) QTest::keyClick(w.view, Qt::Key_Return);
        EXPECT_EQ(w.text(), c.afterEachUndo[0]) << c.text;
        // Entry 0 is the text after the three Returns, so the undone states start at 1. In the
        // list, the second Return swaps the empty bullet for a line break, and one Undo must bring
        // the bullet back.
        for (qsizetype i = 1; i < c.afterEachUndo.size(); ++i) {
            QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(w.text(), c.afterEachUndo[i]) << c.text << " undo " << i;
        }
        // The last Undo left the text at the final entry, so the first Redo leads to the one
        // before it. With four entries the loop goes through 2, 1 and 0.
        for (qsizetype i = c.afterEachUndo.size() - 2; i >= 0; --i) {
            QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(w.text(), c.afterEachUndo[i]) << c.text << " redo to " << i;
        }
    }
    // At the bottom of a long text the new lines stay in sight.
    QString text;
    for (int i = 0; i < 200; ++i) text += QStringLiteral("line %1\n").arg(i);
    // The text ends with a line break, so the caret is on the empty last line, where each Return
    // makes the document grow below the visible part.
    w.setText(text, int(text.size()));
    w.view->ensureCursorVisible();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(w.view, Qt::Key_Return);
        // Checked after every Return and not just at the end, so that a view lagging behind by one
        // line is noticed too.
        EXPECT_TRUE(w.view->viewport()->rect().contains(w.view->cursorRect().center())) << i;
    }
}
