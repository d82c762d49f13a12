// The syntax scanner: spans as data for the constructs, the placement rules and the order, the
// hand-matched multi-line patterns against the engine, and the segment-wise scan against a
// scan of the whole text with the patterns themselves.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRandomGenerator>

#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/MarkdownSyntaxSpans.h"
#include "MarkdownEditing/ReferenceLabels.h"
#include "MarkdownEditing/TableLayout.h"
#include "Printers.h"
#include "platform/core/Regex.h"
#include "tests/support/TimeBounds.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::MarkdownSyntaxSpans;

namespace MarkdownEditing::MarkdownSyntaxSpans {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of Span.
// Without it a failed comparison would not show readable ranges and kinds.
inline void PrintTo(const Span& s, std::ostream* os) {
    *os << "Span{" << s.range.location << "," << s.range.length << " kind " << int(s.kind.tag);
    if (s.kind.tag == Kind::heading) *os << " level " << s.kind.level;
    *os << "}";
}
}  // namespace MarkdownEditing::MarkdownSyntaxSpans

namespace {

Span span(qsizetype location, qsizetype length, Kind kind) { return Span{TextRange(location, length), kind}; }

// Compares the tag alone, so headings of all levels would count as one kind, and keeps the spans
// in the order the scanner gave them.
QList<Span> ofKind(const QList<Span>& spans, Kind::Tag tag) {
    QList<Span> out;
    for (const Span& s : spans)
        if (s.kind.tag == tag) out.append(s);
    return out;
}

}  // namespace

