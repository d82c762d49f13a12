/*
 * Opens, edits and saves Markdown files through complete bench windows and checks the bytes on
 * disk, the unsaved flag, the title and the questions asked. The bench's prompter takes the place
 * of the dialogs: a test queues answers in it before an action and afterwards reads the alerts,
 * panels, beeps and opened documents it recorded. With no answer queued, a question counts as
 * cancelled. Tests that put a file on the bench wait for its text or title before they type,
 * because the content may arrive after the call returns. The last tests cover the appearance
 * sheet, the style list and a file with one very long line.
 */
#include <QCheckBox>
#include <QAction>
#include <QClipboard>
#include <QMimeData>
#include <QGuiApplication>
#include <QLabel>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "DingusTestSupport.h"
#include "app/styles/VTStyleManager.h"
#include "platform/core/UserDefaults.h"

using testsupport::waitUntil;

TEST(DingusFiles, SavingWritesLineFeedsOnly) {
    struct Case { const char* in; const char* out; };
    // A CR LF pair must count as one break: turning each CR into a line feed by itself would make
    // "a\r\nb" into "a\n\nb". The last case guards the opposite mistake, merging two real line
    // feeds and so losing a blank line.
    const Case cases[] = {{"a\r\nb", "a\nb"}, {"a\rb\r\n", "a\nb\n"}, {"a\n\nb", "a\n\nb"}};
    for (const Case& c : cases) EXPECT_EQ(VTDingusController::normalizedStringForSave(c.in), c.out);

    Bench bench(true);
    const QString path = testsupport::scratchDir() + "/saved.md";
    // The text comes from the argument, not from the disk; only save() below writes the path.
    bench.dingus->openWithContentsOfURL(QUrl::fromLocalFile(path), QString("a\r\nb"));
    // The carriage return is already gone in the editor, before any save.
    ASSERT_TRUE(waitUntil([&] { return bench.editor()->toPlainText() == "a\nb"; }));
    bench.dingus->save();
    EXPECT_EQ(testsupport::readFile(path), "a\nb");
    EXPECT_TRUE(bench.prompter->alerts.isEmpty());
}

// A bench file another program changed since the bench read or wrote it is not written over
// unasked: Cancel keeps their text in the file and the bench's edits unsaved.
TEST(DingusFiles, SavingOverAnotherProgramsChangesAsksFirst) {
    // The bench can get a file by reading it itself or by being handed the text together with a
    // URL. An outside change has to be noticed after both, so each is tried with both answers to
    // the question.
    for (const bool loaded : {true, false}) {
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(testing::Message() << "loaded " << loaded << ", overwrite " << overwrite);
            // The file must hold the same text as the bench at first, so that the later write of
            // "theirs" is the only difference there is to notice.
            const QString path = testsupport::writeFile(testsupport::scratchDir() + "/shared.md", "mine\n");
            Bench bench(true);
            if (loaded) {
                bench.prompter->openPanelAnswers = {path};
                bench.dingus->load();
            } else {  // the document window's Open in Dingus
                bench.dingus->openWithContentsOfURL(QUrl::fromLocalFile(path), QString("mine\n"));
            }
            ASSERT_TRUE(waitUntil([&] { return bench.editor()->toPlainText() == "mine\n"; }));
            bench.editor()->moveCursor(QTextCursor::Start);
            QTest::keyClick(bench.editor(), Qt::Key_Z);
            testsupport::writeFile(path, "theirs\n");
            // Answer 0 is the button that overwrites. In the other case the queue stays empty,
            // which cancels the alert and leaves "theirs" on disk.
            if (overwrite) bench.prompter->alertAnswers = {0};
            QTest::keyClick(bench.editor(), Qt::Key_S, Qt::ControlModifier);
            // An ASSERT, because the next check indexes the first alert.
            ASSERT_EQ(bench.prompter->alerts.size(), 1);
            EXPECT_EQ(bench.prompter->alerts[0].message, "“shared.md” was changed by another application.");
            EXPECT_EQ(testsupport::readFile(path), overwrite ? "zmine\n" : "theirs\n");
            // Only a write that took place clears the flag. After Cancel the typed z exists
            // nowhere but in the editor.
            EXPECT_EQ(bench.dingus->hasUnsavedChanges(), !overwrite);
            if (!overwrite) continue;
            // The bench's own save is no outside change: the next save writes without a question.
            QTest::keyClick(bench.editor(), Qt::Key_Y);
            QTest::keyClick(bench.editor(), Qt::Key_S, Qt::ControlModifier);
            // The count is still the one alert of the first save. The caret stood behind the z, so
            // the y lands there and "zmine" becomes "zymine".
            EXPECT_EQ(bench.prompter->alerts.size(), 1);
            EXPECT_EQ(testsupport::readFile(path), "zymine\n");
        }
    }
}

