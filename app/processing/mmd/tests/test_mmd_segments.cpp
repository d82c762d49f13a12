// HTML put together from separately converted segments, fresh or from the cache, is byte for
// byte the HTML of one conversion of the whole text: random documents from the layer's syntax,
// converted cold and then again after small edits, and a table of texts with places where a
// cut would go wrong.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "app/processing/mmd/MarkdownToString.h"
#include "app/processing/mmd/SegmentCache.h"

namespace {

using mmd::detail::segmentedHtml;
using mmd::detail::SegmentStats;
using mmd::detail::wholeHtml;

// The flags the preview passes (see multiMarkdownExtensions) and a few more that change output.
const unsigned long kFlagSets[] = {
    mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_SMART,
    mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_SMART | mmd::EXT_RANDOM_FOOT |
        mmd::EXT_PROCESS_HTML,
    mmd::EXT_COMPATIBILITY | mmd::EXT_SNIPPET | mmd::EXT_SMART,
    mmd::EXT_NOTES | mmd::EXT_CRITIC | mmd::EXT_NO_LABELS | mmd::EXT_FILTER_HTML,
    mmd::EXT_SNIPPET | mmd::EXT_CRITIC_ACCEPT | mmd::EXT_OBFUSCATE | mmd::EXT_FILTER_STYLES,
};

// Blocks that stand alone in any document.
const std::vector<std::string> kBlocks = {
    "# Heading one",
    "## Heading *two* [id2]",
    "Setext heading\n==============",
    "Another setext\n---",
    "### Heading one",
    "# 123",
    "#### Heading with [a cross reference][id2] inside",
    "Plain paragraph with \"quotes\" -- dashes... and 'single' ones, it's prose.",
    "Para with *em*, **strong**, `code` and ***both***.",
    "A lazy paragraph\ncontinued on a second line\nand a third.",
    "A [link](http://x.org \"title\") and <http://auto.link> and ![img](a.png).",
    "![Figure alone](fig.png \"A figure\")",
    "Mail <me@example.com> and [mail](mailto:you@example.com).",
    "Math $x^2$ and $$y_1$$ and \\\\(a+b\\\\) and a price of $5.",
    "x^2^ and H~2~O and ~~struck~~.",
    "See [Heading one] and [two][id2] and [x] and [Setext heading][].",
    "Note: this is no metadata here",
    "Hard  \nbreak and \\* escaped",
    "- a\n- b\n\n  continued\n- c",
    "1. one\n2. two\n\n3. three",
    "* x\n    * y\n\n* z\n\nAfter list",
    "- [ ] task\n- [x] done",
    "- item\n\n  ```\n  fenced in list\n\nunindented inside\n  ```",
    "- a\n\n      indented code in list",
    "> quote\n> more\n\n> second quote",
    "> ```\n> code in quote\n\nafter the quote",
    "> Quote with a lazy\nline",
    "```\ncode\n\nnot a new block\n```",
    "~~~~\nA\n~~~\nB\n\nC\n~~~~",
    "```python\nx = 1\n```",
    "```\nnever closed\n\nParagraph inside the code",
    "   ```\n  indented fence\n\nText in it\n   ```",
    "    ```\n    not a fence\n\nText",
    "      ```\n\nText after a deep fence line\n```\nreal fence\n\nstill code\n```",
    "    code\n\n    more code",
    "<div>\nhtml block\n</div>",
    "<div>\nhtml block\n\nParagraph after it",
    "<!-- comment\n\nParagraph in the comment\n-->",
    "<pre>\npre\n\nText in pre\n</pre>",
    "<script>\nvar a;\n\nb\n</script>",
    "<style>\np { color: red }\n\nx\n</style>",
    "<?php\n\nx\n?>",
    "<!DOCTYPE\n\nx>",
    "<![CDATA[\n\nx\n]]>",
    "<div markdown=\"1\">\n*md* inside\n</div>",
    "<span>inline html</span> para",
    "| a | b |\n|---|:-:|\n| 1 | 2 |\n\n| 3 | 4 |",
    "[Caption]\n| a | b |\n|---|---|\n| 1 | 2 |",
    "[Caption above][tab1]\n| a | b |\n|--:|---|\n| 1 | 2 |",
    "a\tb\n---\t---\n1\t2",
    "| x |\n|---|\n| y |\n[Below]",
    "| h1 | h2 |\n|----|----|\n| spans  ||",
    "Term\n: Definition",
    "Term A\nTerm B\n\n: Loose definition",
    ": orphan definition",
    "Apple\n: Red\n\n    more of the definition",
    "Pear\n: Green\n\nBanana\n: Yellow",
    "$$\nE=mc^2\n$$",
    "$$\nx\n\ny\n$$",
    "\\\\[\nx\n\\\\]",
    "A {++added++} and {--gone--} and {~~a~>b~~} {==hi==}{>>note<<}.",
    "{++span\n\nover paragraphs++}",
    "***",
    "---",
    "===",
    "Title: in the middle",
    "Paragraph\n    with an indented continuation",
    "Invalid \xff\xfe bytes and a NUL \x01 here",
    "Inline attributes [l](/u \"t\" class=c) and ![i](i.png width=4px).",
    "Raw `<b>x</b>`{=html} and `y`{=latex} and ***both***.",
    "```{=html}\n<div>raw</div>\n```",
    "<!-- comment --> with text after it",
    "x^2.^ and\n^start, ``tex'' quotes, 1-2 and . . . and 5\" long",
    "```\"quoted\" info\n\nNo code",
    "[[foo]][Heading one] and [[x]][id2]",
    "| a | b |\n|---+|---|\n| 1 | 2 |\n[Caption][tab2]",
};

// Blocks that make the whole text matter (definitions, notes, a table of contents), less often.
const std::vector<std::string> kGlobalBlocks = {
    "Text with a note[^1].",
    "[^1]: The note.\n\n    Its second paragraph.",
    "Inline note[^ an inline one].",
    "[ref]: http://ref.example \"T\" class=c",
    "Use [ref] and [text][ref].",
    "*[HTML]: Hyper Text Markup Language",
    "HTML here.",
    "[#cite]: A citation.",
    "Cite [#cite] and [p. 4][#cite].",
    "[?gloss]: A term's definition",
    "Gloss [?gloss].",
    "An inline [>(abbr) Abbreviation] and abbr again.",
    "An inline [?(entry) A glossary entry] and entry again.",
    "A free [#Doe. *Book*.] citation and [Not cited][#cite].",
    "{{TOC}}",
    "{{TOC:2}}",
};

// Footnotes with a few labels (K is replaced), their references and definitions apart or
// together, repeated, nested, holding blocks of more than text, inline and in code.
const std::vector<std::string> kNoteBlocks = {
    "A note[^nK] in the text.",
    "[^nK]: The definition of K.",
    "Together[^nK] here.\n\n[^nK]: Its note, K, with *em* and [a link](/x).",
    "Twice[^nK] and[^nK] again.\n\n[^nK]: Used twice.",
    "Upper[^NK] case.\n\n[^nk]: Folded label.",
    "Spaced[^n  K] label.\n\n[^n K]: Spaced definition.",
    "Nested[^nK].\n\n[^nK]: Its own[^mK] reference.\n\n[^mK]: Inner note.",
    "Long[^nK].\n\n[^nK]: First paragraph.\n\n    Second paragraph of K.\n\n    > and a quote",
    "Heading note[^nK].\n\n[^nK]: A note with a heading:\n\n    # Heading one",
    "Inline[^ an inline note K] here and[^ another].",
    "Code `[^nK]` and a real one[^nK].\n\n[^nK]: Real.",
    "    [^nK]: indented code, no note",
    "Ref[^nK] then a list.\n\n- item[^mK]\n\n[^nK]: N.\n\n[^mK]: M.",
    "Empty[^] and unclosed [^nK",
};

const std::vector<std::string> kHeaders = {
    "Title: Test\nAuthor: Me\n\n",
    "Title: French\nQuotes Language: french\nBase Header Level: 2\n\n",
    "---\ntitle: Yaml\n\nauthor: x\n---\n",
    "Key: value\ncss: s.css\n\n",
    "Title: German\nLanguage: de\n\n",
    "MMD Header: # From the header\nMMD Footer: From the *footer*\n\n",
};

struct Generator {
    std::mt19937 rng;
    explicit Generator(unsigned seed) : rng(seed) {}

    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }

