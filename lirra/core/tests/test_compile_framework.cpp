// Real frameworks compiled whole against the CSS their packages ship, rule by rule: Pico CSS (a
// @use/@forward module graph of 44 files), Bulma (a module graph extending placeholders across
// modules) and Bootstrap (@import-based); each is kept under frameworks/ with its licence. The
// shipped CSS went through a vendor-prefix post-processor and another compiler's writer, so both
// sides are brought to one form first: comments and @charset go; declarations and rules with a
// vendor prefix go (a shipped declaration whose value holds one goes too, with ours of the same
// property when the shipped rule has no other, and the old name color-adjust the post-processor
// adds beside print-color-adjust); colours in hex and rgb()/rgba() (also percent-encoded in a
// data URL) are compared as channels on the 0-255 scale (a fractional channel is written as a
// percentage here); an attribute value that is an identifier loses its quotes (the argument of
// :host() is kept as written here).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "deps/dependency_state.h"
#include "diag/warnings.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "importer/load_path_importer.h"

namespace lirra {
namespace {

const std::string kDir = std::string(LIRRA_FRAMEWORK_DIR) + "/pico";

// Bootstrap's shipped rules, and those ours match in order exactly (the others hold mixed
// colours), as measured when the test was written.
constexpr size_t kBootstrapRules = 2525;
constexpr size_t kBootstrapRulesInCommon = 2501;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool vendor_prefixed(const std::string& text) {
    static const std::regex prefix("(^|[^a-zA-Z0-9_-])-(webkit|moz|ms|o)-");
    return std::regex_search(text, prefix);
}

std::string collapse_space(std::string text) {
    static const std::regex runs("\\s+");
    text = std::regex_replace(text, runs, " ");
    size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

std::string unquote_attributes(const std::string& text) {
    static const std::regex quoted("=\"(-?[a-zA-Z_][a-zA-Z0-9_-]*)\"\\]");
    return std::regex_replace(text, quoted, "=$1]");
}

// Hex colours as rgb(r, g, b), in a data URL too (where the writers percent-encode "#", "(" and
// ")"): the two sides write a colour with whole channels in either form.
std::string hex_as_rgb(const std::string& value) {
    std::string text = std::regex_replace(value, std::regex("%28"), "(");
    text = std::regex_replace(text, std::regex("%29"), ")");
    text = std::regex_replace(text, std::regex("%23"), "#");
    static const std::regex hex("#([0-9a-fA-F]{6}|[0-9a-fA-F]{3})(?![0-9a-zA-Z_-])");
    std::string out;
    size_t last = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), hex); it != std::sregex_iterator(); ++it) {
        std::string h = it->str(1);
        if (h.size() == 3) h = {h[0], h[0], h[1], h[1], h[2], h[2]};
        out += text.substr(last, static_cast<size_t>(it->position()) - last);
        out += "rgb(" + std::to_string(std::stoi(h.substr(0, 2), nullptr, 16)) + ", " +
               std::to_string(std::stoi(h.substr(2, 2), nullptr, 16)) + ", " +
               std::to_string(std::stoi(h.substr(4, 2), nullptr, 16)) + ")";
        last = static_cast<size_t>(it->position() + it->length());
    }
    return out + text.substr(last);
}

// rgb(a, b, c[, d]) with each channel as a number on the 0-255 scale, six decimals.
std::string canonical_colors(const std::string& value) {
    static const std::regex color("rgba?\\(([^()]*)\\)");
    const std::string text = hex_as_rgb(value);
    std::string out;
    auto begin = std::sregex_iterator(text.begin(), text.end(), color);
    size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        out += text.substr(last, static_cast<size_t>(it->position()) - last);
        std::stringstream parts(it->str(1));
        std::string piece, channels;
        int index = 0;
        while (std::getline(parts, piece, ',')) {
            piece = collapse_space(piece);
            double v = std::strtod(piece.c_str(), nullptr);
            if (index < 3 && piece.ends_with("%")) v = v * 255 / 100;
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.6f", v);
            channels += (index ? "," : "") + std::string(buffer);
            ++index;
        }
        out += "rgb(" + channels + ")";
        last = static_cast<size_t>(it->position() + it->length());
    }
    return out + text.substr(last);
}

struct Rule {
    std::string context;  // enclosing at-rule preludes and the selector, " | " between them
    std::vector<std::string> declarations;
};

