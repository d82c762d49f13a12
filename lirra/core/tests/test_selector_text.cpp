// Style-rule selectors as text: readers and splitters, the checks and their messages, the
// bogus-combinator and line-break scans, normalisation into output form and the resolution of
// "&" against the enclosing rule's selectors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval/selector_text.h"
#include "util/text.h"

namespace lirra::eval {
namespace {

// Copies views into owned strings so that a whole result can be compared with a braced list in one
// EXPECT_EQ.
template <class Views>
std::vector<std::string> strings(const Views& v) {
    return {v.begin(), v.end()};
}
using Strings = std::vector<std::string>;

// A text without a top-level comma is one piece, held in place, whatever commas it nests.
TEST(SelectorTextScan, CommaPiecesKeepTheirText) {
    // Pieces keep the blanks around them ("b " below), and an empty text or a lone "," still gives
    // empty pieces. In "a), b" the unmatched ")" keeps the later comma from splitting, so the text
    // stays whole.
    const struct {
        std::string_view text;
        Strings pieces;
    } cases[] = {
        {"a", {"a"}},
        {"", {""}},
        {":is(a, b)", {":is(a, b)"}},
        {"[x=','] a", {"[x=','] a"}},
        {"a), b", {"a), b"}},
        {"a,b ,:is(c,d)", {"a", "b ", ":is(c,d)"}},
        {",", {"", ""}},
    };
    for (const auto& c : cases) {
        const TextPieces pieces = split_top_level_commas(c.text);
        EXPECT_EQ(strings(pieces), c.pieces) << c.text;
        // Must stop the test on a mismatch, since the loop indexes c.pieces by the size of the
        // actual result.
        ASSERT_EQ(pieces.size(), c.pieces.size()) << c.text;
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i], c.pieces[i]) << c.text;
            // Pieces are views into the text they came from.
            EXPECT_TRUE(pieces[i].data() >= c.text.data() &&
                        pieces[i].data() + pieces[i].size() <= c.text.data() + c.text.size())
                << c.text;
        }
    }
}

TEST(SelectorTextScan, SplittersAndParentReferences) {
    EXPECT_EQ(strings(split_top_level_commas("a, b")), (Strings{"a", " b"}));
    EXPECT_EQ(split_top_level_commas(":is(a, b), c").size(), 2u);
    EXPECT_EQ(split_top_level_commas("[x=','], a").size(), 2u);
    EXPECT_EQ(split_top_level_commas("a), b").size(), 1u);
    EXPECT_EQ(split_top_level_commas("").size(), 1u);

    // Writes the same "|>|" for whichever combinator was found, so these cases pin where
    // combinators stand and how many there are, not which they are: "a + > b" becomes
    // "[a]|>||>|[b]". A descendant blank is no entry of its own, so "a b" stays one piece.
    auto components = [](std::string_view t) {
        std::string out;
        for (const ComponentEntry& e : split_selector_components(t))
            out += e.combinator ? std::string("|>|") : "[" + std::string(e.piece) + "]";
        return out;
    };
    EXPECT_EQ(components("a > b"), "[a]|>|[b]");
    EXPECT_EQ(components("> a"), "|>|[a]");
    EXPECT_EQ(components("a + > b"), "[a]|>||>|[b]");
    EXPECT_EQ(components("a >"), "[a]|>|");
    EXPECT_EQ(components("a b"), "[a b]");

    // One "&" outside parentheses gives no pieces, and the nested one in ":not(&) &" does not add
    // to it. Two give the texts around them: "& + &" yields an empty text, " + " and an empty
    // text.
    EXPECT_FALSE(find_parent_selector_refs("&"));
    EXPECT_FALSE(find_parent_selector_refs("&.a"));
    EXPECT_FALSE(find_parent_selector_refs(":not(&) &"));
    EXPECT_EQ(strings(*find_parent_selector_refs("& + &")), (Strings{"", " + ", ""}));
    // Despite the name, a "&" inside parentheses counts here; a quoted or escaped one does not.
    EXPECT_TRUE(has_top_level_parent_ref(":not(&)"));
    EXPECT_FALSE(has_top_level_parent_ref("[x='&'] a"));
    EXPECT_FALSE(has_top_level_parent_ref("a\\&"));
    // Replacement joins the texts directly, so "&-suffix" with ".a" becomes ".a-suffix". The
    // quoted "&" in the attribute stays as written.
    EXPECT_EQ(replace_parent_refs("&:hover", ".a"), ".a:hover");
    EXPECT_EQ(replace_parent_refs("[data-x='&'] &", ".a"), "[data-x='&'] .a");
    EXPECT_EQ(replace_parent_refs("&-suffix", ".a"), ".a-suffix");
}

