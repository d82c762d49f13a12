// The presentation layer on a real document, offscreen: formats per block as data, the
// character limit, markers of invisibles and dimming, and incremental highlighting against a
// fresh full pass after random edits.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QRandomGenerator>
#include <QTextCursor>

#include "MarkdownEditing/QTextEditAdapter.h"
#include "PresentationFixture.h"
#include "Printers.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::testing;
using Marker = MarkdownPresentationLayer::Marker;
using MarkerKind = MarkdownPresentationLayer::MarkerKind;

TEST(PresentationLayer, HeadingsGrowAndCodeIsMonospaced) {
    // The second line starts at 10 and its "x" is at 15; the third line starts at 18. The
    // positions below depend on these exact strings.
    LayerFixture f(QStringLiteral("### Title\n# A `x`\n**b** *i* ~~gone~~ {--gone--}"));
    f.refresh();
    const MarkdownSyntaxColors& colors = f.settings.colors;
    // This is 1.28 times the base size of 13 points.
    EXPECT_DOUBLE_EQ(f.at(0).fontPointSize(), 16.64);
    EXPECT_EQ(f.at(0).foreground().color(), colors.heading);
    EXPECT_EQ(f.at(0).fontWeight(), QFont::Bold);
    // The heading that touches inline code is dropped: plain size, the code monospaced.
    EXPECT_FALSE(f.at(10).hasProperty(QTextFormat::FontPointSize));
    const QTextCharFormat code = f.at(15);
    EXPECT_TRUE(code.fontFixedPitch());
    EXPECT_EQ(code.fontFamilies().toStringList().value(0),
              MarkdownPresentationLayer::monospaceFont(f.layer->plainBaseFont(), 13).family());
    EXPECT_DOUBLE_EQ(code.fontPointSize(), 13);

    const qsizetype line = 18;  // "**b** *i* ~~gone~~ {--gone--}"
    // The asterisks take the emphasis colour and stay at normal weight; only the text between them
    // is bold.
    EXPECT_EQ(f.at(line).foreground().color(), colors.emphasis);
    EXPECT_NE(f.at(line).fontWeight(), QFont::Bold);
    EXPECT_EQ(f.at(line + 2).foreground().color(), colors.bold);
    EXPECT_EQ(f.at(line + 2).fontWeight(), QFont::Bold);
    EXPECT_TRUE(f.at(line + 7).fontItalic());
    EXPECT_EQ(f.at(line + 12).foreground().color(), colors.strikethrough);
    // Text between tildes changes its colour only. The line through the text belongs to the {--
    // --} deletion, whose content starts at offset 22 of this line.
    EXPECT_FALSE(f.at(line + 12).fontStrikeOut());
    EXPECT_TRUE(f.at(line + 22).fontStrikeOut());
}

TEST(PresentationLayer, ATextOverTheLimitGetsNoFormats) {
    const QString text = QStringLiteral("# Heading");
    LayerFixture f(text);
    // The limit is inclusive: nine characters with a limit of 9 are highlighted, with a limit of 8
    // they are not.
    f.settings.characterLimit = text.size();
    f.refresh();
    EXPECT_TRUE(f.layer->isHighlightingActive());
    EXPECT_EQ(f.at(0).foreground().color(), f.settings.colors.heading);
    f.settings.characterLimit = text.size() - 1;
    f.refresh();
    EXPECT_FALSE(f.layer->isHighlightingActive());
    EXPECT_TRUE(f.doc.begin().layout()->formats().isEmpty());
    // Typing below the limit again brings the colours back.
    QTextCursor end(&f.doc);
    // Deleting the last character leaves eight, which is exactly the limit. No refresh follows, so
    // the layer has to notice the edit by itself.
    end.movePosition(QTextCursor::End);
    end.deletePreviousChar();
    EXPECT_TRUE(f.layer->isHighlightingActive());
    EXPECT_FALSE(f.doc.begin().layout()->formats().isEmpty());
}

