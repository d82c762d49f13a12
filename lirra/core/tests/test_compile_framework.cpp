// Real frameworks compiled whole against the CSS their packages ship, rule by rule: Pico CSS (a
// @use/@forward module graph of 44 files), Bulma (a module graph extending placeholders across
// modules) and Bootstrap (@import-based); each is kept under frameworks/ with its licence. The
// shipped CSS went through a vendor-prefix post-processor and another compiler's writer, so both
// sides are brought to one form first: comments and @charset go; declarations and rules with a
// vendor prefix go (a shipped declaration whose value holds one goes too, with ours of the same
// property when the shipped rule has no other); rgb()/rgba() channels are compared as numbers on
// the 0-255 scale (a fractional channel is written as a percentage here); an attribute value that
// is an identifier loses its quotes (the argument of :host() is kept as written here).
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

// Bootstrap's shipped rules that ours match in order, as measured when the test was written.
constexpr size_t kBootstrapRulesInCommon = 2499;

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

// rgb(a, b, c[, d]) with each channel as a number on the 0-255 scale, six decimals.
std::string canonical_colors(const std::string& text) {
    static const std::regex color("rgba?\\(([^()]*)\\)");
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
// property that the shipped rule has only with such values is left out of both sides.
std::pair<std::vector<std::string>, std::vector<std::string>> comparable_declarations(
    const Rule& ours, const Rule& shipped) {
    std::vector<std::string> b, prefixed_only;
    for (const std::string& d : shipped.declarations)
        if (!d.ends_with(": (prefixed)")) b.push_back(d);
    for (const std::string& d : shipped.declarations)
        if (d.ends_with(": (prefixed)") &&
            std::none_of(b.begin(), b.end(), [&](const std::string& k) { return name_of(k) == name_of(d); }))
            prefixed_only.push_back(name_of(d));
    std::vector<std::string> a;
    for (const std::string& d : ours.declarations)
        if (std::find(prefixed_only.begin(), prefixed_only.end(), name_of(d)) == prefixed_only.end())
            a.push_back(d);
    return {std::move(a), std::move(b)};
}

bool same_rule(const Rule& ours, const Rule& shipped) {
    if (ours.context != shipped.context) return false;
    auto [a, b] = comparable_declarations(ours, shipped);
    return a == b;
}

// Every rule in the same place, with the same context and declarations.
void expect_rule_for_rule(const std::string& entry, const std::string& shipped_css, size_t at_least) {
    const Compiled c = compile_entry(entry);
    ASSERT_TRUE(c.ok) << c.error;
    const std::vector<Rule> ours = rules_of(c.css);
    const std::vector<Rule> shipped = rules_of(read_file(shipped_css));
    ASSERT_GT(shipped.size(), at_least);
    ASSERT_EQ(ours.size(), shipped.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].context, shipped[i].context) << "rule " << i;
        auto [a, b] = comparable_declarations(ours[i], shipped[i]);
        EXPECT_EQ(a, b) << "rule " << i << ": " << ours[i].context;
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

// Bootstrap 5.3.9, @import-based: most rules match, in order; their count may only grow. The
// others hold mixed colours, which the shipped CSS has with channels rounded to whole numbers
// (#cfe2ff where ours is rgb(81.0196078431%, 88.6274509804%, 99.8431372549%)).
TEST(CompileFramework, BootstrapMatchesMostOfItsShippedCss) {
    const std::string dir = std::string(LIRRA_FRAMEWORK_DIR) + "/bootstrap";
    const Compiled c = compile_entry(dir + "/scss/bootstrap.scss");
    ASSERT_TRUE(c.ok) << c.error;
    const std::vector<Rule> ours = rules_of(c.css);
    const std::vector<Rule> shipped = rules_of(read_file(dir + "/bootstrap.css"));
    ASSERT_GT(shipped.size(), 2000u);
    const size_t common = rules_in_common(ours, shipped);
    EXPECT_GE(common, kBootstrapRulesInCommon) << "of " << shipped.size() << " shipped, " << ours.size() << " ours";
}

}  // namespace
}  // namespace lirra