    std::string block() {
        if (below(40) == 0) return kGlobalBlocks[below(kGlobalBlocks.size())];
        if (below(8) == 0) {
            std::string b = kNoteBlocks[below(kNoteBlocks.size())];
            const char label = char('0' + below(6));
            for (size_t at = b.find('K'); at != std::string::npos; at = b.find('K', at)) b[at] = label;
            return b;
        }
        return kBlocks[below(kBlocks.size())];
    }
    std::string separator() {
        const size_t r = below(10);
        return r == 0 ? "\n" : r == 1 ? "\n\n\n" : "\n\n";
    }
    std::vector<std::string> document() {
        std::vector<std::string> parts;
        if (below(5) == 0) parts.push_back(kHeaders[below(kHeaders.size())]);
        const size_t n = 4 + below(30);
        for (size_t i = 0; i < n; ++i) parts.push_back(block() + separator());
        return parts;
    }
    // One place changed: a block replaced, removed, added or moved, or one character typed.
    void edit(std::vector<std::string>& parts) {
        const size_t at = below(parts.size());
        switch (below(5)) {
            case 0:
                parts[at] = block() + separator();
                break;
            case 1:
                if (parts.size() > 1) parts.erase(parts.begin() + long(at));
                break;
            case 2:
                parts.insert(parts.begin() + long(at), block() + separator());
                break;
            case 3: {
                const std::string moved = parts[at];
                parts.erase(parts.begin() + long(at));
                parts.insert(parts.begin() + long(below(parts.size() + 1)), moved);
                break;
            }
            default: {
                static const char typed[] = "ax *_`|:>#-\n[]$\\~^";
                std::string& p = parts[at];
                p.insert(below(p.size() + 1), 1, typed[below(sizeof(typed) - 1)]);
                break;
            }
        }
    }
};

std::string joined(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& p : parts) s += p;
    return s;
}

// Random footnote ids differ between any two conversions.
std::string withoutRandomIds(const std::string& html) {
    static const QRegularExpression ids(QStringLiteral("((?:fn|fnref\\d*):)\\d+"));
    return QString::fromUtf8(html.data(), qsizetype(html.size()))
        .replace(ids, QStringLiteral("\\1N"))
        .toStdString();
}