TEST(PresentationLayer, ARefreshEditsNothingAndTouchesNoUndoStep) {
    LayerFixture f;
    QTextCursor cursor(&f.doc);
    cursor.insertText(QStringLiteral("# One\n"));
    cursor.insertText(QStringLiteral("**two**"));
    // The count is taken before the first refresh. Formats written into the document as edits
    // would add undo steps and raise it.
    const int steps = f.doc.availableUndoSteps();
    f.refresh();
    EXPECT_EQ(f.doc.availableUndoSteps(), steps);
    EXPECT_EQ(f.doc.toPlainText(), QStringLiteral("# One\n**two**"));
    // This is a running total, so an equal value after the second refresh means that no block was
    // highlighted in between.
    const quint64 passes = f.layer->highlightedBlockCount();
    f.refresh();  // nothing changed: no block is highlighted again
    EXPECT_EQ(f.layer->highlightedBlockCount(), passes);
    // One undo must take back the last insertion. Had the refresh left a step of its own, the text
    // "**two**" would still be there.
    f.doc.undo();
    EXPECT_EQ(f.doc.toPlainText(), QStringLiteral("# One\n"));
}

TEST(PresentationLayer, InvisiblesAndGremlinsGetMarkersAndBackgrounds) {
    // tab, no-break space, a byte order mark at the start, an emoji as a surrogate pair
    LayerFixture f(QStringLiteral("\uFEFFa\tb\u00A0c \U0001F600\nd"));
    // With highlighting off, each format found below comes from the two switches under test. The
    // offsets are: byte order mark 0, tab 2, no-break space 4, plain space 6, emoji 7 and 8, line
    // break 9.
    f.settings.highlighting = false;
    f.settings.showInvisibles = true;
    f.settings.highlightGremlins = true;
    f.refresh();
    EXPECT_EQ(f.layer->markers(),
              (QList<Marker>{{MarkerKind::invisible, TextRange(2, 1), QStringLiteral("\u2192")},
                             {MarkerKind::invisible, TextRange(6, 1), QStringLiteral("\u00B7")},
                             {MarkerKind::invisible, TextRange(9, 1), QStringLiteral("\u21B5")}}));
    // An invisible character is drawn in its own colour, while the letter in front of it gets no
    // colour at all.
    EXPECT_EQ(f.at(2).foreground().color(), f.settings.invisibleColor);
    EXPECT_FALSE(f.at(1).hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(f.at(0).background().color(), f.settings.gremlinBackground);
    EXPECT_EQ(f.at(4).background().color(), f.settings.gremlinBackground);
    // The no-break space counts as a gremlin, not as an invisible: it has a background but neither
    // a marker nor a text colour.
    EXPECT_FALSE(f.at(4).hasProperty(QTextFormat::ForegroundBrush));
    // The emoji is stored as two surrogates, and half of a valid pair must not be taken for a
    // gremlin.
    EXPECT_FALSE(f.at(7).hasProperty(QTextFormat::BackgroundBrush));
    // Both switches off: nothing is left.
    f.settings.showInvisibles = f.settings.highlightGremlins = false;
    // The layer drops its old markers and formats here, although the text has not changed since
    // the last refresh.
    f.refresh();
    EXPECT_TRUE(f.layer->markers().isEmpty());
    EXPECT_TRUE(f.doc.begin().layout()->formats().isEmpty());
}

TEST(PresentationLayer, FocusOnAnEmptyLineDimsEverythingElse) {
    LayerFixture f(QStringLiteral("One two.\n\nThree four."));
    f.settings.focusMode = MarkdownFocusMode::paragraph;
    // Position 9 is the empty line between the paragraphs. Its range is its line break alone, so
    // the dimming needs two markers: 0 to 9 before it and 10 to 21 after it.
    f.refresh(9);
    EXPECT_EQ(f.layer->focusRange(), TextRange(9, 1));
    EXPECT_EQ(f.layer->markers(),
              (QList<Marker>{{MarkerKind::focusDim, TextRange(0, 9), {}},
                             {MarkerKind::focusDim, TextRange(10, 11), {}}}));
    EXPECT_EQ(f.at(0).foreground().color(), f.settings.dimColor);
    EXPECT_EQ(f.at(12).foreground().color(), f.settings.dimColor);
    // Moving the caret re-dims only the two paragraphs involved.
    const quint64 before = f.layer->highlightedBlockCount();
    // The first paragraph loses its dimming and the empty line gains it. The last paragraph is
    // dimmed before and after, so it needs no new pass, and the total may grow by two at most.
    f.refresh(0);
    EXPECT_EQ(f.layer->focusRange(), TextRange(0, 9));
    EXPECT_FALSE(f.at(0).hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(f.at(12).foreground().color(), f.settings.dimColor);
    EXPECT_LE(f.layer->highlightedBlockCount() - before, 2u);
    // Sentence mode: one sentence of a one-sentence text dims nothing.
    LayerFixture one(QStringLiteral("Just one sentence."));
    one.settings.focusMode = MarkdownFocusMode::sentence;
    // The focused sentence is the whole text, so no range is left outside it to dim.
    one.refresh(3);
    EXPECT_TRUE(one.layer->markers().isEmpty());
}

TEST(PresentationLayer, IncrementalHighlightingEqualsAFreshFullPass) {
    // Many pieces open or close something that can span lines, such as "```" or "<!--". One edit
    // can thus change the formats of blocks far below it, which is the hard case for incremental
    // work. The line break is listed three times to get texts of many blocks.
    const char* pieces[] = {"# ", "> ", "- ", "**", "*", "_", "`", "```", "~~~", "[a]", "[a]: u\n",
                            "<!--", "-->", "{++", "++}", "{~~", "~>", "~~}", "| a |", "|---|",
                            "\n", "\n", "\n", "x", " ", "\t", "word", "==", "[[w]]"};
    QRandomGenerator random(5);
    for (int trial = 0; trial < 6; ++trial) {
        LayerFixture f;
        // Trials 1, 3 and 5 also show invisibles, so that markers are compared as well as formats.
        f.settings.showInvisibles = trial % 2 == 1;
        f.refresh();
        for (int edit = 0; edit < 150; ++edit) {
            QTextCursor cursor(&f.doc);
            // characterCount includes the final paragraph separator, which a cursor cannot pass.
            // In an empty document length is 0 and the only position drawn is 0.
            const int length = f.doc.characterCount() - 1;
            const int at = int(random.bounded(length + 1));
            cursor.setPosition(at);
            // About one edit in three removes one to five characters, cut off at the end of the
            // text. An empty document only gets insertions.
            if (length > 0 && random.bounded(3) == 0) {
                cursor.setPosition(std::min(length, at + int(random.bounded(1, 6))), QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            } else {
                cursor.insertText(QString::fromUtf8(pieces[random.bounded(int(std::size(pieces)))]));
            }
            // The fresh layer sees the finished text at once, while f has only followed the edits
            // and gets no refresh after them. Comparing after every edit makes the reported edit
            // the one that broke the match.
            LayerFixture fresh(QTextEditAdapter::documentText(f.doc));
            fresh.settings.showInvisibles = f.settings.showInvisibles;
            fresh.refresh();
            ASSERT_EQ(allFormats(f.doc), allFormats(fresh.doc))
                << "trial " << trial << " edit " << edit << ": "
                << QTextEditAdapter::documentText(f.doc).toStdString();
            ASSERT_EQ(f.layer->markers(), fresh.layer->markers());
        }
    }
}

TEST(PresentationLayer, TheCaretFontIsMonospacedInCodeAndTables) {
    const QString text = QStringLiteral("plain `code` x\n```\nfenced\n```\n| a | b |\n|---|---|\n| 1 | 2 |");
    LayerFixture f(text);
    f.refresh();
    // QFontInfo describes the font that was really found on the system, so merely asking for a
    // fixed pitch does not pass.
    const auto fixed = [&](qsizetype caret) { return QFontInfo(f.layer->caretFont(caret)).fixedPitch(); };
    EXPECT_FALSE(fixed(2));
    // The opening backtick is at 6. A caret at 6 still stands in front of the span, one at 8 is
    // between the letters of "code".
    EXPECT_TRUE(fixed(8));    // inside the inline span
    EXPECT_FALSE(fixed(6));   // before its opening backtick
    EXPECT_TRUE(fixed(text.indexOf(QStringLiteral("fenced")) + 2));
    EXPECT_TRUE(fixed(text.indexOf(QStringLiteral("| a")) + 1));
    // No character follows this caret, so the row has to be recognised from the text before it.
    EXPECT_TRUE(fixed(text.size()));  // the end of the last table row
    // The setting has to reach both the caret's font and the formats of the table's characters,
    // which are checked one after the other.
    f.settings.monospaceTables = false;
    f.refresh();
    EXPECT_FALSE(fixed(text.indexOf(QStringLiteral("| a")) + 1));
    EXPECT_FALSE(f.at(text.indexOf(QStringLiteral("| a")) + 2).fontFixedPitch());
    EXPECT_DOUBLE_EQ(f.layer->caretFont(2).pointSizeF(), 13);
}