// The rules of a stylesheet with their declarations, in order, in the common form.
std::vector<Rule> rules_of(const std::string& css) {
    std::string text;
    for (size_t i = 0; i < css.size(); ++i) {
        if (css.compare(i, 2, "/*") == 0) {
            size_t end = css.find("*/", i + 2);
            i = end == std::string::npos ? css.size() : end + 1;
            continue;
        }
        text += css[i];
    }
    std::vector<Rule> out;
    std::vector<std::string> stack;
    std::string buffer;
    char quote = 0;
    int parens = 0;
    for (char c : text) {
        if (quote) {
            buffer += c;
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') quote = c;
        if (c == '(') ++parens;
        if (c == ')') --parens;
        if (parens > 0 || (c != '{' && c != '}' && !(c == ';' && stack.empty()))) {
            buffer += c;
            continue;
        }
        if (c == ';') {
            buffer.clear();  // a statement at the top level, such as @charset
        } else if (c == '{') {
            stack.push_back(unquote_attributes(collapse_space(buffer)));
            buffer.clear();
        } else {
            Rule rule;
            for (const std::string& s : stack) rule.context += (rule.context.empty() ? "" : " | ") + s;
            std::stringstream declarations(buffer);
            std::string d;
            while (std::getline(declarations, d, ';')) {
                d = collapse_space(d);
                if (d.empty()) continue;
                const std::string name = d.substr(0, d.find(':'));
                if (vendor_prefixed(name)) continue;
                rule.declarations.push_back(vendor_prefixed(d) ? name + ": (prefixed)"
                                                               : canonical_colors(d));
            }
            if (!rule.declarations.empty() && !vendor_prefixed(rule.context))
                out.push_back(std::move(rule));
            if (!stack.empty()) stack.pop_back();
            buffer.clear();
        }
    }
    return out;
}

struct Compiled {
    bool ok = false;
    std::string css;
    std::string error;
};

// The frameworks' own deprecation warnings are many; they are not what is compared.
struct DiscardWarnings final : diag::WarningSink {
    void receive(const diag::WarningRecord&) override {}
};

Compiled compile_entry(const std::string& entry) {
    const std::string source = read_file(entry);
    Compiled c;
    if (source.empty()) {
        c.error = "cannot read " + entry;
        return c;
    }
    DiscardWarnings sink;
    CompileOptions o;
    o.url = entry;
    o.warning_sink = &sink;
    o.importer = std::make_shared<importer::LoadPathImporter>(std::vector<std::string>{},
                                                              deps::create_dependency_state());
    Result<std::string> r = driver::compile(source, o);
    c.ok = static_cast<bool>(r);
    if (c.ok) c.css = std::move(r).value();
    else c.error = r.error().rendered.value_or(r.error().message);
    return c;
}

std::string name_of(const std::string& d) { return d.substr(0, d.find(':')); }

// Prefixed values are the post-processor's (it may also have reordered a list around one): a
// property that the shipped rule has only with such values is left out of both sides, and so is
// a prefixed value that both sides hold (written in the source, as text-align:
// -webkit-match-parent beside text-align: inherit).
std::pair<std::vector<std::string>, std::vector<std::string>> comparable_declarations(
    const Rule& ours, const Rule& shipped) {
    std::vector<std::string> b, prefixed_only;
    const auto post_processor_added = [&](const std::string& d) {
        return d.starts_with("color-adjust: ") &&
               std::find(shipped.declarations.begin(), shipped.declarations.end(), "print-" + d) !=
                   shipped.declarations.end();
    };
    for (const std::string& d : shipped.declarations)
        if (!d.ends_with(": (prefixed)") && !post_processor_added(d)) b.push_back(d);
    for (const std::string& d : shipped.declarations)
        if (d.ends_with(": (prefixed)") &&
            std::none_of(b.begin(), b.end(), [&](const std::string& k) { return name_of(k) == name_of(d); }))
            prefixed_only.push_back(name_of(d));
    std::vector<std::string> a;
    for (const std::string& d : ours.declarations)
        if (std::find(prefixed_only.begin(), prefixed_only.end(), name_of(d)) == prefixed_only.end() &&
            !(d.ends_with(": (prefixed)") &&
              std::find(shipped.declarations.begin(), shipped.declarations.end(), d) !=
                  shipped.declarations.end()))
            a.push_back(d);
    return {std::move(a), std::move(b)};
}

bool same_rule(const Rule& ours, const Rule& shipped) {
    if (ours.context != shipped.context) return false;
    auto [a, b] = comparable_declarations(ours, shipped);
    return a == b;
}

// Whether two canonical declarations are the same, or, with `whole_channels`, the same but for
// channels where ours is fractional and the shipped one a whole number less than 1 away: the
// shipped CSS then came from a compiler that kept every colour's channels whole, rounding each
// mixed colour (so that a mix of a mix is rounded twice).
bool same_declaration(const std::string& ours, const std::string& shipped, bool whole_channels) {
    if (ours == shipped) return true;
    if (!whole_channels) return false;
    static const std::regex color("rgb\\(([^()]*)\\)");
    std::sregex_iterator a(ours.begin(), ours.end(), color), b(shipped.begin(), shipped.end(), color);
    size_t at_a = 0, at_b = 0;
    for (; a != std::sregex_iterator() && b != std::sregex_iterator(); ++a, ++b) {
        if (ours.compare(at_a, static_cast<size_t>(a->position()) - at_a, shipped, at_b,
                         static_cast<size_t>(b->position()) - at_b) != 0)
            return false;
        std::stringstream pa(a->str(1)), pb(b->str(1));
        std::string x, y;
        for (int index = 0; std::getline(pa, x, ','); ++index) {
            if (!std::getline(pb, y, ',')) return false;
            const double u = std::strtod(x.c_str(), nullptr), v = std::strtod(y.c_str(), nullptr);
            const bool rounded = index < 3 && u != std::floor(u) && v == std::floor(v);
            if (x != y && !(rounded && std::fabs(u - v) < 1)) return false;
        }
        if (std::getline(pb, y, ',')) return false;
        at_a = static_cast<size_t>(a->position() + a->length());
        at_b = static_cast<size_t>(b->position() + b->length());
    }
    return a == std::sregex_iterator() && b == std::sregex_iterator() &&
           ours.compare(at_a, std::string::npos, shipped, at_b, std::string::npos) == 0;
}

// Every rule in the same place, with the same context and declarations.
void expect_rule_for_rule(const std::string& entry, const std::string& shipped_css, size_t at_least,
                          bool whole_channels = false) {
    const Compiled c = compile_entry(entry);
    ASSERT_TRUE(c.ok) << c.error;
    const std::vector<Rule> ours = rules_of(c.css);
    const std::vector<Rule> shipped = rules_of(read_file(shipped_css));
    ASSERT_GT(shipped.size(), at_least);
    ASSERT_EQ(ours.size(), shipped.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].context, shipped[i].context) << "rule " << i;
        auto [a, b] = comparable_declarations(ours[i], shipped[i]);
        const bool same = a.size() == b.size() &&
                          std::equal(a.begin(), a.end(), b.begin(), [&](const auto& x, const auto& y) {
                              return same_declaration(x, y, whole_channels);
                          });
        EXPECT_TRUE(same) << "rule " << i << ": " << ours[i].context << "\n"
                          << ::testing::PrintToString(a) << "\n" << ::testing::PrintToString(b);
    }
}