TEST(MmdSegments, RandomDocumentsConvertAsTheyDoWhole) {
    Generator gen(20261220);
    size_t compared = 0, segmented = 0, reusedAny = 0, withNotes = 0, segmentedWithNotes = 0;
    for (int doc = 0; doc < 400; ++doc) {
        std::vector<std::string> parts = gen.document();
        const unsigned long flags = kFlagSets[size_t(doc) % std::size(kFlagSets)];
        mmd::detail::clearSegmentCache();
        for (int round = 0; round < 4; ++round) {
            if (round > 0) gen.edit(parts);
            const std::string text = joined(parts);
            SegmentStats stats;
            const std::string cut = segmentedHtml(text, flags, &stats, true);
            const std::string whole = wholeHtml(text, flags);
            ASSERT_EQ(withoutRandomIds(cut), withoutRandomIds(whole))
                << "flags " << flags << ", round " << round << ", text:\n"
                << text;
            ++compared;
            if (stats.segmented && stats.segments > 1) ++segmented;
            if (stats.reused > 0) ++reusedAny;
            if (cut.find("class=\"footnotes\"") != std::string::npos) {
                ++withNotes;
                if (stats.segmented && stats.segments > 1) ++segmentedWithNotes;
            }
        }
    }
    // The comparisons are worth something only when most of them did put segments together.
    EXPECT_GT(segmented, compared / 3);
    EXPECT_GT(reusedAny, compared / 5);
    // Footnotes numbered across segments, often enough.
    EXPECT_GT(segmentedWithNotes, withNotes / 8);
}

// Notes whose definitions are gathered at the end of the text (or at its start), each named
// once or more where it is used: the definitions stand in parts of their own and are handed to
// the part that names them. Definitions of every shape, some of which cannot be handed (a
// reference or a link definition inside one, a heading, a line that ends it and begins a block
// of the text), and references in paragraphs, lists, quotes, headings and tables.
const std::vector<std::string> kGatheredNotes = {
    "[^eK]: Plain note K.",
    "[^eK]: A note K\nwith a lazy line.",
    "[^eK]: First paragraph of K.\n\n    Second paragraph.\n\n    > quoted in the note",
    "[^eK]: Note K with *em*, `code` and [a link](/x).",
    "[^eK]: Note K naming [shared].",
    "[^eK]: Nested[^fK] inside.\n\n[^fK]: Inner note K.",
    "[^eK]: Inline[^ an inline note K] inside.",
    "[^eK]: A note with a heading:\n\n    # Heading K",
    "[^eK]: Note K\n# then a heading line",
    "[^eK]: Note K\n- then a list line",
    "[^eK]: Note K\n\n- a list after it",
    "[^eK]:\n    Indented first line of K.",
    "   [^eK]: Indented three, K.",
    "[^EK]: Upper case label K.",
    "[^eK]: Defined twice, K.\n\n[^eK]: Again.",
    "[^eK]: Holds a link definition.\n\n    [inner]: /inner",
    "[^eK]: Note K\n| a | b |",
    "[^eK]: Ends with a fence\n\n    ```\n    code K\n    ```",
    "[^eK]: Note K, then a link's definition.\n\n[linkK]: /from-the-notes \"N\"",
};
const std::vector<std::string> kNoteUses = {
    "A paragraph naming note[^eK].",
    "Two uses[^eK] of one note[^eK].",
    "- a list item[^eK]\n- another",
    "> a quote[^eK]",
    "## A heading[^eK]",
    "| cell[^eK] | b |\n|---|---|\n| 1 | 2 |",
    "Uses [shared] and a note[^ek].",
    "Unused label here.",
    "Uses [linkK] and a note[^eK].",
    "Defines [linkK] again.\n\n[linkK]: /from-the-body",
};

TEST(MmdSegments, RandomDocumentsWithNotesGatheredApartConvertAsTheyDoWhole) {
    Generator gen(20270103);
    size_t compared = 0, handed = 0;
    const unsigned long flagSets[] = {mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_SMART,
                                      mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_PROCESS_HTML};
    for (int doc = 0; doc < 600; ++doc) {
        const auto labelled = [](std::string b, int k) {
            for (size_t at = b.find('K'); at != std::string::npos; at = b.find('K', at))
                b.replace(at, 1, std::to_string(k));
            return b;
        };
        std::vector<std::string> body, notes;
        const int count = 2 + int(gen.below(12));
        for (int k = 0; k < count; ++k) {
            body.push_back((gen.below(3) == 0 ? gen.block() : "Plain paragraph " + std::to_string(k) + ".") + "\n\n");
            if (gen.below(6) > 0)
                body.push_back(labelled(kNoteUses[gen.below(kNoteUses.size())], k) + "\n\n");
            // (Most notes plain, as writers' notes are; one of another shape in most texts.)
            const std::string& shape = gen.below(count) > 0 ? kGatheredNotes[gen.below(4)]
                                                             : kGatheredNotes[gen.below(kGatheredNotes.size())];
            notes.push_back(labelled(shape, k) + (gen.below(8) == 0 ? "\n" : "\n\n"));
        }
        if (gen.below(3) == 0) body.push_back("[shared]: /shared \"S\"\n\n");
        std::shuffle(notes.begin(), notes.end(), gen.rng);
        const bool atStart = gen.below(5) == 0;
        const unsigned long flags = flagSets[size_t(doc) % std::size(flagSets)];
        mmd::detail::clearSegmentCache();
        for (int round = 0; round < 4; ++round) {
            if (round > 0) gen.edit(gen.below(2) ? body : notes);
            const std::string text = atStart ? joined(notes) + joined(body) : joined(body) + joined(notes);
            SegmentStats stats;
            const std::string cut = segmentedHtml(text, flags, &stats, round % 2 == 1);
            ASSERT_EQ(withoutRandomIds(cut), withoutRandomIds(wholeHtml(text, flags)))
                << "flags " << flags << ", round " << round << ", text:\n" << text;
            ++compared;
            if (stats.segmented && stats.handedNotes > 0) ++handed;
        }
    }
    // Handed often enough for the comparisons to be worth something.
    EXPECT_GT(handed, compared / 8);
}