TEST(DingusFiles, AnUntitledBenchAsksWhereAndAddsTheExtension) {
    Bench bench(true);
    QTest::keyClick(bench.editor(), Qt::Key_Z);
    const QString folder = testsupport::scratchDir();
    // The panel is offered "Untitled.md", but the answer has no extension. The bench adds .md, and
    // the file, the URL and the title must all carry the completed name rather than the one the
    // panel returned.
    bench.prompter->savePanelAnswers = {folder + "/draft"};
    bench.dingus->save();
    EXPECT_EQ(bench.prompter->savePanelNames, QStringList{"Untitled.md"});
    EXPECT_TRUE(QFile::exists(folder + "/draft.md"));
    EXPECT_EQ(bench.dingus->fileURL(), QUrl::fromLocalFile(folder + "/draft.md"));
    EXPECT_FALSE(bench.dingus->hasUnsavedChanges());
    EXPECT_EQ(bench.dingus->windowTitle(), "draft.md — Dingus");
}

TEST(DingusFiles, AFailedSaveKeepsTheFileAndTheFlag) {
    Bench bench(true);
    // The folder is never created, so the write cannot succeed.
    const QString path = testsupport::scratchDir() + "/missing-folder/x.md";
    bench.dingus->openWithContentsOfURL(QUrl::fromLocalFile(path), QString("text"));
    ASSERT_TRUE(waitUntil([&] { return bench.editor()->toPlainText() == "text"; }));
    // Marks the bench as edited, so that the flag checked below has something to lose.
    QTest::keyClick(bench.editor(), Qt::Key_Q);
    bench.dingus->save();
    ASSERT_EQ(bench.prompter->alerts.size(), 1);
    EXPECT_EQ(bench.prompter->alerts[0].message, "Unable to Save Dingus Document");
    EXPECT_FALSE(bench.prompter->alerts[0].informative.isEmpty());
    // After a failed write the text is still only in the editor. The flag must stay set and the
    // URL unchanged, or the bench could be closed or reloaded as if the text were on disk.
    EXPECT_TRUE(bench.dingus->hasUnsavedChanges());
    EXPECT_EQ(bench.dingus->fileURL(), QUrl::fromLocalFile(path));
}

TEST(DingusFiles, BadFilesAreRefusedAndTheBenchIsUnchanged) {
    const QString folder = testsupport::scratchDir();
    // The byte 0xE9 begins a three-byte sequence in UTF-8, and the line feed after it cannot
    // continue one, so the content does not decode.
    const QString latin1 = testsupport::writeFile(folder + "/latin1.md", QByteArray("caf\xe9\n"));
    const QString fifo = folder + "/pipe.md";
    // A plain blocking open of a FIFO for reading waits for a writer, and none comes here. A load
    // that simply opened the path would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString huge = folder + "/huge.md";
    {
        // The inner scope closes the file before a bench tries to load it.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over the limit is the smallest size that has to be refused.
        ASSERT_TRUE(file.resize(VTDingusController::kMaxFileBytes + 1));  // sparse
    }
    for (const QString& path : {latin1, fifo, huge, folder + "/absent.md"}) {
        // Each path gets a bench of its own that already holds a known text and URL, so anything a
        // refused load changed would show.
        Bench bench(true);
        const QString keptPath = folder + "/kept.md";
        bench.dingus->openWithContentsOfURL(QUrl::fromLocalFile(keptPath), QString("kept"));
        ASSERT_TRUE(waitUntil([&] { return bench.editor()->toPlainText() == "kept"; }));
        bench.prompter->openPanelAnswers = {path};
        bench.dingus->load();
        ASSERT_EQ(bench.prompter->alerts.size(), 1) << path.toStdString();
        EXPECT_EQ(bench.prompter->alerts[0].message, "Unable to Load File into Dingus");
        EXPECT_FALSE(bench.prompter->alerts[0].informative.isEmpty());
        // Text may reach the editor after load() has returned. Running events for a moment keeps
        // the next check from passing just because it came too early.
        testsupport::spin(std::chrono::milliseconds(50));
        EXPECT_EQ(bench.editor()->toPlainText(), "kept");
        EXPECT_EQ(bench.dingus->fileURL(), QUrl::fromLocalFile(keptPath));
    }
}

