// The selector model and the selector text routines it is built from: the parser, equality and
// hashing, the leading form, the pseudo-argument rewrites, argument validation and the
// compressed text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "arena/arena.h"
#include "selector/model.h"
#include "selector/normalize.h"
#include "selector/parse.h"
#include "selector/pseudo.h"
#include "selector/validate.h"
#include "util/text.h"

namespace lirra::selector {
namespace {

// One complex selector written back: each simple selector as kind:text.
std::string dump_complex(const ComplexSelector& c) {
    // For "a > b" this builds "[1:a;][>1:b;]": one bracket per compound, with the combinators that
    // lead to it written first. The digit is the SimpleKind value cast to int, so reordering that
    // enum changes the expected strings in kParserCases.
    std::string out;
    for (const SelectorComponent& comp : c.components) {
        out += '[';
        for (Combinator k : comp.combinators) out += combinator_char(k);
        // A universal selector prints its namespace rather than its text, which keeps an absent
        // namespace apart from an empty one: "*" gives "0:*;" while "|*" gives "0:ns=;".
        for (const SimpleSelector& s : comp.compound)
            out += std::to_string(static_cast<int>(s.kind)) + ":" +
                   (s.kind == SimpleKind::Universal ? (s.ns ? "ns=" + *s.ns : "*") : s.text) + ";";
        out += ']';
    }
    // Trailing combinators go outside the brackets, so "a >" ends in "]>" and a lone ">" with no
    // components dumps as just ">".
    for (Combinator k : c.trailing_combinators) out += combinator_char(k);
    return out;
}

// The list written back: complex selectors joined by " | ".
std::string dump(std::string_view text) {
    std::optional<SelectorList> list = parse_selector(text);
    // A text that does not parse becomes the word "none", so the tables can hold failures and
    // results in the same string column.
    if (!list) return "none";
    std::string out;
    for (const ComplexSelector& c : *list) {
        if (!out.empty()) out += " | ";
        out += dump_complex(c);
    }
    return out;
}

// Takes the result of parsing one complex selector, so fresh, kept and shared parses can be
// compared as strings, failures included.
std::string dump_parsed(const std::optional<ComplexSelector>& c) {
    return c ? dump_complex(*c) : "none";
}

// A compilation's stack budget on the calling thread while it lives.
class SelectorParseBudget {
  public:
    // The stack position is read here, on the thread that creates the object, and what
    // arena::enter returns is held until the destructor hands it back.
    explicit SelectorParseBudget(std::optional<size_t> limit)
        : previous_(arena::enter(arena::current_stack_position(), limit)) {}
    // Restoring the saved budget comes before leaving, and both run on scope exit, so a test that
    // returns early still unwinds the compilation.
    ~SelectorParseBudget() {
        arena::restore(previous_);
        arena::leave();
    }