// A text's notes gathered at its end: the parts of definitions are handed to the one part that
// names each, and what cannot be handed so is converted whole; the HTML is the whole text's.
TEST(MmdSegments, NotesGatheredAtTheEndAreHandedToThePartThatNamesThem) {
    const std::string filler = "Plain paragraph one.\n\nPlain paragraph two.\n\n";
    struct Case {
        const char* name;
        std::string text;
        bool handed;
    };
    const Case cases[] = {
        {"notes at the end", "Note[^a] one.\n\n" + filler + "Note[^b] two.\n\n" + filler +
                                 "[^a]: The first.\n\n[^b]: The second.\n", true},
        {"notes at the start", "[^a]: The first.\n\n[^b]: The second.\n\n" + filler +
                                   "Note[^b] two.\n\n" + filler + "Note[^a] one.\n", true},
        {"a note named in two parts", "Note[^a] one.\n\n" + filler + "Again[^a].\n\n" + filler +
                                          "[^a]: The first.\n", false},
        {"a note defined in the text too", "Note[^a] one.\n\n" + filler + "[^a]: Here.\n\n" +
                                               filler + "[^a]: At the end.\n", false},
        {"a link defined among the notes, in a part of its own",
         "Uses [l] and[^a].\n\n" + filler + "Defines [l].\n\n[l]: /from-the-body\n\n" + filler +
             "[^a]: Note.\n\n[l]: /from-the-notes\n",
         true},
    };
    const unsigned long flags = mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_SMART;
    for (const Case& c : cases) {
        mmd::detail::clearSegmentCache();
        SegmentStats stats;
        EXPECT_EQ(segmentedHtml(c.text, flags, &stats, true), wholeHtml(c.text, flags)) << c.name;
        EXPECT_EQ(stats.segmented && stats.handedNotes > 0, c.handed) << c.name;
    }
    // At the preview's own cuts, too, a link's definition among the notes stands in a part of
    // its own: the notes' parts hold no definition of a link, which the part they are handed to
    // would take as its own (the text's first definition of this link is the body's).
    std::string paragraphs;
    for (int i = 0; i < 200; ++i) paragraphs += "Paragraph " + std::to_string(i) + ".\n\n";
    const std::string linked = "Uses [l] and[^a].\n\n" + paragraphs + "Defines [l].\n\n[l]: /from-the-body\n\n" +
                               paragraphs + "[^a]: Note.\n\n[l]: /from-the-notes\n\n[^b]: Unused.\n";
    const std::vector<size_t> starts = mmd::detail::segmentStarts(linked, false);
    const size_t notesAt = linked.find("[^a]:"), linkAt = linked.find("[l]: /from-the-notes");
    ASSERT_NE(std::find(starts.begin(), starts.end(), notesAt), starts.end());
    ASSERT_NE(std::find(starts.begin(), starts.end(), linkAt), starts.end());
    mmd::detail::clearSegmentCache();
    SegmentStats stats;
    EXPECT_EQ(segmentedHtml(linked, flags, &stats), wholeHtml(linked, flags));
    EXPECT_GT(stats.handedNotes, 0u);

    // Thousands of notes in one run with no blank line between them stand in one part: a part
    // is handed the definitions it names, not the run (each part handed the whole run made the
    // cache hold it once for every part that names a note, a hundred times the text).
    std::string run, text;
    for (int i = 0; i < 3000; ++i) {
        text += "Paragraph " + std::to_string(i) + " with a note[^n" + std::to_string(i) + "].\n\n";
        run += "[^n" + std::to_string(i) + "]: Note " + std::to_string(i) + " of the text.\n";
    }
    text += run;
    mmd::detail::clearSegmentCache();
    SegmentStats many;
    EXPECT_EQ(segmentedHtml(text, flags, &many), wholeHtml(text, flags));
    EXPECT_GT(many.handedNotes, 20u);
    EXPECT_LT(mmd::detail::segmentCacheBytes(), 40 * text.size());
}

