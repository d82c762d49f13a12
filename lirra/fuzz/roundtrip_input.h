// What the round-trip fuzz target does with one input, shared with the test that replays its
// findings: SCSS that compiles is compiled again from its own CSS output, in each output style,
// and that CSS once more: the second CSS must come back exactly. (The first CSS may still change
// once: rules that came out of one nested rule stand together, the same rules written apart are
// parted by a blank line; an interpolated number inside calc() is text the first time and a
// number the next; a string such as ie-hex-str()'s is read back as the colour it spells; text
// such as inspect()'s "(x: 1)" is no CSS at all, and a first CSS that does not compile is passed
// over.) Inputs are skipped as the compile target skips them (compile_input.h); invalid UTF-8 is refused
// by the C interface. Warnings are not rendered (no URL), so the run stays quiet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "compile_input.h"
#include "lirra.h"

namespace lirra::fuzzing {

struct Compiled {
    bool ok = false;
    std::string text;  // CSS, or the error
};

inline Compiled compile_css_once(std::string_view source, int style) {
    lirra_options o;
    lirra_options_init(&o, sizeof o);
    o.style = style;
    lirra_result* r = lirra_compile(source.data(), source.size(), &o);
    if (!r || (r->ok == 1) != (r->css != nullptr) || (r->ok == 1) == (r->error != nullptr))
        __builtin_trap();
    Compiled c{r->ok == 1, r->ok == 1 ? std::string(r->css, r->css_len)
                                      : std::string(r->error, r->error_len)};
    lirra_result_free(r);
    return c;
}

// Returns false when the input was skipped; a CSS output that does not compile to itself stops
// the process.
inline bool roundtrip_input(const uint8_t* data, size_t size) {
    std::string_view source(reinterpret_cast<const char*>(data), size);
    if (!util::is_valid_utf8(source) || asks_for_too_much(source, 0)) return false;
    for (int style : {0, 1}) {
        Compiled first = compile_css_once(source, style);
        if (!first.ok) continue;
        // Text that is a value to Sass but not to CSS (inspect()'s "(x: 1)") may not compile.
        Compiled second = compile_css_once(first.text, style);
        if (!second.ok) continue;
        Compiled third = compile_css_once(second.text, style);
        const bool same = third.ok && third.text == second.text;
        if (!same) {
            fprintf(stderr, "style %d\n--- first CSS:\n%s\n--- compiled again:\n%s\n--- and again:\n%s\n",
                    style, first.text.c_str(), second.text.c_str(), third.text.c_str());
            __builtin_trap();
        }
    }
    return true;
}

}  // namespace lirra::fuzzing
