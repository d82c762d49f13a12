// The expanded writer asks for the parts of rules and declarations ahead of the one it writes:
// lists of every length around its look-ahead distances, at the top and inside @media, with
// texts long enough to live outside their records, come out whole and in order.
#include <gtest/gtest.h>

#include <string>

#include "compile_support.h"

using lirra::testing::compile_text;

namespace {

std::string selector_of(int rule) {
    return ".a-selector-long-enough-to-need-its-own-block-" + std::to_string(rule);
}

// The stylesheet and the CSS it compiles to: `rules` rules of `declarations` declarations each,
// at the top and again inside @media.
std::pair<std::string, std::string> case_of(int rules, int declarations) {
    std::string scss, top, media;
    auto rule_text = [&](int r, const std::string& indent) {
        std::string css = indent + selector_of(r) + " {\n";
        for (int d = 0; d < declarations; ++d)
            css += indent + "  grid-template-columns-" + std::to_string(d) +
                   ": a-value-long-enough-to-need-its-own-block-" + std::to_string(r) + "-" +
                   std::to_string(d) + ";\n";
        return css + indent + "}\n";
    };
    for (int r = 0; r < rules; ++r) {
        scss += rule_text(r, "");
        top += rule_text(r, "") + "\n";  // top-level rules stand apart
        media += rule_text(r, "  ");
    }
    scss += "@media print {\n" + scss + "}\n";
    std::string css = top;
    if (rules > 0) css += "@media print {\n" + media + "}\n";
    return {scss, css};
}

TEST(EmitLookahead, ListsOfEveryLengthAroundTheLookaheadComeOutWhole) {
    for (int rules = 0; rules <= 6; ++rules)
        for (int declarations = 1; declarations <= 7; ++declarations) {
            auto [scss, expected] = case_of(rules, declarations);
            while (!expected.empty() && expected.back() == '\n') expected.pop_back();
            auto compiled = compile_text(scss);
            ASSERT_TRUE(compiled.ok) << compiled.summary();
            EXPECT_EQ(compiled.css, expected) << rules << " rules of " << declarations;
        }
}

}  // namespace
