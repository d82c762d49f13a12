// The CSS writers ask for the parts of rules and declarations ahead of the one they write:
// lists of every length around their look-ahead distances, at the top and inside @media, with
// texts long enough to live outside their records, come out whole and in order.
#include <gtest/gtest.h>

#include <string>

#include "compile_support.h"

using lirra::testing::compile_text;

namespace {

std::string lookahead_selector(int rule) {
    return ".a-selector-long-enough-to-need-its-own-block-" + std::to_string(rule);
}

// The stylesheet and the CSS it compiles to, expanded and compressed: `rules` rules of
// `declarations` declarations each, at the top and again inside @media.
struct LookaheadCase {
    std::string scss, expanded, compressed;
};

LookaheadCase lookahead_case(int rules, int declarations) {
    LookaheadCase c;
    std::string media, media_compressed;
    auto declaration = [&](int r, int d) {
        return "grid-template-columns-" + std::to_string(d) +
               ": a-value-long-enough-to-need-its-own-block-" + std::to_string(r) + "-" +
               std::to_string(d);
    };
    auto rule_text = [&](int r, const std::string& indent) {
        std::string css = indent + lookahead_selector(r) + " {\n";
        for (int d = 0; d < declarations; ++d) css += indent + "  " + declaration(r, d) + ";\n";
        return css + indent + "}\n";
    };
    auto rule_compressed = [&](int r) {
        std::string css = lookahead_selector(r) + "{";
        for (int d = 0; d < declarations; ++d) {
            std::string text = declaration(r, d);
            text.erase(text.find(": ") + 1, 1);
            css += (d ? ";" : "") + text;
        }
        return css + "}";
    };
    for (int r = 0; r < rules; ++r) {
        c.scss += rule_text(r, "");
        c.expanded += rule_text(r, "") + "\n";  // top-level rules stand apart
        c.compressed += rule_compressed(r);
        media += rule_text(r, "  ");
        media_compressed += rule_compressed(r);
    }
    c.scss += "@media print {\n" + c.scss + "}\n";
    if (rules > 0) {
        c.expanded += "@media print {\n" + media + "}";
        c.compressed += "@media print{" + media_compressed + "}";
    }
    while (!c.expanded.empty() && c.expanded.back() == '\n') c.expanded.pop_back();
    return c;
}

TEST(EmitLookahead, ListsOfEveryLengthAroundTheLookaheadComeOutWhole) {
    for (int rules = 0; rules <= 6; ++rules)
        for (int declarations = 1; declarations <= 7; ++declarations) {
            const LookaheadCase c = lookahead_case(rules, declarations);
            for (bool compressed : {false, true}) {
                auto compiled = compile_text(c.scss, compressed);
                ASSERT_TRUE(compiled.ok) << compiled.summary();
                EXPECT_EQ(compiled.css, compressed ? c.compressed : c.expanded)
                    << rules << " rules of " << declarations << (compressed ? ", compressed" : "");
            }
        }
}

}  // namespace