TEST(SelectorTextScan, EscapesIdentifiersAndTrimming) {
    // A refused escape comes back as {0, 0}. A second value of 0 can't be mistaken for success,
    // because an escape that was read ends after index 0.
    auto read = [](std::string_view t) {
        std::vector<char32_t> cps = util::collect_chars(t);
        std::optional<EscapedChar> e = read_escaped_char(cps, 0);
        return e ? std::pair<char32_t, size_t>{e->c, e->next} : std::pair<char32_t, size_t>{0, 0};
    };
    // The blank after the hex digits belongs to the escape: backslash, "4", "1" and the blank fill
    // indices 0 to 3, so reading goes on at 4. Zero and values above 0x10FFFF turn into U+FFFD,
    // while a backslash before a line break or at the end is refused.
    EXPECT_EQ(read("\\41 x"), (std::pair<char32_t, size_t>{'A', 4}));
    EXPECT_EQ(read("\\0").first, 0xFFFDu);
    EXPECT_EQ(read("\\110000").first, 0xFFFDu);
    EXPECT_EQ(read("\\\nx").second, 0u);
    EXPECT_EQ(read("\\").second, 0u);

    // Gives the index just past the identifier, or -1 if none starts at 0. In "\31 x" the blank
    // ends the escape and "x" carries the name on, hence 5.
    auto ident = [](std::string_view t) {
        std::vector<char32_t> cps = util::collect_chars(t);
        auto [ok, end] = scan_identifier(cps, 0);
        return ok ? static_cast<int>(end) : -1;
    };
    EXPECT_EQ(ident("--"), 2);
    EXPECT_EQ(ident("-a-b c"), 4);
    EXPECT_EQ(ident("\\31 x"), 5);
    EXPECT_EQ(ident("1a"), -1);
    EXPECT_EQ(ident("-1"), -1);
    EXPECT_EQ(ident("-"), -1);

    // A trailing blank must stay when it ends a hex escape or is itself escaped, or the selector
    // would change meaning. In the last "a" case the two backslashes escape each other, so the
    // blank after them is plain and goes.
    EXPECT_EQ(trim_css_whitespace("a  "), "a");
    EXPECT_EQ(trim_css_whitespace("  \\41 "), "\\41 ");
    EXPECT_EQ(trim_css_whitespace("a\\ "), "a\\ ");
    EXPECT_EQ(trim_css_whitespace("a\\\\ "), "a\\\\");
    EXPECT_EQ(trim_css_whitespace(" \n "), "");
}

TEST(SelectorTextChecks, AttributeBodies) {
    // Bodies are the text between the brackets, and an empty message means accepted. In "ns|a|=b"
    // the first "|" ends the namespace and the second belongs to the operator. Messages are
    // compared exactly, including the capital that sets "Expected" apart from "expected".
    const std::pair<const char*, const char*> cases[] = {
        {"href", ""},         {"a=b i", ""},           {"a='b' s", ""},
        {"*|a", ""},          {"|a=b", ""},            {"ns|a|=b", ""},
        {" a = 'b'", ""},     {"a=b i ", "expected \"]\"."},
        {"a b", "Expected \"]\"."}, {"a~b", "expected \"=\"."}, {"=b", "Expected identifier."},
        {"*x", "expected \"|\"."},  {"", "Expected identifier."}, {"a=", "Expected identifier."},
        {"a=1", "Expected identifier."},
    };
    for (const auto& [body, message] : cases) {
        std::vector<char32_t> cps = util::collect_chars(body);
        EXPECT_EQ(check_attribute_selector_body(cps).value_or(""), message) << body;
    }
}

