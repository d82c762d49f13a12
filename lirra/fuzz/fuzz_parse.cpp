// libFuzzer target over the stylesheet parser. The first byte picks the mode (bit 0: plain CSS,
// bit 1: text from the indented-syntax translator); the rest is the source. The parse runs under
// an armed stack guard, as it does inside a compilation; a successful tree is copied and both
// copies are released, which exercises deep copies and the non-recursive release.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "arena/arena.h"
#include "parser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool plain_css = (data[0] & 1) != 0;
    const bool from_indented = (data[0] & 2) != 0;
    std::string_view source(reinterpret_cast<const char*>(data + 1), size - 1);

    lirra::StackBudget previous =
        lirra::arena::enter(lirra::arena::current_stack_position(), std::nullopt);
    {
        lirra::Result<lirra::ast::Stylesheet> parsed =
            lirra::parser::parse_stylesheet(source, plain_css, from_indented);
        if (parsed) {
            lirra::ast::Stylesheet copy = parsed.value();
            (void)copy;
        }
        // Every operator loop hands its charge back, on errors too.
        if (lirra::arena::stack_budget().carried != 0) __builtin_trap();
    }
    lirra::arena::restore(previous);
    lirra::arena::leave();
    return 0;
}