// A character typed at the start and a save leave every other byte of the file as it was.
TEST(DingusFiles, SavingKeepsTheBytesTheUserDidNotTouch) {
    // The contents are byte arrays rather than C strings because one case has a NUL in the middle.
    // Its literals are given with explicit lengths, 3 and 4, since the length would otherwise be
    // taken up to the NUL.
    struct Case { QByteArray file, saved; };
    // The literals are split before the letter b because a hex escape swallows every hex digit
    // that follows, and b is one. With a byte-order mark at the front, the typed z must land
    // behind it; of two marks only the first is treated that way, so the z goes between them and
    // the second stays as text.
    const Case cases[] = {
        {QByteArray("a\xc2\xa0" "b\n"), QByteArray("za\xc2\xa0" "b\n")},              // no-break space
        {QByteArray("a\xe2\x80\xa8" "b\n"), QByteArray("za\xe2\x80\xa8" "b\n")},       // line separator
        {QByteArray("\xef\xbb\xbfhello\n"), QByteArray("\xef\xbb\xbfzhello\n")},       // byte-order mark
        {QByteArray("\xef\xbb\xbf\xef\xbb\xbfx"), QByteArray("\xef\xbb\xbfz\xef\xbb\xbfx")},  // two
        {QByteArray("a\0b", 3), QByteArray("za\0b", 4)},
        {QByteArray("no final line feed"), QByteArray("zno final line feed")},
    };
    for (const Case& c : cases) {
        const QString path = testsupport::writeFile(testsupport::scratchDir() + "/kept.md", c.file);
        Bench bench(true);
        bench.prompter->openPanelAnswers = {path};
        bench.dingus->load();
        // Waits for the title rather than the text: Qt's toPlainText() gives a plain space for a
        // no-break space and a line feed for a line separator, so it cannot be compared with the
        // file's content.
        ASSERT_TRUE(waitUntil([&] { return bench.dingus->windowTitle() == "kept.md — Dingus"; }));
        // Lets events still queued after the title change run before the key is sent.
        testsupport::spin(std::chrono::milliseconds(20));
        QTest::keyClick(bench.editor(), Qt::Key_Z);
        ASSERT_TRUE(bench.dingus->hasUnsavedChanges());
        bench.dingus->save();
        EXPECT_TRUE(bench.prompter->alerts.isEmpty());
        // Hex makes a difference in invisible characters readable when the check fails.
        EXPECT_EQ(testsupport::readFile(path).toHex(' '), c.saved.toHex(' '));
    }
}

// Replace All and a switch to the classic editor and back change only what they must.
TEST(DingusFiles, ReplaceAllAndTheClassicEditorKeepNoBreakSpaces) {
    // The no-break space and the line separator are the bytes at risk: both look like ordinary
    // white space or a break once a text widget has turned its content into plain text.
    const QByteArray file("10\xc2\xa0km cat\xe2\x80\xa8x\n");
    const QString path = testsupport::writeFile(testsupport::scratchDir() + "/nbsp.md", file);
    Bench bench(true);
    bench.prompter->openPanelAnswers = {path};
    bench.dingus->load();
    ASSERT_TRUE(waitUntil([&] { return bench.dingus->currentMarkdown().contains("cat"); }));
    // The first trigger goes to the classic editor and the second comes back, so the text has
    // passed through both before anything is edited.
    bench.dingus->classicEditorAction()->trigger();
    bench.dingus->classicEditorAction()->trigger();
    bench.dingus->findSearchField()->setText("cat");
    bench.dingus->replaceTextField()->setText("dog");
    // Only the word may change. A Replace All that rebuilt the whole text from the widget's plain
    // text would save a normal space after the 10 and a line feed after the word.
    bench.dingus->dingusReplaceAll();
    bench.dingus->save();
    EXPECT_TRUE(bench.prompter->alerts.isEmpty());
    EXPECT_EQ(testsupport::readFile(path).toHex(' '), QByteArray("10\xc2\xa0km dog\xe2\x80\xa8x\n").toHex(' '));
}