// The shipped rules that ours give in the same order: the longest common subsequence of the two
// rule lists (a rule that differs, is missing or is extra costs only itself).
size_t rules_in_common(const std::vector<Rule>& ours, const std::vector<Rule>& shipped) {
    std::vector<uint32_t> previous(shipped.size() + 1, 0), row(shipped.size() + 1, 0);
    for (const Rule& a : ours) {
        for (size_t j = 0; j < shipped.size(); ++j)
            row[j + 1] = same_rule(a, shipped[j]) ? previous[j] + 1 : std::max(row[j], previous[j + 1]);
        std::swap(previous, row);
    }
    return previous[shipped.size()];
}

TEST(CompileFramework, PicoMatchesItsShippedCss) {
    expect_rule_for_rule(kDir + "/scss/pico.scss", kDir + "/pico.css", 300);
}

// Bulma 1.0.4: a module graph whose placeholders are extended from many modules; their extenders
// come in the order the modules' extensions reach the placeholders' module.
TEST(CompileFramework, BulmaMatchesItsShippedCss) {
    const std::string dir = std::string(LIRRA_FRAMEWORK_DIR) + "/bulma";
    expect_rule_for_rule(dir + "/bulma.scss", dir + "/bulma.css", 4000);
}

// Bootstrap 5.3.9, @import-based, rule for rule. Its shipped CSS came from a compiler that kept
// each colour's channels whole: a mixed colour is #cfe2ff there and rgb(81.0196078431%,
// 88.6274509804%, 99.8431372549%) here (206.6, 226, 254.6), as the language mixes today, and a
// mix of a mix was rounded twice (#a6b5cc for 165.28, 181.08, 203.68). Such channels are
// compared within 1; every whole channel exactly.
TEST(CompileFramework, BootstrapMatchesItsShippedCss) {
    const std::string dir = std::string(LIRRA_FRAMEWORK_DIR) + "/bootstrap";
    expect_rule_for_rule(dir + "/scss/bootstrap.scss", dir + "/bootstrap.css",
                         kBootstrapRules - 1, true);
    const Compiled c = compile_entry(dir + "/scss/bootstrap.scss");
    ASSERT_TRUE(c.ok) << c.error;
    const std::vector<Rule> ours = rules_of(c.css);
    const std::vector<Rule> shipped = rules_of(read_file(dir + "/bootstrap.css"));
    EXPECT_EQ(shipped.size(), kBootstrapRules);
    // Compared exactly, only the rules of mixed colours differ.
    EXPECT_GE(rules_in_common(ours, shipped), kBootstrapRulesInCommon);
}

}  // namespace
}  // namespace lirra