  private:
    StackBudget previous_;
};

// Each row is an input and its dump. Empty pieces between commas are dropped, so "a,, b" gives two
// selectors, but a text with nothing else in it gives "none". Attribute values lose their quotes
// when they are plain identifiers: 'b' becomes b, while '1' and '--x' stay quoted, now in double
// quotes. An unclosed pseudo argument still parses, whereas an unclosed "[a" does not.
const std::pair<const char*, const char*> kParserCases[] = {
    {"a, b", "[1:a;] | [1:b;]"},
    {"a,, b", "[1:a;] | [1:b;]"},
    {"a,", "[1:a;]"},
    {",a", "[1:a;]"},
    {"", "none"},
    {" , ", "none"},
    {"a[title='x,y'], b", "[1:a;5:[title=\"x,y\"];] | [1:b;]"},
    {":is(a, b), c", "[6::is(a, b);] | [1:c;]"},
    {"a > b", "[1:a;][>1:b;]"},
    {"> a", "[>1:a;]"},
    {"a >", "[1:a;]>"},
    {"a + ~ b", "[1:a;][+~1:b;]"},
    {">", ">"},
    {"a.b#c%d", "[1:a;2:b;3:c;4:d;]"},
    {"a &", "none"},
    {"a(b)", "none"},
    {"svg|rect, *|rect, |rect", "[1:svg|rect;] | [1:*|rect;] | [1:|rect;]"},
    {"svg|*, *|*, |*, *", "[0:ns=svg;] | [0:ns=*;] | [0:ns=;] | [0:*;]"},
    {":nth-child(2n + 1", "[6::nth-child(2n + 1;]"},
    {"[a", "none"},
    {".\\31 23", "[2:\\31 23;]"},
    {"#\\61 bc", "[3:abc;]"},
    {"#a\\:b", "[3:a\\:b;]"},
    {".1a", "[2:1a;]"},
    {"[ a = 'b' ]", "[5:[a=b];]"},
    {"[a='1']", "[5:[a=\"1\"];]"},
    {"[a='--x']", "[5:[a=\"--x\"];]"},
    {"[a=b I]", "[5:[a=b I];]"},
    {"[a=b xy]", "[5:[a=b xy];]"},
    {"[lang|='en' i]", "[5:[lang|=en i];]"},
    {"[a]", "[5:[a];]"},
    {"a:NOT(.b,.c)", "[1:a;6::NOT(.b, .c);]"},
};

TEST(SelectorParser, ListsComponentsAndSimpleSelectors) {
    // dump returns a std::string, so the comparison with the table's const char* is by content and
    // not by pointer.
    for (const auto& [text, expected] : kParserCases) EXPECT_EQ(dump(text), expected) << text;
}

// The kept parse gives what parsing afresh gives, copied or shared, when it parses and when it
// answers from what it kept (and outside a compilation, where nothing is kept), for every part
// of the parser's texts (pieces that fail to parse included).
TEST(SelectorParser, KeptParsesMatchParsingAfresh) {
    // Turns a null pointer into nullopt and copies the pointee out, so the shared form can go
    // through dump_parsed like the other two.
    auto shared = [](const std::string& part) -> std::optional<ComplexSelector> {
        std::shared_ptr<const ComplexSelector> p = parse::parse_selector_text_shared(part);
        if (!p) return std::nullopt;
        return *p;
    };
    for (bool in_compilation : {true, false}) {
        // Declared inside the loop so that the budget is destroyed at the end of the first pass;
        // otherwise the second pass would still run within a compilation.
        std::optional<SelectorParseBudget> budget;
        // emplace builds the budget in place. A temporary moved in would run its destructor as
        // well and leave the compilation twice.
        if (in_compilation) budget.emplace(std::nullopt);  // answers are kept within one only
        // The second round asks for the same texts again, which is when a kept answer can be
        // returned instead of a new parse.
        for (int round = 0; round < 2; ++round)
            for (const auto& [text, expected] : kParserCases) {
                std::vector<std::string> parts = parse::split_selector_list(text);
                // The whole text is added beside its pieces, so the single-selector parser also
                // sees inputs with top-level commas, such as "a, b".
                parts.push_back(text);
                for (const std::string& part : parts) {
                    const std::string fresh = dump_parsed(parse::parse_selector_text(part));
                    EXPECT_EQ(dump_parsed(parse::parse_selector_text_kept(part)), fresh)
                        << "round " << round << ": " << part;
                    EXPECT_EQ(dump_parsed(shared(part)), fresh) << "round " << round << ": " << part;
                }
            }
    }
}

TEST(SelectorParser, IdentifierAndStringEscapes) {
    // Hex 31 is the digit 1, which cannot start an identifier unescaped, so the escape stays. Hex
    // 61 on the next line is the letter a, so it is decoded and the space that ended the escape
    // goes with it.
    EXPECT_EQ(parse::unescape_identifier("\\31 23"), "\\31 23");
    EXPECT_EQ(parse::unescape_identifier("\\61 bc"), "abc");
    EXPECT_EQ(parse::unescape_identifier("a\\.b"), "a\\.b");
    // A digit right after a leading hyphen cannot stand unescaped either.
    EXPECT_EQ(parse::unescape_identifier("-\\32 x"), "-\\32 x");
    // A lone backslash at the end becomes U+FFFD, spelled here as its three UTF-8 bytes.
    EXPECT_EQ(parse::unescape_identifier("a\\"), "a\xEF\xBF\xBD");
    // Three string rules in one input: \41 and its space become A, a backslash before a newline
    // vanishes with the newline, and a final backslash is kept.
    EXPECT_EQ(parse::unescape_css_string("\\41 b\\\nc\\"), "Abc\\");
    EXPECT_TRUE(parse::is_plain_identifier("-a1"));
    EXPECT_FALSE(parse::is_plain_identifier("-"));
    EXPECT_FALSE(parse::is_plain_identifier("--a"));
    EXPECT_FALSE(parse::is_plain_identifier("1a"));
    EXPECT_FALSE(parse::is_plain_identifier(""));
}

TEST(SelectorModel, EqualityHashingAndText) {
    // Returns a copy, since the list it indexes is a temporary. value() throws if the text does
    // not parse, so a bad input fails the test.
    auto one = [](std::string_view t) { return parse_selector(t).value()[0]; };
    // The four universal forms are pairwise different and write back as written.
    const char* universals[] = {"*", "|*", "*|*", "ns|*"};
    for (const char* a : universals) {
        EXPECT_EQ(complex_to_css(one(a)), a);
        // Covers every ordered pair, each form with itself included; equality is expected exactly
        // when the two texts match.
        for (const char* b : universals)
            EXPECT_EQ(complex_selector_eq(one(a), one(b)), std::string(a) == b) << a << " " << b;
    }
    EXPECT_FALSE(complex_selector_eq(one(".a"), one("[class=a]")));
    EXPECT_FALSE(complex_selector_eq(one(".a"), one(".A")));
    // Spacing around a combinator must not affect equality, and equal selectors must hash alike or
    // hashed lookups would miss them.
    for (const char* t : {"a>b", "a  >  b"}) {
        EXPECT_TRUE(complex_selector_eq(one(t), one("a > b"))) << t;
        EXPECT_EQ(hash_complex_selector(one(t)), hash_complex_selector(one("a > b")));
        EXPECT_EQ(complex_to_css(one(t)), "a > b");
    }
    EXPECT_NE(hash_complex_selector(one("a b")), hash_complex_selector(one("a > b")));
    EXPECT_EQ(complex_to_css(one("a ~ + b")), "a ~ + b");
    EXPECT_EQ(complex_to_css(one("a > b >")), "a > b >");
    // The leading form and back gives the same selector, and the leading form writes the same text.
    for (const char* t : {">", "a", "> a + b ~ c >", "a b", "> > ns|*%p#i.c::x a > >",
                          "|* [x=y]:is(a, b) ~ *"}) {
        // The inputs include doubled leading and trailing combinators and a lone ">", where a
        // conversion could most easily lose or move one.
        ComplexSelector c = one(t);
        EXPECT_TRUE(complex_selector_eq(from_leading_form(to_leading_form(c)), c)) << t;
        EXPECT_EQ(complex_parts_to_css(to_leading_form(c)), complex_to_css(c)) << t;
    }
    ComplexParts only = to_leading_form(one(">"));
    EXPECT_EQ(only.leading_combinators.size(), 1u);
    EXPECT_TRUE(only.parts.empty());
}

TEST(SelectorModel, PseudoAndNamespaceQueries) {
    // Takes the first simple selector of the first compound, so the text must contain at least one
    // compound; a lone ">" has no component to index.
    auto simple = [](std::string_view t) { return parse_selector(t).value()[0].components[0].compound[0]; };
    // These names count as pseudo-elements with a single colon too, and in any letter case.
    for (const char* t : {":before", "::before", ":FIRST-LINE"}) EXPECT_TRUE(is_pseudo_element(simple(t))) << t;
    EXPECT_FALSE(is_pseudo_element(simple(":first-child")));
    EXPECT_TRUE(is_matches_like_pseudo(simple(":-webkit-any(.a)")));
    EXPECT_TRUE(is_matches_like_pseudo(simple(":IS(.a)")));
    EXPECT_FALSE(is_matches_like_pseudo(simple(":-o-any(.a)")));
    EXPECT_TRUE(is_pseudo_element(simple("::-webkit-any(.a)")));
    // The colons are ignored but letter case is not, as the next check shows.
    EXPECT_TRUE(same_pseudo_ignoring_colons(simple(":before"), simple("::before")));
    EXPECT_FALSE(same_pseudo_ignoring_colons(simple(":Before"), simple(":before")));
    EXPECT_EQ(pseudo_name_lower(simple(":-WebKit-Any(.a)")), "-webkit-any");
    // The split is at the first bar, so later bars stay in the name.
    auto [ns, name] = split_namespace("a|b|c");
    EXPECT_EQ(ns, "a");
    EXPECT_EQ(name, "b|c");
    EXPECT_FALSE(split_namespace("a").first);
    // The match sits in the second compound, so the search has to go past the first component.
    EXPECT_TRUE(list_contains_simple(parse_selector("x > .a, y").value(), simple(".a")));
    EXPECT_FALSE(list_contains_simple({}, simple(".a")));
}

TEST(PseudoArguments, NamesSplittingAndOf) {
    for (const char* n : {"is", "host-context", "slotted", "-webkit-any", "-moz-is", "--any", "x-any"})
        EXPECT_TRUE(is_selector_pseudo_class(n)) << n;
    for (const char* n : {"nth-child", "-", ""}) EXPECT_FALSE(is_selector_pseudo_class(n)) << n;
    std::optional<PseudoArgumentParts> p = split_pseudo_argument(":NOT(.a)");
    ASSERT_TRUE(p);
    // The head keeps its colon and letter case, while the name is lowercased without the colon.
    EXPECT_EQ(p->head, ":NOT");
    EXPECT_EQ(p->name, "not");
    EXPECT_EQ(p->argument, ".a");
    EXPECT_EQ(split_pseudo_argument("::slotted(span)")->name, "slotted");
    EXPECT_FALSE(split_pseudo_argument(":hover"));
    EXPECT_FALSE(split_pseudo_argument(":not(.a"));
    // The argument runs from the first "(" to the final ")", so inner parentheses are not
    // balanced.
    EXPECT_EQ(split_pseudo_argument(":a(b)(c)")->argument, "b)(c");
    // The result is the index of the "o": "2n+1 " fills 0 to 4, giving 5. The keyword needs
    // whitespace or the start before it and something after it, so the "of" ending "proof" is
    // passed over.
    EXPECT_EQ(find_of_keyword("2n+1 of .a"), 5u);
    EXPECT_EQ(find_of_keyword("of .a"), 0u);
    EXPECT_FALSE(find_of_keyword("2n+1 of"));
    EXPECT_FALSE(find_of_keyword("2n+1of .a"));
    EXPECT_EQ(find_of_keyword("proof of x"), 6u);
}

TEST(PseudoArguments, Rewrites) {
    // An empty second column means no rewrite was returned. In ":nth-child(2n+1 of)" no selector
    // follows, so "of" is not taken as the keyword and the whole argument has its spaces stripped,
    // giving "2n+1of".
    const std::pair<const char*, const char*> anb[] = {
        {":nth-child( 2N + 1 )", ":nth-child(2n+1)"},
        {":nth-last-child(Odd  OF  .a , .B )", ":nth-last-child(odd of .a , .B)"},
        {":nth-child(2n+1 of)", ":nth-child(2n+1of)"},
        {":NTH-CHILD(2n)", ""},
        {"::nth-child(2n)", ""},
        {":nth-child()", ""},
        {":nth-child(   )", ""},
        {":nth-of-type(2n)", ""},
    };
    for (const auto& [in, out] : anb) EXPECT_EQ(parse_pseudo_selector(in).value_or(""), out) << in;
    // Commas gain one space, but a newline after a comma is kept and only the indentation behind
    // it goes. A comma inside a quoted attribute value does not split the list.
    const std::pair<const char*, const char*> args[] = {
        {":NOT(.a,.b)", ":NOT(.a, .b)"},
        {":is(.a,\n   .b)", ":is(.a,\n.b)"},
        {":is(.a,\n .b,\n .c)", ":is(.a,\n.b,\n.c)"},
        {":-webkit-any(a>b)", ":-webkit-any(a > b)"},
        {":is(.a ,.b)", ":is(.a, .b)"},
        {":is([x=','],a)", ":is([x=\",\"], a)"},
        {":host(.a)", ""},
        {":current(.a)", ""},
        {":not()", ""},
        {":not(  )", ""},
    };
    for (const auto& [in, out] : args)
        EXPECT_EQ(parse_pseudo_with_selector_arg(in).value_or(""), out) << in;
}

TEST(SelectorValidation, PseudoArguments) {
    // An empty message means the text is accepted. Messages are compared exactly, so the final
    // full stop matters: "ev" fails with one and "evens" without. An empty piece is refused at
    // either end of a list but accepted in the middle, and uppercase ":NOT()" passes where
    // ":not()" does not.
    const std::pair<const char*, const char*> cases[] = {
        {":nth-child(2n+1)", ""},
        {":nth-child( odd )", ""},
        {":nth-child(-n+3 of .a, .b)", ""},
        {":nth-last-child(2 n + 1)", ""},
        {":nth-child(5)", ""},
        {":nth-child(3 of .a)", ""},
        {":nth-child()", "Expected \"n\"."},
        {":nth-child(   )", "Expected \"n\"."},
        {":nth-child(- 3)", "Expected \"n\"."},
        {":nth-child(ev)", "Expected \"even\"."},
        {":nth-child(evens)", "Expected \"even\""},
        {":nth-child(oddly)", "Expected \"odd\""},
        {":nth-child(2n+)", "Expected a number."},
        {":nth-child(2x)", "expected \")\"."},
        {":nth-child(2n+1 xf .a)", "Expected \"of\"."},
        {":nth-child(2n+1 off .a)", "Expected \"of\""},
        {":nth-child(2n+1 of )", "expected selector."},
        {":not()", "expected selector."},
        {":is(  )", "expected selector."},
        {":is(,.a)", "expected selector."},
        {":is(.a,)", "expected selector."},
        {":is(.a,,.b)", ""},
        {":is(.a, :not())", "expected selector."},
        {":NOT()", ""},
        {":slotted()", ""},
        {":-webkit-any()", "expected selector."},
        {"[title=':not()']", ""},
        {"a\\:not()", ""},
        {":nth-child(2n of .a:not())", "expected selector."},
    };
    for (const auto& [text, message] : cases) {
        // The validator works on code points, so the UTF-8 text is converted first.
        std::vector<char32_t> cps = util::collect_chars(text);
        EXPECT_EQ(validate_selector_chars(cps).value_or(""), message) << text;
    }
}

TEST(CompressedSelectorText, Forms) {
    // Arguments are compressed for lowercase names, and in :nth-child just the part after a
    // lowercase "of" changes. The space before an attribute flag goes when a closing quote already
    // ends the value; in "[type=a i]" it must stay or the value would read "ai". The space in "\31
    // 23" ends the hex escape, so dropping it would give a different character.
    const std::pair<const char*, const char*> cases[] = {
        {"a > b", "a>b"},
        {"a>b", "a>b"},
        {"a >b", "a>b"},
        {"a> b", "a>b"},
        {"a ~ b + c", "a~b+c"},
        {"a   b", "a b"},
        {"a b ", "a b"},
        {"a:not(.b, .c)", "a:not(.b,.c)"},
        {"a:NOT(.b, .c)", "a:NOT(.b, .c)"},
        {"::slotted(a > b)", "::slotted(a>b)"},
        {":-webkit-any(a, b)", ":-webkit-any(a,b)"},
        {":nth-child(2n + 1 of .a > .b)", ":nth-child(2n + 1 of .a>.b)"},
        {":nth-child(2n + 1)", ":nth-child(2n + 1)"},
        {":nth-child(2n OF .a > .b)", ":nth-child(2n OF .a > .b)"},
        {":lang( en )", ":lang( en )"},
        {"[data-x='a > b'] > c", "[data-x='a > b']>c"},
        {"a[x='y' s]", "a[x='y's]"},
        {"[type=\"a\" i]", "[type=\"a\"i]"},
        {"[type=a i]", "[type=a i]"},
        {"[type=\"a\"  i]", "[type=\"a\"  i]"},
        {"\\31 23 > a", "\\31 23>a"},
        {":not(:is(a > b, c))", ":not(:is(a>b,c))"},
        {":is(.a ,  .b > .c )", ":is(.a,.b>.c)"},
        {":is(.a,,.b)", ":is(.a,,.b)"},
        {":not(a > b", ":not(a>b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(normalize_selector_text(util::collect_chars(in)), out) << in;
}

}  // namespace
}  // namespace lirra::selector
