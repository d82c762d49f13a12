// The depth guard over every construct that nests, the release and copy of deep trees, number
// reading under another locale.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "arena/arena.h"
#include "test_parse_support.h"

using namespace lirra;
using namespace lirra::testing;

namespace {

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
    ~ArmedGuard() {
        arena::restore(previous_);
        arena::leave();
    }
    ArmedGuard(const ArmedGuard&) = delete;
    ArmedGuard& operator=(const ArmedGuard&) = delete;

  private:
    StackBudget previous_;
};

TEST(ParseGuard, EveryNestingConstructIsBounded) {
    const size_t n = 20000;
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
        Scanner s = scan("1");
        Result<ast::Expression> after = parser::parse_expression(s);
        ASSERT_FALSE(after);
        EXPECT_EQ(after.error().message, "Stack Overflow");
    }
    EXPECT_TRUE(parser::parse_stylesheet("a{b: 1 + 1}", false, false));
}

TEST(ParseGuard, TheDeepestAdmittedTreeCopiesAndReleases) {
    ArmedGuard guard;
    size_t low = 1, high = 4096;
    while (low + 1 < high) {  // the longest chain the guard admits
        size_t mid = (low + high) / 2;
        arena::stack_budget().state = BudgetState::Normal;
        bool ok = parser::parse_stylesheet("a{b: 1" + repeat(" + 1", mid) + "}", false, false).ok();
        (ok ? low : high) = mid;
    }
    arena::stack_budget().state = BudgetState::Normal;
    Result<ast::Stylesheet> r =
        parser::parse_stylesheet("a{b: 1" + repeat(" + 1", low) + "}", false, false);
    ASSERT_TRUE(r) << r.error().message;
    ast::Stylesheet copy = r.value();
    EXPECT_EQ(dump(copy.statements), dump(r.value().statements));
}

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
    for (const std::string& source :
         {"a{b: " + repeat("if(#{", 25) + "x" + repeat("} ,1)", 25) + "}",
          "a{b: " + repeat("url(#{", 25) + "x" + repeat("} a)", 25) + "}"}) {
        Result<ast::Stylesheet> r = parser::parse_stylesheet(source, false, false);
        EXPECT_TRUE(r) << r.error().message;
    }
}

TEST(ParseGuard, NumbersIgnoreTheHostLocale) {
    std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps makes this locale";
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    std::string out = expression_dump("1.5 2.25e1 .5px");
    std::locale::global(previous);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(out, "space[1.5, 22.5, 0.5px]");
}

}  // namespace