// Copy and Cut at several cursors give the characters the editor holds stand-ins for.
TEST(DingusFiles, CopyAndCutAtSeveralCursorsGiveTheSeparators) {
    // QTextDocument uses U+2029 to separate its own blocks, so the editor has to hold something
    // else inside a line. What goes to the clipboard must be translated back.
    const QString mark = QString(QChar(0x2029));
    const QString path = testsupport::writeFile(testsupport::scratchDir() + "/marks.md",
                                                ("a" + mark + "b\nc" + mark + "d\n").toUtf8());
    Bench bench(true);
    bench.prompter->openPanelAnswers = {path};
    bench.dingus->load();
    ASSERT_TRUE(waitUntil([&] { return bench.dingus->currentMarkdown().startsWith("a"); }));
    VTDingusMarkdownEditor* editor = bench.editor();
    QTextCursor caret = editor->textCursor();
    // Counted in characters, the text is a 0, mark 1, b 2, line feed 3, c 4, mark 5, d 6.
    // Positions 1 and 5 therefore lie directly before the two marks.
    caret.setPosition(1);
    editor->setTextCursor(caret);
    // This cursor is never given to the editor; it only yields the point at position 5 to click
    // on.
    QTextCursor second(editor->document());
    second.setPosition(5);
    // Ctrl+click adds a second caret and keeps the first.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      editor->cursorRect(second).center());
    // Extends both carets by one character, so each selects exactly one mark.
    QTest::keyClick(editor, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(editor->markdownController().multiCursorRanges().size(), 2);
    QTest::keySequence(editor, QKeySequence(Qt::CTRL | Qt::Key_C));
    // The pieces of several selections are joined by a line feed, which gives mark, line feed,
    // mark.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), mark + "\n" + mark);
    // Cut must give the same text as Copy, so without clearing, the clipboard would still hold the
    // right answer if Cut put nothing there.
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(editor, QKeySequence(Qt::CTRL | Qt::Key_X));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), mark + "\n" + mark);
    // Cut takes one character at each caret and leaves the line feeds alone.
    EXPECT_EQ(bench.dingus->currentMarkdown(), "ab\ncd\n");
}

