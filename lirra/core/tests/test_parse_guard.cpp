// The depth guard over every construct that nests, the release and copy of deep trees and of
// every kind of node, number reading under another locale.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <optional>
#include <variant>

#include "arena/arena.h"
#include "test_parse_support.h"

using namespace lirra;
using namespace lirra::testing;

namespace {

// Feeds the parser sources that repeat one construct thousands of times, to check that the
// thread's stack budget ends them with "Stack Overflow" and that the trees it does admit can be
// copied, dumped and released. ArmedGuard must be alive before the parse for the limit to apply;
// the test of long chains leaves it out and expects success. An overflow stays recorded in the
// budget until the scope ends or a test resets the state. Node copies and locale independence are
// checked separately.
std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Arms the thread's stack guard as the compile driver does, for the scope's lifetime.
class ArmedGuard {
  public:
    ArmedGuard() : previous_(arena::enter(arena::current_stack_position(), std::nullopt)) {}
    // Puts back the budget that enter returned before leaving, so an overflow in this scope does
    // not reach code that runs after it.
    ~ArmedGuard() {
        arena::restore(previous_);
        arena::leave();
    }
    // A copy would run restore and leave a second time for a single enter.
    ArmedGuard(const ArmedGuard&) = delete;
    ArmedGuard& operator=(const ArmedGuard&) = delete;

