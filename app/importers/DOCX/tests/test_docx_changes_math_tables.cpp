// Tracked changes and comments as CriticMarkup, equations as LaTeX, tables as pipe tables.
#include "app/importers/DOCX/tests/DOCXTestSupport.h"
#include "platform/core/UserDefaults.h"

using namespace docxtest;

namespace {

// Tests that need a second part, such as word/comments.xml, list it beside this name in
// convertParts. The others hand just the body markup to convertBody or expectCases.
const QString kDoc = QStringLiteral("word/document.xml");

// A null author leaves the w:author attribute out altogether, which is how the tests ask for a
// change without its "by @..." note. The author goes into the markup as it stands, so a caller
// writes `&lt;` for a less-than sign. The id is the same for all insertions, so the expected
// results can't depend on it: what keeps two neighbouring insertions apart is their author.
QString ins(const char* author, const QString& text) {
    const QString who = author ? QStringLiteral(" w:author=\"%1\"").arg(QLatin1String(author)) : QString();
    return QStringLiteral("<w:ins w:id=\"1\"%1>").arg(who) + r(text) + QStringLiteral("</w:ins>");
}
// Deleted text sits in w:delText instead of w:t, so this builds its own run and doesn't go through
// r(). With xml:space="preserve" a trailing blank, as in "gone ", is part of the input the
// converter has to deal with.
QString del(const char* author, const QString& text) {
    const QString who = author ? QStringLiteral(" w:author=\"%1\"").arg(QLatin1String(author)) : QString();
    return QStringLiteral("<w:del w:id=\"2\"%1><w:r><w:delText xml:space=\"preserve\">").arg(who) + text +
           QStringLiteral("</w:delText></w:r></w:del>");
}

// These cases pin down when changes join. Neighbouring changes of one kind and author become one
// mark, so x and y of Ann give {++xy++}, and a deletion directly followed by an insertion of the
// same author becomes a substitution. Ordinary text between them, another author or the end of the
// paragraph closes the open change. A blank at the end of a deletion is dropped, and an insertion
// nested in a deletion is reported as part of the outer deletion, under its author.
TEST(DOCXChanges, CriticMarkup) {
    expectCases({
        {"substitution", p(del("Ann", "old") + ins("Ann", "new")), "{~~old~>new~~}{>>Substituted by @Ann<<}"},
        {"two insertions of one author", p(r("a ") + ins("Ann", "x") + ins("Ann", "y") + r(" b")),
         "a {++xy++}{>>Inserted by @Ann<<} b"},
        {"insertions of two authors", p(ins("Ann", "x") + ins("Bob", "y") + r(".")),
         "{++x++}{>>Inserted by @Ann<<}{++y++}{>>Inserted by @Bob<<}."},
        {"deletion then text", p(del("Ann", "gone ") + r("kept")), "{--gone--}{>>Deleted by @Ann<<}kept"},
        {"deletion, text, insertion", p(del("Ann", "a") + r(" mid ") + ins("Ann", "b")),
         "{--a--}{>>Deleted by @Ann<<} mid {++b++}{>>Inserted by @Ann<<}"},
        {"no author", p(ins(nullptr, "plain") + r(" ") + del(nullptr, "cut") + ins(nullptr, "sub")),
         "{++plain++} {~~cut~>sub~~}"},
        {"changes settle with their paragraph", p(r("one ") + del("Ann", "end")) + p(r("two ") + ins("Bob", "tail")),
         "one {--end--}{>>Deleted by @Ann<<}\n\n\ntwo {++tail++}{>>Inserted by @Bob<<}"},
        {"a second deletion joins the first", p(del("Ann", "old ") + del("Ann", "words") + r(".")),
         "{--old words--}{>>Deleted by @Ann<<}."},
        {"an insertion inside a deletion keeps the deleted text",
         p("<w:del w:author=\"Ann\"><w:r><w:delText>before </w:delText></w:r>" + ins("Bob", "ins") +
           "<w:r><w:delText> after</w:delText></w:r></w:del>" + r("!")),
         "{--before ins after--}{>>Deleted by @Ann<<}!"},
        {"authors are escaped", p(ins("A&lt;b", "t")), "{++t++}{>>Inserted by @A&lt;b<<}"},
    });
}

// A change still open when the cell ends must be written inside the cell; written later, it would
// land after the table.
TEST(DOCXChanges, AChangeInACellStaysInTheCell) {
    const QString text = QStringLiteral("{++cell++}{>>Inserted by @Ann<<}");
    // The separator is three dashes padded to the width of the column. The marked text has 32
    // characters, 10 for the insertion and 22 for its note, so 29 blanks follow the dashes.
    EXPECT_EQ(convertBody("<w:tbl><w:tr><w:tc>" + p(ins("Ann", "cell")) + "</w:tc></w:tr></w:tbl>"),
              "| " + text + " |\n| ---" + QString(text.size() - 3, QLatin1Char(' ')) + " |");
}

TEST(DOCXChanges, WithConversionOffChangesAreAccepted) {
    // The setting has to be in place before the conversions run, and this object stays in scope
    // through both cases.
    const SetDefault off("convertTrackChanges", false);
    // Accepting a change keeps the inserted words and drops the deleted ones together with all
    // marks. In the second case "a ", "in", " " and "b" remain, which reads "a in b".
    expectCases({
        {"substitution", p(del("Ann", "old") + ins("Ann", "new")), "new"},
        {"insertion and deletion", p(r("a ") + ins("Ann", "in") + r(" ") + del("Ann", "out") + r("b")), "a in b"},
    });
}

// The text is split over two runs on purpose, as the converter has to join them into one comment.
// Id 5 must match the ids that commented() writes.
QByteArray comments() {
    return "<w:comments><w:comment w:id=\"5\" w:author=\"Ann\"><w:p><w:r><w:t>Check </w:t></w:r>"
           "<w:r><w:t>this &amp; that</w:t></w:r></w:p></w:comment></w:comments>";
}

// The range marks enclose the text and the reference follows in a run of its own, before " now".
// That lets a test see whether the comment lands right behind the words it belongs to.
QString commented(const QString& text) {
    return p(r("Say ") + "<w:commentRangeStart w:id=\"5\"/>" + r(text) + "<w:commentRangeEnd w:id=\"5\"/>" +
             "<w:r><w:commentReference w:id=\"5\"/></w:r>" + r(" now"));
}

TEST(DOCXChanges, CommentsFollowTheirRange) {
    // The mark carries the comment's text with a blank at either side and doesn't name its author,
    // unlike the notes on changes. The ampersand stays escaped in the Markdown.
    const Outcome on = convertParts({{QStringLiteral("word/comments.xml"), comments()}, {kDoc, document(commented("hello"))}});
    EXPECT_EQ(on.markdown(), QStringLiteral("Say hello{>> Check this &amp; that <<} now"));
    // Created only after the first conversion, so that one runs with the setting untouched and the
    // second, on the same input, shows the difference. With it off the comment goes and the words
    // of its range stay.
    const SetDefault conversionOff("convertTrackChanges", false);
    const Outcome off = convertParts({{QStringLiteral("word/comments.xml"), comments()}, {kDoc, document(commented("hello"))}});
    EXPECT_EQ(off.markdown(), QStringLiteral("Say hello now"));
}

// Ranges of two comments that overlap keep their words in order, a range whose comment has no
// reference keeps its words, and a comment of two paragraphs keeps them apart.
TEST(DOCXChanges, CommentRangesKeepTheirWordsInOrder) {
    // Comment 0 has two paragraphs and ends in a PAGE field. The paragraphs have to come out with
    // a blank between them, and the field's instruction must not turn up as comment text: the
    // result is "First para Second".
    const QByteArray two =
        "<w:comments><w:comment w:id=\"0\"><w:p><w:r><w:t>First para</w:t></w:r></w:p><w:p><w:r><w:t>Second</w:t></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PAGE</w:instrText></w:r></w:p></w:comment>"
        "<w:comment w:id=\"1\"><w:p><w:r><w:t>Other</w:t></w:r></w:p></w:comment></w:comments>";
    const auto start = [](int id) { return QStringLiteral("<w:commentRangeStart w:id=\"%1\"/>").arg(id); };
    // Writes the end of the range and the reference together. The orphan case below can't use it,
    // because it needs an end without a reference.
    const auto end = [](int id) {
        return QStringLiteral("<w:commentRangeEnd w:id=\"%1\"/><w:r><w:commentReference w:id=\"%1\"/></w:r>").arg(id);
    };
    // Comment 0 covers "two three" and comment 1 covers "three four", so neither lies inside the
    // other. Each mark belongs where its own range ends, and "three", which is in both, may appear
    // just once.
    const QString overlapping = p(r("one ") + start(0) + r("two ") + start(1) + r("three") + end(0) + r(" four") + end(1) + r(" five"));
    EXPECT_EQ(convertParts({{QStringLiteral("word/comments.xml"), two}, {kDoc, document(overlapping)}}).markdown(),
              QStringLiteral("one two three{>> First para Second <<} four{>> Other <<} five"));
    // Id 7 is not among the comments and has no reference either, so there is nothing to write for
    // it. Text held back while a range is open must still come out.
    const QString orphan = p(r("kept ") + start(7) + r("words") + QStringLiteral("<w:commentRangeEnd w:id=\"7\"/>") + r(" too"));
    EXPECT_EQ(convertParts({{QStringLiteral("word/comments.xml"), two}, {kDoc, document(orphan)}}).markdown(),
              QStringLiteral("kept words too"));
    // The range opens in one paragraph and closes in the next. The paragraph break stays, and the
    // comment follows "c", where the range ends.
    const QString across = p(r("a ") + start(1) + r("b")) + p(r("c") + end(1) + r(" d"));
    EXPECT_EQ(convertParts({{QStringLiteral("word/comments.xml"), two}, {kDoc, document(across)}}).markdown(),
              QStringLiteral("a b\n\n\nc{>> Other <<} d"));
}

// Moved text shows once where it went, as Word shows a move: deleted where it was.
TEST(DOCXChanges, MovedTextIsDeletedAndInserted) {
    // Here the moved-away text is in w:t, not w:delText, so it is the w:moveFrom element around it
    // that makes it a deletion. As with other deletions its trailing blank is dropped, which is
    // why the mark touches "middle", while the insertion keeps its blank.
    const QString moved = p(r("Start ") + "<w:moveFrom w:id=\"1\" w:author=\"Ann\">" + r("Moved ") + "</w:moveFrom>" + r("middle ") +
                            "<w:moveTo w:id=\"2\" w:author=\"Ann\">" + r("Moved ") + "</w:moveTo>" + r("end"));
    EXPECT_EQ(convertBody(moved),
              QStringLiteral("Start {--Moved--}{>>Deleted by @Ann<<}middle {++Moved ++}{>>Inserted by @Ann<<}end"));
    // With changes accepted, the text remains only at its new place.
    const SetDefault off("convertTrackChanges", false);
    EXPECT_EQ(convertBody(moved), QStringLiteral("Start middle Moved end"));
}

QString math(const QString& omml) {
    return QStringLiteral("<m:oMath>") + omml + QStringLiteral("</m:oMath>");
}
// The text becomes part of the XML unchanged, so callers escape markup characters themselves, as
// in "a&lt;b&amp;c".
QString mr(const QString& text) { return QStringLiteral("<m:r><m:t>") + text + QStringLiteral("</m:t></m:r>"); }

// The cases cover what happens when a piece is missing: an absent subscript leaves empty braces,
// an absent base becomes "?", and an equation without text writes no dollar signs at all. A Greek
// command is followed by a blank only before a letter, so αx gives "\alpha x" while Ωβ gives
// "\Omega\beta"; capital alpha becomes a plain A. For m:nary the texts of its children follow one
// another, without the operator.
TEST(DOCXEquations, OMMLToLaTeX) {
    const QString sub = "<m:sSub><m:e>" + mr("x") + "</m:e><m:sub>" + mr("2") + "</m:sub></m:sSub>";
    expectCases({
        {"subscript", p(r("so ") + math(sub) + r(" holds")), "so $x_{2}$ holds"},
        {"fraction", p(r("f ") + math("<m:f><m:num>" + mr("a") + "</m:num><m:den>" + mr("b") + "</m:den></m:f>")),
         "f $\\frac{a}{b}$"},
        {"subsup without sub", p(r("s ") + math("<m:sSubSup><m:e>" + mr("x") + "</m:e><m:sup>" + mr("2") + "</m:sup></m:sSubSup>")),
         "s $x_{}^{2}$"},
        {"no base", p(r("b ") + math("<m:sSub><m:sub>" + mr("i") + "</m:sub></m:sSub>")), "b $?_{i}$"},
        {"superscript", p(r("e ") + math("<m:sSup><m:e>" + mr("e") + "</m:e><m:sup>" + mr("n") + "</m:sup></m:sSup>")), "e $e^{n}$"},
        {"greek", p(r("g ") + math(mr("αx+Α+Ωβ"))), "g $\\alpha x+A+\\Omega\\beta$"},
        {"less-than and ampersand", p(r("c ") + math(mr("a&lt;b&amp;c"))), "c $a&lt;b&amp;c$"},
        {"flattened", p(r("n ") + math("<m:nary><m:naryPr><m:chr m:val=\"∑\"/></m:naryPr><m:sub>" + mr("i") + "</m:sub><m:e>" + mr("x") + "</m:e></m:nary>")),
         "n $ix$"},
        {"display block", p("<m:oMathPara>" + math(sub) + "</m:oMathPara>"), "$$\nx_{2}\n$$"},
        {"empty equation", p(r("e") + math("<m:r><m:rPr/></m:r>")), "e"},
        {"in a table cell", "<w:tbl><w:tr><w:tc>" + p(math(sub)) + "</w:tc></w:tr></w:tbl>", "| $x_{2}$ |\n| ---     |"},
    });
    DOCXToMarkdownConverter converter;
    // OMML that ends before its elements are closed gives this fixed text in place of a formula.
    EXPECT_EQ(converter.convertOMMLToLatex(QStringLiteral("<m:oMath><m:r>")), QStringLiteral("[OMML parse error]"));
    // The count matches the 24 letters of the Greek alphabet in both cases. Final sigma is not
    // among them, as the next check shows: it passes through unchanged, omicron becomes a Latin o,
    // and \pi needs no blank before a digit.
    EXPECT_EQ(DOCXToMarkdownConverter::greekLetterLatexMap().size(), 48);
    EXPECT_EQ(DOCXToMarkdownConverter::stringByReplacingGreekLettersWithLatex(QStringLiteral("ς ο π2")),
              QStringLiteral("ς o \\pi2"));
}

// The optional pPr holds paragraph properties, which the caption rows below use to give a cell's
// paragraph its style.
QString tc(const QString& text, const QString& pPr = QString()) {
    return QStringLiteral("<w:tc>") + p(r(text), pPr) + QStringLiteral("</w:tc>");
}
QString tr(const QString& cells) { return QStringLiteral("<w:tr>") + cells + QStringLiteral("</w:tr>"); }
QString tbl(const QString& rows) { return QStringLiteral("<w:tbl>") + rows + QStringLiteral("</w:tbl>"); }

TEST(DOCXTables, PipeTables) {
    // A row whose cells both have the caption style; the second one is empty and must add nothing
    // to the caption.
    const QString caption = tr(tc("Table 1", "<w:pStyle w:val=\"ObjectCaption\"/>") + tc("", "<w:pStyle w:val=\"ObjectCaption\"/>"));
    // The nested table is ragged too, with two cells and then one. Flattened row by row it reads
    // "i1 i2 i3".
    const QString inner = tbl(tr(tc("i1") + tc("i2")) + tr(tc("i3")));
    // A column is as wide as its longest cell, counted after escaping: a\|b has 4 characters and
    // gets 2 blanks to match "longer". The separator has at least three dashes, but cells are not
    // widened to match, so a one-letter column keeps "| A |". A row with more cells than the
    // header keeps them, and the header stays as it is.
    expectCases({
        {"2 x 2", tbl(tr(tc("A") + tc("B")) + tr(tc("1") + tc("2"))), "| A | B |\n| --- | --- |\n| 1 | 2 |"},
        {"padding and bars", tbl(tr(tc("Name") + tc("a|b")) + tr(tc("x") + tc("longer"))),
         "| Name | a\\|b   |\n| ---  | ---    |\n| x    | longer |"},
        {"ragged rows", tbl(tr(tc("a") + tc("b")) + tr(tc("c") + tc("d") + tc("e"))),
         "| a | b |\n| --- | --- |\n| c | d | e |"},
        {"marks are not written in cells", tbl(tr("<w:tc>" + p(r("bold", "<w:b/>")) + "</w:tc>")), "| bold |\n| ---  |"},
        {"a table inside a cell is flattened into it",
         tbl(tr(tc("h1") + tc("h2")) + tr("<w:tc>" + p(r("x")) + inner + p(r("y")) + "</w:tc>" + tc("z")) + tr(tc("last") + tc("row"))),
         "| h1           | h2  |\n| ---          | --- |\n| x i1 i2 i3 y | z   |\n| last         | row |"},
        // The paragraphs of a cell share its line, their words apart.
        {"paragraphs of a cell", tbl(tr("<w:tc>" + p(r("one")) + p(r("two ")) + p(r("three")) + "</w:tc>")),
         "| one two three |\n| ---           |"},
        {"a table after a list item", p(r("item"), "<w:numPr><w:numId w:val=\"3\"/></w:numPr>") + tbl(tr(tc("t"))),
         "- item\n| t |\n| --- |"},
    });
    // A long cell pads the rest of its column to 256 characters at most.
    const QString wide(300, QLatin1Char('w'));
    const QStringList lines = convertBody(tbl(tr(tc("h")) + tr(tc(wide)) + tr(tc("s")))).split(QLatin1Char('\n'));
    // Four lines are the header, the separator and two rows. The indexing below relies on that
    // count, so the test stops here if it differs.
    ASSERT_EQ(lines.size(), 4);
    // One letter and 255 blanks make the 256 characters of the cap, although the longest cell has
    // 300. That cell itself is written in full.
    EXPECT_EQ(lines[0], "| h" + QString(255, QLatin1Char(' ')) + " |");
    EXPECT_EQ(lines[2], "| " + wide + " |");
    // The caption row leaves the table and is written below it: in brackets directly under the
    // last row here, or as a span after an empty line once isMultiMarkdownDefault is off.
    const QString captioned = tbl(tr(tc("A")) + tr(tc("1")) + caption) + p(r("after"));
    EXPECT_EQ(convertBody(captioned), QStringLiteral("| A |\n| --- |\n| 1 |\n[Table 1]\n\n\nafter"));
    const SetDefault plain("isMultiMarkdownDefault", false);
    EXPECT_EQ(convertBody(captioned),
              QStringLiteral("| A |\n| --- |\n| 1 |\n\n<span class=\"caption\">Table 1</span>\n\n\nafter"));
}

}  // namespace