// Characters the editor's text document keeps as block or frame breaks of its own (paragraph
// separator, U+FDD0/U+FDD1) and other non-characters come back from the window as they were
// read: in the saved file, the rendered text, a copy and a Replace All; the editor shows them
// inside their line as a mark, not as a break.
TEST(DingusFiles, SeparatorsAndNonCharactersSurviveEditingAndSaving) {
    // 0x1FFFE and 0x10FFFF lie above U+FFFF and take two UTF-16 units each, so mark.size() is 2
    // for them and positions in the text shift accordingly. 0xFFFC is an assigned character, but
    // Qt's text documents use it to mark the place of an embedded object.
    const char32_t characters[] = {0x2029, 0xFDD0, 0xFDD1, 0xFDEF, 0xFFFE, 0xFFFF, 0x1FFFE, 0x10FFFF, 0xFFFC};
    for (const char32_t c : characters) {
        const QString mark = QString::fromUcs4(&c, 1);
        SCOPED_TRACE(QString::number(uint(c), 16).toStdString());
        const QString path = testsupport::writeFile(testsupport::scratchDir() + "/marks.md",
                                                    ("cat " + mark + mark + " cat\n").toUtf8());
        Bench bench(true);
        bench.prompter->openPanelAnswers = {path};
        bench.dingus->load();
        // The count is tested first because last() needs a recorded text. What the processor
        // received is what gets rendered, so it shows whether the characters were translated back
        // on that path too.
        ASSERT_TRUE(waitUntil([&] {
            return bench.processor.count() > 0 && bench.processor.last().text.startsWith("cat");
        }));
        EXPECT_EQ(bench.processor.last().text, "cat " + mark + mark + " cat\n");
        // One block for the line and an empty one after its line feed. If the two marks acted as
        // breaks there would be four.
        EXPECT_EQ(bench.editor()->document()->blockCount(), 2);

        bench.editor()->selectAll();
        bench.editor()->copy();
        // Selecting and copying everything must give the file's text again, not what the editor
        // shows in place of the marks.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "cat " + mark + mark + " cat\n");

        bench.editor()->moveCursor(QTextCursor::Start);
        QTest::keyClick(bench.editor(), Qt::Key_Z);
        bench.dingus->findSearchField()->setText("cat");
        bench.dingus->updateFindCount();
        // Both words are found although the marks between them are held as other characters in the
        // editor.
        EXPECT_EQ(bench.dingus->findCountLabel()->text(), "2 matches");
        bench.dingus->replaceTextField()->setText("dog");
        bench.dingus->dingusReplaceAll();
        EXPECT_EQ(bench.editor()->document()->blockCount(), 2);
        // Replace All edits on both sides of the marks, so a text taken from the editor without
        // translation, or an offset that is wrong past the marks, would show here.
        EXPECT_EQ(bench.dingus->currentMarkdown(), "zdog " + mark + mark + " dog\n");

        // A paste of the character and of whatever the editor shows in its place, then a trip
        // through the classic editor.
        const QString shown = bench.editor()->document()->toRawText().mid(5, mark.size());
        bench.editor()->moveCursor(QTextCursor::End);
        // The marks begin at index 5, right after "zdog ", so shown is what the editor displays
        // for the first of them. When that character is pasted as text in its own right it must
        // remain itself and not be turned into the mark on the way out.
        QGuiApplication::clipboard()->setText(mark + shown);
        bench.editor()->paste();
        bench.dingus->classicEditorAction()->trigger();
        bench.dingus->classicEditorAction()->trigger();
        // The pasted pair follows the final line feed, because the caret had been moved to the
        // end.
        const QString saved = "zdog " + mark + mark + " dog\n" + mark + shown;
        EXPECT_EQ(bench.dingus->currentMarkdown(), saved);
        bench.dingus->save();
        EXPECT_TRUE(bench.prompter->alerts.isEmpty());
        EXPECT_EQ(testsupport::readFile(path).toHex(' '), saved.toUtf8().toHex(' '));
    }
}

