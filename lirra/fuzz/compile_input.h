// What the compile fuzz target does with one input, shared with the test that replays its
// findings. A first byte 0x01 selects the indented syntax, 0x02 plain CSS and 0x03 the module
// mode (in-memory files, see `compile_modules`) and 0x04 the selector-function mode (see
// `compile_selector_calls`) for the rest of the input; anything else is SCSS
// as it stands. Invalid UTF-8 is refused by the C interface, as it
// is for every caller. Each input is compiled in both output styles, with the stack guard armed
// by the compile driver, and the result must be well formed: CSS or an error, never both.
//
// Inputs that merely ask for a great deal of work are skipped: nested selector lists multiply
// (each level multiplies the number of selectors by its own count, "&" raises the parent count to
// a power), so a few hundred bytes can ask for more selectors than there are atoms. The harness
// bounds that product before compiling and skips inputs whose bound exceeds 20,000 selectors.
// Loops repeat their bodies as often as their bounds say, and nested loops multiply: a loop counts
// as often as the largest number written in the input (an @while beside other loops as its limit
// of 100,000 runs), and inputs whose product exceeds about 300,000 repetitions are skipped too.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lirra.h"
#include "sass_parser/indented.h"
#include "util/text.h"

namespace lirra::fuzzing {

inline constexpr double kSelectorLimitLog10 = 4.3;  // about 20,000

// An upper bound (as a power of ten) of the selectors that the style rules of SCSS text resolve
// to. Interpolated text may hold any comma of the source, so it counts as that many.
inline double selector_product_log10(std::string_view scss) {
    double total_commas = 0;
    for (char c : scss)
        if (c == ',') ++total_commas;
    const double interpolation_factor = std::log10(total_commas + 1);
    std::vector<double> stack{0.0};
    double commas = 0, amps = 0, interps = 0;
    double worst = 0;
    auto reset = [&] { commas = amps = interps = 0; };
    for (size_t i = 0; i < scss.size(); ++i) {
        char c = scss[i];
        if (c == '#' && i + 1 < scss.size() && scss[i + 1] == '{') {
            int depth = 0;
            size_t k = i + 1;
            for (; k < scss.size(); ++k) {
                if (scss[k] == '{') ++depth;
                if (scss[k] == '}' && --depth == 0) break;
            }
            ++interps;
            i = k;
            continue;
        }
        if (c == ',') ++commas;
        if (c == '&') ++amps;
        if (c == ';') reset();
        if (c == '{') {
            double parent = stack.back();
            double own = std::log10(commas + 1) + interps * interpolation_factor;
            double child = (amps > 1 ? amps : 1) * parent + own;
            worst = std::max(worst, child);
            stack.push_back(child);
            reset();
        }
        if (c == '}') {
            if (stack.size() > 1) stack.pop_back();
            reset();
        }
    }
    return worst;
}

inline constexpr double kRepetitionLimitLog10 = 5.5;

inline size_t count_of(std::string_view text, std::string_view word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// An upper bound (as a power of ten) of the loop bodies the text may run.
inline double repetition_log10(std::string_view scss) {
    const size_t counted = count_of(scss, "@for") + count_of(scss, "@each");
    const size_t whiles = count_of(scss, "@while");
    if (counted + whiles == 0) return 0;
    double largest = 1;
    for (size_t i = 0; i < scss.size();) {
        if (scss[i] < '0' || scss[i] > '9') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < scss.size() && ((scss[j] >= '0' && scss[j] <= '9') || scss[j] == '.')) ++j;
        if (j < scss.size() && (scss[j] == 'e' || scss[j] == 'E')) {
            size_t k = j + 1;
            if (k < scss.size() && (scss[k] == '+' || scss[k] == '-')) ++k;
            if (k < scss.size() && scss[k] >= '0' && scss[k] <= '9') {
                j = k;
                while (j < scss.size() && scss[j] >= '0' && scss[j] <= '9') ++j;
            }
        }
        double v = std::strtod(std::string(scss.substr(i, j - i)).c_str(), nullptr);
        if (std::isfinite(v)) largest = std::max(largest, v);
        else largest = HUGE_VAL;
        i = j;
    }
    const double each = std::log10(largest + 1);
    const double per_while = counted + whiles > 1 ? std::max(each, 5.0) : each;
    return static_cast<double>(counted) * each + static_cast<double>(whiles) * per_while;
}

inline bool asks_for_too_much(std::string_view source, int syntax) {
    std::string translated;
    if (syntax == 1) {
        Result<std::string> scss = sass_parser::translate_indented(source);
        if (!scss) return false;
        translated = std::move(scss).value();
        source = translated;
    }
    return selector_product_log10(source) > kSelectorLimitLog10 ||
           repetition_log10(source) > kRepetitionLimitLog10;
}

// The module mode (first byte 0x03): the rest is cut at each "\n---\n"; the first piece is the
// entry stylesheet and piece i is served by a callback importer under the URL "m<i>" (canonical
// "mem:m<i>"), so that @use, @forward, @import and load-css load each other in memory.
struct MemoryFiles {
    std::vector<std::string> pieces;
};

inline int32_t memory_canonicalize(void* user, const char* url, const lirra_import_context*,
                                   lirra_import_result* r) {
    auto* files = static_cast<MemoryFiles*>(user);
    std::string_view u(url);
    if (u.starts_with("mem:")) u.remove_prefix(4);
    if (u.size() < 2 || u[0] != 'm') return 0;
    size_t index = 0;
    for (char c : u.substr(1)) {
        if (c < '0' || c > '9' || index > 1000) return 0;
        index = index * 10 + static_cast<size_t>(c - '0');
    }
    if (index == 0 || index >= files->pieces.size()) return 0;
    static thread_local std::string canonical;
    canonical = "mem:m" + std::to_string(index);
    r->url = {0, canonical.data(), canonical.size()};
    return 1;
}

inline int32_t memory_load(void* user, const char* canonical, lirra_import_result* r) {
    auto* files = static_cast<MemoryFiles*>(user);
    std::string_view c(canonical);
    if (!c.starts_with("mem:m")) return 0;
    const size_t index = static_cast<size_t>(std::atoi(std::string(c.substr(5)).c_str()));
    if (index == 0 || index >= files->pieces.size()) return 0;
    std::string& text = files->pieces[index];
    r->contents = {0, text.data(), text.size()};
    r->syntax = 0;
    return 1;
}

inline bool compile_modules(std::string_view input) {
    if (!util::is_valid_utf8(input) || asks_for_too_much(input, 0)) return false;
    MemoryFiles files;
    size_t start = 0;
    for (;;) {
        size_t cut = input.find("\n---\n", start);
        files.pieces.emplace_back(input.substr(start, cut == std::string_view::npos ? cut : cut - start));
        if (cut == std::string_view::npos || files.pieces.size() >= 16) break;
        start = cut + 5;
    }
    lirra_importer importer{&files, memory_canonicalize, memory_load};
    lirra_options o;
    lirra_options_init(&o, sizeof o);
    o.url = "mem:entry";
    o.importer = &importer;
    const std::string& entry = files.pieces[0];
    lirra_result* r = lirra_compile(entry.data(), entry.size(), &o);
    if (!r || (r->ok == 1) != (r->css != nullptr) || (r->ok == 1) == (r->error != nullptr))
        __builtin_trap();
    lirra_result_free(r);
    return true;
}

// The selector-function mode (first byte 0x04): the rest is cut at each line feed into up to
// three selector texts, and every function of the selector module is called on them (as quoted
// strings) in a stylesheet of its own, its result shown through inspect().
inline bool compile_selector_calls(std::string_view input) {
    if (!util::is_valid_utf8(input)) return false;
    std::vector<std::string> texts;
    size_t start = 0;
    while (texts.size() < 3) {
        size_t cut = input.find('\n', start);
        std::string_view piece = input.substr(start, cut == std::string_view::npos ? cut : cut - start);
        std::string quoted = "\"";
        for (char c : piece) {
            if (c == '"' || c == '\\') quoted += '\\';
            if (c == '\r' || c == '\f') continue;
            quoted += c;
        }
        texts.push_back(quoted + "\"");
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
    while (texts.size() < 3) texts.push_back("\"&\"");
    const std::string& a = texts[0];
    const std::string& b = texts[1];
    const std::string& c = texts[2];
    const std::string calls[] = {
        "selector.parse(" + a + ")",
        "selector.unify(" + a + ", " + b + ")",
        "selector.is-superselector(" + a + ", " + b + ")",
        "selector.simple-selectors(" + a + ")",
        "selector.nest(" + a + ", " + b + ", " + c + ")",
        "selector.append(" + a + ", " + b + ")",
        "selector.extend(" + a + ", " + b + ", " + c + ")",
        "selector.replace(" + a + ", " + b + ", " + c + ")",
    };
    for (const std::string& call : calls) {
        std::string source = "@use \"sass:selector\";\na { b: inspect(" + call + ") }\n";
        lirra_options o;
        lirra_options_init(&o, sizeof o);
        lirra_result* r = lirra_compile(source.data(), source.size(), &o);
        if (!r || (r->ok == 1) != (r->css != nullptr) || (r->ok == 1) == (r->error != nullptr))
            __builtin_trap();
        lirra_result_free(r);
    }
    return true;
}

// Returns false when the input was skipped.
inline bool compile_input(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 3)
        return compile_modules(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (size > 0 && data[0] == 4)
        return compile_selector_calls(
            std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    int syntax = 0;
    if (size > 0 && (data[0] == 1 || data[0] == 2)) {
        syntax = data[0];
        ++data;
        --size;
    }
    std::string_view source(reinterpret_cast<const char*>(data), size);
    if (!util::is_valid_utf8(source) || asks_for_too_much(source, syntax)) return false;
    for (int style : {0, 1}) {
        lirra_options o;
        lirra_options_init(&o, sizeof o);
        o.style = style;
        o.syntax = syntax;
        o.url = "fuzz.scss";
        lirra_result* r = lirra_compile(source.data(), source.size(), &o);
        if (!r || (r->ok == 1) != (r->css != nullptr) || (r->ok == 1) == (r->error != nullptr))
            __builtin_trap();
        lirra_result_free(r);
    }
    return true;
}

}  // namespace lirra::fuzzing
