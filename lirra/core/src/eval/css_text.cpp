// Whether a value can be written as CSS, and the small text routines the evaluator shares.
#include "arena/arena.h"
#include "eval/evaluator.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::eval {

std::optional<std::string> check_css_value(const value::Value& v) {
    using value::ValueKind;
    switch (v.kind()) {
        case ValueKind::Map:
        case ValueKind::FunctionRef:
        case ValueKind::MixinRef:
        case ValueKind::ModuleRef:
            return value::inspect_for_message(v) + " isn't a valid CSS value.";
        case ValueKind::List: {
            // Near the stack limit the search inside the list is skipped, so a bad value nested in
            // it is not reported here; the test for an empty list still runs.
            if (!util::stack_limit_reached())
                if (const value::Value* inner = value::find_non_css_value(v))
                    return value::inspect_for_message(*inner) + " isn't a valid CSS value.";
            const auto& list = v.get<value::SassList>();
            // An empty list fails only without brackets, so `[]` passes and `()` does not.
            if (list.size() == 0 && !list.bracketed) return "() isn't a valid CSS value.";
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

Result<std::string> value_css_text(const value::Value& v) {
    if (std::optional<std::string> bad = check_css_value(v)) return diag::error_from_message(*bad);
    std::string out;
    value::write_for_interpolation(v, out);
    return out;
}

util::SharedString trimmed_shared_str(util::SharedString s) {
    std::string_view t = util::trim_whitespace(s.view());
    // Trimming can only shorten the text, so equal sizes mean nothing was removed and the string
    // given is handed back instead of a new one.
    if (t.size() == s.size()) return s;
    return util::SharedString(t);
}

// Each line break becomes one space and the spaces right after it are dropped, so "a\n  b" gives
// "a b". Two breaks in a row give two spaces, and a tab after a break is kept and ends the
// skipping.
std::string fold_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool after_break = false;
    for (char c : text) {
        if (c == '\n') {
            out += ' ';
            after_break = true;
        } else if (c == ' ' && after_break) {
            continue;
        } else {
            out += c;
            after_break = false;
        }
    }
    return out;
}

std::optional<util::SharedString> parent_directory(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view last = path.substr(slash + 1);
    if (last.empty()) return std::nullopt;
    std::string_view parent = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    return util::SharedString(parent);
}

}  // namespace lirra::eval