TEST(SyntaxSpans, ConstructsGiveTheirSpansInPassOrder) {
    struct Case {
        const char* text;
        QList<Span> expected;
    };
    // The lists are compared in order, and the order is that of the passes, not of the offsets. In
    // "{==hi==}" the plain highlight at 20 comes before the additions, and the braced one at 19
    // after the deletions. A comment cuts a heading in two, while inline code drops it entirely. A
    // fence closes on a line of its own character, so "~~~" is content of the backtick block and
    // "````" ends it; an unclosed fence runs to the end of the text.
    const Case cases[] = {
        {"**bold**", {span(0, 8, Kind::emphasis), span(2, 4, Kind::bold)}},
        {"# Title", {span(0, 7, Kind::headingLevel(1))}},
        {"### Title", {span(0, 9, Kind::headingLevel(3))}},
        {"####### x", {}},
        {"#Title", {}},
        {" # Title", {}},
        {"# Title with `code`", {span(13, 6, Kind::code)}},
        {"snake_case_name", {span(5, 6, Kind::emphasis), span(6, 4, Kind::italic)}},
        {"# A <!-- x --> B",
         {span(0, 4, Kind::headingLevel(1)), span(14, 2, Kind::headingLevel(1)),
          span(4, 10, Kind::comment)}},
        {"* * *", {span(0, 2, Kind::list), span(0, 5, Kind::thematicBreak)}},
        {"***", {span(0, 3, Kind::thematicBreak)}},
        {"{~~old~>new~~}", {span(0, 8, Kind::criticDeletion), span(8, 6, Kind::criticAddition)}},
        {"> quote", {span(0, 7, Kind::quote)}},
        {"~~gone~~ ==mark==", {span(0, 8, Kind::strikethrough), span(9, 8, Kind::highlight)}},
        {"[[Page]]", {span(0, 8, Kind::wikiLink)}},
        {"![a](b) [c][d]", {span(1, 6, Kind::link), span(8, 6, Kind::link)}},
        {"{++in++} {--out--} {==hi==} {>>note<<}",
         {span(20, 6, Kind::highlight), span(0, 8, Kind::criticAddition), span(9, 9, Kind::criticDeletion),
          span(19, 8, Kind::highlight), span(28, 10, Kind::comment)}},
        {"```\n# not\n~~~\n````\nafter",
         {span(0, 3, Kind::fence), span(14, 4, Kind::fence), span(4, 5, Kind::code),
          span(10, 3, Kind::code)}},
        {"```\n# open\n- item", {span(0, 3, Kind::fence), span(4, 6, Kind::code), span(11, 6, Kind::code)}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spans(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(SyntaxSpans, TablesNeedADelimiterRowAndEscapedPipesAreText) {
    // Three lines of nine characters with three pipes each: nine pipe spans, and rows at 0, 10 and
    // 20. The delimiter line counts as a row too.
    const QString table = QStringLiteral("| a | b |\n|---|:-:|\n| 1 | 2 |");
    const QList<Span> all = spans(table);
    EXPECT_EQ(ofKind(all, Kind::table).size(), 9);
    EXPECT_EQ(ofKind(all, Kind::tableRow),
              (QList<Span>{span(0, 9, Kind::tableRow), span(10, 9, Kind::tableRow),
                           span(20, 9, Kind::tableRow)}));
    // Rows come after the pipes and before the fences.
    EXPECT_EQ(all.constLast().kind.tag, Kind::tableRow);

    // Without a delimiter line the six pipes are still marked, but the lines do not become table
    // rows.
    const QList<Span> loose = spans(QStringLiteral("| a | b |\n| 1 | 2 |"));
    EXPECT_EQ(ofKind(loose, Kind::table).size(), 6);
    EXPECT_TRUE(ofKind(loose, Kind::tableRow).isEmpty());

    // The text is | a \| b |, with the escaped pipe at 5, so just the outer pipes at 0 and 9 are
    // marked.
    const QList<Span> escaped = spans(QStringLiteral("| a \\| b |"));
    EXPECT_EQ(ofKind(escaped, Kind::table), (QList<Span>{span(0, 1, Kind::table), span(9, 1, Kind::table)}));
}

TEST(SyntaxSpans, ShortcutReferencesNeedADefinitionOutsideCode) {
    // The reference may stand before its definition. The label in the definition line gives no
    // span, since a colon follows its bracket.
    EXPECT_EQ(ofKind(spans(QStringLiteral("see [a]\n\n[a]: http://x")), Kind::link),
              (QList<Span>{span(4, 3, Kind::link)}));
    EXPECT_TRUE(ofKind(spans(QStringLiteral("see [a]")), Kind::link).isEmpty());
    EXPECT_TRUE(ofKind(spans(QStringLiteral("see `[a]`\n\n[a]: http://x")), Kind::link).isEmpty());
    EXPECT_TRUE(
        ofKind(spans(QStringLiteral("see [a]\n```\n[a]: http://x\n```")), Kind::link).isEmpty());
}

TEST(SyntaxSpans, CommentsSplitSpansAndFencesDiscardComments) {
    // The heading around the comment is split; a comment reaching into fenced content is none.
    const QList<Span> discarded = spans(QStringLiteral("a <!-- b\n```\nc\n```\n-->"));
    EXPECT_TRUE(ofKind(discarded, Kind::comment).isEmpty());
    // A mark that meets inline code is dropped, inline code itself is kept.
    EXPECT_EQ(spans(QStringLiteral("**a `b` c**")), (QList<Span>{span(4, 3, Kind::code)}));
}

// The engine's own matches of the multi-line patterns, and the hand matchers, on random text.
TEST(SyntaxSpans, LazyMarksAgreeWithThePatterns) {
    struct Mark {
        const char* open;
        const char* close;
        const char* pattern;
    };
    // The order must match the array of lists further down, which pairs each of these marks with
    // its list by index.
    const Mark marks[] = {
        {"<!--", "-->", R"(<!--[\s\S]*?-->)"},
        {"{++", "++}", R"(\{\+\+[\s\S]*?\+\+\})"},
        {"{--", "--}", R"(\{--[\s\S]*?--\})"},
        {"{==", "==}", R"(\{==[\s\S]*?==\})"},
        {"{>>", "<<}", R"(\{>>[\s\S]*?<<\})"},
    };
    // Single characters, nearly all of them parts of marks, so that openers, closers and
    // overlapping halves such as "{--}" turn up often in short texts.
    const char* pieces[] = {"<", "!", "-", "{", "}", "+", "=", ">", "<", "~", "\n", "a", " "};
    // Both gaps are lazy: the match takes the first arrow after the opener and then the first
    // closer after that arrow.
    const platform::Regex substitution(QStringLiteral(R"(\{~~[\s\S]*?~>[\s\S]*?~~\})"));
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        const int length = int(random.bounded(30));
        for (int i = 0; i < length; ++i)
            text += QString::fromUtf8(pieces[random.bounded(int(std::size(pieces)))]);
        for (const Mark& m : marks) {
            QList<TextRange> expected;
            for (const auto& match : platform::Regex(QString::fromLatin1(m.pattern)).allMatches(text))
                expected.append(TextRange(match.start(), match.length()));
            ASSERT_EQ(lazyMatches(text, QString::fromLatin1(m.open), QString::fromLatin1(m.close)),
                      expected)
                << text.toStdString();
        }
        // Substitutions have a two-part pattern and their own result type, so they are checked
        // apart from the five simple marks, by their full ranges.
        QList<TextRange> expected;
        for (const auto& match : substitution.allMatches(text))
            expected.append(TextRange(match.start(), match.length()));
        QList<TextRange> got;
        for (const Substitution& s : substitutionMatches(text)) got.append(s.range);
        ASSERT_EQ(got, expected) << text.toStdString();
        // The one-pass finder of all six gives the same.
        const Marks all = multiLineMarks(text);
        // Listed in the order of the marks above: comments, additions, deletions, highlights,
        // remarks.
        const QList<TextRange>* lists[] = {&all.comments, &all.additions, &all.deletions,
                                           &all.highlights, &all.remarks};
        for (size_t k = 0; k < std::size(marks); ++k)
            ASSERT_EQ(*lists[k], lazyMatches(text, QString::fromLatin1(marks[k].open),
                                             QString::fromLatin1(marks[k].close)))
                << k << " " << text.toStdString();
        QList<TextRange> fast;
        for (const Substitution& s : all.substitutions) fast.append(s.range);
        ASSERT_EQ(fast, expected) << text.toStdString();
    }
}

TEST(SyntaxSpans, ManyUnclosedMarksScanInLinearTime) {
    // With "<!--" the text has 500,000 characters and 100,000 openers. Looking for a closer from
    // each opener to the end of the text would take billions of steps, so the scanner has to
    // remember that none is left.
    for (const char* mark : {"<!--", "{++", "`", "**"}) {
        QString text;
        // Ten marks to a line, so the patterns that stop at a line break get work within each line
        // as well.
        for (int i = 0; i < 100000; ++i) text += QString::fromLatin1(mark) + (i % 10 == 9 ? u'\n' : u' ');
        // Started after the text is built, so that only the scan is measured.
        QElapsedTimer timer;
        timer.start();
        const QList<Span> result = spans(text);
        EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis) << mark;
        (void)result;
    }
}

namespace {

// The passes as written: every pattern over the whole text, the line walks with the line
// helpers. The scanner must give exactly this.
QList<Span> referenceSpans(const QString& text) {
    using platform::Regex;
    QList<Span> out;
    if (text.isEmpty()) return out;
    QList<LineInfo> lines;
    // Each line's range includes its line break, so its end is where the next line starts. The
    // walk stops at the end of the text, which means that a final line break adds no empty line
    // after it.
    for (qsizetype p = 0;;) {
        const LineInfo line = LineHelpers::lineInfo(text, p);
        lines.append(line);
        if (line.range.end() <= p || line.range.end() >= text.size()) break;
        p = line.range.end();
    }
    QList<TextRange> fenceLines, fenced, code, comments;
    QList<bool> skipped;
    // The fence character of the block that is open, or 0 outside a block.
    char16_t open = 0;
    for (const LineInfo& line : lines) {
        const auto fence = LineHelpers::codeFence(line.content);
        // Taken before the fence changes the state, so that the lines below know whether this line
        // began inside a block.
        const bool wasOpen = open != 0;
        // Only the first character has to match the open fence; the length is not compared. A
        // fence of the other character inside a block fails this test and is recorded as content
        // below.
        if (fence && (!open || fence->fence[0] == open)) {
            open = open ? 0 : fence->fence[0].unicode();
            fenceLines.append(line.contentRange());
        } else if (wasOpen) {
            fenced.append(line.contentRange());
        }
        // True for opening and closing fences and for all between them. Definitions, shortcuts and
        // table rows are not looked for on such lines.
        skipped.append(fence.has_value() || wasOpen);
    }
    // Ranges are half open, so two that merely touch do not hit: 0 to 4 and 4 to 14 have no
    // character in common. An empty range hits nothing.
    const auto hits = [](const QList<TextRange>& list, const TextRange& r) {
        for (const TextRange& x : list)
            if (std::max(x.location, r.location) < std::min(x.end(), r.end())) return true;
        return false;
    };
    // Comments and inline code are gathered before any span is placed, because place() tests every
    // later match against the full lists. A comment that reaches fenced content is left out here
    // and so cuts nothing.
    for (const auto& m : Regex(QStringLiteral(R"(<!--[\s\S]*?-->)")).allMatches(text))
        if (!hits(fenced, TextRange(m.start(), m.length()))) comments.append(TextRange(m.start(), m.length()));
    for (const auto& m : Regex(QStringLiteral("`[^`\\n]+`")).allMatches(text))
        code.append(TextRange(m.start(), m.length()));
    // The common gate for matches. A range that meets fenced content is dropped, one that meets
    // inline code is dropped as well, and what remains is cut around the comments. The pieces keep
    // the kind of the whole.
    const auto place = [&](TextRange r, Kind kind) {
        if (r.length <= 0 || hits(fenced, r)) return;
        // Inline code is exempt, since each code span would otherwise hit its own entry in the
        // list.
        if (kind.tag != Kind::code && kind.tag != Kind::fence && hits(code, r)) return;
        // Each comment cuts the pieces left by the one before. For "# A <!-- x --> B" the heading
        // 0 to 16 meets the comment 4 to 14 and leaves 0 to 4 and 14 to 16. A range that lies
        // wholly inside a comment leaves no piece.
        QList<TextRange> pieces{r};
        for (const TextRange& c : comments) {
            QList<TextRange> next;
            for (const TextRange& p : pieces) {
                if (std::max(p.location, c.location) >= std::min(p.end(), c.end())) {
                    next.append(p);
                    continue;
                }
                if (c.location > p.location) next.append(TextRange(p.location, c.location - p.location));
                if (p.end() > c.end()) next.append(TextRange(c.end(), p.end() - c.end()));
            }
            pieces = next;
        }
        for (const TextRange& p : pieces) out.append(Span{p, kind});
    };
    const auto each = [&](const char* pattern, uint32_t options, const std::function<void(const platform::RegexMatch&)>& fn) {
        for (const auto& m : Regex(QString::fromUtf8(pattern), options).allMatches(text)) fn(m);
    };
    const auto whole = [&](Kind kind) {
        // The kind is captured by value because the returned function outlives this call's
        // parameter; the rest belongs to the enclosing function and can be held by reference.
        return [&, kind](const platform::RegexMatch& m) { place(TextRange(m.start(), m.length()), kind); };
    };
    // Places the match with its marks first and then the content alone. Groups 1 and 2 are the
    // star and underscore alternatives, of which one takes part: "**bold**" gives 0 to 8 as
    // emphasis and 2 to 6 as bold.
    const auto emphasis = [&](Kind content) {
        return [&, content](const platform::RegexMatch& m) {
            place(TextRange(m.start(), m.length()), Kind::emphasis);
            for (int g = 1; g <= 2; ++g)
                if (m.hasGroup(g) && m.length(g) > 0) {
                    place(TextRange(m.start(g), m.length(g)), content);
                    break;
                }
        };
    };
    // The passes from here on run in the order the scanner must report them in, so moving one
    // changes the expected result. The length of group 1 is the number of hashes and so the level.
    each(R"(^(#{1,6})[ \t]+.*$)", platform::RegexMultiline, [&](const platform::RegexMatch& m) {
        place(TextRange(m.start(), m.length()), Kind::headingLevel(int(m.length(1))));
    });
    each(R"(^>[ \t]?.*$)", platform::RegexMultiline, whole(Kind::quote));
    each(R"(^[ \t]*([-*+]|\d+[.)])[ \t]+)", platform::RegexMultiline, whole(Kind::list));
    each("`[^`\\n]+`", 0, whole(Kind::code));
    each(R"(\*\*([^*\n]+?)\*\*|__([^_\n]+?)__)", 0, emphasis(Kind::bold));
    // The lookarounds keep a mark that is half of a double one from opening or closing italics.
    // The first character inside may not be a blank, so "* * *" is not italic.
    each(R"((?<!\*)\*([^*\s\n][^*\n]*)\*(?!\*)|(?<!_)_([^_\s\n][^_\n]*)_(?!_))", 0, emphasis(Kind::italic));
    // The pattern does not take an image's exclamation mark, so "![a](b)" gives a link that starts
    // at 1.
    each(R"(\[[^\]\n]+\]\([^\)\n]+\))", 0, whole(Kind::link));
    each(R"(\[[^\]\n]+\]\[[^\]\n]*\])", 0, whole(Kind::link));
    // The keys are collected from the whole text before any reference is looked up, so a
    // definition also serves the references above it. Definitions in fenced code do not count.
    QSet<QString> keys;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!skipped[i])
            if (auto k = ReferenceLabels::definitionLabels(lines[i].content)) keys.insert(*k);
    if (!keys.isEmpty()) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (skipped[i]) continue;
            for (const auto& sc : ReferenceLabels::shortcutReferences(lines[i].content)) {
                // The shortcut's range counts from the start of its line, so the line's own offset
                // is added.
                const TextRange r(lines[i].range.location + sc.range.location, sc.range.length);
                if (keys.contains(sc.key) && !hits(code, r)) place(r, Kind::link);
            }
        }
    }
    each(R"(~~[^~\n]+~~)", 0, whole(Kind::strikethrough));
    each(R"(==[^=\n]+==)", 0, whole(Kind::highlight));
    each(R"(\{\+\+[\s\S]*?\+\+\})", 0, whole(Kind::criticAddition));
    each(R"(\{--[\s\S]*?--\})", 0, whole(Kind::criticDeletion));
    // Shares its kind with the plain highlight above, so "{==hi==}" gives two spans: one for the
    // inner marks and one with the braces.
    each(R"(\{==[\s\S]*?==\})", 0, whole(Kind::highlight));
    each(R"(\{>>[\s\S]*?<<\})", 0, whole(Kind::comment));
    each(R"(\{~~[\s\S]*?~>[\s\S]*?~~\})", 0, [&](const platform::RegexMatch& m) {
        // The search starts after the three characters of the opener, so that its last tilde
        // cannot count as part of the arrow. In "{~~old~>new~~}" the arrow is found at 6 and ends
        // at 8: the deletion is 0 to 8 with the arrow, and the addition 8 to 14 with the closer.
        const qsizetype arrow = text.indexOf(QStringLiteral("~>"), m.start() + 3) + 2;
        place(TextRange(m.start(), arrow - m.start()), Kind::criticDeletion);
        place(TextRange(arrow, m.end() - arrow), Kind::criticAddition);
    });
    each(R"(\[\[[^\]\n]+\]\])", 0, whole(Kind::wikiLink));
    // At least three of the same character, with blanks allowed between them and up to three
    // before. "* * *" also matches the list pattern, so it gives both spans, the list first.
    each(R"(^[ \t]{0,3}(?:(?:-[ \t]*){3,}|(?:\*[ \t]*){3,}|(?:_[ \t]*){3,})$)", platform::RegexMultiline,
         whole(Kind::thematicBreak));
    for (const LineInfo& line : lines) {
        // The trimmed copy just decides whether the line is framed by pipes. The offsets are taken
        // from the untrimmed content, so that leading blanks do not shift them.
        QString t = line.content;
        while (!t.isEmpty() && (t.front() == u' ' || t.front() == u'\t')) t.remove(0, 1);
        while (!t.isEmpty() && (t.back() == u' ' || t.back() == u'\t')) t.chop(1);
        if (t.size() < 2 || t.front() != u'|' || t.back() != u'|') continue;
        for (qsizetype i = 0; i < line.content.size(); ++i)
            if (line.content[i] == u'|' && (i == 0 || line.content[i - 1] != u'\\'))
                place(TextRange(line.range.location + i, 1), Kind::table);
    }
    // Table rows collected so far, with a flag that is set once one of them is a delimiter row.
    QList<TextRange> group;
    bool delimiter = false;
    // Closes a group: with a delimiter row all its lines become rows, without one they are
    // forgotten. The rows are appended directly and not through place(), so neither inline code
    // nor comments drop or cut them.
    const auto end = [&] {
        if (delimiter)
            for (const TextRange& r : group) out.append(Span{r, Kind::tableRow});
        group.clear();
        delimiter = false;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A fence line ends the table before it. The content lines that follow can then be skipped
        // without touching the group, which is already empty.
        if (LineHelpers::codeFence(lines[i].content)) {
            end();
            continue;
        }
        if (skipped[i]) continue;
        if (!TableLayout::row(lines[i].content)) {
            end();
            continue;
        }
        group.append(lines[i].contentRange());
        const auto trim = [](QString t) {
            while (!t.isEmpty() && (t.front() == u' ' || t.front() == u'\t')) t.remove(0, 1);
            while (!t.isEmpty() && (t.back() == u' ' || t.back() == u'\t')) t.chop(1);
            return t;
        };
        const QString t = trim(lines[i].content);
        // The outer pipes are taken off before splitting, so "|---|:-:|" gives the cells "---" and
        // ":-:". Each has to be a separator. The delimiter may be any line of the group, not just
        // the second.
        if (t.size() >= 2 && t.front() == u'|' && t.back() == u'|') {
            const QStringList cells = TableLayout::splitCells(t.mid(1, t.size() - 2));
            bool all = !cells.isEmpty();
            for (const QString& c : cells) all = all && TableLayout::separator(trim(c)).has_value();
            delimiter = delimiter || all;
        }
    }
    // A table that reaches the last line has nothing after it to end its group.
    end();
    // Fences, fenced lines and comments come last and skip place(), which would drop the fenced
    // lines for meeting themselves and cut the comments away. An empty line in a block still gives
    // a code span, of length zero.
    for (const TextRange& r : fenceLines) out.append(Span{r, Kind::fence});
    for (const TextRange& r : fenced) out.append(Span{r, Kind::code});
    for (const TextRange& r : comments) out.append(Span{r, Kind::comment});
    return out;
}

}  // namespace

TEST(SyntaxSpans, TheScanEqualsThePatternsOverTheWholeText) {
    // Whole marks rather than single characters, so that constructs form and collide within 39
    // pieces. The line break forms differ in length and kind, which tests the offsets of the scan
    // by segments, and "\n" stands twice to get more lines.
    const char* pieces[] = {"# ", "> ", "- ", "1. ", "*", "**", "_", "`", "```", "~~~", "~~",
                            "==", "[a]", "[a]: u", "(x)", "[[w]]", "<!--", "-->", "{++", "++}",
                            "{~~", "~>", "~~}", "|", "|---|", "\\|", "---", "\n", "\n", "\r\n",
                            "\r", "\u2028", "x", " ", "\t", "ab"};
    QRandomGenerator random(11);
    for (int round = 0; round < 1500; ++round) {
        QString text;
        const int length = int(random.bounded(40));
        for (int i = 0; i < length; ++i)
            text += QString::fromUtf8(pieces[random.bounded(int(std::size(pieces)))]);
        ASSERT_EQ(spans(text), referenceSpans(text)) << text.toStdString();
    }
}