// Link definitions and references of many forms: defined before and after use and in other
// parts, labels repeated or differing in case and spaces, the three title quotes, addresses in
// angle brackets, attributes, definitions inside quotes, lists and code (which do not count)
// and over several lines, unused definitions, undefined references, images and headings.
const std::vector<std::string> kReferenceBlocks = {
    "[foo]: http://a.example/foo",
    "[Foo]: <http://b.example/with space> \"Double\"",
    "[foo bar]: /path 'Single'",
    "[FOO   BAR]: /other (Paren)",
    "[img]: pic.png \"An image\" width=40px height=30px",
    "[img]: second.png",
    "[Heading one]: /heading-def",
    "   [x]: /indented-three 'x'",
    "[multi]:\n  /next-line\n  \"Title on a third line\"",
    "[t]: /t\n\"title on the next line\"",
    "> [q]: /in-quote \"Q\"\n> quoted text using [q]",
    "- [li]: /in-list\n- item using [li] and [foo]",
    "```\n[code]: /in-fence\n```",
    "    [ind]: /indented-code",
    "Paragraph first\n[notdef]: /not-a-definition",
    "[unused]: /never-used",
    "[Stra\xc3\x9f"
    "e]: /strasse",
    "[a\\]b]: /escaped-bracket",
    "[a|b]: /pipe",
    "[e]: /e \"t\" onclick=alert(1) id=own",
    "[foo]:/no-space",
    "[ref]: http://ref.example \"T\" class=c",
    "[two]: /two-defined",
    "Use [foo], [Foo][], [text][foo bar], [t][FOO BAR] and [x].",
    "Image ![alt][img] and ![img] and ![x][e].",
    "![img]",
    "Undefined [nope] and [a][nope] and [nope][].",
    "See [Heading one][] and [Setext heading] and [two][id2] and [two].",
    "Span [foo\nbar] across lines and [FOO\nBar][].",
    "> quote using [foo\n> bar] and [q]",
    "Nested [a [foo] b] and [`code`][foo] and [**strong**][foo] and [li].",
    "[multi] [q] [code] [ind] [notdef] [t] [unused2] [STRASSE] [stra\xc3\x9f"
    "e] [ref] [a\\]b].",
    "Inline [foo](/inline-wins) and <http://auto.example> and [e][].",
    "#### Heading [foo] with a link",
    "| [cell][foo] | [x] |\n|---|---|\n| [img] | [a\\|b] |",
    "Fill [fill 3], [Fill  7][] and [y][FILL 20] and ![fill 39].",
};

// Enough definitions that a part is handed only those its brackets may name.
std::string fillerDefinitions() {
    std::string s;
    for (int i = 0; i < 40; ++i)
        s += "[fill " + std::to_string(i) + "]: /f" + std::to_string(i) + " \"F" +
             std::to_string(i) + "\"\n";
    return s + "\n";
}

TEST(MmdSegments, RandomDocumentsWithLinkReferencesConvertAsTheyDoWhole) {
    Generator gen(20261221);
    size_t compared = 0, segmentedWithDefinitions = 0, reusedWithDefinitions = 0;
    auto block = [&] {
        return gen.below(5) < 2 ? kReferenceBlocks[gen.below(kReferenceBlocks.size())]
                                : gen.block();
    };
    for (int doc = 0; doc < 400; ++doc) {
        std::vector<std::string> parts;
        if (gen.below(8) == 0) parts.push_back(kHeaders[gen.below(kHeaders.size())]);
        const size_t n = 4 + gen.below(30);
        for (size_t i = 0; i < n; ++i) parts.push_back(block() + gen.separator());
        if (doc % 2)
            parts.insert(parts.begin() + long(gen.below(parts.size() + 1)), fillerDefinitions());
        const unsigned long flags = kFlagSets[size_t(doc) % std::size(kFlagSets)];
        mmd::detail::clearSegmentCache();
        for (int round = 0; round < 5; ++round) {
            if (round > 0) {
                std::vector<size_t> definitions;
                for (size_t i = 0; i < parts.size(); ++i)
                    if (parts[i].find("]:") != std::string::npos) definitions.push_back(i);
                if (!definitions.empty() && gen.below(2) == 0) {
                    // A definition's address, title or label changed.
                    std::string& p = parts[definitions[gen.below(definitions.size())]];
                    const size_t at = p.find("]:");
                    static const char typed[] = "aZ \"'(<>/x";
                    p.insert(gen.below(2) ? at + 2 + gen.below(p.size() - at - 1) : at, 1,
                             typed[gen.below(sizeof(typed) - 1)]);
                } else if (gen.below(2) == 0) {
                    parts[gen.below(parts.size())] = block() + gen.separator();
                } else {
                    gen.edit(parts);
                }
            }
            const std::string text = joined(parts);
            SegmentStats stats;
            const bool everyPlace = round % 2 == 0;
            const std::string cut = segmentedHtml(text, flags, &stats, everyPlace);
            const std::string whole = wholeHtml(text, flags);
            ASSERT_EQ(withoutRandomIds(cut), withoutRandomIds(whole))
                << "flags " << flags << ", round " << round << ", text:\n"
                << text;
            ++compared;
            const bool definitions = text.find("]:") != std::string::npos;
            if (definitions && stats.segmented && stats.segments > 1) ++segmentedWithDefinitions;
            if (definitions && stats.reused > 0) ++reusedWithDefinitions;
        }
    }
    EXPECT_GT(segmentedWithDefinitions, compared / 3);
    EXPECT_GT(reusedWithDefinitions, compared / 5);
}

