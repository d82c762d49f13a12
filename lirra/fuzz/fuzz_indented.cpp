// libFuzzer target over the indented-syntax entry point. Any bytes go through the translation;
// valid UTF-8 (all that a compilation ever hands over) is also parsed, under an armed stack
// guard as inside a compilation, and a successful tree is copied and both copies released.
// Beyond the sanitizers it checks that positions stay inside the source: a translation error
// names an existing line and a column from 1, and the SCSS text never has more line feeds than
// the source has lines (each statement sits on its own source line, never later).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "arena/arena.h"
#include "sass_parser/indented.h"
#include "util/text.h"

namespace {

// Lines as the translator counts them: CR LF, a lone CR and a form feed each end one.
uint64_t source_lines(std::string_view s) {
    if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
    uint64_t lines = 1;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        if (s[i] == '\n' || s[i] == '\r' || s[i] == '\f') ++lines;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view source(reinterpret_cast<const char*>(data), size);
    const uint64_t lines = source_lines(source);

    lirra::StackBudget previous =
        lirra::arena::enter(lirra::arena::current_stack_position(), std::nullopt);
    {
        lirra::Result<std::string> scss = lirra::sass_parser::translate_indented(source);
        if (scss) {
            const std::string& text = scss.value();
            if (static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')) > lines)
                __builtin_trap();
        } else {
            const lirra::CompileError& e = scss.error();
            if (e.line == 0 || e.line > lines || e.column == 0 || e.length != 0) __builtin_trap();
        }
    }
    lirra::arena::restore(previous);
    lirra::arena::leave();

    if (lirra::util::is_valid_utf8(source)) {
        lirra::StackBudget before =
            lirra::arena::enter(lirra::arena::current_stack_position(), std::nullopt);
        {
            lirra::Result<lirra::ast::Stylesheet> parsed =
                lirra::sass_parser::parse_indented(source);
            if (parsed) {
                lirra::ast::Stylesheet copy = parsed.value();
                (void)copy;
            }
        }
        lirra::arena::restore(before);
        lirra::arena::leave();
    }
    return 0;
}