// A page pasted from a browser is turned into Markdown from its HTML: the characters come back
// there too, as themselves or as numeric references, where they became breaks.
TEST(DingusFiles, SeparatorsInPastedHTMLSurviveSaving) {
    // The HTML is narrow text read as UTF-8, the expected result UTF-16. The cases write the same
    // characters literally, in hex, in decimal (8233 is 0x2029), with leading zeros and with
    // capital digits. The reference whose ampersand is itself escaped is visible text and must
    // come through without being decoded.
    const struct {
        const char* html;
        const char16_t* kept;
    } cases[] = {{"<ul><li>one\u2029two</li></ul>", u"one\u2029two"},
                 {"<blockquote>one&#x2029;two &#8233;&#xfdd0; x</blockquote>", u"one\u2029two \u2029\ufdd0 x"},
                 {"<ul><li>a&#x0002029;b &#xFDD1;c &amp;#x2029;</li></ul>", u"a\u2029b \ufdd1c &amp;#x2029;"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        const QString path = testsupport::writeFile(testsupport::scratchDir() + "/pasted.md", "start\n");
        Bench bench(true);
        bench.prompter->openPanelAnswers = {path};
        bench.dingus->load();
        ASSERT_TRUE(waitUntil([&] { return bench.dingus->currentMarkdown() == "start\n"; }));
        // The clipboard takes ownership in setMimeData(), so the object is not deleted here.
        auto* data = new QMimeData;
        data->setHtml(QString::fromUtf8(c.html));
        // A paste that used the plain text instead of the HTML would insert this word, and the
        // search for the kept characters would fail.
        data->setText("plain");
        QGuiApplication::clipboard()->setMimeData(data);
        bench.editor()->moveCursor(QTextCursor::End);
        bench.editor()->paste();
        const QString kept = QString::fromUtf16(c.kept);
        EXPECT_TRUE(bench.dingus->currentMarkdown().contains(kept)) << bench.dingus->currentMarkdown().toStdString();
        // A text with n line feeds has n + 1 blocks. A separator that had become a break would add
        // a block without a line feed to match it.
        EXPECT_EQ(bench.editor()->document()->blockCount(), bench.dingus->currentMarkdown().count('\n') + 1);
        bench.dingus->save();
        EXPECT_TRUE(bench.prompter->alerts.isEmpty());
        EXPECT_TRUE(testsupport::readFile(path).contains(kept.toUtf8()));
    }
}

TEST(DingusFiles, LoadingPutsTheFileOnTheBench) {
    const QString path = testsupport::writeFile(testsupport::scratchDir() + "/in.md", "# Loaded\n");
    Bench bench(true);
    bench.prompter->openPanelAnswers = {path};
    bench.dingus->load();
    ASSERT_TRUE(waitUntil([&] { return bench.editor()->toPlainText() == "# Loaded\n"; }));
    EXPECT_EQ(bench.dingus->windowTitle(), "in.md — Dingus");
    EXPECT_FALSE(bench.dingus->hasUnsavedChanges());
    // The bench's processor does no Markdown conversion here: it wraps the text in a p element, so
    // the heading sign is still in the result.
    EXPECT_TRUE(waitUntil([&] { return bench.dingus->lastHTML() == "<p># Loaded\n</p>"; }));
}

TEST(DingusFiles, UnsavedChangesAskBeforeLoading) {
    struct Case { int answer; bool untitled; bool failSave; int openPanels; };
    // Answer 0 saves, 1 discards and 2 cancels. The open panel may appear only once nothing can be
    // lost any more: after discarding, or after a save that worked. A save that fails, or one
    // whose own panel is cancelled, must stop the load just as Cancel does.
    const Case cases[] = {{2, false, false, 0}, {1, false, false, 1}, {0, false, false, 1},
                          {0, false, true, 0},  {0, true, false, 0}};
    for (const Case& c : cases) {
        Bench bench(true);
        const QString folder = testsupport::scratchDir();
        if (!c.untitled) {
            const QString path = folder + (c.failSave ? "/no/such/folder/f.md" : "/f.md");
            bench.dingus->openWithContentsOfURL(QUrl::fromLocalFile(path), QString("x"));
            ASSERT_TRUE(waitUntil([&] { return bench.editor()->toPlainText() == "x"; }));
        }
        // Any edit will do; without one there would be no question to answer.
        QTest::keyClick(bench.editor(), Qt::Key_A);
        bench.prompter->alertAnswers = {c.answer};
        bench.dingus->load();  // an untitled bench's save sheet is cancelled here
        // No path is queued for the open panel, so the load goes no further; only whether the
        // panel was reached matters.
        EXPECT_EQ(bench.prompter->openPanels, c.openPanels) << c.answer << c.untitled << c.failSave;
    }
}

// With the Dingus in front, Ctrl+S saves its text in place and Shift+Ctrl+S asks where; File ›
// Dingus › Save and Save As reach the window by the names the application's menus call.
TEST(DingusFiles, SaveKeysAndMenuItemsWriteTheFile) {
    const struct {
        const char* name;
        Qt::KeyboardModifiers keys;  // none: the menu item
        const char* menuItem;
        bool asks;  // a save panel, and the file written where it answers
    } cases[] = {{"Ctrl+S", Qt::ControlModifier, nullptr, false},
                 {"Shift+Ctrl+S", Qt::ControlModifier | Qt::ShiftModifier, nullptr, true},
                 {"File › Dingus › Save", Qt::NoModifier, "dingusSave", false},
                 {"File › Dingus › Save As…", Qt::NoModifier, "dingusSaveAs", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench(true);
        const QString folder = testsupport::scratchDir();
        const QString path = folder + "/bench.md";
        bench.dingus->openWithContentsOfURL(QUrl::fromLocalFile(path), QString("text"));
        ASSERT_TRUE(waitUntil([&] { return bench.editor()->toPlainText() == "text"; }));
        QTest::keyClick(bench.editor(), Qt::Key_X);
        // Reading the text back keeps the test independent of where the caret stands after
        // opening.
        const QString typed = bench.editor()->toPlainText();
        ASSERT_NE(typed, "text");
        // The answer is queued in every case, including those that must not ask, where the panel
        // count of 0 shows that it was not used.
        bench.prompter->savePanelAnswers = {folder + "/elsewhere.md"};
        // The slots are looked up by name at run time, so the compiler cannot notice a renamed
        // one. invokeMethod() returns false when no slot with this name and argument exists.
        if (c.menuItem)
            ASSERT_TRUE(QMetaObject::invokeMethod(bench.dingus->window(), c.menuItem, Q_ARG(QAction*, nullptr)));
        else
            QTest::keyClick(bench.editor(), Qt::Key_S, c.keys);
        const QString written = c.asks ? folder + "/elsewhere.md" : path;
        EXPECT_EQ(bench.prompter->savePanelNames.size(), c.asks ? 1 : 0);
        EXPECT_EQ(testsupport::readFile(written), typed.toUtf8());
        // Save As moves the bench to the new file, so a later plain save goes there too.
        EXPECT_EQ(bench.dingus->fileURL(), QUrl::fromLocalFile(written));
        EXPECT_FALSE(bench.dingus->hasUnsavedChanges());
        EXPECT_EQ(bench.editor()->toPlainText(), typed);  // the key typed nothing
        EXPECT_TRUE(bench.prompter->alerts.isEmpty());
    }
}

TEST(DingusFiles, OpenInVantrySavesFirstAndOpensTheFile) {
    Bench bench(true);
    bench.dingus->openInVantry();  // cancelled sheet: nothing opens
    EXPECT_EQ(bench.prompter->savePanelNames.size(), 1);
    EXPECT_TRUE(bench.prompter->openedDocuments.isEmpty());

    const QString path = testsupport::scratchDir() + "/open.md";
    // With an answer queued, the same call now gets through its save and opens the file just
    // written.
    bench.prompter->savePanelAnswers = {path};
    bench.dingus->openInVantry();
    EXPECT_EQ(bench.prompter->openedDocuments, QList<QUrl>{QUrl::fromLocalFile(path)});

    // After the reset the bench has no file. The last step of the action, called on its own, then
    // has nothing to open and beeps.
    bench.dingus->resetToNewDocument();
    bench.dingus->finishOpenInVantry();
    EXPECT_EQ(bench.prompter->beeps, 1);
}

TEST(DingusFiles, TheAppearanceSheetReadsAndStoresTheDefaults) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Stored before the bench exists, since the bench takes its theme from the defaults when it is
    // built. The capitalised "Paper" is not accepted as the identifier "paper", so the editor
    // falls back to "vantry".
    defaults.setObject(QString("Paper"), VTDingusController::kThemeKey);
    Bench bench(true);
    EXPECT_EQ(bench.editor()->themeName(), "vantry");
    bench.dingus->showDingusAppearanceSettings();
    EXPECT_EQ(bench.dingus->appearanceThemePopup()->currentText(), "Vantry");
    EXPECT_TRUE(bench.dingus->appearanceTableCheckbox()->isChecked());
    // Closing stores what the sheet shows even if nothing was touched, which replaces the unusable
    // value with "vantry".
    bench.dingus->closeDingusAppearanceSettings();
    EXPECT_EQ(defaults.stringForKey(VTDingusController::kThemeKey), "vantry");

    bench.dingus->showDingusAppearanceSettings();
    // The second item is the other theme; it is stored by its identifier "paper", not by its
    // label.
    bench.dingus->appearanceThemePopup()->setCurrentIndex(1);
    bench.dingus->appearanceTableCheckbox()->setChecked(false);
    bench.dingus->closeDingusAppearanceSettings();
    EXPECT_EQ(defaults.stringForKey(VTDingusController::kThemeKey), "paper");
    EXPECT_FALSE(defaults.boolForKey(VTDingusController::kTableEditingKey));
    EXPECT_EQ(bench.editor()->themeName(), "paper");
    EXPECT_FALSE(bench.editor()->isTableEditingEnabled());
    EXPECT_FALSE(bench.dingus->appearancePanel()->isVisible());
}

TEST(DingusFiles, StylePopUpListsTheStylesAndEditingABuiltinDuplicatesIt) {
    Bench bench(true);
    VTStyleManager& styles = VTStyleManager::sharedManager();
    const auto enabled = styles.enabledEntries();
    ASSERT_FALSE(enabled.isEmpty());
    QComboBox* popup = bench.dingus->stylePopUp();
    // The list has one item more than there are enabled styles; the last one means no style.
    ASSERT_EQ(popup->count(), enabled.size() + 1);
    EXPECT_EQ(popup->itemData(popup->count() - 1).toString(), VTStyleManager::kPreviewStyleNoneIdentifier);
    EXPECT_EQ(bench.dingus->currentStyleIdentifier(), enabled.first().identifier());
    // The duplicate question below is asked for a built-in style, so the first entry has to be
    // one.
    ASSERT_TRUE(enabled.first().isBuiltin());

    bench.prompter->alertAnswers = {0};  // Duplicate Style
    bench.dingus->editCurrentStyle();
    ASSERT_EQ(bench.prompter->alerts.size(), 1);
    EXPECT_EQ(bench.prompter->alerts[0].message, "Built-in styles are not directly editable.");
    const auto ordered = styles.orderedEntries();
    // The copy is placed directly behind its original, so it is looked up at the next index; the
    // ASSERT keeps that index inside the list.
    const qint64 original = styles.indexForEntryWithIdentifier(enabled.first().identifier());
    ASSERT_LT(original + 1, ordered.size());
    const VTStyleEntry copy = ordered[original + 1];
    EXPECT_EQ(copy.name(), enabled.first().name() + " Copy");
    EXPECT_EQ(bench.dingus->currentStyleIdentifier(), copy.identifier());
    EXPECT_EQ(popup->currentData().toString(), copy.identifier());
    // The generator must open on the copy, not on the built-in style the edit started from.
    ASSERT_EQ(bench.prompter->generatorOpens.size(), 1);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro
    // argument at the comma inside the braces.
    EXPECT_EQ(bench.prompter->generatorOpens[0], (QStringList{copy.path(), copy.name()}));

    // The no-style item: the pencil stays until a rebuild, and then it beeps.
    popup->setCurrentIndex(popup->count() - 1);
    bench.dingus->styleChanged();
    EXPECT_TRUE(bench.dingus->styleEditButton()->isEnabled());
    // The rebuild keeps the no-style choice and brings the button in line with it.
    bench.dingus->configureStylePopUp();
    EXPECT_FALSE(bench.dingus->styleEditButton()->isEnabled());
    bench.dingus->editCurrentStyle();
    EXPECT_EQ(bench.prompter->beeps, 1);
}

// A file of one 2 MB line (minified text) opens, takes a keystroke and saves whole; each step
// ends within a bound far above what it takes (about a second), where the spelling marks of
// such a line used to keep the window busy for hours.
TEST(DingusFiles, AHugeSingleLineOpensTakesTypingAndSaves) {
    // Whole patterns are appended until the size is reached, so the line may end slightly above 2
    // MiB. It contains no line break.
    QByteArray line;
    const char pattern[] = "var a=b.c(d,e);function f0(g){return g+1}/*x*/ k.l=m||'n';";
    while (line.size() < 2 * 1024 * 1024) line += pattern;
    const QString path = testsupport::writeFile(testsupport::scratchDir() + "/minified.md", line);
    Bench bench(true);
    bench.prompter->openPanelAnswers = {path};
    bench.dingus->load();
    const auto bound = std::chrono::seconds(120);
    // One size counts UTF-16 units and the other bytes; they can be compared because the text is
    // pure ASCII.
    ASSERT_TRUE(waitUntil([&] { return bench.dingus->currentMarkdown().size() == line.size(); }, bound));
    // The wait for idle is repeated while it returns false, up to the larger bound.
    ASSERT_TRUE(waitUntil([&] { return bench.waitForIdle(); }, bound));
    // The editor must keep the line in one piece rather than break it up to cope with its length.
    EXPECT_EQ(bench.editor()->document()->blockCount(), 1);
    bench.editor()->moveCursor(QTextCursor::Start);
    QTest::keyClick(bench.editor(), Qt::Key_Z);
    ASSERT_TRUE(waitUntil([&] { return bench.dingus->hasUnsavedChanges(); }, bound));
    bench.dingus->save();
    EXPECT_TRUE(bench.prompter->alerts.isEmpty());
    // A plain comparison, because EXPECT_EQ would print both texts of 2 MB on failure.
    EXPECT_TRUE(testsupport::readFile(path) == "z" + line);
}