// Places where a cut looks possible but the whole text reads on across it.
TEST(MmdSegments, BoundariesThatMustNotCut) {
    struct Case {
        const char* text;
        unsigned long flags;
    };
    const unsigned long preview = mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_SMART;
    const Case cases[] = {
        {"```\na\n\nb\n```\n\nc\n", preview},                       // fenced code
        {"      ```\n\nx\n```\ny\n\nz\n```\n\nw\n", preview},       // not a fence, then one
        {"<!--\n\nx\n-->\n\ny\n", preview},                         // comment block
        {"<pre>\n\nx\n</pre>\n\ny\n", preview},                     // raw block
        {"<div>\nx\n\ny\n", preview},                               // ends at the blank
        {"Pear\n: Green\n\nBanana\n: Yellow\n\nend\n", preview},    // one definition list
        {"Term\n\n: loose\n\nx\n", preview},                        // loose definition
        {"A\n: b\n\n[r]: /u\n\n\n[s]: /v\n\n: c\n", preview},       // a list ended
        {"| a |\n|---|\n| 1 |\n\n| 2 |\n\nx\n", preview},           // second table body
        {"$$\nx\n\ny\n$$\n\nz\n", preview},                         // display math
        {"A {++b\n\nc++} d\n\ne\n", preview | mmd::EXT_CRITIC},     // CriticMarkup
        {"# A\n\nx\n\n# A\n", preview},                             // ids made unique
        {"See [B].\n\n# B\n\nx\n", preview},                        // cross-reference
        {"[^a] x\n\ny\n\n[^a]: note\n", preview},                   // footnote
        {"[r]\n\nx\n\n[r]: /u\n", preview},                         // link definition
        {"[r]: /a\n\nx\n\n[R]: /b \"t\"\n\n[r] [R][]\n", preview},  // the first one wins
        {"[R]: /b\n\n[r]\n\n[r]: /a\n\n[r]\n", preview},            // ... wherever used
        {"x\n[r]: /no\n\n[r]\n", preview},                          // no definition in a paragraph
        {"[r]:\n/u\n'title'\n\n[r]\n", preview},                    // over three lines
        {"```\n[r]: /code\n```\n\n[r]\n", preview},                 // in code
        {"> [r]: /q\n\n- [s]: /l\n\n[r] [s]\n", preview},           // in a quote and a list
        {"# Head\n\n[Head][]\n\n[head]: /def\n", preview},          // a definition, no heading
        {"[Head][] [Head]\n\n# Head\n\n[x]: /x\n", preview},        // the heading
        {"![i]\n\n[i]: /i.png width=3 id=p\n", preview},            // a figure's attributes
        {"[a]: /a\n\n[b]\n\n[b]: /b\n", mmd::EXT_COMPATIBILITY},    // plain Markdown
        {"[\\\\]: /b\n\nx\n\n[\\\\] [a][\\\\]\n", preview},         // a label of no letters
        {"[\xc3\x9f]: /s\n\nx\n\n[SS]\n", preview},                 // folded to ASCII
        {"[SS]: /s\n\nx\n\n[\xc3\x9f] [\xc3\x9c\xc3\xb1]\n\n[\xc3\xbc\xc3\x91]: /u\n",
         preview},                                                           // beyond ASCII
        {"[#c]: A citation.\n\n[#c]\n\n[r]: /r\n", preview},                 // citations stay whole
        {"*[HTML]: Markup\n\nHTML\n\n[r]: /r\n", preview},                   // abbreviations too
        {"Title: T\nQuotes Language: german\n\n\"a\"\n\n\"b\"\n", preview},  // metadata
        {"Title: T\n\nx\n\ny\n", mmd::EXT_NOTES},                            // whole document
        {"---\ntitle: t\n\nx: y\n---\n\na\n\nb\n", preview},                 // front matter
        {"a\n\nKey: value\n\nb\n", preview},                                 // no metadata later
        {"> a\n\nb\n\n> c\n", preview},                                      // quotes
        {"- a\n\nb\n\n- c\n", preview},                                      // lists
        {"- a\n\n  ```\n  x\n\ny\n  ```\n\nz\n", preview},                   // fence in a list
        {"x\r\n\r\ny\r\n", preview},                                         // CR line ends
    };
    for (const Case& c : cases) {
        mmd::detail::clearSegmentCache();
        for (int pass = 0; pass < 2; ++pass)  // cold, then from the cache
            EXPECT_EQ(segmentedHtml(c.text, c.flags, nullptr, true), wholeHtml(c.text, c.flags))
                << c.text;
    }
}

// The preview's default cuts on a large text: an edit of one paragraph converts about one
// segment again, also when every section has a footnote and when a footnote inserted near the
// start numbers every later one anew.
TEST(MmdSegments, OneEditConvertsOneSegmentAgain) {
    struct Case {
        const char* name;
        bool notes;        // a footnote in every section
        const char* find;  // the edit: `insert` put after `find`
        const char* insert;
    };
    const Case cases[] = {
        {"a paragraph edited", false, "A paragraph 700 ", "changed "},
        {"a paragraph edited, a note in every section", true, "A paragraph 700 ", "changed "},
        {"a note's text edited", true, "[^s700]: The note", " changed"},
        {"a note inserted near the start", true, "## Section 3\n\n",
         "New[^new] note.\n\n[^new]: The new note.\n\n"},
    };
    const unsigned long flags = mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_SMART;
    for (const Case& c : cases) {
        std::string text = "Title: Big\n\n";
        for (int i = 0; text.size() < 300 * 1024; ++i) {
            const std::string n = std::to_string(i);
            // "Notes" in every section: ids made unique across segments.
            text += "## Section " + n + "\n\n### Notes\n\nA paragraph " + n + " with *emphasis*";
            text += c.notes ? " and a note[^s" + n + "].\n\n[^s" + n + "]: The note of section " +
                                  n + ".\n\n"
                            : std::string(".\n\n");
            text += "- item\n- item\n\n```\ncode " + n + "\n```\n\n";
        }
        mmd::detail::clearSegmentCache();
        SegmentStats cold, warm;
        EXPECT_EQ(segmentedHtml(text, flags, &cold), wholeHtml(text, flags)) << c.name;
        ASSERT_TRUE(cold.segmented) << c.name;
        EXPECT_GT(cold.segments, 20u) << c.name;
        EXPECT_EQ(cold.reused, 0u) << c.name;
        const size_t at = text.find(c.find);
        ASSERT_NE(at, std::string::npos) << c.name;
        text.insert(at + std::strlen(c.find), c.insert);
        const std::string html = segmentedHtml(text, flags, &warm);
        EXPECT_EQ(html, wholeHtml(text, flags)) << c.name;
        EXPECT_EQ(warm.segments, cold.segments) << c.name;
        EXPECT_GE(warm.reused + 1, warm.segments) << c.name;
        EXPECT_LT(mmd::detail::segmentCacheBytes(), 9 * text.size() + 8u * 1024 * 1024) << c.name;
    }
}