  private:
    StackBudget previous_;
};

TEST(ParseGuard, EveryNestingConstructIsBounded) {
    const size_t n = 20000;
    // Operator chains belong here as well as brackets, because "1 + 1 + 1" builds ((1 + 1) + 1)
    // and the tree deepens with each term. Many sources are never closed, so the limit has to be
    // met before the end of input, or a different error would come back.
    const std::string cases[] = {
        "a{b: " + repeat("(", n) + "}",
        "a{b: " + repeat("[", n) + "}",
        "a{b: " + repeat("not ", n) + "c}",
        "a{b: " + repeat("-(", n) + "}",
        "a{b: " + repeat("/ ", n) + "1}",
        "a{b: " + repeat("#{", n) + "}",
        "a{b: " + repeat("f(", n) + "}",
        "a{b: \"" + repeat("#{\"", n) + "}",
        "a{b: 1" + repeat(" + 1", n) + "}",
        "a{b: 1" + repeat(" * 1", n) + "}",
        "a{b: 1" + repeat(" or 1", n) + "}",
        "a{b: 1" + repeat(" == 1", n) + "}",
        "a{b: f(a" + repeat("=a", n) + ")}",
        "a{b: if(" + repeat("not (", n) + "}",
        repeat("a{", n),
        repeat("@if 1 {", n),
        repeat("a: {", n),
        "@media " + repeat("(", n) + "{}",
        "@media (a: 1" + repeat(" and 1", n) + ") {}",
        "@supports " + repeat("(", n) + "{}",
        "@supports (a:b)" + repeat(" and (a:b)", n) + "{}",
        "@supports (#{$a}" + repeat(" or (a:b)", n) + ") {}",
        "a{b: U+4?\?-1" + repeat(" - 1", n) + "}",
    };
    for (const std::string& source : cases) {
        // A new guard for each source, since an overflow left from the one before would make this
        // parse fail whatever its depth.
        ArmedGuard guard;
        Result<ast::Stylesheet> r = parser::parse_stylesheet(source, false, false);
        ASSERT_FALSE(r) << source.substr(0, 40);
        EXPECT_EQ(r.error().message, "Stack Overflow") << source.substr(0, 40);
        EXPECT_TRUE(arena::overflowed());
    }
}

TEST(ParseGuard, OverflowIsStickyAndChargesAreReturned) {
    {
        ArmedGuard guard;
        // The results are ignored: what counts is that the carried charge is back at zero however
        // each parse ends.
        for (const char* source : {"a{b: if(style(x): 1 + 2 +)}", "a{b: 1 + 2 * 3 or 4}",
                                   "@supports (a: b) and (c: d) {}", "a{b: f(x=1=2) + }"}) {
            (void)parser::parse_stylesheet(source, false, false);
            EXPECT_EQ(arena::stack_budget().carried, 0u) << source;
        }
        EXPECT_FALSE(arena::overflowed());
        Result<ast::Stylesheet> deep =
            parser::parse_stylesheet("a{b: 1" + repeat(" + 1", 100000) + "}", false, false);
        ASSERT_FALSE(deep);
        EXPECT_EQ(arena::stack_budget().carried, 0u);
        // A lone number needs almost no stack, so its failure shows that the earlier overflow
        // still holds within this scope.
        Scanner s = scan("1");
        Result<ast::Expression> after = parser::parse_expression(s);
        ASSERT_FALSE(after);
        EXPECT_EQ(after.error().message, "Stack Overflow");
    }
    EXPECT_TRUE(parser::parse_stylesheet("a{b: 1 + 1}", false, false));
}

TEST(ParseGuard, TheDeepestAdmittedTreeCopiesAndReleases) {
    ArmedGuard guard;
    // Binary search: low is taken as admitted and high as refused, and neither starting bound is
    // tried. The first probe is 2048 terms, and the loop ends when the bounds are neighbours,
    // leaving the longest accepted chain in low.
    size_t low = 1, high = 4096;
    while (low + 1 < high) {  // the longest chain the guard admits
        size_t mid = (low + high) / 2;
        // A refused probe leaves the overflow recorded, which would fail every later one.
        arena::stack_budget().state = BudgetState::Normal;
        bool ok = parser::parse_stylesheet("a{b: 1" + repeat(" + 1", mid) + "}", false, false).ok();
        (ok ? low : high) = mid;
    }
    arena::stack_budget().state = BudgetState::Normal;
    Result<ast::Stylesheet> r =
        parser::parse_stylesheet("a{b: 1" + repeat(" + 1", low) + "}", false, false);
    ASSERT_TRUE(r) << r.error().message;
    // Both trees are destroyed before the guard, as locals go in reverse order, so copy, dump and
    // release all run at the greatest depth under the armed budget.
    ast::Stylesheet copy = r.value();
    EXPECT_EQ(dump(copy.statements), dump(r.value().statements));
}

// Nodes of each kind are sized for their own kind: a copy must make each with its kind and all of
// its fields, and outlive the tree it was made from.
TEST(ParseGuard, ACopyKeepsEveryKindOfNode) {
    // The top-level order matters: the checks below expect the $v declaration at index 4.
    const std::string source = R"(@use "a" as u with ($c: 1 !default);
@forward "b" as p-* show f, $v;
@import "c", url(d) screen and (color);
@import url(e) supports(display: grid) layer(f);
$v: 1px !default;
@function f($a, $b: 2, $r...) { @while false { $a: 1; } @return $a * $b; }
@mixin m($x...) { @content(1); }
/* a #{$v} note */
a {
  $l: (1, 2 3) [4] (k: v) ();
  b: -$v + u.$c / 2 % 3 #abc "s#{1}" w true null
    f(1, $b: 2, $r...) u.g(3) fn#{1}(3) calc(1px + 2%);
  c: (1) !important;
  c: if(sass($v): 1; not style(--x: 1): 2; (sass(2)) or media(print): 3;
    media(a) and media(b): 4; else: 5);
  c: 1px { d: 1; }
  --p: {x};
  &:hover { e: &; }
  @include m(1) using ($y) { g: $y; }
  @include u.n;
  @extend .x !optional;
  @if $v == 1 { h: 1; } @else if not $v { h: 2; } @else { h: 3; }
  @for $i from 1 through 2 { i: $i; }
  @each $k, $w in (a: 1) { j: $k; }
  @warn "w";
  @debug "d";
  @error "e";
  @media screen and (min-width: 1px), (1px < width <= 2px), not print, screen and #{$c},
    (#{$f}: 1px), (a) or (not (b)) { l: 1; }
  @supports (a: b) and (not (c: d)) and selector(x) and (--e: f) and #{g} { m: 1; }
  @supports (a: b) or (c d) { m: 2; }
  @at-root (without: media) { .y { n: 1; } }
}
@keyframes k { from { o: 1; } }
@font-face { p: 1; }
@counter-style c { q: 1; }
@#{x} y { r: 1; }
@charset "UTF-8";
)";
    Result<ast::Stylesheet> parsed = parser::parse_stylesheet(source, false, false);
    ASSERT_TRUE(parsed) << parsed.error().message << " @" << parsed.error().line << ":"
                        << parsed.error().column;
    // Dumped before the tree is moved out of the result.
    const std::string expected = dump(parsed.value().statements);
    std::optional<ast::Stylesheet> original = std::move(parsed).value();
    ast::Stylesheet copy = *original;
    ASSERT_EQ(copy.statements.size(), original->statements.size());
    for (size_t i = 0; i < copy.statements.size(); ++i) {
        EXPECT_EQ(copy.statements[i].kind(), original->statements[i].kind());
        EXPECT_EQ(copy.statements[i].index(), original->statements[i].index());
    }
    // Destroys the source tree first, so a copy that still pointed into it could not reproduce the
    // dump.
    original.reset();
    EXPECT_EQ(dump(copy.statements), expected);

    // A node answers for its own kind alone.
    const ast::Statement& variable = copy.statements[4];
    ASSERT_EQ(variable.kind(), ast::StatementKind::VariableDeclaration);
    EXPECT_TRUE(variable.is<ast::Statement::VariableDeclaration>());
    EXPECT_FALSE(variable.is<ast::Statement::StyleRule>());
    EXPECT_EQ(variable.as<ast::Statement::StyleRule>(), nullptr);
    ASSERT_NE(variable.as<ast::Statement::VariableDeclaration>(), nullptr);
    EXPECT_EQ(variable.as<ast::Statement::VariableDeclaration>()->name, "v");
    EXPECT_THROW((void)variable.get<ast::Statement::Declaration>(), std::bad_variant_access);
    const ast::Expression& value = variable.get<ast::Statement::VariableDeclaration>().value;
    EXPECT_EQ(value.kind(), ast::ExpressionKind::Number);
    EXPECT_EQ(value.get<ast::Expression::Number>().value, 1);
    EXPECT_THROW((void)value.get<ast::Expression::Variable>(), std::bad_variant_access);
}

// No guard is armed, so chains of up to 200000 terms parse. The real check comes when the three
// results go out of scope: a destructor that recursed once per level could exhaust the stack
// there.
TEST(ParseGuard, LongChainsWithoutTheGuardReleaseWithoutRecursion) {
    Result<ast::Stylesheet> chain =
        parser::parse_stylesheet("a{b: 1" + repeat(" + 1", 200000) + "}", false, false);
    ASSERT_TRUE(chain);
    Result<ast::Stylesheet> supports = parser::parse_stylesheet(
        "@supports (a:b)" + repeat(" or (a:b)", 100000) + "{}", false, false);
    ASSERT_TRUE(supports);
    Result<ast::Stylesheet> media =
        parser::parse_stylesheet("@media (a: 1" + repeat(" and 1", 100000) + ") {}", false, false);
    ASSERT_TRUE(media);
}

// Nested retries of if() and url() stay fast however deep they nest.
TEST(ParseGuard, NestedRetriesStayLinear) {
    ArmedGuard guard;
    // Each level is first tried as a CSS if() or raw url() and then read as a call. If every retry
    // parsed its contents anew, 25 levels would mean 2^25, about 33 million, readings of the x.
    for (const std::string& source :
         {"a{b: " + repeat("if(#{", 25) + "x" + repeat("} ,1)", 25) + "}",
          "a{b: " + repeat("url(#{", 25) + "x" + repeat("} a)", 25) + "}"}) {
        Result<ast::Stylesheet> r = parser::parse_stylesheet(source, false, false);
        EXPECT_TRUE(r) << r.error().message;
    }
}

TEST(ParseGuard, NumbersIgnoreTheHostLocale) {
    // Copied into a string because later setlocale calls may overwrite the returned buffer.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps makes this locale";
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The C library and C++ streams keep separate locales, so both are given a decimal comma. The
    // locale object owns the new facet.
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    std::string out = expression_dump("1.5 2.25e1 .5px");
    std::locale::global(previous);
    // Comes last because restoring a named C++ locale also sets the C one.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(out, "space[1.5, 22.5, 0.5px]");
}

}  // namespace