TEST(SelectorTextChecks, PlainCssValidity) {
    struct Case {
        const char* text;
        const char* message;
        size_t position;
    };
    // Positions count from 0 in the whole text: in ":not(a < b)" the "<" is at 7. Inside checked
    // parentheses, a bad character after some selector text asks for ")", while one at the very
    // start asks for a selector. The arguments of ":foo" are accepted as they are, and a bad
    // attribute is reported at its "[", so "a[x~y]" gives 1.
    const Case cases[] = {
        {"a < b", "expected selector.", 2},
        {":not(a < b)", "expected \")\".", 7},
        {":not(@a)", "expected selector.", 5},
        {":nth-child(2n of a@b)", "expected \")\".", 18},
        {":foo(a@b)", "", 0},
        {"a[x=y]", "", 0},
        {"a[x~y]", "expected \"=\".", 1},
        {"::slotted(a $b)", "expected \")\".", 12},
        {"a, $b", "expected selector.", 3},
    };
    for (const Case& c : cases) {
        std::optional<SelectorCheckError> e = is_valid_css_selector_text(c.text);
        EXPECT_EQ(e ? e->message : "", c.message) << c.text;
        // The position is compared just for failures; the 0 in accepted rows is a filler.
        if (e) {
            EXPECT_EQ(e->position, c.position) << c.text;
        }
    }
}

TEST(SelectorTextChecks, ContinuedChecksAndTheirErrors) {
    std::vector<char32_t> text = util::collect_chars("a, $b");
    // The "$" stands at index 3 and is reported at 14, which is 10 + 1 + 3. It follows a comma, so
    // a selector is expected; in "a b $c" below it follows selector text, so the message asks for
    // ")".
    std::optional<SelectorCheckError> e = validate_selector_text_from(text, 10, 2);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, "expected selector.");
    EXPECT_EQ(e->position, 14u);
    std::vector<char32_t> later = util::collect_chars("a b $c");
    EXPECT_EQ(validate_selector_text_from(later, 0, 2)->message, "expected \")\".");
    EXPECT_EQ(expected_identifier_error().message, "Expected identifier.");
    EXPECT_EQ(expected_bracket_error().message, "expected \"]\".");
    EXPECT_EQ(expected_bracket_error().line, 0u);
    EXPECT_EQ(trimmed_copy("\t a b \n"), "a b");
}

TEST(SelectorTextChecks, BogusCombinatorsAndLineBreaks) {
    // True means bogus. One leading or trailing combinator passes at the top level but not inside
    // ":is", and ":has" accepts a leading one. Doubled combinators are bogus at either depth, and
    // quoted ones are ignored. Both flags are false throughout, so their effect is not covered
    // here.
    EXPECT_TRUE(check_selector_combinators("a > > b", false, false));
    EXPECT_FALSE(check_selector_combinators("a >", false, false));
    EXPECT_FALSE(check_selector_combinators("> a", false, false));
    EXPECT_TRUE(check_selector_combinators(":is(a >)", false, false));
    EXPECT_FALSE(check_selector_combinators(":has(> a)", false, false));
    EXPECT_TRUE(check_selector_combinators(":is(> a)", false, false));
    EXPECT_TRUE(check_selector_combinators("a:not(b, c + ~ d)", false, false));
    EXPECT_FALSE(check_selector_combinators("[x='> >'] a", false, false));

    using Flags = SelectorLineBreaks;
    // There is one flag for each non-empty piece, so "a,\n,\nb" has two. A line break inside or
    // after a piece marks the following one: "a\nb, c" flags "c". A break before the first piece
    // marks nothing, and passing true drops the break that stands just before a comma.
    EXPECT_EQ(selector_line_breaks("a,\nb", false), (Flags{0, 1}));
    EXPECT_EQ(selector_line_breaks("a\nb, c", false), (Flags{0, 1}));
    EXPECT_EQ(selector_line_breaks("a\n, b", false), (Flags{0, 1}));
    EXPECT_EQ(selector_line_breaks("a\n, b", true), (Flags{0, 0}));
    EXPECT_EQ(selector_line_breaks("a,\n,\nb", false), (Flags{0, 1}));
    EXPECT_EQ(selector_line_breaks("a, b, c", false), (Flags{0, 0, 0}));
    EXPECT_EQ(selector_line_breaks("\na, b", false), (Flags{0, 0}));
}