// The cut places of an edited text read from those before the edit are the ones read afresh:
// random documents and edits at every place and at the chosen ones, and large texts with the
// edits of a save (a note inserted near the start, removed, renamed, a definition changed, a
// fence opened that takes in the rest, front matter edited).
TEST(MmdSegments, CutsAfterAnEditAreTheFreshOnes) {
    using mmd::detail::segmentStarts;
    using mmd::detail::segmentStartsAfterEdit;
    Generator gen(20261230);
    for (int doc = 0; doc < 300; ++doc) {
        std::vector<std::string> parts = gen.document();
        const bool everyPlace = doc % 2 == 0;
        std::string last = joined(parts);
        std::vector<size_t> lastStarts = segmentStarts(last, everyPlace);
        for (int round = 0; round < 6; ++round) {
            gen.edit(parts);
            const std::string text = joined(parts);
            const std::vector<size_t> fresh = segmentStarts(text, everyPlace);
            ASSERT_EQ(segmentStartsAfterEdit(text, last, lastStarts, everyPlace), fresh)
                << "round " << round << ", before:\n" << last << "\nafter:\n" << text;
            last = text;
            lastStarts = fresh;
        }
    }
    std::string big = "---\ntitle: t\n---\n\nIntro[^a] here.\n\n[^a]: A.\n\n";
    for (int i = 0; big.size() < 200 * 1024; ++i) {
        const std::string n = std::to_string(i);
        big += "## Section " + n + "\n\nA paragraph " + n + " with a note[^s" + n +
               "] and [a link][shared].\n\n[^s" + n + "]: The note " + n + ".\n\n" +
               "- item\n- item\n\n```\ncode " + n + "\n```\n\n";
    }
    big += "[shared]: /a\n";
    struct Edit {
        const char* name;
        const char* find;  // replaced by `with`
        const char* with;
    };
    const Edit edits[] = {
        {"a note inserted near the start", "Intro[^a] here.\n\n",
         "Intro[^a] here[^new].\n\n[^new]: New.\n\n"},
        {"a note removed", "with a note[^s3] and", "with and"},
        {"a note renamed", "[^s900]", "[^renamed]"},
        {"a definition changed", "[shared]: /a", "[shared]: /b"},
        {"a fence opened in the middle", "## Section 400\n", "```\n## Section 400\n"},
        {"a fence closed again", "```\n## Section 400\n", "## Section 400\n"},
        {"front matter edited", "title: t", "title: changed"},
        {"front matter left open", "---\n\nIntro", "\n\nIntro"},
        {"the text's start", "---\ntitle", "x\n\n---\ntitle"},
        {"the text's end", "[shared]: /b\n", ""},
    };
    for (const bool everyPlace : {false, true}) {
        std::string last = big;
        std::vector<size_t> lastStarts = segmentStarts(last, everyPlace);
        for (const Edit& e : edits) {
            std::string text = last;
            const size_t at = text.find(e.find);
            ASSERT_NE(at, std::string::npos) << e.name;
            text.replace(at, std::strlen(e.find), e.with);
            const std::vector<size_t> fresh = segmentStarts(text, everyPlace);
            EXPECT_EQ(segmentStartsAfterEdit(text, last, lastStarts, everyPlace), fresh) << e.name;
            // And the conversion that cuts there.
            const unsigned long flags = mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_SMART;
            EXPECT_EQ(segmentedHtml(text, flags, nullptr, everyPlace), wholeHtml(text, flags))
                << e.name;
            last = text;
            lastStarts = fresh;
        }
    }
}

// Reference links everywhere and their definitions at the end: an edited paragraph converts
// about one segment again, and a changed definition only the segments that name it and its
// own.
TEST(MmdSegments, ReferenceLinksKeepTheirSegments) {
    std::string text, definitions;
    for (int i = 0; text.size() < 300 * 1024; ++i) {
        const std::string n = std::to_string(i);
        text += "## Section " + n + "\n\nA paragraph " + n + " with [a link][ref " + n +
                "] and [another][Ref 0].\n\n";
        definitions += "\n[ref " + n + "]: https://example.org/" + n + " \"T" + n + "\"\n";
    }
    text += definitions;
    const unsigned long flags = mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_SMART;
    mmd::detail::clearSegmentCache();
    SegmentStats cold, edited, redefined;
    EXPECT_EQ(segmentedHtml(text, flags, &cold), wholeHtml(text, flags));
    ASSERT_TRUE(cold.segmented);
    EXPECT_GT(cold.segments, 20u);
    const size_t at = text.find("A paragraph 700 ");
    ASSERT_NE(at, std::string::npos);
    text.insert(at + 2, "changed ");
    EXPECT_EQ(segmentedHtml(text, flags, &edited), wholeHtml(text, flags));
    EXPECT_GE(edited.reused + 1, edited.segments);
    const size_t definition = text.find("[ref 500]: https://example.org/500");
    ASSERT_NE(definition, std::string::npos);
    text.insert(definition + 34, "?v=2");
    EXPECT_EQ(segmentedHtml(text, flags, &redefined), wholeHtml(text, flags));
    EXPECT_GE(redefined.reused + 2, redefined.segments);
}

// A definition used in every section (links, notes, a figure) changed: the HTML is the whole
// text's, and while the definition has no attributes only the segment that holds it is
// converted again.
TEST(MmdSegments, DefinitionUsedAllOverChangedConvertsItsOwnSegment) {
    struct Case {
        const char* name;
        const char* before;  // the definitions at the end of the text
        const char* after;
        bool alike;  // the other segments are taken from the cache
        unsigned long more = 0;
    };
    const Case cases[] = {
        {"address", "[shared]: https://example.org/a\n[img]: /p.png\n",
         "[shared]: https://example.org/b\n[img]: /p.png\n", true},
        {"title added", "[shared]: https://example.org/a\n[img]: /p.png\n",
         "[shared]: https://example.org/a \"A title\"\n[img]: /p.png 'Pic'\n", true},
        {"title taken out", "[shared]: /a 'T'\n[img]: /p.png \"P\"\n",
         "[shared]: /a\n[img]: /p.png\n", true},
        {"escaped characters", "[shared]: /a\n[img]: /p.png\n",
         "[shared]: </a b?x=1&y=\"2\"> \"Tom & 'Jerry' <b>\"\n[img]: /p\\_q\\[1\\].png\n", true},
        {"entities and letters beyond ASCII", "[shared]: /a\n[img]: /p.png\n",
         "[shared]: /&auml;/\xc3\xa9 \"&copy; \xe2\x80\x9cq\xe2\x80\x9d\"\n[img]: /p.png\n", true},
        {"a script address", "[shared]: /a\n[img]: /p.png\n",
         "[shared]: JavaScript:alert(1)\n[img]: \tjavascript:x\n", true},
        {"one address, two titles", "[shared]: /a 'One'\n[img]: /a \"Two\"\n",
         "[shared]: /b 'One'\n[img]: /b (Three)\n", true},
        {"attributes added", "[shared]: /a\n[img]: /p.png\n",
         "[shared]: /a class=c\n[img]: /p.png width=20px id=pic\n", false},
        {"attributes taken out", "[shared]: /a class=c\n[img]: /p.png width=20px\n",
         "[shared]: /b\n[img]: /p.png\n", false},
        {"taken out", "[shared]: /a\n[img]: /p.png\n", "[img]: /p.png\n", false},
        {"e-mail addresses obfuscated", "[shared]: mailto:a@example.org\n[img]: /p.png\n",
         "[shared]: mailto:b@example.org\n[img]: /p.png\n", false, mmd::EXT_OBFUSCATE},
    };
    for (const Case& c : cases) {
        const unsigned long flags = mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_SMART | c.more;
        std::string body;
        for (int i = 0; body.size() < 200 * 1024; ++i) {
            const std::string n = std::to_string(i);
            body += "## Section " + n + "\n\nA [shared link][shared] and a note[^s" + n +
                    "], [Shared] again.\n\n[^s" + n + "]: The note's [link][shared].\n\n" +
                    "![pic][img]\n\nAnd ![an image][img] in a line.\n\n";
        }
        const std::string before = body + c.before, after = body + c.after;
        mmd::detail::clearSegmentCache();
        SegmentStats cold, changed;
        EXPECT_EQ(segmentedHtml(before, flags, &cold), wholeHtml(before, flags)) << c.name;
        ASSERT_TRUE(cold.segmented) << c.name;
        ASSERT_GT(cold.segments, 20u) << c.name;
        EXPECT_EQ(segmentedHtml(after, flags, &changed), wholeHtml(after, flags)) << c.name;
        ASSERT_TRUE(changed.segmented) << c.name;
        // (The changed line may start a segment of its own.)
        if (c.alike) {
            EXPECT_GE(changed.reused + 2, changed.segments) << c.name;
        } else {
            EXPECT_LT(changed.reused, changed.segments / 2) << c.name;
        }
        // And back: the parts stand for the first values too.
        EXPECT_EQ(segmentedHtml(before, flags), wholeHtml(before, flags)) << c.name;
    }
}

// Many different texts: the cache drops the least recently used parts and keeps its bound.
TEST(MmdSegments, CacheStaysWithinItsBound) {
    const unsigned long flags = mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_SMART;
    mmd::detail::clearSegmentCache();
    for (int doc = 0; doc < 16; ++doc) {
        std::string text;
        for (int i = 0; text.size() < 300 * 1024; ++i)
            text += "## Text " + std::to_string(doc) + " part " + std::to_string(i) +
                    "\n\nSome *prose* for it.\n\n";
        segmentedHtml(text, flags);
        EXPECT_LE(mmd::detail::segmentCacheBytes(), 8u * 1024 * 1024);
    }
}

// Conversions on several threads share the cache and still give the whole text's HTML.
TEST(MmdSegments, ThreadsShareTheCache) {
    mmd::detail::clearSegmentCache();
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &mismatches] {
            Generator gen(unsigned(7 + t % 2));  // two pairs of threads convert the same texts
            std::vector<std::string> parts = gen.document();
            const unsigned long flags = mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_SMART;
            for (int round = 0; round < 30; ++round) {
                gen.edit(parts);
                const std::string text = joined(parts);
                if (segmentedHtml(text, flags, nullptr, true) != wholeHtml(text, flags))
                    ++mismatches[size_t(t)];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