TEST(SelectorTextNormalization, OutputForm) {
    // A blank that ends an escape has to survive, as in "\31 23", but "#\61 bc" decodes to "#abc"
    // because "a" needs no escape. A line break after a comma is kept without its indentation.
    // "::part" loses just its leading blank, while ":not" and ":slotted" arguments are trimmed at
    // both ends.
    const std::pair<const char*, const char*> cases[] = {
        {"a   >b", "a > b"},
        {"a>\n\tb", "a > b"},
        {"a  b", "a b"},
        {"  .a  ", ".a"},
        {"\\31 23", "\\31 23"},
        {"a\\ ", "a\\ "},
        {":is(a,\n  b)", ":is(a,\nb)"},
        {":not( a )", ":not(a)"},
        {"::slotted( a )", "::slotted(a)"},
        {"::part( a )", "::part(a )"},
        {"[x]b", "[x] b"},
        {"a*", "a*"},
        {"ns|a", "ns|a"},
        {"*|a", "*|a"},
        {"[a=b", "[a=b"},
        {"[a = 'b' i", "[a=b i"},
        {"50%", "50%"},
        {"a:HOVER ", "a:HOVER"},
        {"a+b~c", "a + b ~ c"},
        {".a\\:b  c", ".a\\:b c"},
        {"#\\61 bc", "#abc"},
        {"&-x .y", "&-x .y"},
        {":nth-child( 2N + 1 )", ":nth-child(2n+1)"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_selector_text(in), out) << in;

    // A simple text comes back unchanged, letter case included; the doubled blank in "a  b" needs
    // rewriting, so that one is not simple.
    PreparedSelector simple = prepare_selector_text("a:HOVER");
    EXPECT_TRUE(simple.simple);
    EXPECT_EQ(simple.text, "a:HOVER");
    PreparedSelector percent = prepare_selector_text("50%");
    EXPECT_TRUE(percent.simple);
    EXPECT_TRUE(percent.has_percent);
    EXPECT_FALSE(prepare_selector_text("a  b").simple);

    // Quotes go when the content can stand as an identifier. A leading digit, an escape or unlike
    // quotes leave the value untouched.
    EXPECT_EQ(unquote_attribute_value("'abc'"), "abc");
    EXPECT_EQ(unquote_attribute_value("'1a'"), "'1a'");
    EXPECT_EQ(unquote_attribute_value("\"a\\62\""), "\"a\\62\"");
    EXPECT_EQ(unquote_attribute_value("'a\""), "'a\"");
}

TEST(ParentResolution, AgainstEachParent) {
    // Folds the outcome into plain strings: a failure becomes one "error: " entry, and a result
    // with a line break gets " [nl]" appended.
    auto resolve = [](Strings parents, std::string_view piece, std::vector<uint8_t> parent_flags = {},
                      std::vector<uint8_t> own = {}) {
        SelectorTextList out;
        // Needs setting before the call, since the loop below reads a flag for each resulting
        // text.
        out.track_line_breaks = true;
        ParentContext ctx{parents, parent_flags, own};
        Status st = resolve_against_parents(ctx, 0, piece, out);
        if (!st) return Strings{"error: " + st.error().message};
        Strings texts = out.texts;
        for (size_t i = 0; i < texts.size(); ++i)
            if (out.line_breaks[i]) texts[i] += " [nl]";
        return texts;
    };
    EXPECT_EQ(resolve({".a"}, ".b"), (Strings{".a .b"}));
    // A result is marked when either the piece's own flag or its parent's flag is set; empty flag
    // lists count as no break.
    EXPECT_EQ(resolve({".a"}, ".b", {}, {1}), (Strings{".a .b [nl]"}));
    EXPECT_EQ(resolve({".a", ".b"}, ".c", {0, 1}), (Strings{".a .c", ".b .c [nl]"}));
    EXPECT_EQ(resolve({".a"}, "&-x"), (Strings{".a-x"}));
    // The first "&" varies slowest, so two parents give 2 x 2 = 4 results in this order.
    EXPECT_EQ(resolve({".a", ".b"}, "& + &"),
              (Strings{".a + .a", ".a + .b", ".b + .a", ".b + .b"}));
    // A parent ending in a combinator has no compound for ".b" to attach to. With a blank after
    // the "&", as in "& .b" below, the same parent is fine. The message shows the parent trimmed.
    EXPECT_EQ(resolve({".a >"}, "&.b"),
              (Strings{"error: Selector \".a >\" can't be used as a parent in a compound "
                       "selector."}));
    EXPECT_EQ(resolve({".a > "}, "&.b"),
              (Strings{"error: Selector \".a >\" can't be used as a parent in a compound "
                       "selector."}));
    EXPECT_EQ(resolve({".a >"}, "& .b"), (Strings{".a > .b"}));
    EXPECT_EQ(resolve({"ul"}, ":not(&)"), (Strings{":not(ul)"}));
    // A "&" in arguments takes the whole parent list, giving one result instead of one per parent,
    // and no parent is put in front.
    EXPECT_EQ(resolve({".a", ".b"}, ":not(&-x)"), (Strings{":not(.a-x, .b-x)"}));
    EXPECT_EQ(resolve({"ul"}, ":not(&:hover)"), (Strings{":not(ul:hover)"}));
    // A "&" in an attribute value is no reference, quoted or not, so the parent is prefixed as for
    // any plain piece.
    EXPECT_EQ(resolve({".a"}, "[data-x='&']"), (Strings{".a [data-x=\"&\"]"}));
    EXPECT_EQ(resolve({".a"}, "[x=&]"), (Strings{".a [x=&]"}));

    EXPECT_EQ(substitute_parent_in_arguments(Strings{".a", ".b"}, ":not(&-x)").value_or(""),
              ":not(.a-x, .b-x)");
    // No text comes back for "&.c" inside the arguments, nor when another "&" stands outside them.
    EXPECT_FALSE(substitute_parent_in_arguments(Strings{".a"}, ":is(&.c)"));
    EXPECT_FALSE(substitute_parent_in_arguments(Strings{".a"}, "& :is(&)"));
}

TEST(ParentResolution, WithoutImplicitNesting) {
    auto resolve = [](Strings parents, std::string_view child) {
        SelectorTextList out;
        Status st = resolve_without_nesting(parents, {}, child, false, out);
        if (!st) return Strings{"error: " + st.error().message};
        return out.texts;
    };
    EXPECT_EQ(resolve({".a", ".b"}, "&:hover"), (Strings{".a:hover", ".b:hover"}));
    // Without a "&" the child stands alone, where the resolver above would give ".a .c"; a written
    // "&" is still replaced.
    EXPECT_EQ(resolve({".a"}, ".c"), (Strings{".c"}));
    EXPECT_EQ(resolve({".a", ".b"}, ":is(&)"), (Strings{":is(.a, .b)"}));
}

}  // namespace
}  // namespace lirra::eval
